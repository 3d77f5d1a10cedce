// The stage plug-in's parameter set, activation and block processing.
#include "PluginFixture.h"

#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/StageDataModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>

using namespace stage_plugin_test;
using hqz::stage::Plugin;

namespace {

float plainDefault(StagePlugin& plugin, int index)
{
    // Maps the normalised default through the parameter's format to get the plain value.
    return plugin.getParameterFormat(index)->mapValue(plugin.getParameterDefaultValue(index));
}

void startAt(StagePlugin& plugin, float rate, int block)
{
    plugin.setSampleRate(rate);
    plugin.setMaxBlockSize(block);
    // An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
    // failed start.
    ASSERT_TRUE(plugin.start());
}

void setPlain(StagePlugin& plugin, const char* id, float plain)
{
    plugin.setParameterMappedValue(plugin.getParameterIndex(id), plain);
}

} // namespace

// The parameter count of 137 with a highest index of 136 leaves room for no gaps. The rows sample
// that range, and each row checks that the host index equals the internal one.
TEST(StagePluginParameters, IndexTableAndAutomation)
{
    auto plugin = makePlugin();
    ASSERT_EQ(plugin->getParameterCount(), 137);
    struct Row {
        int index;
        const char* id;
        const char* name;
        bool automatable;
    };
    const Row rows[] = {
        {0, "soloL", "Solo L", false},         {1, "outputL", "Output L", true},
        {2, "soloR", "Solo R", false},         {3, "outputR", "Output R", true},
        {100, "soloRW", "Solo RW", false},     {101, "outputRW", "Output RW", true},
        {102, "dryWet", "Dry/Wet", true},      {103, "dryBalance", "Dry Balance", true},
        {104, "sourceCenter", "Source Center", true}, {105, "sourceWidth", "Source Width", true},
        {106, "highShelf", "HighShelf", true}, {107, "lowShelf", "LowShelf", true},
        {108, "width", "Width", true},         {109, "reverbTime", "Reverb Time", true},
        {110, "eqEnabled", "EQ On", false},    {111, "eq0enabled", "EQ/1/On", false},
        {113, "eq0frequency", "EQ/1/Frequency", false}, {135, "eq4q", "EQ/5/Q", false},
        {136, "bypass", "Bypass", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(plugin->getParameterIndex(row.id), row.index);
        EXPECT_STREQ(plugin->getParameterName(row.index), row.name);
        EXPECT_EQ(plugin->getParameterHostIndex(row.index), row.index);
        EXPECT_EQ(plugin->isParameterAutomatable(row.index), row.automatable);
    }
}

// What a host shows (the display text and the unit) reads back to the same text for every parameter; a
// text that no parameter writes answers failure and changes no value.
TEST(StagePluginParameters, EveryShownTextReadsBackAndUnreadableTextsChangeNothing)
{
    auto plugin = makePlugin();
    for (int index = 0; index < plugin->getParameterCount(); ++index) {
        SCOPED_TRACE(plugin->getParameterId(index));
        const std::string unit = plugin->getParameterDisplaySuffix(index);
        // Covers 21 evenly spaced normalised values from 0 to 1 in steps of 0.05.
        for (int step = 0; step <= 20; ++step) {
            const float x = static_cast<float>(step) / 20.0f;
            char text[128] = {};
            plugin->getParameterDisplayString(index, x, text);
            // The unit is appended as a host would send the shown text. A negative result means
            // the text was refused.
            const float back = plugin->getParameterValueFromString(index, (text + unit).c_str());
            ASSERT_GE(back, 0.0f) << text << unit;
            char again[128] = {};
            // The texts are compared rather than the values, since neighbouring normalised values
            // can print the same text.
            plugin->getParameterDisplayString(index, back, again);
            EXPECT_STREQ(again, text);
        }
        const float before = plugin->getParameterValue(index);
        for (const char* unreadable : {"", "loud", "12 parsecs"})
            EXPECT_EQ(plugin->getParameterValueFromString(index, unreadable), -1.0f) << unreadable;
        EXPECT_EQ(plugin->getParameterValue(index), before);
    }
}

TEST(StagePluginParameters, FreshPluginStandsAtItsDefaults)
{
    auto plugin = makePlugin();
    // The equaliser parameters show the bands of the factory stage's current position; their declared
    // defaults are those of the parameters.
    struct Row {
        const char* id;
        float plain;
        float declared;
    };
    // For the EQ rows the current plain value differs from the declared default. For example,
    // eq0frequency reads 40 though it declares 31, because the current values come from the
    // position.
    const Row rows[] = {{"outputL", 1.0f, 1.0f},        {"outputRW", 1.0f, 1.0f},       {"dryWet", 1.0f, 1.0f},
                        {"dryBalance", 0.5f, 0.5f},     {"sourceWidth", 1.0f, 1.0f},    {"reverbTime", 1.8f, 1.8f},
                        {"eqEnabled", 1.0f, 1.0f},      {"eq0enabled", 0.0f, 0.0f},     {"eq0frequency", 40.0f, 31.0f},
                        {"eq2frequency", 840.0f, 500.0f}, {"eq4frequency", 1640.0f, 8000.0f}, {"eq3q", 0.64f, 0.70710677f},
                        {"bypass", 0.0f, 0.0f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const int index = plugin->getParameterIndex(row.id);
        EXPECT_NEAR(plugin->getParameterMappedValue(index), row.plain, row.plain * 1e-4f);
        EXPECT_NEAR(plainDefault(*plugin, index), row.declared, row.declared * 1e-4f + 1e-6f);
    }
    // The same 64 samples that the placement render skips through getLatency.
    EXPECT_EQ(plugin->getLatency(), 64);
    std::uint64_t in = 0, out = 0;
    int buses = 0;
    // In and out are bit masks. 3 has two bits set, with one bus.
    plugin->getChannelConfig3D(&in, &out, &buses);
    EXPECT_EQ(in, 3u);
    EXPECT_EQ(out, 3u);
    EXPECT_EQ(buses, 1);
    EXPECT_FALSE(plugin->isStarted());
    EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 37) << "the factory stage without a preset";
    // Two separate instances return the same format pointer for a parameter.
    EXPECT_EQ(plugin->getParameterFormat(1), makePlugin()->getParameterFormat(1)) << "formats are shared";
}

TEST(StagePluginActivation, SmoothingCoefficientsFollowTheRate)
{
    struct Row {
        double rate;
        float gain;
        float meanSquare;
    };
    // Both coefficients shrink by 48000 / 44100 from the first row to the second. A rate of 0
    // gives 1 for both.
    const Row rows[] = {{44100.0, 1.5105605e-03f, 7.558293e-05f}, {48000.0, 1.3879538e-03f, 6.944203e-05f},
                        {0.0, 1.0f, 1.0f}};
    for (const auto& row : rows) {
        Plugin::Channel channel;
        Plugin::setChannelCoefficients(channel, row.rate);
        EXPECT_NEAR(channel.gain.coefficient, row.gain, row.gain * 1e-5f) << row.rate;
        EXPECT_NEAR(channel.meanSquareCoefficient, row.meanSquare, row.meanSquare * 1e-5f) << row.rate;
    }
}

TEST(StagePluginActivation, StartSetsTheChannelsAndTheGateRate)
{
    auto plugin = makePlugin();
    startAt(*plugin, 48000.0f, 256);
    EXPECT_EQ(plugin->getSilenceGate().sampleRate, 48000.0);
    EXPECT_NEAR(plugin->getOutputChannels()[0].gain.coefficient, 1.3879538e-03f, 1e-8f);
    // Changing the rate while started updates the channels and the gate without stopping the
    // plug-in.
    plugin->setSampleRate(44100.0f);
    EXPECT_TRUE(plugin->isStarted());
    EXPECT_NEAR(plugin->getOutputChannels()[1].gain.coefficient, 1.5105605e-03f, 1e-8f);
    EXPECT_EQ(plugin->getSilenceGate().sampleRate, 44100.0);
}

TEST(StagePluginProcessing, BypassPassesThroughAndResetsTheEngineOncePerPeriod)
{
    // 3 and 4 are input masks. The second is the mono case named in the message below.
    for (const std::uint64_t inMask : {std::uint64_t{3}, std::uint64_t{4}}) {
        SCOPED_TRACE(inMask);
        auto plugin = makePlugin();
        plugin->setupChannelConfig3D(inMask, 3, 1);
        startAt(*plugin, 44100.0f, 64);
        setPlain(*plugin, "bypass", 1.0f);
        StereoBuffers io(64);
        for (int i = 0; i < 64; ++i) {
            io.in[0][i] = 0.25f * std::sin(0.1f * i);
            io.in[1][i] = -0.5f;
        }
        io.run(*plugin);
        io.run(*plugin);
        // Two consecutive bypassed blocks count a single reset. Leaving bypass for one block and
        // returning counts a second.
        EXPECT_EQ(plugin->getBypassResetCount(), 1);
        EXPECT_EQ(io.out[0], io.in[0]);
        EXPECT_EQ(io.out[1], inMask == 4 ? io.in[0] : io.in[1]) << "a mono input feeds both outputs";

        setPlain(*plugin, "bypass", 0.0f);
        io.run(*plugin);
        setPlain(*plugin, "bypass", 1.0f);
        io.run(*plugin);
        EXPECT_EQ(plugin->getBypassResetCount(), 2);
    }
}

TEST(StagePluginProcessing, GateSleepsFromTheStartUntilInputArrives)
{
    auto plugin = makePlugin();
    startAt(*plugin, 44100.0f, 64);
    StereoBuffers io(64);
    // Filled with 9 so the check below shows the block was written with zeros rather than left
    // alone.
    io.out[0].assign(64, 9.0f);
    io.run(*plugin);
    EXPECT_EQ(io.out[0], std::vector<float>(64, 0.0f));
    // A fresh start counts the gate as silent at the int64 maximum, so the very first block is
    // already asleep.
    EXPECT_EQ(plugin->getSilenceGate().silentSamples, std::numeric_limits<std::int64_t>::max());
    io.in[0][3] = 0.5f;
    io.run(*plugin);
    EXPECT_LE(plugin->getSilenceGate().silentSamples, 64) << "non-silent input wakes the gate in its own block";
}

TEST(StagePluginProcessing, GateSleepsAfterTheHoldTimeToTheBlock)
{
    // 0.25 s at 1000 Hz: asleep once more than 250 silent samples were counted.
    hqz::stage::SilenceGate gate;
    gate.sampleRate = 1000.0;
    gate.silentSamples = 0;
    const bool asleepAfter[] = {false, false, true};
    for (bool expected : asleepAfter) {
        gate.countSilent(100);
        EXPECT_EQ(gate.asleep(), expected) << gate.silentSamples;
    }
    // Exactly at the hold time the gate is still awake, so the comparison is strict.
    gate.silentSamples = 250;
    EXPECT_FALSE(gate.asleep());
    gate.silentSamples = std::numeric_limits<std::int64_t>::max() - 10;
    // Counting saturates at the int64 maximum instead of wrapping to a negative count.
    gate.countSilent(100);
    EXPECT_EQ(gate.silentSamples, std::numeric_limits<std::int64_t>::max());
}

// A click at the start of a block, and the response that follows it, in blocks of 64.
std::vector<float> clickResponse(StagePlugin& plugin, int blocks)
{
    std::vector<float> left;
    StereoBuffers io(64);
    for (int block = 0; block < blocks; ++block) {
        // Only the first block carries the click, at index 3. Later blocks reset that sample, as
        // io is reused.
        io.in[0][3] = io.in[1][3] = block == 0 ? 1.0f : 0.0f;
        io.run(plugin);
        left.insert(left.end(), io.out[0].begin(), io.out[0].end());
    }
    return left;
}

// The tolerance is relative to the reference's peak: every sample may differ by at most 1e-4 times
// it. The reference must exceed 1e-3, so two silent outputs cannot pass.
void expectSameSound(const std::vector<float>& got, const std::vector<float>& want, const char* what)
{
    ASSERT_EQ(got.size(), want.size());
    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < want.size(); ++i) {
        peak = std::max(peak, std::fabs(want[i]));
        worst = std::max(worst, std::fabs(got[i] - want[i]));
    }
    EXPECT_GT(peak, 1e-3f) << what;
    EXPECT_LE(worst, 1e-4f * peak) << what;
}

