// What the stage plug-in makes of the host's input: samples that are not finite play as silence while the
// rest of the input sounds as it would without them, and the output does not depend on the block size
// the host renders with.
#include "PluginFixture.h"

#include "toolkit_multiwindow/FiniteSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

using namespace stage_plugin_test;

namespace {

constexpr float kRate = 48000.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = 1e-39f;

using Signal = std::vector<std::vector<float>>; // [channel][frame]
// Parameters set before the start, as normalised values by id.
using Settings = std::vector<std::pair<const char*, float>>;

// The renders' dry input: 3000 frames of silence (the engine sleeps through them, so that the first block
// it plays starts before the sound), a click, a decaying tone on each channel, then room for the tail.
Signal testSignal()
{
    constexpr int kFrames = 12000;
    Signal s(2, std::vector<float>(kFrames, 0.0f));
    s[0][3000] = s[1][3000] = 0.8f;
    for (int i = 0; i < 4000; ++i) {
        const float envelope = 0.3f * std::exp(-static_cast<float>(i) / 1500.0f);
        s[0][3100 + i] += envelope * std::sin(0.037f * static_cast<float>(i));
        s[1][3100 + i] += envelope * std::sin(0.061f * static_cast<float>(i));
    }
    return s;
}

std::unique_ptr<StagePlugin> startedPlugin(int block, const Settings& settings)
{
    auto plugin = makePlugin();
    selectPositionInSmallPack(*plugin);
    for (const auto& [id, normalised] : settings)
        plugin->setParameterValue(plugin->getParameterIndex(id), normalised);
    plugin->handleRequest("guiCreate", nullptr); // the meters run
    plugin->setOffline(true);
    plugin->setSampleRate(kRate);
    plugin->setMaxBlockSize(block);
    EXPECT_TRUE(plugin->start());
    plugin->handleRequest("waitForPendingBuild", nullptr);
    return plugin;
}

// Feeds `input` through the processing entry in blocks of `block` frames (the last one shorter).
Signal feed(StagePlugin& plugin, const Signal& input, int block)
{
    const int frames = static_cast<int>(input[0].size());
    Signal output(2, std::vector<float>(static_cast<std::size_t>(frames)));
    StereoBuffers io(block);
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(input[c].begin() + done, n, io.in[c].begin());
        plugin.process(io.inPtr.data(), io.outPtr.data(), n);
        for (std::size_t c = 0; c < 2; ++c)
            std::copy_n(io.out[c].begin(), n, output[c].begin() + done);
    }
    return output;
}

// A render as stage-render makes it: offline, rate and block size set, started, the first chain awaited.
Signal render(const Signal& input, int block, const Settings& settings = {})
{
    auto plugin = startedPlugin(block, settings);
    Signal output = feed(*plugin, input, block);
    for (auto& channel : plugin->getOutputChannels()) {
        EXPECT_TRUE(std::isfinite(channel.getPeak()));
        EXPECT_TRUE(std::isfinite(channel.getRmsSquared()));
    }
    return output;
}

double peakOf(const Signal& signal)
{
    double peak = 0.0;
    for (const auto& channel : signal)
        for (float s : channel)
            peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

// Empty when the two signals hold the same samples, else where they first differ.
std::string firstDifference(const Signal& a, const Signal& b)
{
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (!(a[c][i] == b[c][i])) {
                std::ostringstream where;
                where << std::setprecision(9) << "channel " << c << " frame " << i << ": " << a[c][i] << " against "
                      << b[c][i];
                return where.str();
            }
    return {};
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

} // namespace

TEST(StagePluginInput, SamplesThatAreNotFiniteAreSilence)
{
    struct Case {
        const char* what;
        std::size_t channel;
        int from, count;
        float value;
    };
    const Case cases[] = {
        {"NaN in the whole left channel", 0, 0, 12000, kNaN},
        {"+inf in the whole right channel", 1, 0, 12000, kInf},
        {"-inf through the left channel's tone", 0, 4000, 3000, -kInf},
        {"a single NaN in a block of the right channel", 1, 4321, 1, kNaN},
    };
    const Signal clean = testSignal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Signal bad = clean, silenced = clean;
        std::fill_n(bad[c.channel].begin() + c.from, c.count, c.value);
        std::fill_n(silenced[c.channel].begin() + c.from, c.count, 0.0f);
        const Signal expected = render(silenced, 512);
        ASSERT_GT(peakOf(expected), 1e-3) << "the rest of the input sounds";
        const Signal output = render(bad, 512);
        // The same samples: nothing of the bad values reached the convolution, a filter or a delay line.
        EXPECT_EQ(firstDifference(output, expected), "");
    }
}

