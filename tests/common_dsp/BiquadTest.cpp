/*
 * Checks the Biquad filter against closed-form magnitudes, against sine amplitudes fitted from
 * processed signals, and against sample-exact cross-fades computed from an always-on reference.
 * The helper designed always enables the filter with a one-sample ramp, so a design takes effect
 * from the next processed sample. The tests also cover ramping coefficients, state kept across a
 * redesign, type kNone, stability over a grid of frequencies, q values and gains, the frequency
 * limit at 0.49 of the rate, and arguments that setFilter rejects.
 */
#include "common/dsp/Biquad.h"

#include "tests/common_dsp/SignalFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace hqz::common::dsp {
namespace {

using test::toDb;
namespace Type = BiquadType;

constexpr double kRate = 48000.0;
constexpr double kPi = std::numbers::pi;

// Radians per sample; for example, 12000 Hz at 48000 gives pi/2.
double angleOf(double hz, double rate = kRate) { return 2.0 * kPi * hz / rate; }

// designed takes q before rate, while setFilter takes rate before q; the filter is enabled with a
// ramp of 1.
Biquad designed(int type, double gain, double hz, double q, double rate = kRate)
{
    Biquad f;
    f.setFilter(type, gain, hz, rate, q, true, 1);
    return f;
}

// Largest pole radius of 1 - c1 z^-1 - c2 z^-2.
double poleRadius(const BiquadCoefficients& c)
{
    // Roots of z^2 - c1 z - c2 are (c1 ± sqrt(c1^2 + 4 c2)) / 2; the complex square root covers
    // complex pairs. Example: c1 = 0 and c2 = -0.25 give ±0.5i, so the radius is 0.5.
    const std::complex<double> disc = std::sqrt(std::complex<double>(c.c1 * c.c1 + 4.0 * c.c2, 0.0));
    return std::max(std::abs((c.c1 + disc) / 2.0), std::abs((c.c1 - disc) / 2.0));
}

bool allFinite(const BiquadCoefficients& c)
{
    return std::isfinite(c.k) && std::isfinite(c.c1) && std::isfinite(c.c2) && std::isfinite(c.z1) &&
           std::isfinite(c.z2);
}

TEST(BiquadTest, DefaultFilterPassesSignalUnchanged)
{
    Biquad f;
    EXPECT_EQ(f.filterType(), Type::kPeaking);
    EXPECT_TRUE(f.isActive());
    // A default filter is a peaking type, active, with default-constructed coefficients, and its
    // output equals its input bit for bit, even for 1e-30.
    EXPECT_EQ(f.getCoefficients(), BiquadCoefficients{});
    std::vector<double> x{0.5, -1.0, 0.25, 3.0, 1e-30, -7.0};
    std::vector<double> y(x.size());
    f.process(x.data(), y.data(), static_cast<int>(x.size()));
    EXPECT_EQ(y, x);
}

struct AnalyticCase {
    const char* name;
    int type;
    double gain;
    double hz;
    double q;
    // The frequency at which the magnitude is evaluated.
    double atHz;
    double expectedDb;
};

// Closed-form responses: peak gains at the centre, shelf plateaus at 0 and Nyquist, corners of the
// cut filters at q = 1/sqrt(2), the notch's zero.
TEST(BiquadTest, MagnitudeMatchesAnalyticValues)
{
    // At q = 1/sqrt(2), the low-pass and high-pass corner cases expect -10 log10(2), about -3.01
    // dB.
    const double q = std::numbers::sqrt2 / 2.0;
    // Peak gains are linear: 3.98107... is +12 dB. Gains of 1 and 1.0009 both give 0.999 at the
    // centre, and an unknown type such as 42 is flat.
    const AnalyticCase cases[] = {
        {"peak +12 dB at f0", Type::kPeaking, 3.981071705534972, 1000.0, 1.0, 1000.0, 12.0},
        {"peak -9 dB at f0", Type::kPeaking, 0.35481338923357547, 5000.0, 3.0, 5000.0, -9.0},
        {"unity peak is 0.999", Type::kPeaking, 1.0, 1000.0, 1.0, 1000.0, toDb(0.999)},
        {"near-unity peak is 0.999", Type::kPeaking, 1.0009, 1000.0, 1.0, 1000.0, toDb(0.999)},
        {"parametric +6 dB at f0", Type::kParametric, 2.0, 2000.0, 1.4, 2000.0, toDb(2.0)},
        {"parametric -12 dB at f0", Type::kParametric, 0.25, 300.0, 0.7, 300.0, toDb(0.25)},
        {"band pass gain at f0", Type::kBandPass, 2.0, 3000.0, 2.0, 3000.0, toDb(2.0)},
        {"low shelf plateau at DC", Type::kLowShelf, 4.0, 200.0, 0.7, 0.0, toDb(4.0)},
        {"low shelf flat at Nyquist", Type::kLowShelf, 4.0, 200.0, 0.7, kRate / 2, 0.0},
        {"high shelf flat at DC", Type::kHighShelf, 0.5, 1500.0, 0.7, 0.0, 0.0},
        {"high shelf plateau at Nyquist", Type::kHighShelf, 0.5, 1500.0, 0.7, kRate / 2, toDb(0.5)},
        {"low pass corner", Type::kLowPass, 1.0, 8000.0, q, 8000.0, -10.0 * std::log10(2.0)},
        {"low pass DC", Type::kLowPass, 1.0, 8000.0, q, 0.0, 0.0},
        {"high pass corner", Type::kHighPass, 1.0, 80.0, q, 80.0, -10.0 * std::log10(2.0)},
        {"high pass Nyquist", Type::kHighPass, 1.0, 80.0, q, kRate / 2, 0.0},
        {"notch away from f0", Type::kNotch, 1.0, 1000.0, 4.0, 0.0, 0.0},
        {"unknown type is flat", 42, 4.0, 1000.0, 1.0, 1000.0, 0.0},
    };
    for (const AnalyticCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Biquad f = designed(c.type, c.gain, c.hz, c.q);
        // The first overload takes radians per sample; the second takes an angular frequency plus
        // a rate, so both must agree.
        EXPECT_NEAR(f.magnitudeAt(angleOf(c.atHz)), c.expectedDb, 1e-6);
        EXPECT_NEAR(f.magnitudeAt(2.0 * kPi * c.atHz, kRate), c.expectedDb, 1e-6);
    }
    // At the centre, the notch is checked only as below -100 dB.
    EXPECT_LT(designed(Type::kNotch, 1.0, 1000.0, 4.0).magnitudeAt(angleOf(1000.0)), -100.0);
}

TEST(BiquadTest, MagnitudeOfNonFiniteResponseIsNaN)
{
    Biquad f;
    f.setCoefficients({1.0, 2.0, -1.0, 0.0, 0.0}, true, 1); // double pole at z = 1
    // The double pole puts a zero in the denominator at DC, and a rate of 0 also yields NaN, while
    // 1 rad/sample stays finite.
    EXPECT_TRUE(std::isnan(f.magnitudeAt(0.0)));
    EXPECT_TRUE(std::isnan(f.magnitudeAt(1.0, 0.0)));
    EXPECT_TRUE(std::isfinite(f.magnitudeAt(1.0)));
}

// A processed sine comes out with the amplitude magnitudeAt predicts, in float and double processing.
TEST(BiquadTest, ProcessedSineMatchesMagnitude)
{
    struct Case {
        int type;
        double gain, hz, q, toneHz;
    } const cases[] = {
        {Type::kPeaking, 3.0, 1000.0, 1.0, 1200.0},  {Type::kParametric, 0.3, 4000.0, 2.0, 3500.0},
        {Type::kLowShelf, 5.0, 300.0, 0.7, 150.0},   {Type::kHighShelf, 0.2, 1500.0, 0.9, 9000.0},
        {Type::kLowPass, 1.0, 2000.0, 0.7, 5000.0},  {Type::kHighPass, 1.0, 500.0, 2.0, 400.0},
        {Type::kBandPass, 2.0, 700.0, 3.0, 900.0},   {Type::kNotch, 1.0, 6000.0, 1.0, 5000.0},
    };
    // The sine is fitted only from sample 4096 on, so the start-up transient does not bias the
    // amplitude.
    constexpr size_t n = 8192, settle = 4096;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " tone " << c.toneHz);
        const double w = angleOf(c.toneHz);
        const std::vector<float> x = test::sine(n, w, 0.5);
        Biquad floatFilter = designed(c.type, c.gain, c.hz, c.q);
        // Both copies start from the same design; the float path writes to yf, while the double
        // path works in place on yd, which is seeded with x.
        Biquad doubleFilter = floatFilter;
        std::vector<float> yf(n);
        std::vector<double> yd(x.begin(), x.end());
        // Blocks of uneven sizes: the state carries over between calls.
        for (size_t at = 0; at < n;) {
            // Sizes grow as 1 + at % 509, capped by what is left: at 0 the block is 1, at 1 it is
            // 2, at 3 it is 4, at 7 it is 8.
            const int block = static_cast<int>(std::min<size_t>(n - at, 1 + at % 509));
            floatFilter.process(x.data() + at, yf.data() + at, block);
            doubleFilter.process(yd.data() + at, block);
            at += block;
        }
        const double expected = floatFilter.magnitudeAt(w);
        // Tolerance is 0.01 dB for float processing and 0.001 dB for double.
        EXPECT_NEAR(toDb(test::fitSine(yf.data(), settle, n, w).amplitude / 0.5), expected, 0.01);
        EXPECT_NEAR(toDb(test::fitSine(yd.data(), settle, n, w).amplitude / 0.5), expected, 0.001);
    }
}