// Neither the first sound after start nor the first one after the engine slept is faded in, and a position
// chosen while it slept is heard from that first sound on, as a fresh instance at that position plays it.
TEST(StagePluginProcessing, FirstSoundAfterStartOrSilencePlaysInFullThroughTheCurrentPosition)
{
    constexpr int kBlocks = 160; // beyond the small pack's impulses
    auto plugin = makePlugin();
    const std::vector<int> held = positionsInSmallPack(*plugin);
    ASSERT_GE(held.size(), 2u);
    const int first = held.front(), second = held.back();
    // Runs silent blocks until the gate sleeps, capped at 1000 blocks of 64 samples. The ASSERT
    // inside the lambda only returns from the lambda.
    const auto sleep = [&] {
        StereoBuffers io(64);
        for (int block = 0; block < 1000 && !plugin->getSilenceGate().asleep(); ++block)
            io.run(*plugin);
        ASSERT_TRUE(plugin->getSilenceGate().asleep());
    };

    plugin->getImpulseViewModel().setCurrentPositionIndex(first);
    startAt(*plugin, 44100.0f, 64);
    ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
    const std::vector<float> atStart = clickResponse(*plugin, kBlocks);
    sleep();
    // After sleeping, the same position must play the click as at start, with no fade.
    expectSameSound(clickResponse(*plugin, kBlocks), atStart, "after silence as at the start");

    sleep();
    // The position changes while the gate sleeps, then the build is awaited before the next click.
    plugin->getImpulseViewModel().setCurrentPositionIndex(second);
    ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
    const std::vector<float> moved = clickResponse(*plugin, kBlocks);

    auto fresh = makePlugin();
    fresh->getImpulseViewModel().setCurrentPositionIndex(second);
    startAt(*fresh, 44100.0f, 64);
    ASSERT_TRUE(fresh->getProcessor().waitForPendingBuild());
    expectSameSound(moved, clickResponse(*fresh, kBlocks), "the position chosen while asleep");
    // Samples 200 and 400 must differ somewhere, so the two positions are distinguishable and the
    // comparison above means something.
    EXPECT_GT(std::fabs(moved[200] - atStart[200]) + std::fabs(moved[400] - atStart[400]), 0.0f) << "positions differ";
}