TEST(StagePluginInput, PassedThroughInputKeepsEveryFiniteSample)
{
    // Not started (the entry's own pass-through) and bypassed (the plug-in's): the input comes back as it
    // is, bit for bit, denormals and signed zeros included, with the samples that are not finite as 0.
    const float in[] = {0.5f, kNaN, -0.0f, kDenormal, -kInf, -kDenormal, kInf, std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(), -0.25f};
    const int n = static_cast<int>(std::size(in));
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "bypassed" : "not started");
        auto plugin = makePlugin();
        if (started) {
            plugin->setParameterMappedValue(plugin->getParameterIndex("bypass"), 1.0f);
            plugin->setSampleRate(kRate);
            plugin->setMaxBlockSize(n);
            ASSERT_TRUE(plugin->start());
        }
        for (const bool inPlace : {false, true}) {
            StereoBuffers io(n);
            for (std::size_t c = 0; c < 2; ++c)
                std::copy_n(in, n, io.in[c].begin());
            float** outputs = inPlace ? io.inPtr.data() : io.outPtr.data();
            plugin->process(io.inPtr.data(), outputs, n);
            for (std::size_t c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) {
                    const float want = Toolkit::isFiniteSample(in[i]) ? in[i] : 0.0f;
                    EXPECT_EQ(bitsOf(outputs[c][i]), bitsOf(want)) << "channel " << c << " sample " << i << " in place " << inPlace;
                }
        }
    }
}

TEST(StagePluginInput, OutputDoesNotDependOnTheBlockSize)
{
    // Renders with the host block sizes of stage-render, against the default 512. Only rounding may differ:
    // the silence gate skips silent blocks whole, so the convolution's partition grid starts at another
    // sample for each block size and its transforms round differently (about 4e-7 of the peak here; vector
    // kernels of other processors round otherwise again). The tolerance, 2^-18 of the output's peak
    // (-108 dB), lies far below any fault of the block structure: a ramp, fade or filter switch tied to the
    // block length shows at 1e-4 to 1e-3 of the peak. The default stage's bands are off; here one more is
    // off at +18 dB, one is on, and the dry path is heard.
    const Settings settings = {
        {"dryWet", 0.6f}, {"eq1enabled", 0.0f}, {"eq1gain", 1.0f}, {"eq2enabled", 1.0f}, {"eq2gain", 0.2f}};
    const Signal input = testSignal();
    const Signal reference = render(input, 512, settings);
    const double peak = peakOf(reference);
    ASSERT_GT(peak, 1e-3);
    const double tolerance = peak * std::ldexp(1.0, -18);
    for (const int block : {1, 64, 1000, 4096, 8192, 777}) {
        const Signal output = render(input, block, settings);
        double worst = 0.0;
        int worstFrame = -1;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < output[c].size(); ++i) {
                const double d = std::fabs(static_cast<double>(output[c][i]) - reference[c][i]);
                if (d > worst) {
                    worst = d;
                    worstFrame = static_cast<int>(i);
                }
            }
        EXPECT_LE(worst, tolerance) << "block " << block << ": differs by " << worst / peak
                                    << " of the peak at frame " << worstFrame;
    }
}