TEST(BiquadTest, SwitchingCrossFadesOverOneBlockSampleBySample)
{
    constexpr int n = 64; // a power of two: the fade weights i / n and 1 - i / n are exact
    // A fixed seed keeps the noise blocks the same on every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    auto block = [&] {
        std::vector<double> x(n);
        for (double& v : x)
            v = dist(rng);
        return x;
    };
    auto set = [](Biquad& f, bool enabled) { f.setFilter(Type::kPeaking, 4.0, 2000.0, kRate, 0.8, enabled, 1); };

    Biquad f, reference; // reference: the same filter, always on
    set(f, true);
    set(reference, true);
    std::vector<double> x, y(n), r(n);
    // One block through both; the filter's output must be wet x filtered + (1 - wet) x dry, sample by
    // sample, with wet(t) for t = i / n.
    auto expectBlock = [&](auto wet) {
        x = block();
        f.process(x.data(), y.data(), n);
        reference.process(x.data(), r.data(), n);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / n;
            const double w = wet(t);
            // Exact comparison: pure wet or pure dry samples are compared directly, so no rounding
            // from the blend enters those cases.
            ASSERT_EQ(y[i], w == 1.0 ? r[i] : w == 0.0 ? x[i] : w * r[i] + (1.0 - w) * x[i]) << i;
        }
    };
    expectBlock([](double) { return 1.0; });

    // Off: from filtered to dry over exactly one block.
    set(f, false);
    // Disabling leaves the filter active until the fade block has run.
    EXPECT_TRUE(f.isActive());
    expectBlock([](double t) { return 1.0 - t; });
    EXPECT_FALSE(f.isActive());

    // Neither enabled nor active: a copy, also in place.
    expectBlock([](double) { return 0.0; });
    std::vector<float> inPlace{1.5f, -2.0f, 0.125f};
    const std::vector<float> before = inPlace;
    f.process(inPlace.data(), 3);
    EXPECT_EQ(inPlace, before);

    // On: from dry to filtered over one block, then filtered.
    f.reset();
    reference.reset();
    set(f, true);
    EXPECT_TRUE(f.isActive());
    expectBlock([](double t) { return t; });
    expectBlock([](double) { return 1.0; });
}