TEST(StagePluginProcessing, GateStaysAwakeForTheResponseOfTheLastInput)
{
    // The dry path is as late as the convolution (64 samples, one block here), so a click's block comes out
    // silent. A click in the block that reaches the hold time must still be heard in the next block; a
    // silent block there puts the gate to sleep as before.
    constexpr int kBlock = 64;
    for (const float click : {1.0f, 0.0f}) {
        SCOPED_TRACE(click);
        auto plugin = makePlugin();
        plugin->setOffline(true);
        startAt(*plugin, 44100.0f, kBlock);
        setPlain(*plugin, "dryWet", 0.0f);
        ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
        const auto& gate = plugin->getSilenceGate();
        // The hold time in samples. For example, a hold time of 0.25 s gives floor(0.25 * 44100) =
        // 11025.
        const auto limit = static_cast<std::int64_t>(std::floor(gate.holdTime * 44100.0));
        StereoBuffers io(kBlock);
        io.in[0][0] = io.in[1][0] = 0.5f; // wakes the gate; heard one block later
        io.run(*plugin);
        io.in[0][0] = io.in[1][0] = 0.0f;
        io.run(*plugin);
        ASSERT_GT(std::fabs(io.out[0][0]), 0.1f) << "the dry path passes";
        // Stops at the last block that keeps the gate awake, which is where the next silent block
        // would cross the limit.
        for (int block = 0; block < 1000 && gate.silentSamples + kBlock <= limit; ++block)
            io.run(*plugin);
        ASSERT_FALSE(gate.asleep());
        ASSERT_GT(gate.silentSamples + kBlock, limit) << "the next silent block puts the gate to sleep";

        // The click sits on the final sample of the block that reaches the hold time. It comes out
        // at the same index one block later.
        io.in[0][kBlock - 1] = io.in[1][kBlock - 1] = click;
        io.run(*plugin);
        EXPECT_EQ(io.out[0], std::vector<float>(kBlock, 0.0f)) << "the click is still in the engine";
        io.in[0][kBlock - 1] = io.in[1][kBlock - 1] = 0.0f;
        io.run(*plugin);
        if (click != 0.0f) {
            EXPECT_FALSE(gate.asleep());
            EXPECT_GT(std::fabs(io.out[0][kBlock - 1]), 0.1f) << "the click comes out one block later";
        } else {
            EXPECT_TRUE(gate.asleep());
            EXPECT_EQ(io.out[0], std::vector<float>(kBlock, 0.0f));
        }
    }
}

