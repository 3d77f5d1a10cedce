/*
 * Tests the stage processor and two of its helpers: pan-law gains and shelf quality checked
 * against tabled values, then processors set up on the small pack or the embedded one and fed
 * known input. The fixture plays a chain whose wet gains are all zero, so its output isolates the
 * dry path with its delay, placement and balance. Further tests cover refused or repeated set-ups,
 * a chain overtaken by newer data, and the level and tail of a full stereo render.
 */
#include "DeleterDrain.h"
#include "SmallPack.h"

#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/PanLaw.h"
#include "products/stage/PositionProcessorChain.h"
#include "resources/StagePack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

using namespace hqz::stage::audioprocessor;
using namespace chains_test;

namespace {

// Loader and deleter pools shared by every processor in this executable; the destructor body runs
// before either member is destroyed, so the deleter is drained while both still exist.
struct Pools {
    ~Pools() { drainDeleter(deleter); }
    ImpulseAudioProcessor::LoaderPool loader{2, 0, "impulseLoader"};
    hqz::RealtimeThreadPool deleter{1, "processorDeleter"};
};

Pools& pools()
{
    // Built on first use and destroyed at program exit, after all tests have run.
    static Pools p;
    return p;
}

// A processor on the small pack, set up for stereo, playing a chain whose wet signal is silent (all
// microphone gains 0): its output is the dry path alone.
class DryPath : public ::testing::Test {
protected:
    // The constructor uses EXPECT rather than ASSERT, so a failed set-up is reported and the test
    // body still runs.
    DryPath() : processor(smallPack())
    {
        EXPECT_TRUE(processor.setup(stereoConfig(44100.0, 64), pools().loader, pools().deleter));
        // waitForPendingBuild blocks until this data's chain exists, so every test starts with a
        // chain playing.
        processor.setNewData(dtoOf({position(53, 0)}));
        processor.waitForPendingBuild();
    }

    // Runs constant stereo input for `n` samples in host blocks of `block`; returns the last output frame.
    std::array<float, 2> steady(float left, float right, int n = 22050, int block = 64)
    {
        const size_t size = static_cast<size_t>(block);
        std::vector<float> l(size, left), r(size, right), o0(size), o1(size);
        // Runs whole blocks until at least n samples are done: 22050 at 64 is 345 blocks, or 22080
        // samples, about half a second at 44100 Hz.
        for (int done = 0; done < n; done += block) {
            float* in[2] = {l.data(), r.data()};
            float* out[2] = {o0.data(), o1.data()};
            processor.process(in, out, block);
        }
        // Only the final frame is returned; the buffers are refilled by each block.
        return {o0.back(), o1.back()};
    }

    ImpulseAudioProcessor processor;
};

} // namespace

TEST(PanLaw, KindsAndCompensation)
{
    struct Case { int kind; bool compensated; double x; double first; double second; };
    // h is sqrt(0.5), about 0.7071, so expected values such as h times 1.4142135 come to about 1.
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {0, false, 0.25, 1.0, 0.5}, {0, false, 0.75, 0.5, 1.0}, {0, true, 0.5, 1.0, 1.0},
        {1, false, 0.0, 1.0, 0.0},  {1, false, 0.5, h, h},      {1, true, 0.5, h * 1.4142135, h * 1.4142135},
        {2, false, 0.5, h / std::sqrt(2 * h), h / std::sqrt(2 * h)}, {2, true, 0.0, 1.6817929, 0.0},
        {3, false, 0.25, 0.75, 0.25}, {3, true, 0.25, 1.5, 0.5},
    };
    // Each case is checked in double precision to 1e-12 and in float precision to 1e-6, so both
    // overloads must give the same gains.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.x);
        double a = 0, b = 0;
        panLaw(c.x, c.kind, c.compensated, a, b);
        EXPECT_NEAR(a, c.first, 1e-12);
        EXPECT_NEAR(b, c.second, 1e-12);
        float fa = 0, fb = 0;
        panLaw(float(c.x), c.kind, c.compensated, fa, fb);
        EXPECT_NEAR(fa, c.first, 1e-6);
        EXPECT_NEAR(fb, c.second, 1e-6);
    }
    double a = 7, b = 8;
    panLaw(0.3, 9, true, a, b); // unknown kind: untouched
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
}

