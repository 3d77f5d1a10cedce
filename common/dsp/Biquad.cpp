/*
 * Designs normalised second-order coefficient sets in double precision and runs the filter over
 * float or double blocks. design clamps its arguments and picks a formula by type code; setFilter
 * and setCoefficients store the result in `target` and start a ramp from `ramp.current`. Each
 * processed sample may take one ramp step into `coefficients`. The `enabled` and `active` flags
 * choose between bypass, plain filtering and a one-block cross-fade. magnitudeAt reads `target`,
 * not the ramping set.
 */
#include "common/dsp/Biquad.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace hqz::common::dsp {

namespace {

constexpr double kMinRelativeFrequency = 1e-5; // of the sample rate; keeps w above 0
constexpr double kMaxRelativeFrequency = 0.49; // of the sample rate; keeps w below pi
constexpr double kMinQ = 1e-3;
constexpr double kMaxQ = 1e3;
constexpr double kMinGain = 1e-6; // -120 dB; keeps sqrt(gain) and 1 / sqrt(gain) finite
constexpr double kMaxGain = 1e6;

double limit(double value, double low, double high) { return std::min(std::max(value, low), high); }

// Normalises b0..a2 into the stored form.
BiquadCoefficients normalise(double b0, double b1, double b2, double a0, double a1, double a2)
{
    // z1 and z2 are divided by b0, not a0, so k alone carries the scale; the denominator signs are
    // flipped so the recursion adds the c1 and c2 terms.
    return {b0 / a0, -a1 / a0, -a2 / a0, b1 / b0, b2 / b0};
}

BiquadCoefficients shelf(double A, double f, double q, double s)
{
    const double w = 2.0 * std::numbers::pi * f;
    const double cw = std::cos(w);
    const double beta = std::numbers::sqrt2 * std::sqrt(A) * std::sin(w) / (2.0 * q);
    const double b0 = A * ((A + 1.0) - (A - 1.0) * s * cw + beta);
    const double b1 = 2.0 * A * s * ((A - 1.0) - (A + 1.0) * s * cw);
    const double b2 = A * ((A + 1.0) - (A - 1.0) * s * cw - beta);
    const double a0 = (A + 1.0) + (A - 1.0) * s * cw + beta;
    const double a1 = -2.0 * s * ((A - 1.0) + (A + 1.0) * s * cw);
    const double a2 = (A + 1.0) + (A - 1.0) * s * cw - beta;
    return normalise(b0, b1, b2, a0, a1, a2);
}

// Peaking filter with reference gain 1 and band-edge gain sqrt(G); the bandwidth in octaves comes from q.
BiquadCoefficients parametric(double G, double f, double q)
{
    const double GB = std::sqrt(G);
    const double G0 = 1.0;
    const double half = 0.5 / q;
    // This equals 2 asinh(0.5 / q) / ln 2. For q = 1: sqrt(1.25) - 0.5 = 0.618, |ln| = 0.481 and
    // octaves = 1.39, so f1 = 0.618 f, the lower band edge.
    const double octaves = std::fabs(std::log(std::sqrt(1.0 + half * half) - half)) * 2.0 / std::numbers::ln2;
    const double f1 = f * std::pow(0.5, octaves / 2.0);
    // x0 and x1 are 2 f and 2 f1, fractions of the Nyquist frequency. Capping x0 at 0.99 keeps
    // tan(pi x0 / 2) finite, and x1 stays below x0 in every case.
    const double x0 = limit(2.0 * f, 2.0 * kMinRelativeFrequency, 0.99);
    const double x1 = std::min(0.98, 2.0 * f1);

    const double G2 = G * G, GB2 = GB * GB, G02 = G0 * G0;
    const double x02 = x0 * x0, x12 = x1 * x1, x04 = x02 * x02, x14 = x12 * x12;
    // With G = 1 exactly, L, M and R are all 0 and G12 becomes 0 / 0, which is why design moves
    // gains near 1 to 0.999.
    const double L = (G2 - GB2) * x12;
    const double M = 2.0 * x02 * x12 * (G02 - G2);
    const double R = (x14 + x04) * (GB2 - G02);
    const double N3 = (x04 + 1.0) * L;
    const double N4 = (4.0 * x04 + 0.25) * L;
    const double G12 = (N3 * G02 + M * GB2 + R * G2) / (M + R + N3);
    const double H2 = (N4 * G02 + M * GB2 + R * G2) / (M + R + N4);

    // Square roots and the division by D can still give NaN or infinity, so design checks this
    // type's result with finite().
    const double t = std::tan(std::numbers::pi * x0 / 2.0);
    const double T = t * t;
    const double W = std::sqrt((G02 - G2) / (G12 - G2));
    const double D = (H2 - G2) * (G12 - G2);
    const double S = (G02 - H2) * (G12 - G2) * T * T + (G12 - H2) * (G02 - G2);
    const double Aq = std::sqrt((2.0 * T * (G12 - G2) * (G2 - G02) + S + 2.0 * T * (G12 - G2) * (H2 - G2) * W) / D);
    const double G1 = std::sqrt(G12);
    const double Bq = std::sqrt(
        (2.0 * T * (G12 - G2) * (G2 - G02) * H2 + S * G2 + 2.0 * T * (G12 - G2) * (H2 - G2) * W * G0 * G1) / D);

    const double b0 = T * G0 + W * G1 + Bq;
    const double b1 = 2.0 * (T * G0 - W * G1);
    const double b2 = T * G0 + W * G1 - Bq;
    const double a0 = W + T + Aq;
    const double a1 = 2.0 * (T - W);
    const double a2 = W + T - Aq;
    return normalise(b0, b1, b2, a0, a1, a2);
}

bool finite(const BiquadCoefficients& c)
{
    return std::isfinite(c.k) && std::isfinite(c.c1) && std::isfinite(c.c2) && std::isfinite(c.z1) &&
           std::isfinite(c.z2);
}

} // namespace