TEST(StagePluginProcessing, SoloRuleSetsTheOutputGainsAtRest)
{
    struct Row {
        float soloL, soloR;
        float expectedL, expectedR;
    };
    // With neither or both solo set, each side keeps its gain. With a single solo, the other side
    // drops to 0.
    const Row rows[] = {{0, 0, 0.5f, 2.0f}, {0, 1, 0.0f, 2.0f}, {1, 1, 0.5f, 2.0f}, {1, 0, 0.5f, 0.0f}};
    for (const auto& row : rows) {
        auto plugin = makePlugin();
        setPlain(*plugin, "outputL", 0.5f);
        setPlain(*plugin, "outputR", 2.0f);
        setPlain(*plugin, "soloL", row.soloL);
        setPlain(*plugin, "soloR", row.soloR);
        plugin->flushParameters();
        // The flush applies the new targets and the reset makes the gains arrive at them, leaving
        // the ramp steady.
        plugin->reset();
        const auto& channels = plugin->getOutputChannels();
        EXPECT_NEAR(channels[0].gain.current, row.expectedL, 1e-5f) << row.soloL << row.soloR;
        EXPECT_NEAR(channels[1].gain.current, row.expectedR, 1e-5f) << row.soloL << row.soloR;
        EXPECT_EQ(channels[0].gain.state, hqz::common::dsp::GainRamp::kSteady);
    }
}

