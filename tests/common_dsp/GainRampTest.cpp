#include "common/dsp/GainRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace hqz::common::dsp {
namespace {

constexpr int kBlock = 64;

GainRamp rampAt(double sampleRate, float gain)
{
    GainRamp ramp;
    ramp.coefficient = GainRamp::smoothingCoefficient(sampleRate);
    ramp.target = gain;
    ramp.current = gain;
    return ramp;
}

TEST(GainRampTest, SmoothingCoefficientHasTenMillisecondTimeConstant)
{
    EXPECT_FLOAT_EQ(GainRamp::smoothingCoefficient(44100.0), static_cast<float>(1.0 - std::exp(-1.0 / 441.0)));
    EXPECT_EQ(GainRamp::smoothingCoefficient(0.0), 1.0f);
    EXPECT_EQ(GainRamp::smoothingCoefficient(-48000.0), 1.0f);
    EXPECT_EQ(GainRamp::smoothingCoefficient(std::nan("")), 1.0f);
}

// A step from 0 to 1 at 44100 Hz follows 1 - exp(-t / 10 ms) and, once within 5e-5, is exactly unity.
TEST(GainRampTest, StepRisesWithTimeConstantAndSettlesExactly)
{
    GainRamp ramp = rampAt(44100.0, 0.0f);
    std::vector<float> ones(kBlock, 1.0f);
    std::vector<float> curve;
    int settledAfter = -1;
    for (int b = 0; b < 100 && settledAfter < 0; ++b) {
        std::vector<float> x = ones;
        ramp.process(x.data(), 1.0f, kBlock);
        curve.insert(curve.end(), x.begin(), x.end());
        if (ramp.state == GainRamp::kSettled)
            settledAfter = static_cast<int>(curve.size());
    }
    ASSERT_GT(settledAfter, 0);
    for (int i : {0, 100, 441, 1000, 2000, 4000})
        EXPECT_NEAR(curve[i], 1.0 - std::exp(-(i + 1) / 441.0), 2e-4) << i;
    EXPECT_LT(1.0f - curve.back(), 5e-5f);
    // ln(1 / 5e-5) time constants, rounded up to whole blocks.
    EXPECT_NEAR(settledAfter, 441.0 * std::log(1.0 / 5e-5), kBlock);

    std::vector<float> x = ones;
    ramp.process(x.data(), 1.0f, kBlock);
    EXPECT_EQ(ramp.state, GainRamp::kSteady);
    EXPECT_EQ(x, ones);
}

TEST(GainRampTest, SmallOrRepeatedChangesKeepSteadyState)
{
    GainRamp ramp = rampAt(48000.0, 0.5f);
    std::vector<float> x(kBlock, 2.0f);
    ramp.process(x.data(), 0.5f, kBlock);
    EXPECT_EQ(ramp.state, GainRamp::kSteady);
    EXPECT_EQ(x[0], 1.0f);

    // A change below epsilon is applied at once, without a ramp.
    x.assign(kBlock, 2.0f);
    ramp.process(x.data(), 0.50004f, kBlock);
    EXPECT_EQ(ramp.state, GainRamp::kSteady);
    EXPECT_EQ(x[kBlock - 1], 2.0f * 0.50004f);

    // A larger one restarts the ramp.
    ramp.process(x.data(), 0.6f, kBlock);
    EXPECT_EQ(ramp.state, GainRamp::kRamping);
}

TEST(GainRampTest, ZeroGainClearsAndAddsNothing)
{
    GainRamp ramp = rampAt(48000.0, 0.0f);
    std::vector<float> x(kBlock, 0.75f);
    ramp.process(x.data(), 0.0f, kBlock);
    EXPECT_EQ(x, std::vector<float>(kBlock, 0.0f));

    std::vector<float> destination(kBlock, 0.25f);
    const std::vector<float> source(kBlock, 1.0f);
    ramp.mixInto(destination.data(), source.data(), 0.0f, kBlock);
    EXPECT_EQ(destination, std::vector<float>(kBlock, 0.25f));

    // Unity adds the source unscaled; other gains scale it.
    GainRamp unity = rampAt(48000.0, 1.0f);
    unity.mixInto(destination.data(), source.data(), 1.0f, kBlock);
    EXPECT_EQ(destination[5], 1.25f);
    GainRamp half = rampAt(48000.0, 0.5f);
    half.mixInto(destination.data(), source.data(), 0.5f, kBlock);
    EXPECT_EQ(destination[5], 1.75f);
}

// Mixing follows the same curve as scaling: adding a ramped source into silence equals scaling it.
TEST(GainRampTest, MixIntoFollowsSameCurveAsProcess)
{
    GainRamp scaling = rampAt(48000.0, 0.2f), mixing = scaling;
    for (int b = 0; b < 160; ++b) {
        const float gain = b < 80 ? 0.9f : 0.1f;
        std::vector<float> scaled(kBlock, 0.5f), mixed(kBlock, 0.0f);
        const std::vector<float> source(kBlock, 0.5f);
        scaling.process(scaled.data(), gain, kBlock);
        mixing.mixInto(mixed.data(), source.data(), gain, kBlock);
        ASSERT_EQ(scaled, mixed) << b;
    }
    EXPECT_NE(mixing.state, GainRamp::kRamping);
}

TEST(GainRampTest, EmptyBlockOnlyRecordsGainAndResetReturnsToZero)
{
    GainRamp ramp = rampAt(48000.0, 1.0f);
    ramp.process(nullptr, 0.3f, 0);
    EXPECT_EQ(ramp.target, 0.3f);
    EXPECT_EQ(ramp.state, GainRamp::kRamping);
    EXPECT_EQ(ramp.current, 1.0f);

    ramp.reset();
    EXPECT_EQ(ramp.state, GainRamp::kSteady);
    EXPECT_EQ(ramp.current, 0.0f);
    // The next change ramps up from silence.
    std::vector<float> x(kBlock, 1.0f);
    ramp.process(x.data(), 1.0f, kBlock);
    EXPECT_LT(x[0], 0.01f);
}

// A ramp in the middle of a change, settled at a gain, applies exactly that gain from the first sample on,
// in both forms.
TEST(GainRampTest, SettleJumpsWithoutARamp)
{
    GainRamp ramp = rampAt(44100.0, 0.0f);
    std::vector<float> x(kBlock, 1.0f);
    ramp.process(x.data(), 1.0f, kBlock);
    ASSERT_EQ(ramp.state, GainRamp::kRamping);
    ramp.settle(0.5f);
    x.assign(kBlock, 1.0f);
    ramp.process(x.data(), 0.5f, kBlock);
    EXPECT_EQ(x, std::vector<float>(kBlock, 0.5f));
    std::vector<float> sum(kBlock, 0.0f);
    const std::vector<float> ones(kBlock, 1.0f);
    ramp.mixInto(sum.data(), ones.data(), 0.5f, kBlock);
    EXPECT_EQ(sum, std::vector<float>(kBlock, 0.5f));
}

} // namespace
} // namespace hqz::common::dsp