TEST(ShelfQuality, FromGain)
{
    // Gain 1 (0 dB) expects 0.64, and both +9 dB and -12 dB expect 1.5.
    EXPECT_FLOAT_EQ(PositionProcessorChain::shelfQ(1.0f), 0.64f);
    EXPECT_FLOAT_EQ(PositionProcessorChain::shelfQ(std::pow(10.0f, 9.0f / 20.0f)), 1.5f);
    EXPECT_FLOAT_EQ(PositionProcessorChain::shelfQ(std::pow(10.0f, -12.0f / 20.0f)), 1.5f);
    // 4.5 dB is half of 9 dB, and the expected 1.07 lies halfway between 0.64 and 1.5.
    EXPECT_NEAR(PositionProcessorChain::shelfQ(std::pow(10.0f, 4.5f / 20.0f)), 0.64f + 0.43f, 1e-5);
}

TEST_F(DryPath, DryWetZeroGivesTheInputDelayedBySixtyFourSamplesEvenInLongHostBlocks)
{
    // The settling run feeds zeros, so the first 64 outputs below can only be zero.
    steady(0.0f, 0.0f, 22050); // let the smoothers reach their targets
    const int n = 3 * 64 + 17; // longer than the configured maximum: split inside
    std::vector<float> l(n), r(n), o0(n), o1(n);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int k = 0; k < n; ++k) {
        l[k] = u(random);
        r[k] = u(random);
    }
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    processor.process(in, out, n);
    for (int k = 0; k < n; ++k) {
        // Exact equality: after the delay the dry path must pass each sample unchanged, matching
        // the 64-sample latency the processor reports.
        ASSERT_EQ(o0[k], k < 64 ? 0.0f : l[k - 64]) << k;
        ASSERT_EQ(o1[k], k < 64 ? 0.0f : r[k - 64]) << k;
    }
}

TEST_F(DryPath, PlacementAndBalanceGains)
{
    const float c = float(1.4142135 * std::sqrt(0.5)); // the compensated centre gain (about 1)
    struct Case {
        const char* what;
        float width, centre, balance;
        float leftToLeft, leftToRight, rightToLeft, rightToRight;
    };
    // The clamped case expects the left input at pan 0.6 (cos and sin of 0.6·π/2, scaled by c) and
    // the right input at 1.0 (none to the left, c to the right).
    const float cos02 = float(std::cos(0.6 * M_PI / 2)), sin02 = float(std::sin(0.6 * M_PI / 2));
    const Case cases[] = {
        {"full width in the middle", 1.0f, 0.5f, 0.5f, 1, 0, 0, 1},
        {"no width, fully left", 0.0f, 0.0f, 0.5f, 1, 0, 1, 0},
        {"centre 0.9 width 0.4 clamps to 0.8", 0.4f, 0.9f, 0.5f, cos02 * c, sin02 * c, 0, c},
        {"balance fully left", 1.0f, 0.5f, 0.0f, 1.4142135f, 0, 0, 0},
        {"balance fully right", 1.0f, 0.5f, 1.0f, 0, 0, 0, 1.4142135f},
    };
    // The processor is shared by all cases, so each case sets width, centre and balance again
    // before measuring.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        processor.setSourceWidth(k.width);
        processor.setSourceCenter(k.centre);
        processor.setDryBalance(k.balance);
        // Each steady call runs half a second so the smoothers settle before the last frame is
        // compared to 2e-4.
        const auto fromLeft = steady(1.0f, 0.0f);
        const auto fromRight = steady(0.0f, 1.0f);
        EXPECT_NEAR(fromLeft[0], k.leftToLeft, 2e-4);
        EXPECT_NEAR(fromLeft[1], k.leftToRight, 2e-4);
        EXPECT_NEAR(fromRight[0], k.rightToLeft, 2e-4);
        EXPECT_NEAR(fromRight[1], k.rightToRight, 2e-4);
    }
}

