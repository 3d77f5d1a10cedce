/*
 * Computes the magnitude curve drawn for one equalizer band and binds the five parameters of each
 * band to the model's node. prepareEqualizerCurve gets biquad coefficients from
 * designDisplayFilter, which picks a peak, a shelf or a second-order section by type. It then
 * samples displayMagnitudeDb at count log-spaced frequencies into curve, which getEqualizerCurve
 * reads back by index. Coefficients are evaluated at kDisplaySampleRate, not at the host's rate.
 * bindNode replaces all attachments at once, each one tying a plugin parameter index to a value of
 * the node.
 */
#include "products/stage/EQParameterWrapper.h"

#include "products/stage/StageDataModel.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace hqz::stage {

namespace {
constexpr double pi = std::numbers::pi;
}

// The caller passes x as the square root of the band's linear gain, so A equals x, and the
// frequency is capped at 0.49 of the sample rate to stay below Nyquist. s = 1 gives the low-shelf
// form, and s = -1 mirrors it into the high shelf by flipping the cosine and the odd coefficients
// b1 and a1.
EqCurveCoefficients designDisplayShelf(double x, double w, double q, double s)
{
    const double e = std::sqrt(x);
    const double A = e * e;
    const double omega = 2.0 * pi * std::min(w, 0.49);
    const double c = s * std::cos(omega);
    const double beta = std::sin(omega) / (2.0 * q) * std::sqrt(2.0) * e;
    EqCurveCoefficients k;
    k.b0 = A * ((A + 1) - c * (A - 1) + beta);
    k.b1 = 2 * A * ((A - 1) - c * (A + 1)) * s;
    k.b2 = A * ((A + 1) - c * (A - 1) - beta);
    k.a0 = (A + 1) + c * (A - 1) + beta;
    k.a1 = -2 * ((A - 1) + c * (A + 1)) * s;
    k.a2 = (A + 1) + c * (A - 1) - beta;
    return k;
}

EqCurveCoefficients designDisplayPeak(double g0, double edge, double gb, double w0, double g)
{
    // Within 0.0001 of unity gain the default coefficients are returned before R divides by g² -
    // g0², which is zero when g equals g0 (the caller passes g0 = 1).
    if (std::fabs(g - 1.0) < 0.0001)
        return {};
    const double delta = 2 * pi * std::min(edge, 0.48);
    const double W = 2 * pi * std::min(w0, 0.49);
    const double pi2 = pi * pi, pi4 = pi2 * pi2;
    const double d2 = delta * delta, d4 = d2 * d2;
    const double W2 = W * W, W4 = W2 * W2;
    const double g2 = g * g, g02 = g0 * g0, gb2 = gb * gb;
    const double n1 = 2 * pi2 * d2 * W2 * (g2 - g02);
    const double n2 = (W4 + pi4) * d2 * (gb2 - g2);
    const double n3 = (d4 + W4) * pi2 * (g02 - gb2);
    // g1² is a weighted mean of gb², g0² and g², with weights n1 to n3 built from the edge
    // frequency (delta) and the centre frequency (W).
    const double g12 = (n1 * gb2 + n2 * g02 + n3 * g2) / (n1 + n2 + n3);
    const double g1 = std::sqrt(g12);
    const double tanHalf = std::tan(W / 2);
    const double T = tanHalf * tanHalf;
    const double tanU = std::tan(W2 / (2 * pi));
    const double U = tanU * tanU;
    const double R = 1.0 / (U * (g2 - g02));
    const double V = std::sqrt((g2 - g12) * (g2 - g02)) * std::fabs(R * U);
    const double P = V * T;
    const double B = T * (2 * (V - 1) - (g02 - g12) * T * R);
    const double K = std::sqrt(B);
    const double E = P * (2 * g1 * (g0 - g1) - P * (g02 - g12) * (g2 - g02) * R) + B * g12;
    const double D = std::sqrt(E);
    EqCurveCoefficients k;
    // P and K place the poles; P·g0, g1 and D place the zeros.
    k.a0 = P + 1 + K;
    k.a1 = 2 * (P - 1);
    k.a2 = P + 1 - K;
    k.b0 = P * g0 + g1 + D;
    k.b1 = 2 * (P * g0 - g1);
    k.b2 = P * g0 + g1 - D;
    return k;
}