TEST(StagePluginProcessing, MetersRunOnlyWithTheGuiOpen)
{
    auto plugin = makePlugin();
    startAt(*plugin, 44100.0f, 64);
    setPlain(*plugin, "bypass", 1.0f);
    StereoBuffers io(64);
    io.in[0][10] = -0.75f;
    io.run(*plugin);
    // Without the editor request the meters stay at 0 even though the bypassed input passes.
    EXPECT_EQ(plugin->getOutputChannels()[0].getPeak(), 0.0f);
    ASSERT_TRUE(plugin->handleRequest("guiCreate", nullptr));
    io.run(*plugin);
    auto& left = plugin->getOutputChannels()[0];
    EXPECT_FLOAT_EQ(left.getPeak(), 0.75f);
    EXPECT_FLOAT_EQ(left.getPeak(), 0.75f) << "a read without a block keeps the value";
    EXPECT_GT(left.getRmsSquared(), 0.0f);
    io.in[0][10] = 0.25f;
    io.run(*plugin);
    // The peak is per block, not held across blocks.
    EXPECT_FLOAT_EQ(left.getPeak(), 0.25f) << "the next block restarts from its own peak";
}

TEST(StagePluginProcessing, OutputIsLimitedToThree)
{
    auto plugin = makePlugin();
    plugin->setOffline(true);
    startAt(*plugin, 44100.0f, 64);
    setPlain(*plugin, "dryWet", 0.0f);
    ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
    StereoBuffers io(64);
    bool reachedLimit = false;
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < 64; ++i) {
            // Alternating -700 and 500 drives the wet output far past the limit. reachedLimit
            // shows the clamp was actually hit, not just approached.
            io.in[0][i] = (i % 2) ? 500.0f : -700.0f;
            io.in[1][i] = io.in[0][i];
        }
        io.run(*plugin);
        for (const auto& channel : io.out)
            for (float x : channel) {
                ASSERT_LE(std::fabs(x), 3.0f);
                reachedLimit = reachedLimit || std::fabs(x) == 3.0f;
            }
    }
    EXPECT_TRUE(reachedLimit);
}

TEST(StagePluginProcessing, ClickComesBackAfterTheLatencyAndDecays)
{
    auto plugin = makePlugin();
    selectPositionInSmallPack(*plugin);
    plugin->setOffline(true);
    startAt(*plugin, 44100.0f, 64);
    ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
    // A faint first block wakes the gate and lets the new chain's fade-in pass before the click.
    constexpr int kBlock = 64;
    // The click enters at absolute sample 48 * 64 = 3072, and the capture starts with that block,
    // so index 0 is the click.
    constexpr int kClickBlock = 48;
    constexpr int kLength = 12288;
    std::vector<float> left;
    StereoBuffers io(kBlock);
    for (int block = 0; block < kClickBlock + kLength / kBlock; ++block) {
        io.in[0].assign(kBlock, 0.0f);
        io.in[1].assign(kBlock, 0.0f);
        if (block == 0)
            io.in[0][0] = io.in[1][0] = 1e-4f;
        if (block == kClickBlock)
            io.in[0][0] = io.in[1][0] = 1.0f;
        io.run(*plugin);
        if (block >= kClickBlock)
            left.insert(left.end(), io.out[0].begin(), io.out[0].end());
    }
    const auto energy = [&](int from, int to) {
        return std::accumulate(left.begin() + from, left.begin() + to, 0.0, [](double sum, float x) { return sum + double(x) * x; });
    };
    // Index 0 to 64 is the latency. The early window is the next 2048 samples. The late window
    // lies at 6144 to 8192 and the tail check starts at 9216.
    const double early = energy(64, 2112);
    EXPECT_LT(energy(0, 64), early * 1e-6) << "nothing before the convolution's latency";
    const double late = energy(6144, 8192);
    EXPECT_GT(early, 1e-3);
    EXPECT_GT(early, 10.0 * late) << "the reverb decays";
    EXPECT_LT(energy(9216, kLength), early * 1e-6) << "and ends with the impulse";
}