TEST(ImpulseAudioProcessorSetup, SilenceUntilAChainAndSetupOnlyOnChange)
{
    ImpulseAudioProcessor processor(smallPack());
    EXPECT_EQ(ImpulseAudioProcessor::getLatencySamples(), 64.0);
    EXPECT_TRUE(processor.setup(stereoConfig(44100.0, 64), pools().loader, pools().deleter));
    // Set-up returns true only when the configuration changes; the identical second call returns
    // false.
    EXPECT_FALSE(processor.setup(stereoConfig(44100.0, 64), pools().loader, pools().deleter));

    // Outputs start at 9 so the check below shows that process wrote the zeros.
    std::vector<float> l(64, 0.5f), r(64, 0.5f), o0(64, 9.0f), o1(64, 9.0f);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    processor.process(in, out, 64); // no chain yet: silence, the dry signal too
    EXPECT_EQ(o0, std::vector<float>(64, 0.0f));
    EXPECT_EQ(o1, std::vector<float>(64, 0.0f));

    processor.setNewData(dtoOf({position(53, 0)}));
    ASSERT_TRUE(processor.waitForPendingBuild());
    for (int i = 0; i < 200; ++i)
        processor.process(in, out, 64);
    // With no wet signal, the 0.5 input comes back through the dry path at unity gain.
    EXPECT_NEAR(o0[63], 0.5f, 1e-4);

    // A changed block size starts over: silent until the next data is built.
    EXPECT_TRUE(processor.setup(stereoConfig(44100.0, 128), pools().loader, pools().deleter));
    std::fill(o0.begin(), o0.end(), 9.0f);
    processor.process(in, out, 64);
    EXPECT_EQ(o0, std::vector<float>(64, 0.0f));
    // The new set-up dropped the chain and nothing is pending, so there is no build to wait for.
    EXPECT_FALSE(processor.waitForPendingBuild());
}