EqCurveCoefficients designDisplayFilter(int type, double frequency, double sampleRate, double gain, double q)
{
    const double w = frequency / sampleRate;
    switch (type) {
    case 0: {
        // The peak's Q becomes a bandwidth in octaves and a lower edge: for q = 1, d = 0.5, so the
        // bandwidth is about 1.39 octaves and edge is about 0.618·w. The edge gain passed on is
        // sqrt(gain).
        const double A = std::sqrt(gain);
        const double d = 0.5 / q;
        const double octaves = (2.0 / std::log(2.0)) * std::fabs(std::log(std::sqrt(d * d + 1) - d));
        const double edge = w * std::pow(0.5, octaves / 2);
        return designDisplayPeak(1.0, edge, A, w, gain);
    }
    case 1:
        // Both shelves receive sqrt(gain); type 1 uses s = 1 and type 2 uses s = -1.
        return designDisplayShelf(std::sqrt(gain), w, q, 1.0);
    case 2:
        return designDisplayShelf(std::sqrt(gain), w, q, -1.0);
    default:
        break;
    }
    // Types 3 to 6, and any other type, share this denominator with alpha = sin(omega) / (2q);
    // only the numerator differs.
    const double omega = 2 * pi * w;
    const double c = std::cos(omega);
    const double alpha = std::sin(omega) / (2 * q);
    EqCurveCoefficients k;
    k.a0 = 1 + alpha;
    k.a1 = -2 * c;
    k.a2 = 1 - alpha;
    switch (type) {
    case 3:
        k.b0 = (1 - c) / 2, k.b1 = 1 - c, k.b2 = (1 - c) / 2;
        break;
    case 4:
        k.b0 = (1 + c) / 2, k.b1 = -1 - c, k.b2 = (1 + c) / 2;
        break;
    case 5:
        k.b0 = alpha, k.b1 = 0, k.b2 = -alpha;
        break;
    case 6:
        k.b0 = 1, k.b1 = -2 * c, k.b2 = 1;
        break;
    default:
        // An unknown type copies the denominator into the numerator, so its curve is 0 dB at every
        // frequency.
        k.b0 = k.a0, k.b1 = k.a1, k.b2 = k.a2;
        break;
    }
    return k;
}

double displayMagnitudeDb(const EqCurveCoefficients& c, double omega)
{
    // Evaluates H(z) at z = e^(jω) with both polynomials normalised by their leading coefficient.
    // 10·log10 of the squared modulus equals 20·log10 |H|, so a gain of 2 gives about 6.02 dB.
    const std::complex<double> z = std::polar(1.0, omega);
    const std::complex<double> h =
        (c.b0 / c.a0) * (z * z + (c.b1 / c.b0) * z + c.b2 / c.b0) / (z * z + (c.a1 / c.a0) * z + c.a2 / c.a0);
    return 10.0 * std::log10(std::norm(h));
}

EQParameterWrapper::EQParameterWrapper(AudioPluginBase* plugin) : plugin(plugin) {}

void EQParameterWrapper::bindNode(const ValueTree& config)
{
    node = config;
    // The node is stored even when invalid, but an invalid node returns before the attachments are
    // cleared, so the previous ones stay bound.
    if (!node.isValid())
        return;
    // The old attachments are released before the new ones are made, and each vector is reserved
    // for kEqBands entries.
    enabledAttachments.clear();
    typeAttachments.clear();
    frequencyAttachments.clear();
    gainAttachments.clear();
    qAttachments.clear();
    enabledAttachments.reserve(data::kEqBands);
    typeAttachments.reserve(data::kEqBands);
    frequencyAttachments.reserve(data::kEqBands);
    gainAttachments.reserve(data::kEqBands);
    qAttachments.reserve(data::kEqBands);
    for (int i = 0; i < data::kEqBands; ++i) {
        // Each band owns five consecutive parameter indices after firstIndex + 5i, with offsets 1
        // to 5: enabled 1, type 2, frequency 3, gain 4, q 5. Band 2 therefore uses firstIndex + 11
        // to firstIndex + 15, whatever the order of the emplace calls.
        const auto index = [&](int offset) { return static_cast<std::uint32_t>(firstIndex + 5 * i + offset); };
        enabledAttachments.emplace_back(plugin, index(1), node.getPropertyAsValue(data::eqKey(i, data::keys::enabled)),
                                        true);
        frequencyAttachments.emplace_back(plugin, index(3),
                                          node.getPropertyAsValue(data::eqKey(i, data::keys::frequency)), true);
        gainAttachments.emplace_back(plugin, index(4), data::getEqGainValue(node, i), true);
        qAttachments.emplace_back(plugin, index(5), data::getEqQValue(node, i), true);
        typeAttachments.emplace_back(plugin, index(2), data::getEqTypeValue(node, i), true);
    }
}

void EQParameterWrapper::prepareEqualizerCurve(int type, double frequency, double gain, double q, double lowFrequency,
                                               double highFrequency, int count)
{
    // Both checks throw before the curve is resized, so a refused call leaves the previous curve
    // as it was; q = 0 would divide by zero in alpha and in 0.5 / q.
    if (count < 0)
        throw std::invalid_argument("The curve size cannot be negative");
    if (q == 0.0)
        throw std::invalid_argument("The quality factor cannot be zero");
    const EqCurveCoefficients c = designDisplayFilter(type, frequency, kDisplaySampleRate, gain, q);
    curve.resize(static_cast<size_t>(count));
    // Frequencies start at 20 Hz and rise by ratio^(1/count) per point. For 20 to 20000 Hz with
    // 100 points, point 50 is about 632 Hz and point 99 about 18.7 kHz.
    const double ratio = highFrequency / lowFrequency;
    double p = 0.0;
    for (int n = 0; n < count; ++n) {
        const double f = 20.0 * std::pow(ratio, p);
        // The frequency is turned into radians per sample at kDisplaySampleRate before evaluation.
        curve[static_cast<size_t>(n)] = static_cast<float>(displayMagnitudeDb(c, f * 2 * pi / kDisplaySampleRate));
        p += 1.0 / count;
    }
}

float EQParameterWrapper::getEqualizerCurve(int index) const
{
    // Indices outside the last prepared curve throw, so an empty curve refuses every index.
    if (index < 0 || static_cast<size_t>(index) >= curve.size())
        throw std::out_of_range("Curve index out of range");
    return curve[static_cast<size_t>(index)];
}

} // namespace hqz::stage
