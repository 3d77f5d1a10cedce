#include "common/dsp/RandomVector.h"
#include "common/dsp/SincKernel.h"
#include "common/dsp/cSRC.h"

#include "tests/common_dsp/SignalFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace hqz::common::dsp {
namespace {

using test::toDb;
constexpr double kPi = std::numbers::pi;

TEST(SincKernelTest, TableHasWindowedSincProperties)
{
    const SincKernel& kernel = SincKernel::instance();
    const float* t = kernel.data();
    constexpr int c = SincKernel::kCentre;
    EXPECT_EQ(&kernel, &SincKernel::instance());
    EXPECT_EQ(t[c], 1.0f);
    for (int k = 1; k < c; ++k)
        ASSERT_EQ(t[c + k], t[c - k]) << k;
    for (int z = -32; z <= 31; ++z) {
        if (z != 0) {
            ASSERT_EQ(t[c + 1024 * z], 0.0f) << z;
        }
    }
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_LT(std::fabs(t[SincKernel::kLength - 1]), 1e-6f);
    EXPECT_LT(std::fabs(t[1]), 1e-6f);
    // Between zero crossings the sign alternates: 32 lobes on each side.
    for (int lobe = 0; lobe < 32; ++lobe)
        ASSERT_EQ(t[c + 1024 * lobe + 512] > 0.0f, lobe % 2 == 0) << lobe;
    const double sum = std::accumulate(t, t + SincKernel::kLength, 0.0);
    EXPECT_NEAR(sum, 1024.0, 0.05);
    // The sinc's main lobe: the window is close to 1 near the centre.
    EXPECT_NEAR(t[c + 512], 2.0 / kPi, 1e-3);
}

TEST(SincKernelTest, InterpolationPassesThroughEntriesAndIsSmooth)
{
    const SincKernel& kernel = SincKernel::instance();
    for (int i : {0, 1, 1000, 32767, 32768, 40000, 65534, 65535})
        EXPECT_DOUBLE_EQ(kernel.at(i), kernel.entry(i)) << i;
    EXPECT_EQ(kernel.at(-10.0), 0.0);
    EXPECT_EQ(kernel.at(70000.0), 0.0);
    // Halfway between entries: the cubic through four neighbours of a smooth curve.
    for (int i : {30000, 32768, 33000, 50000}) {
        const double mid = kernel.at(i + 0.5);
        const double cubic = (-kernel.entry(i - 1) + 9.0 * kernel.entry(i) + 9.0 * kernel.entry(i + 1) -
                              kernel.entry(i + 2)) / 16.0;
        EXPECT_NEAR(mid, cubic, 1e-12) << i;
    }
}

struct LengthCase {
    size_t input;
    double rate;
    int32_t expected;
};

TEST(cSRCTest, OutputLengths)
{
    const LengthCase cases[] = {
        {128402, 48000.0, 139791},  // 139757.28 + 33.83
        {128402, 44100.0, 128402},  // equal rates: a copy
        {128402, 96000.0, 279583},  // 279514.56 + 68.66
        {128402, 32000.0, 93203},   // 93171.52 + 32
        {1000, 88200.0, 2063},      // 2000 + 63
        {0, 48000.0, 33},
        {0, 32000.0, 32},
        {0, 44100.0, 0},
    };
    for (const LengthCase& c : cases)
        EXPECT_EQ(cSRC::outputLength(c.input, c.rate), c.expected) << c.input << " to " << c.rate;
}

TEST(cSRCTest, RejectsRatesThatAreNotPositive)
{
    for (double bad : {0.0, 0.99, -48000.0, std::nan(""), double(INFINITY), 3e9}) {
        EXPECT_THROW(cSRC{bad}, std::invalid_argument) << bad;
        EXPECT_THROW(resampleImpulse({1.0f}, bad), std::invalid_argument) << bad;
    }
    try {
        resampleImpulse({}, 0.0);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Sample rate must be positive");
    }
}

TEST(cSRCTest, EqualRateCopiesImpulse)
{
    const std::vector<float> impulse = randomVector(5000);
    EXPECT_EQ(resampleImpulse(impulse, 44100.0), impulse);
    // A fractional rate that truncates to 44100 still copies; the longer output is padded with zeros.
    const std::vector<float> padded = resampleImpulse(impulse, 44100.9);
    ASSERT_EQ(padded.size(), 5000u);
    EXPECT_EQ(padded, impulse);
}

// A sine keeps its frequency and amplitude through the conversion. Lowering the rate weighs the
// stretched kernel by T / 44100, which leaves a gain of 1 / 0.95.
TEST(cSRCTest, SineKeepsFrequencyAndAmplitude)
{
    const struct {
        double rate;
        double toneHz;
        double gainDb;
    } cases[] = {
        {48000.0, 1000.0, 0.0},  {48000.0, 15000.0, 0.0}, {96000.0, 440.0, 0.0},   {57600.0, 7000.0, 0.0},
        {88200.0, 19000.0, 0.0}, {32000.0, 1000.0, -toDb(0.95)}, {32000.0, 12000.0, -toDb(0.95)},
        {22050.0, 5000.0, -toDb(0.95)},
    };
    constexpr size_t n = 44100;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.toneHz << " Hz to " << c.rate);
        const std::vector<float> out = resampleImpulse(test::sine(n, 2.0 * kPi * c.toneHz / 44100.0, 0.5), c.rate);
        const size_t produced = static_cast<size_t>(c.rate / 44100.0 * n);
        const test::SineFit fit = test::fitSine(out.data(), 200, produced - 200, 2.0 * kPi * c.toneHz / c.rate);
        EXPECT_NEAR(toDb(fit.amplitude / 0.5), c.gainDb, 0.1);
        // The sine at the expected frequency explains the output (a wrong frequency would not).
        EXPECT_LT(toDb(fit.residual / fit.amplitude), -60.0);
    }
}

