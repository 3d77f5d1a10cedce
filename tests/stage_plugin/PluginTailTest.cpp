// The tail the plug-in reports to hosts covers its longest reverb: an offline host that stops processing
// when the reported tail has passed after the input ended cuts nothing above -60 dB.
#include "PluginFixture.h"

#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/ReverbTail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace stage_plugin_test;

namespace {

TEST(StagePluginTail, BoundGrowsWithTheRateAndTheReverbTime)
{
    EXPECT_EQ(hqz::stage::reverbTailSamples(2.9, 0.0, 3.6, 1.8, 44100.0), static_cast<int>(std::ceil(2 * 44100.0 * 3.0)));
    EXPECT_EQ(hqz::stage::reverbTailSamples(2.9, 3.0, 3.6, 1.8, 44100.0), static_cast<int>(std::ceil(2 * 44100.0 * 6.0)))
        << "delays are stretched with the impulses";
    EXPECT_EQ(hqz::stage::reverbTailSamples(2.9, -1.0, 1.8, 1.8, 44100.0), static_cast<int>(std::ceil(44100.0 * 3.0)));
    EXPECT_EQ(hqz::stage::reverbTailSamples(2.9, 0.0, 1.0, 1.8, 48000.0), static_cast<int>(std::ceil(48000.0 * 3.0)));
    EXPECT_EQ(hqz::stage::reverbTailSamples(2.9, 0.0, 3.6, 1.8, 0.0), 0);
}

TEST(StagePluginTail, OfflineRenderStoppedAtTheReportedTailKeepsTheWholeReverb)
{
    testRoot();
    auto plugin = std::make_unique<StagePlugin>(nullptr); // the embedded pack: the product's real impulses
    plugin->init();
    // The longest response: the largest reverb time, all wet.
    const int time = plugin->getParameterIndex("reverbTime");
    plugin->setParameterEditing(time, true);
    plugin->setParameterValue(time, 1.0f);
    plugin->setParameterEditing(time, false);
    plugin->setParameterMappedValue(plugin->getParameterIndex("dryWet"), 1.0f);
    plugin->setOffline(true);
    constexpr int kBlock = 1024;
    plugin->setSampleRate(44100.0);
    plugin->setMaxBlockSize(kBlock);
    ASSERT_TRUE(plugin->start());
    ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());

    const int reported = plugin->getTailLength() + plugin->getLatency(); // what the VST 3 adapter reports
    ASSERT_GT(plugin->getTailLength(), 2 * 44100) << "the largest reverb time doubles the impulses";

    // A faint first block wakes the gate and lets the chain's fade-in pass; then one click, then silence
    // for the reported tail, and as long again past it.
    StereoBuffers io(kBlock);
    std::vector<float> out;
    const int clickBlock = 8;
    const long total = static_cast<long>(clickBlock) * kBlock + 2L * reported;
    for (long done = 0, block = 0; done < total; done += kBlock, ++block) {
        io.in[0].assign(kBlock, 0.0f);
        io.in[1].assign(kBlock, 0.0f);
        if (block == 0)
            io.in[0][0] = io.in[1][0] = 1e-4f;
        if (block == clickBlock)
            io.in[0][0] = io.in[1][0] = 1.0f;
        io.run(*plugin);
        if (block >= clickBlock)
            for (int s = 0; s < kBlock; ++s)
                out.push_back(std::max(std::fabs(io.out[0][s]), std::fabs(io.out[1][s])));
    }
    double kept = 0.0, cut = 0.0;
    float keptPeak = 0.0f, cutPeak = 0.0f;
    for (std::size_t s = 0; s < out.size(); ++s) {
        const double e = double(out[s]) * out[s];
        if (s < static_cast<std::size_t>(reported)) {
            kept += e;
            keptPeak = std::max(keptPeak, out[s]);
        } else {
            cut += e;
            cutPeak = std::max(cutPeak, out[s]);
        }
    }
    ASSERT_GT(kept, 1e-3) << "the reverb sounds";
    EXPECT_LT(10.0 * std::log10(cut / kept + 1e-30), -60.0) << "energy after the reported tail";
    EXPECT_LT(20.0 * std::log10(cutPeak / keptPeak + 1e-30f), -60.0) << "level after the reported tail";
}

} // namespace
