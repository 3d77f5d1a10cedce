/*
 * Checks DelayLine, which holds a power-of-two buffer sized from a sample rate and delays samples
 * by a given count. The constructor picks the smallest power of two not below the rate and refuses
 * bad rates. process(in, out, n, delay) must give an exact shift that carries over between calls
 * of any size, in place or not. reset() must drop samples still waiting to come out.
 */
#include "common/dsp/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

namespace hqz::common::dsp {
namespace {

TEST(DelayLineTest, LengthIsSmallestPowerOfTwoNotBelowRate)
{
    const struct {
        double rate;
        int32_t length;
    } cases[] = {{1.0, 1}, {32768.0, 32768}, {32769.0, 65536}, {44100.0, 65536}, {65536.0, 65536},
                 {96000.0, 131072}, {48000.9, 65536}};
    for (const auto& c : cases) {
        DelayLine line(c.rate);
        EXPECT_EQ(line.length(), c.length) << c.rate;
        // sizedFor is the rate truncated toward zero, so 48000.9 reports 48000 while its length
        // still rounds up to 65536.
        EXPECT_EQ(line.sizedFor(), static_cast<int32_t>(c.rate));
    }
    // Rates below 1, NaN, infinity and 4e9 (beyond int32_t) must throw rather than size a buffer.
    for (double bad : {0.0, 0.5, -44100.0, std::nan(""), double(INFINITY), 4e9})
        EXPECT_THROW(DelayLine{bad}, std::invalid_argument) << bad;
}

// Output k is the input of d samples earlier, across calls of random sizes, in place or not.
TEST(DelayLineTest, OutputIsInputShiftedExactlyAcrossRandomCallSizes)
{
    // 32769 and 65536 sit either side of a power-of-two boundary; delay 8191 at 8000 Hz nearly
    // fills the 8192-sample line, and delay 1 is the smallest shift.
    const struct {
        double rate;
        int delay;
    } cases[] = {{44100.0, 64}, {32769.0, 64}, {65536.0, 64}, {48000.0, 1}, {8000.0, 8191}, {48000.0, 1000}};
    for (bool inPlace : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, delay " << c.delay << (inPlace ? ", in place" : ""));
            // Reseeded per case, so the in-place and out-of-place runs see the same call sizes and
            // values.
            std::mt19937 rng(11);
            // Zero-length calls are included, as are calls both shorter and longer than the delay.
            std::uniform_int_distribution<int> size(0, 700);
            std::uniform_real_distribution<float> value(-1.0f, 1.0f);
            const size_t total = 30000;
            std::vector<float> input(total), output(total);
            for (float& v : input)
                v = value(rng);
            DelayLine line(c.rate);
            for (size_t at = 0; at < total;) {
                // The last call is clipped so that the calls end exactly at total.
                const int n = std::min<int>(size(rng), static_cast<int>(total - at));
                if (inPlace) {
                    // Copying the chunk into output first makes source and destination the same
                    // pointer.
                    std::copy(input.begin() + at, input.begin() + at + n, output.begin() + at);
                    line.process(output.data() + at, output.data() + at, n, c.delay);
                } else {
                    line.process(input.data() + at, output.data() + at, n, c.delay);
                }
                at += n;
            }
            // The first delay outputs come from the initial silence, e.g. with delay 64,
            // output[63] is 0 and output[64] is input[0].
            for (size_t k = 0; k < total; ++k)
                ASSERT_EQ(output[k], k < size_t(c.delay) ? 0.0f : input[k - c.delay]) << k;
        }
}

TEST(DelayLineTest, ResetSilencesPendingSamples)
{
    DelayLine line(48000.0);
    std::vector<float> x(100, 1.0f), y(100);
    line.process(x.data(), y.data(), 100, 64);
    // Without reset the second call's first 64 outputs would be the 1.0 samples held from the
    // first call.
    line.reset();
    line.process(x.data(), y.data(), 100, 64);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(y[k], 0.0f) << k;
    // y[64] is x[0] of the second call, one delay later.
    EXPECT_EQ(y[64], 1.0f);
}

} // namespace
} // namespace hqz::common::dsp