void CoefficientRamp::start(const BiquadCoefficients& to, int n)
{
    // Increments start from ramp.current, wherever the previous ramp stopped. For current.k = 1,
    // to.k = 2 and n = 4, the k increment is 0.25.
    steps = std::max(n, 1);
    increment[0] = (to.k - current.k) / steps;
    increment[1] = (to.c1 - current.c1) / steps;
    increment[2] = (to.c2 - current.c2) / steps;
    increment[3] = (to.z1 - current.z1) / steps;
    increment[4] = (to.z2 - current.z2) / steps;
}

Biquad::Biquad() { reset(); }

void Biquad::reset()
{
    w1 = 0.0;
    w2 = 0.0;
    // A single step means the next processed sample lands exactly on `target`, so a reset never
    // ramps.
    ramp.start(target, 1);
}

void Biquad::settle()
{
    coefficients = target;
    // Without this, the next start() would ramp from a stale ramp.current instead of from the
    // settled set.
    ramp.current = target;
    ramp.steps = 0;
    active = enabled;
}

bool Biquad::design(int type, double gain, double frequency, double sampleRate, double q, BiquadCoefficients& out)
{
    if (type == BiquadType::kNone)
        return false;
    if (!std::isfinite(gain) || !std::isfinite(frequency) || !std::isfinite(sampleRate) || !std::isfinite(q) ||
        !(sampleRate > 0.0))
        return false;

    // This applies to every type, including a gain of exactly 1.
    double G = std::fabs(gain - 1.0) < 0.001 ? 0.999 : gain;
    G = limit(G, kMinGain, kMaxGain);
    q = limit(q, kMinQ, kMaxQ);
    const double fRaw = frequency / sampleRate;
    // The parametric type gets fRaw, limited only from below, and clamps 2 f itself; the other
    // types use f. For 1 kHz at 48 kHz, f = 0.0208.
    const double f = limit(fRaw, kMinRelativeFrequency, kMaxRelativeFrequency);
    const double A = std::sqrt(G);

    switch (type) {
    case BiquadType::kLowShelf: out = shelf(A, f, q, 1.0); return true;
    case BiquadType::kHighShelf: out = shelf(A, f, q, -1.0); return true;
    case BiquadType::kParametric: {
        const BiquadCoefficients c = parametric(G, std::max(fRaw, kMinRelativeFrequency), q);
        if (!finite(c))
            return false;
        out = c;
        return true;
    }
    default: break;
    }

    const double w = 2.0 * std::numbers::pi * f;
    const double cw = std::cos(w);
    // For f = 0.0208 and q = 0.707, w = 0.131 and alpha = 0.092.
    const double alpha = std::sin(w) / (2.0 * q);
    switch (type) {
    case BiquadType::kPeaking:
        // At the centre angle w, the numerator and denominator reduce to alpha A against alpha /
        // A, giving a magnitude of A * A = G.
        out = normalise(1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
        return true;
    case BiquadType::kLowPass:
        // Low pass and high pass ignore the gain; their numerators vanish at z = -1 and z = 1,
        // that is, at the Nyquist frequency and at 0.
        out = normalise((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
        return true;
    case BiquadType::kHighPass:
        out = normalise((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
        return true;
    case BiquadType::kBandPass:
        // Because b1 = 0, normalise gives z1 = 0 and z2 = -1.
        out = normalise(alpha * A, 0.0, -alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
        return true;
    case BiquadType::kNotch:
        out = normalise(1.0, -2.0 * cw, 1.0, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
        return true;
    default:
        out = BiquadCoefficients{};
        return true;
    }
}

void Biquad::setFilter(int newType, double gain, double frequency, double sampleRate, double q, bool enable,
                       int rampSamples)
{
    // The result is ignored: a failed design keeps the previous `target`, while `type` below still
    // takes the new code.
    design(newType, gain, frequency, sampleRate, q, target);
    enabled = enable;
    type = newType;
    ramp.start(target, rampSamples);
}

void Biquad::setCoefficients(const BiquadCoefficients& coefficientSet, bool enable, int rampSamples)
{
    target = coefficientSet;
    enabled = enable;
    ramp.start(target, rampSamples);
}

void Biquad::stepRamp()
{
    // Counting down first makes the last of n calls copy `target`. For n = 4, calls 1 to 3 add
    // increments and call 4 assigns the target.
    --ramp.steps;
    if (ramp.steps == 0) {
        ramp.current = target; // land exactly on the target, free of accumulated rounding
    } else {
        ramp.current.k += ramp.increment[0];
        ramp.current.c1 += ramp.increment[1];
        ramp.current.c2 += ramp.increment[2];
        ramp.current.z1 += ramp.increment[3];
        ramp.current.z2 += ramp.increment[4];
    }
    coefficients = ramp.current;
}

template <typename In, typename Out>
void Biquad::run(const In* in, Out* out, int n)
{
    if (n <= 0)
        return;
    // Bypass copies the input and leaves the state and the ramp frozen.
    if (!enabled && !active) {
        if (static_cast<const void*>(in) != static_cast<const void*>(out))
            std::copy(in, in + n, out);
        return;
    }

    double s1 = w1, s2 = w2;
    auto filtered = [&](double x) {
        const BiquadCoefficients& c = coefficients;
        // This is direct form II with k folded into the input: v is the feedback recursion, and y
        // adds the zeros on the same delayed values. `coefficients` is read on every call, so ramp
        // steps take effect mid-block.
        const double v = c.k * x + c.c1 * s1 + c.c2 * s2;
        const double y = v + c.z1 * s1 + c.z2 * s2;
        s2 = s1;
        s1 = v;
        return y;
    };

    int i = 0;
    if (enabled && active) {
        for (; i < n && ramp.steps > 0; ++i) {
            stepRamp();
            out[i] = static_cast<Out>(filtered(in[i]));
        }
        // Steady coefficients: the plain recursion.
        for (; i < n; ++i)
            out[i] = static_cast<Out>(filtered(in[i]));
    } else {
        // Switching on fades the filtered signal in over the block; switching off fades it out.
        for (; i < n; ++i) {
            if (ramp.steps > 0)
                stepRamp();
            const double x = in[i];
            const double y = filtered(x);
            // t runs from 0 to (n - 1) / n. For n = 4, switching on gives wet shares of 0, 0.25,
            // 0.5 and 0.75, and switching off gives 1, 0.75, 0.5 and 0.25; the next block is fully
            // switched.
            const double t = static_cast<double>(i) / n;
            out[i] = static_cast<Out>(enabled ? t * y + (1.0 - t) * x : (1.0 - t) * y + t * x);
        }
    }
    w1 = s1;
    w2 = s2;
    active = enabled;
}

void Biquad::process(double* samples, int n) { run(samples, samples, n); }
void Biquad::process(float* samples, int n) { run(samples, samples, n); }
void Biquad::process(const float* in, float* out, int n) { run(in, out, n); }
void Biquad::process(const double* in, double* out, int n) { run(in, out, n); }

double Biquad::magnitudeAt(double angle) const
{
    const std::complex<double> z = std::polar(1.0, angle);
    // This is H on the unit circle with numerator and denominator multiplied by z^2. The default
    // set gives num = den = z^2, so the power is 1, or 0 dB.
    const std::complex<double> num = z * z + target.z1 * z + target.z2;
    const std::complex<double> den = z * z - target.c1 * z - target.c2;
    const double power = target.k * target.k * std::norm(num) / std::norm(den);
    // A power of exactly 0 passes this test and returns minus infinity.
    if (!std::isfinite(power) || !std::isfinite(angle))
        return std::nan("");
    return 10.0 * std::log10(power);
}

// For a = 2 pi x 1000 and b = 48000, the angle is 0.131.
double Biquad::magnitudeAt(double a, double b) const { return magnitudeAt(a / b); }

} // namespace hqz::common::dsp