TEST(BiquadTest, CoefficientsRampLinearlyToTarget)
{
    const BiquadCoefficients from{};
    const BiquadCoefficients to{0.5, 0.2, -0.3, 0.8, -0.6};
    Biquad f;
    // getCoefficients returns the target at once; currentCoefficients moves toward it sample by
    // sample.
    f.setCoefficients(to, true, 100);
    EXPECT_EQ(f.getCoefficients(), to);
    std::vector<float> silence(50, 0.0f);
    f.process(silence.data(), 50);
    // After 50 of 100 samples, every value sits halfway between the two sets.
    const BiquadCoefficients& mid = f.currentCoefficients();
    EXPECT_NEAR(mid.k, (from.k + to.k) / 2, 1e-12);
    EXPECT_NEAR(mid.c1, (from.c1 + to.c1) / 2, 1e-12);
    EXPECT_NEAR(mid.c2, (from.c2 + to.c2) / 2, 1e-12);
    EXPECT_NEAR(mid.z1, (from.z1 + to.z1) / 2, 1e-12);
    EXPECT_NEAR(mid.z2, (from.z2 + to.z2) / 2, 1e-12);
    f.process(silence.data(), 49);
    // After 99 samples the ramp is not yet finished; the hundredth sample lands exactly on the
    // target.
    EXPECT_NE(f.currentCoefficients(), to);
    f.process(silence.data(), 1);
    EXPECT_EQ(f.currentCoefficients(), to);

    // A ramp of 1 (or 0, which counts as 1) applies the new set from the next block's first sample.
    for (int rampSamples : {1, 0, -5}) {
        Biquad g;
        // With this set, the output is twice the input, so a result of 2 shows the set applied on
        // the first sample, even for ramps of 0 and -5.
        g.setCoefficients({2.0, 0.0, 0.0, 0.0, 0.0}, true, rampSamples);
        float x = 1.0f;
        g.process(&x, 1);
        EXPECT_EQ(x, 2.0f) << rampSamples;
    }
}

