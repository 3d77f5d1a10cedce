// The stage plug-in's output against hostile input and across sample rates: a non-finite input sample never
// poisons the output, and the wet level does not depend on the rate.
#include "PluginFixture.h"

#include "products/stage/ImpulseAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

using namespace stage_plugin_test;

namespace {

constexpr int kBlock = 256;

// A plug-in at `rate`, offline, at a position of the small pack, with its first chain built.
std::unique_ptr<StagePlugin> runningPlugin(float rate)
{
    auto plugin = makePlugin();
    selectPositionInSmallPack(*plugin);
    plugin->setOffline(true);
    plugin->setSampleRate(rate);
    plugin->setMaxBlockSize(kBlock);
    EXPECT_TRUE(plugin->start());
    EXPECT_TRUE(plugin->getProcessor().waitForPendingBuild());
    return plugin;
}

struct NoiseRun {
    StereoBuffers io{kBlock};
    std::mt19937 random{11};
    std::uniform_real_distribution<float> noise{-0.25f, 0.25f};

    // One block of noise (the left channel's sample 100, or all of it, replaced by `badSample`); true when
    // every output sample is finite.
    bool block(StagePlugin& plugin, float badSample = 0.0f, bool withBad = false, bool wholeChannel = false)
    {
        for (auto& channel : io.in)
            for (float& s : channel)
                s = noise(random);
        if (withBad)
            io.in[0][100] = badSample;
        if (withBad && wholeChannel)
            std::fill(io.in[0].begin(), io.in[0].end(), badSample);
        io.run(plugin);
        for (const auto& channel : io.out)
            for (float s : channel)
                if (!std::isfinite(s))
                    return false;
        return true;
    }

    double energy() const
    {
        double sum = 0.0;
        for (const auto& channel : io.out)
            for (float s : channel)
                sum += double(s) * s;
        return sum;
    }
};

} // namespace

TEST(StagePluginSignal, NonFiniteInputNeverReachesTheOutput)
{
    enum class Then { Nothing, Reset, StopStart };
    struct Bad {
        float value;
        bool wholeChannel;
        bool overflows; // the engine meets a sum past the float range and resets, which is counted
    } const bad[] = {
        // Samples that are not finite are cleaned on input: the engine never sees them.
        {std::numeric_limits<float>::quiet_NaN(), false, false},
        {std::numeric_limits<float>::infinity(), false, false},
        {-std::numeric_limits<float>::infinity(), false, false},
        // Finite samples far too large for the convolution.
        {1e37f, true, true},
        {-std::numeric_limits<float>::max(), false, true},
    };
    for (const Bad& b : bad) {
        for (const Then then : {Then::Nothing, Then::Reset, Then::StopStart}) {
            SCOPED_TRACE(std::to_string(b.value) + " then " + std::to_string(static_cast<int>(then)));
            auto plugin = runningPlugin(48000.0f);
            plugin->setParameterMappedValue(plugin->getParameterIndex("dryWet"), 0.5f);
            NoiseRun run;
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(run.block(*plugin));
            ASSERT_GT(run.energy(), 1e-6) << "the reverb plays before the bad sample";
            EXPECT_TRUE(run.block(*plugin, b.value, true, b.wholeChannel)) << "the block of the bad sample";
            std::uint32_t resets = 0;
            ASSERT_TRUE(plugin->handleRequest("getProcessingResets", &resets));
            EXPECT_EQ(resets > 0, b.overflows) << resets << " resets, counted for a host to report";
            // Only the wet path overflowed: the dry signal of the other channel plays on.
            double right = 0.0;
            for (float s : run.io.out[1])
                right += double(s) * s;
            EXPECT_GT(right, 1e-4) << "the block is not silenced whole";
            if (then == Then::Reset)
                plugin->reset();
            if (then == Then::StopStart) {
                plugin->stop();
                ASSERT_TRUE(plugin->start());
            }
            // Every later block is finite, and the reverb comes back (the impulses are 0.17 s long).
            double lastEnergy = 0.0;
            for (int i = 0; i < 80; ++i) {
                ASSERT_TRUE(run.block(*plugin)) << "block " << i << " after the bad sample";
                lastEnergy = run.energy();
            }
            EXPECT_GT(lastEnergy, 1e-6) << "the reverb plays again";
        }
    }
}

TEST(StagePluginSignal, WetLevelIsTheSameAtEveryRate)
{
    // The same sound at every rate (noise through a 2 kHz low-pass, so that its content does not depend on
    // the rate), fully wet: the output's level relative to the input's, over the same stretch of time once
    // the response has built up. (White noise is no such sound: at 192 kHz three quarters of its power lie
    // above anything the stage's impulses pass.)
    const auto wetGainDb = [](float rate) {
        auto plugin = runningPlugin(rate);
        StereoBuffers io(kBlock);
        std::mt19937 random(5);
        std::normal_distribution<float> white(0.0f, 1.0f);
        const float a = 1.0f - std::exp(-2.0f * 3.14159265f * 2000.0f / rate);
        float state[2] = {0.0f, 0.0f};
        const int from = static_cast<int>(0.3 * rate / kBlock);
        const int to = static_cast<int>(0.6 * rate / kBlock);
        double in = 0.0, out = 0.0;
        for (int b = 0; b < to; ++b) {
            for (int c = 0; c < 2; ++c)
                for (float& s : io.in[static_cast<std::size_t>(c)]) {
                    state[c] += a * (white(random) - state[c]);
                    s = 0.1f * state[c];
                }
            io.run(*plugin);
            if (b < from)
                continue;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i) {
                    in += double(io.in[c][i]) * io.in[c][i];
                    out += double(io.out[c][i]) * io.out[c][i];
                }
        }
        return 10.0 * std::log10(out / in);
    };
    const double reference = wetGainDb(44100.0f);
    for (const float rate : {48000.0f, 96000.0f, 192000.0f})
        EXPECT_NEAR(wetGainDb(rate), reference, 0.5) << rate << " Hz";
}