// A component above the lower rate's Nyquist frequency does not fold back into the band.
TEST(cSRCTest, LoweringRejectsContentAboveNewNyquist)
{
    for (double toneHz : {17500.0, 19000.0, 21000.0}) {
        const std::vector<float> out = resampleImpulse(test::sine(44100, 2.0 * kPi * toneHz / 44100.0, 0.5), 32000.0);
        double sum = 0.0;
        for (size_t k = 200; k < 31000; ++k)
            sum += double(out[k]) * out[k];
        EXPECT_LT(toDb(std::sqrt(sum / (31000 - 200)) / (0.5 / std::sqrt(2.0))), -70.0) << toneHz;
    }
}

// The converted impulse starts late by the kernel's half-length: 32 source samples when raising, and
// the stretched kernel's half-length (about 33 output samples at 32 kHz) when lowering. The centre of
// a converted click sits where that delay puts it.
TEST(cSRCTest, DelayIsKernelHalfLength)
{
    const double loweringHalf = 32768.0 / (32000.0 * 972.8 / 44100.0); // in source samples
    const struct {
        double rate;
        double expectedCentre;
    } cases[] = {
        {48000.0, (1000.0 + 32.0) * 48000.0 / 44100.0 - 1.0},
        {96000.0, (1000.0 + 32.0) * 96000.0 / 44100.0 - 1.0},
        {88200.0, (1000.0 + 32.0) * 2.0 - 1.0},
        {32000.0, (1000.0 + loweringHalf) * 32000.0 / 44100.0 - 1.0},
    };
    std::vector<float> impulse(3000, 0.0f);
    impulse[1000] = 1.0f;
    for (const auto& c : cases) {
        const std::vector<float> out = resampleImpulse(impulse, c.rate);
        double sum = 0.0, moment = 0.0;
        for (size_t k = 0; k < out.size(); ++k) {
            sum += out[k];
            moment += out[k] * double(k);
        }
        EXPECT_NEAR(moment / sum, c.expectedCentre, 0.05) << c.rate;
    }
}

// Converting in pieces gives the same samples as one call; the converter stops when the output is full.
TEST(cSRCTest, ChunkedConversionMatchesOneCall)
{
    const std::vector<float> input = randomVector(20000);
    for (double rate : {48000.0, 32000.0, 96000.0, 8000.0}) {
        SCOPED_TRACE(rate);
        const int32_t length = cSRC::outputLength(input.size(), rate);
        const std::vector<float> whole = resampleImpulse(input, rate);

        cSRC converter(rate);
        std::vector<float> pieces(static_cast<size_t>(length), 0.0f);
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> size(0, 900);
        int32_t in = 0, out = 0;
        while (in < static_cast<int32_t>(input.size())) {
            const int32_t n = std::min<int32_t>(size(rng), static_cast<int32_t>(input.size()) - in);
            converter.process(input.data() + in, n, pieces.data() + out, length - out);
            EXPECT_EQ(converter.inputCount(), n);
            in += n;
            out += converter.outputCount();
        }
        EXPECT_EQ(pieces, whole);
        EXPECT_EQ(out, static_cast<int32_t>(int64_t(input.size()) * int32_t(rate) / 44100)); // one per due phase

        // Room for 100 outputs: the conversion stops there, having read only what those need.
        cSRC limited(rate);
        std::vector<float> short100(100);
        limited.process(input.data(), static_cast<int32_t>(input.size()), short100.data(), 100);
        EXPECT_EQ(limited.outputCount(), 100);
        EXPECT_EQ(limited.inputCount(), static_cast<int32_t>(std::ceil(101 * 44100.0 / rate))); // 101st due
        EXPECT_TRUE(std::equal(short100.begin(), short100.end(), whole.begin()));
    }
}

// Rows computed per output (phase cycles too long to tabulate) equal the tabulated rows.
TEST(cSRCTest, ComputedRowsEqualTabulatedRows)
{
    const std::vector<float> input = randomVector(3000);
    for (double rate : {48000.0, 30000.0}) {
        cSRC tabulated(rate), partly(rate, 7);
        EXPECT_EQ(tabulated.tableRows(), tabulated.phaseCycle());
        EXPECT_EQ(partly.tableRows(), 7);
        std::vector<float> a(4000), b(4000);
        tabulated.process(input.data(), 3000, a.data(), 4000);
        partly.process(input.data(), 3000, b.data(), 4000);
        EXPECT_EQ(a, b) << rate;
    }
    cSRC longCycle(44101.0);
    EXPECT_EQ(longCycle.phaseCycle(), 44101);
    EXPECT_EQ(longCycle.tableRows(), 0);
    EXPECT_EQ(cSRC(48000.0).phaseCycle(), 160); // 48000 / gcd(44100, 48000)
    EXPECT_EQ(cSRC(48000.0).taps(), 64);
    EXPECT_EQ(cSRC(32000.0).taps(), 93);        // 65536 / (32000 x 972.8 / 44100), rounded up
}

TEST(RandomVectorTest, IsReproducibleUniformNoise)
{
    const std::vector<float> a = randomVector(32768), b = randomVector(32768), head = randomVector(100);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), a.begin()));
    double sum = 0.0;
    for (float v : a) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        sum += v;
    }
    EXPECT_NEAR(sum / a.size(), 0.5, 0.01);
    EXPECT_TRUE(randomVector(0).empty());
}

} // namespace
} // namespace hqz::common::dsp