TEST(BiquadTest, RedesignKeepsStateAndResetClearsIt)
{
    Biquad f = designed(Type::kLowPass, 1.0, 1000.0, 0.7);
    std::vector<float> ones(256, 1.0f);
    // 256 ones drive the low pass close to 1, so after the redesign a zero input still comes out
    // above 0.5.
    f.process(ones.data(), 256);
    f.setFilter(Type::kLowPass, 1.0, 1200.0, kRate, 0.7, true, 1);
    float x = 0.0f;
    f.process(&x, 1);
    EXPECT_GT(x, 0.5f); // the ringing state carried over
    f.reset();
    x = 0.0f;
    f.process(&x, 1);
    EXPECT_EQ(x, 0.0f);
}

TEST(BiquadTest, TypeZeroKeepsPreviousCoefficients)
{
    Biquad f = designed(Type::kPeaking, 2.0, 1000.0, 1.0);
    const BiquadCoefficients designedSet = f.getCoefficients();
    // kNone keeps the previous design but is still reported as the filter type.
    f.setFilter(Type::kNone, 8.0, 3000.0, kRate, 5.0, true, 1);
    EXPECT_EQ(f.getCoefficients(), designedSet);
    EXPECT_EQ(f.filterType(), Type::kNone);

    Biquad fresh;
    // A fresh filter given kNone passes its input unchanged.
    fresh.setFilter(Type::kNone, 8.0, 3000.0, kRate, 5.0, true, 1);
    float x[3] = {0.25f, -1.0f, 0.5f};
    fresh.process(x, 3);
    EXPECT_EQ(x[0], 0.25f);
    EXPECT_EQ(x[1], -1.0f);
    EXPECT_EQ(x[2], 0.5f);
}