TEST(ImpulseAudioProcessorSetup, UnusableConfigurationsAreRefused)
{
    struct Case { const char* what; ConfigData config; };
    // The first field is an input bit mask and the second an output bit mask: 5 is binary 101, so
    // bit 1 (the right input) is missing, and (1 << 17) - 1 sets 17 output bits.
    const Case cases[] = {
        {"rate 0", {3, 3, 64, 0.0}},
        {"negative rate", {3, 3, 64, -44100.0}},
        {"block 0", {3, 3, 0, 44100.0}},
        {"no output", {3, 0, 64, 44100.0}},
        {"17 outputs", {3, (1ull << 17) - 1, 64, 44100.0}},
        {"no right input", {5, 3, 64, 44100.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImpulseAudioProcessor processor(smallPack());
        EXPECT_FALSE(processor.setup(c.config, pools().loader, pools().deleter));
        // A refused set-up on a new processor leaves it with no switcher.
        EXPECT_EQ(processor.switcher(), nullptr);
        processor.setNewData(dtoOf({position(53, 0)})); // ignored without a set-up
    }
    // A refused configuration leaves the working one in place.
    ImpulseAudioProcessor processor(smallPack());
    ASSERT_TRUE(processor.setup(stereoConfig(), pools().loader, pools().deleter));
    auto* before = processor.switcher();
    // Rate 0 is refused, and the switcher built by the earlier set-up stays.
    EXPECT_FALSE(processor.setup({3, 3, 64, 0.0}, pools().loader, pools().deleter));
    EXPECT_EQ(processor.switcher(), before);
}

TEST(ImpulseAudioProcessorChains, ASupersededChainKeepsItsGainsButFollowsDryWet)
{
    ImpulseAudioProcessor processor(smallPack());
    ASSERT_TRUE(processor.setup(stereoConfig(44100.0, 64), pools().loader, pools().deleter));
    processor.setNewData(dtoOf({stereoPosition(53, 0)}));
    processor.waitForPendingBuild();
    std::vector<float> l(64, 0.1f), r(64, 0.1f), o0(64), o1(64);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    processor.setImpulseGain(0.5f);
    processor.process(in, out, 64);
    // The gain set before the block was handed to the chain that was playing.
    PositionProcessorChain* chain = processor.switcher()->currentProcessor();
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->lastImpulseGain, 0.5f);

    // New data arrives: from the next block on the chain ignores impulse-gain and shelf changes.
    processor.setNewData(dtoOf({stereoPosition(16, 300)}));
    processor.setImpulseGain(0.25f);
    processor.setHighShelf(2.0f);
    processor.process(in, out, 64);
    // The new build may already have replaced the chain, and only a chain still playing can be
    // checked for being superseded.
    if (processor.switcher()->currentProcessor() == chain) {
        EXPECT_TRUE(chain->superseded.load());
        EXPECT_EQ(chain->lastImpulseGain, 0.5f);
        EXPECT_EQ(chain->lastHighShelf, 1.0f);
    }
    // Lets the pending build finish before the processor goes out of scope.
    processor.waitForPendingBuild();
}

TEST(EndToEnd, StereoThroughTheEmbeddedPack)
{
    const auto bytes = hqz::resources::stagePack();
    auto pack = std::make_shared<const hqz::stage::data::VPackData>(bytes.data(), bytes.size());
    ImpulseAudioProcessor processor(pack);
    ASSERT_TRUE(processor.setup(stereoConfig(48000.0, 256), pools().loader, pools().deleter));
    processor.setDryWet(1.0f);
    auto p = stereoPosition(53, 0);
    p.wetGainMatrix[3][0] = 0.4; // surround microphones to their sides
    p.wetGainMatrix[4][1] = 0.4;
    // Two positions and a time ratio of 1.1 are built into one chain.
    processor.setNewData(dtoOf({p, stereoPosition(53, 300)}, 1.1));
    ASSERT_TRUE(processor.waitForPendingBuild());

    // Half a second of stereo noise, then half a second of silence for the tail.
    const int block = 256, total = 48000, noiseEnd = 24000;
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> l(block), r(block), o0(block), o1(block);
    double inEnergy = 0, outEnergy[2] = {0, 0}, tailEnergy = 0;
    bool finite = true;
    // 188 blocks of 256 samples make 48128 samples; noise fills every block that starts before
    // 24000, so it ends at sample 24064.
    for (int done = 0; done < total; done += block) {
        for (int k = 0; k < block; ++k) {
            l[k] = done < noiseEnd ? noise(random) : 0.0f;
            r[k] = done < noiseEnd ? noise(random) : 0.0f;
            inEnergy += double(l[k]) * l[k] + double(r[k]) * r[k];
        }
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {o0.data(), o1.data()};
        processor.process(in, out, block);
        for (int k = 0; k < block; ++k) {
            finite = finite && std::isfinite(o0[k]) && std::isfinite(o1[k]);
            outEnergy[0] += double(o0[k]) * o0[k];
            outEnergy[1] += double(o1[k]) * o1[k];
            // The tail is measured from 4800 samples (100 ms at 48 kHz) after the noise stops.
            if (done >= noiseEnd + 4800)
                tailEnergy += double(o0[k]) * o0[k] + double(o1[k]) * o1[k];
        }
    }
    EXPECT_TRUE(finite);
    // The loudness normalisation keeps the wet level within a few dB of -9 dB per channel.
    for (double e : outEnergy) {
        // Each output channel's energy is compared with the average energy per input channel; the
        // result must lie between -20 and 0 dB.
        const double db = 10 * std::log10(e / (inEnergy / 2));
        EXPECT_GT(db, -20.0);
        EXPECT_LT(db, 0.0);
    }
    // A large hall rings on after the input stops.
    EXPECT_GT(tailEnergy, 1e-4 * (outEnergy[0] + outEnergy[1]));
}