TEST(StagePluginRequests, PositionsAreCountedTitledAndSelectedLikeTheEditorDoes)
{
    auto plugin = makePlugin();
    int count = -1;
    ASSERT_TRUE(plugin->handleRequest("getPositionCount", &count));
    ASSERT_GE(count, 1) << "the default model has at least one position";

    // Two positions added after the default model's own, as the editor adds them; the second one's title
    // is longer than the request's buffer, with a three-byte character across its end.
    auto& stageView = plugin->getImpulseViewModel();
    stageView.addPosition();
    stageView.addPosition();
    std::string euros;
    for (int i = 0; i < 25; ++i)
        euros += "\xE2\x82\xAC";
    const std::string longTitle = "x" + euros;
    hqz::ValueTree added = hqz::stage::data::getPositionNode(stageView.getStage(), count);
    hqz::stage::data::setTitle(added, "Violin II");
    hqz::ValueTree last = hqz::stage::data::getPositionNode(stageView.getStage(), count + 1);
    hqz::stage::data::setTitle(last, longTitle);

    int counted = -1;
    ASSERT_TRUE(plugin->handleRequest("getPositionCount", &counted));
    EXPECT_EQ(counted, count + 2);

    struct TitleRow {
        int index;
        bool known;
        std::string title;
    };
    // The bytes available for text in the request's title buffer. The expected truncation keeps
    // "x" plus whole three-byte characters in the remaining kFits - 1 bytes; for instance, a
    // 64-byte buffer would keep 20 of them.
    constexpr std::size_t kFits = sizeof(Toolkit::PositionTitleRequest::title) - 1;
    const TitleRow titles[] = {
        {count, true, "Violin II"},
        {count + 1, true, "x" + euros.substr(0, (kFits - 1) / 3 * 3)}, // whole characters only
        {count + 2, false, "untouched"},
        {-1, false, "untouched"},
    };
    for (const auto& row : titles) {
        SCOPED_TRACE(row.index);
        Toolkit::PositionTitleRequest request{};
        request.index = row.index;
        // Pre-filled so the rows can show that a refused index leaves the buffer untouched.
        std::strcpy(request.title, "untouched");
        EXPECT_EQ(plugin->handleRequest("getPositionTitle", &request), row.known);
        EXPECT_EQ(std::string(request.title), row.title);
    }

    int current = -1;
    ASSERT_TRUE(plugin->handleRequest("getCurrentPosition", &current));
    EXPECT_EQ(current, stageView.getCurrentPositionIndex());
    int wanted = count + 1;
    ASSERT_TRUE(plugin->handleRequest("setCurrentPosition", &wanted));
    ASSERT_TRUE(plugin->handleRequest("getCurrentPosition", &current));
    EXPECT_EQ(current, count + 1);
    EXPECT_EQ(stageView.getCurrentPositionIndex(), count + 1);
    const auto state = nlohmann::json::parse(stateOf(*plugin));
    // The saved state must carry the selected index.
    EXPECT_EQ(state["data"]["custom"]["positionIndex"], count + 1) << "a saved state keeps the choice";
    // The stored user default must still read as unset (-1) after setCurrentPosition.
    EXPECT_EQ(hqz::common::utils::Settings(false, "HQZ", "", "Tessaran Stage Reverb Lite").getIndex("defaultPositionIndex", -1), -1)
        << "the user's default position is left alone";

    // count + 2 is one past the last position. It and the negative and maximum values are all
    // refused, leaving the current index unchanged.
    for (int outside : {count + 2, -1, std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(plugin->handleRequest("setCurrentPosition", &outside));
        EXPECT_EQ(stageView.getCurrentPositionIndex(), count + 1) << "nothing changes";
    }
    // A null payload makes each of these requests answer false.
    for (const char* name : {"getPositionCount", "getPositionTitle", "getCurrentPosition", "setCurrentPosition"})
        EXPECT_FALSE(plugin->handleRequest(name, nullptr)) << name;
}