// Every design stays finite with its poles inside the unit circle, up to and beyond half the sample
// rate (a 20 kHz band at 32 kHz), at extreme q and at gains of zero or below.
TEST(BiquadTest, EveryDesignIsStableAndFinite)
{
    const int types[] = {Type::kLowShelf, Type::kHighShelf, Type::kPeaking, Type::kLowPass,
                         Type::kHighPass, Type::kBandPass,  Type::kNotch,   Type::kParametric};
    // Relative frequencies are multiplied by 32000; 0.625 gives 20000 Hz and 2.0 gives twice the
    // rate. The q values and gains include zero and negative values.
    const double relative[] = {0.0, 1e-7, 20.0 / 48000, 0.01, 0.1, 0.25, 0.4, 0.45, 0.49, 0.5, 0.625, 2.0};
    const double qs[] = {-1.0, 0.0, 0.05, 0.5, 0.7071, 2.0, 10.0, 100.0, 1e9};
    const double gains[] = {-2.0, 0.0, 1e-9, 0.01, 0.5, 0.999, 1.0, 2.0, 16.0, 1e9};
    int designs = 0;
    for (int type : types)
        for (double rel : relative)
            for (double q : qs)
                for (double gain : gains) {
                    Biquad f;
                    f.setFilter(type, gain, rel * 32000.0, 32000.0, q, true, 1);
                    const BiquadCoefficients c = f.getCoefficients();
                    ASSERT_TRUE(allFinite(c)) << type << " f " << rel << " q " << q << " g " << gain;
                    ASSERT_LT(poleRadius(c), 1.0) << type << " f " << rel << " q " << q << " g " << gain;
                    ++designs;
                }
    // 8 types, 12 frequencies, 9 q values and 10 gains make 8640 designs.
    EXPECT_EQ(designs, 8 * 12 * 9 * 10);

    // And the signal stays bounded: a 20 kHz band at a 32 kHz rate, fed with full-scale noise.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(4096);
    for (int type : types) {
        Biquad f;
        // Full-scale noise through a 20 kHz band at a 32 kHz rate must stay finite and below 100.
        f.setFilter(type, 4.0, 20000.0, 32000.0, 0.7, true, 1);
        for (float& v : x)
            v = dist(rng);
        f.process(x.data(), static_cast<int>(x.size()));
        for (float v : x)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f) << type;
    }
}

// Bands at or above 0.49 of the sample rate are designed at 0.49 (a 20 kHz band on a 32 kHz host).
TEST(BiquadTest, FrequencyAboveLimitIsDesignedAtLimit)
{
    for (int type : {Type::kLowShelf, Type::kHighShelf, Type::kPeaking, Type::kLowPass, Type::kHighPass,
                     Type::kBandPass, Type::kNotch}) {
        // 0.49 of 32000 is 15680 Hz; 16000 Hz, 20000 Hz and 1e6 Hz must all design exactly the
        // same coefficients.
        const BiquadCoefficients atLimit = designed(type, 2.0, 0.49 * 32000.0, 0.7, 32000.0).getCoefficients();
        for (double hz : {16000.0, 20000.0, 1e6})
            EXPECT_EQ(designed(type, 2.0, hz, 0.7, 32000.0).getCoefficients(), atLimit) << type << " " << hz;
        // 0.45 of the rate (14400 Hz) gives a different design, so the limit applies only at 0.49
        // and above.
        EXPECT_NE(designed(type, 2.0, 0.45 * 32000.0, 0.7, 32000.0).getCoefficients(), atLimit) << type;
    }
}

TEST(BiquadTest, NonFiniteArgumentsLeaveTargetUnchanged)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        double gain, hz, rate, q;
    } const cases[] = {
        {nan, 1000.0, kRate, 1.0}, {2.0, nan, kRate, 1.0}, {2.0, 1000.0, nan, 1.0}, {2.0, 1000.0, kRate, nan},
        {inf, 1000.0, kRate, 1.0}, {2.0, 1000.0, 0.0, 1.0}, {2.0, 1000.0, -kRate, 1.0},
    };
    for (const Case& c : cases) {
        Biquad f = designed(Type::kPeaking, 3.0, 500.0, 1.0);
        const BiquadCoefficients before = f.getCoefficients();
        // The target coefficients stay as they were, yet the type still becomes kLowPass.
        f.setFilter(Type::kLowPass, c.gain, c.hz, c.rate, c.q, false, 1);
        EXPECT_EQ(f.getCoefficients(), before);
        EXPECT_EQ(f.filterType(), Type::kLowPass);
    }
}

} // namespace
} // namespace hqz::common::dsp
