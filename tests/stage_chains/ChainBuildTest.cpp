/*
 * Checks the nine-microphone matrix, impulse shortening and the position chain builder against
 * results worked out by hand. The matrix tests push small known impulses through gain, mute, solo,
 * polarity and delay settings and read the speaker outputs or the exception text. The builder
 * tests take the small pack and stereo config from the shared helpers. They make impulse lists
 * with makeImpulses and whole chains with the builder's call operator, then compare both with a
 * direct convolution mixed in the test. The builder holds pointers into a LiveValues, so each test
 * declares that struct before its builder.
 */
#include "SmallPack.h"

#include "common/dsp/Matrix.h"
#include "common/dsp/cSRC.h"
#include "products/stage/PositionProcessorChainBuilder.h"
#include "tools/stagepack/PackWriter.h"
#include "vlib/VLib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace hqz::stage::audioprocessor;
using namespace chains_test;
using Mx = hqz::common::dsp::Matrix<9, 51>;

namespace {

// Microphone m gets {m+1, 0.5, 0.25}, so the first sample of a speaker shows which cells reached
// it. For example, microphone 1 at gain 2 gives {4, 1, 0.5}.
std::vector<std::vector<float>> nineImpulses()
{
    std::vector<std::vector<float>> impulses(9);
    for (int m = 0; m < 9; ++m)
        impulses[m] = {float(m + 1), 0.5f, 0.25f};
    return impulses;
}

// Returns the exception text, or an empty string if nothing threw. The default count of 9 matches
// the matrix's nine microphones, so passing 8 triggers the dimension error.
std::string matrixError(const std::function<void(Mx&)>& change, size_t count = 9)
{
    try {
        Mx matrix;
        change(matrix);
        matrix.apply(std::vector<std::vector<float>>(count, std::vector<float>(4, 1.0f)));
    } catch (const Mx::Exception& e) {
        return e.what();
    }
    return "";
}

// The builder receives the addresses of all four fields through pointers(), so this object has to
// stay alive while the builder is used.
struct LiveValues {
    std::atomic<float> dryWet{1.0f};
    std::atomic<float> impulseGain{1.0f};
    float highShelf = 1.0f, lowShelf = 1.0f;

    PositionProcessorChainBuilder::LiveValues pointers()
    {
        return {&dryWet, &impulseGain, &highShelf, &lowShelf};
    }
};

// Runs a chain over stereo input, in blocks of the configured size.
std::vector<std::vector<float>> runChain(PositionProcessorChain& chain, std::vector<float> left, std::vector<float> right,
                                         int block)
{
    // The last block may be shorter than the rest. For example, 22050 samples in blocks of 128 run
    // as 172 full blocks and one block of 34. The inputs are taken by value so that the pointers
    // into them can be non-const.
    const size_t n = left.size();
    std::vector<std::vector<float>> out(2, std::vector<float>(n));
    for (size_t done = 0; done < n; done += size_t(block)) {
        const int m = int(std::min<size_t>(size_t(block), n - done));
        float* in[2] = {left.data() + done, right.data() + done};
        float* o[2] = {out[0].data() + done, out[1].data() + done};
        chain.process(in, o, m);
    }
    return out;
}

// Never set, so every build that receives it runs to completion.
const std::atomic<bool> notCancelled{false};

} // namespace

TEST(MicrophoneMatrix, MuteSoloPolarityAndDelayShapeTheSpeakerImpulses)
{
    struct Case {
        const char* what;
        std::function<void(Mx&)> set;
        std::vector<float> speaker0;
    };
    // "Two microphones add" gives {1+2, 0.5+0.5, 0.25+0.25}. In "soloed cell plays" the unsoloed
    // microphone 0 is silenced, which leaves only 2 × microphone 1. At 1000 Hz a 2 ms delay puts
    // two zeros in front, and −1 ms drops the first sample.
    const Case cases[] = {
        {"plain gain", [](Mx& x) { x.setGain(1, 0, 2.0f); }, {4, 1, 0.5f}},
        {"two microphones add", [](Mx& x) { x.setGain(0, 0, 1.0f); x.setGain(1, 0, 1.0f); }, {3, 1, 0.5f}},
        {"muted cell", [](Mx& x) { x.setGain(1, 0, 2.0f); x.setMute(1, 0, true); }, {0, 0, 0}},
        {"solo elsewhere silences the rest",
         [](Mx& x) { x.setGain(1, 0, 2.0f); x.setGain(2, 5, 1.0f); x.setSolo(2, 5, true); }, {0, 0, 0}},
        {"soloed cell plays", [](Mx& x) { x.setGain(1, 0, 2.0f); x.setSolo(1, 0, true); x.setGain(0, 0, 1.0f); }, {4, 1, 0.5f}},
        {"negative polarity", [](Mx& x) { x.setGain(0, 0, 1.0f); x.setPolarity(0, 0, false); }, {-1, -0.5f, -0.25f}},
        {"gain below 1e-6 is silent", [](Mx& x) { x.setGain(0, 0, 9e-7f); }, {0, 0, 0}},
        {"delay of 2 samples", [](Mx& x) { x.setGain(0, 0, 1.0f); x.setDelay(0, 0, 2.0f / 1000.0f); }, {0, 0, 1, 0.5f, 0.25f}},
        {"negative delay drops the start", [](Mx& x) { x.setGain(0, 0, 1.0f); x.setDelay(0, 0, -1.0f / 1000.0f); }, {0.5f, 0.25f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mx matrix;
        matrix.setSampleRate(1000);
        c.set(matrix);
        const auto out = matrix.apply(nineImpulses());
        // Matrix<9, 51> has 51 speakers.
        ASSERT_EQ(out.size(), 51u);
        std::vector<float> want = c.speaker0;
        // A delay can make the output longer than the three given samples, so the expectation is
        // padded with zeros up to the real length.
        want.resize(out[0].size(), 0.0f);
        EXPECT_EQ(out[0], want);
    }
}

TEST(MicrophoneMatrix, SelectedSpeakersOnlyAndTheFullLengthOfTheMix)
{
    Mx matrix;
    matrix.setSampleRate(1000);
    matrix.setGain(0, 1, 1.0f);
    matrix.setGain(0, 40, 1.0f);
    matrix.setDelay(3, 40, 0.005f); // a delay in any cell lengthens every output
    // Only speakers 1 and 60 are asked for. The 0.005 s delay in cell (3, 40) is 5 samples at 1000
    // Hz, and it lengthens every output even though that cell has no gain.
    const auto out = matrix.apply(nineImpulses(), {1, 60});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 3u + 5u);
    // Speaker 1 receives microphone 0 at gain 1.
    EXPECT_EQ(out[0][0], 1.0f);
    EXPECT_EQ(out[1], std::vector<float>(8, 0.0f)); // no such speaker: silent
}

TEST(MicrophoneMatrix, FailuresCarryTheirTexts)
{
    EXPECT_EQ(matrixError([](Mx& x) { x.setSampleRate(0); }), "Sample rate must be positive");
    // Calling apply with no sample rate set fails with this text.
    EXPECT_EQ(matrixError([](Mx&) {}), "Matrix needs a sampleRate to be set before updating values!");
    // Eight impulses against nine microphones.
    EXPECT_EQ(matrixError([](Mx& x) { x.setSampleRate(48000); }, 8),
              "Impulse 1st dimension does not match the number of Microphones");
    // Huge delays stay inside the integer range instead of overflowing it.
    Mx matrix;
    matrix.setSampleRate(48000);
    // 3e38 s × 48000 is far beyond the range of int. The two checks below expect the result to be
    // clamped in each direction.
    matrix.setDelay(0, 0, 3.0e38f);
    matrix.setDelay(0, 1, -3.0e38f);
    EXPECT_EQ(matrix.delayInSamples(0, 1), -2147483520);
    EXPECT_GT(matrix.delayInSamples(0, 0), 2000000000);
}

TEST(ShortenImpulses, ExtraDecayFromFiftyMillisecondsAndTheNewLength)
{
    auto vlib = VLib::getInstance();
    struct Case {
        float ratio;
        float rate;
        size_t length;
        size_t expectedLength;
        // The extra decay is 60/(r × 1.8) − 60/1.8 dB/s, with 1.8 passed as the reverb time. For r
        // = 0.5 that is 66.7 − 33.3 = 33.3 dB/s.
        double decayDbPerSecond; // 0: unchanged
    };
    const Case cases[] = {
        {1.0f, 48000, 48000, 48000, 0.0},
        {0.96f, 48000, 48000, 48000, 0.0},
        {0.5f, 48000, 48000, 48000, 60.0 / 0.9 - 60.0 / 1.8},
        // r = 0.05 (clamped from 0.01): 633.3 dB/s reaches 1e-20 (400 dB) 0.6316 s after the 0.05 s start.
        {0.01f, 1000, 2000, 682, 60.0 / 0.09 - 60.0 / 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        std::vector<std::vector<float>> impulses(2, std::vector<float>(c.length, 1.0f));
        impulses[1].assign(c.length, -2.0f);
        EXPECT_EQ(shortenImpulses(impulses, c.ratio, 1.8f, c.rate, *vlib), c.expectedLength);
        // The decay starts 0.05 s in, which is sample 2400 at 48 kHz. The sample at the start
        // keeps its value.
        const size_t start = size_t(c.rate * 0.05f);
        EXPECT_EQ(impulses[0][start], 1.0f);
        // Checks three points: the first sample after the start, the sample 0.1 s after it, and
        // the last sample that is kept.
        for (size_t i : {start + 1, start + size_t(c.rate / 10), c.expectedLength - 1}) {
            // Converts dB to amplitude. At 33.3 dB/s, 0.1 s past the start gives 10^(−3.33/20) ≈
            // 0.681.
            const double want = std::pow(10.0, -(double(i - start) / c.rate) * c.decayDbPerSecond / 20.0);
            EXPECT_NEAR(impulses[0][i], want, want * 1e-5 + 1e-30) << i;
            // The −2 impulse gets the same envelope, so the same gain curve is applied to every
            // impulse.
            EXPECT_NEAR(impulses[1][i], -2.0 * want, want * 2e-5 + 1e-30) << i;
        }
        // After shortening, the sample at the returned length can still be read and holds zero.
        if (c.expectedLength < c.length) {
            EXPECT_EQ(impulses[0][c.expectedLength], 0.0f);
        }
    }
    std::vector<std::vector<float>> none;
    // An empty list returns length 0.
    EXPECT_EQ(shortenImpulses(none, 0.5f, 1.8f, 48000, *vlib), 0u);
}

TEST(ChainBuild, FullBuildEqualsAHandMixedDirectConvolution)
{
    const auto pack = smallPack();
    LiveValues live;
    const ConfigData config = stereoConfig(44100.0, 128);
    const PositionProcessorChainBuilder builder(config, pack, live.pointers());
    auto p = stereoPosition(53, 0);
    // This adds the route with an extra 0.002 s from microphone 1 to speaker 1.
    p.delayMatrix[1][1] = 0.002; // centre microphone 2 ms later on the right
    const PositionProcessorDTO dto = dtoOf({p});

    // The speaker impulses by hand: microphones cut at their onsets, the relative arrival restored.
    const auto entries = pack->findImpulses(53, 0);
    // The position has nine microphone entries. Only the first three are routed here.
    ASSERT_EQ(entries.size(), 9u);
    std::vector<std::vector<float>> mic(3);
    std::vector<double> arrival(3);
    for (int m = 0; m < 3; ++m) {
        mic[m] = *pack->loadImpulse(*entries[m]);
        // The onset in samples is divided by the rate to give seconds of arrival.
        arrival[m] = double(pack->cachedOnset(*entries[m])) / 44100.0;
    }
    const double earliest = std::min({arrival[0], arrival[1], arrival[2]});
    // Arrivals are taken relative to the earliest one, and the result is truncated in float. An
    // extra 0.002 s adds int(88.2) = 88 samples.
    auto shift = [&](int m, double extra) { return int(44100.0f * float(arrival[m] - earliest + extra)); };
    struct Route { int m; int speaker; float gain; double extra; };
    // Each route is microphone, speaker, gain and extra delay. These are the cells the test
    // expects stereoPosition to set, plus the delay added above.
    const Route routes[] = {{0, 0, 0.8f, 0}, {1, 0, 0.5f, 0}, {1, 1, 0.5f, 0.002}, {2, 1, 0.6f, 0}};

    const auto lists = builder.makeImpulses(dto, notCancelled);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->size(), 2u);
    EXPECT_EQ((*lists)[0], (*lists)[1]); // one position feeds both sources
    const size_t length = (*lists)[0][0].size();
    std::vector<std::vector<double>> h(2, std::vector<double>(length, 0.0));
    for (const Route& r : routes)
        for (size_t i = 0; i < mic[r.m].size(); ++i)
            h[r.speaker][i + size_t(shift(r.m, r.extra))] += double(r.gain) * mic[r.m][i];
    for (int o = 0; o < 2; ++o)
        for (size_t i = 0; i < length; ++i)
            ASSERT_NEAR((*lists)[0][o][i], h[o][i], 1e-6) << o << " " << i;

    std::unique_ptr<PositionProcessorChain> chain(builder(dto, notCancelled));
    ASSERT_TRUE(chain);
    ASSERT_GT(chain->normalisationGain, 0.0f);
    // Let the wet level settle on silence, then play a click on each input.
    runChain(*chain, std::vector<float>(22050), std::vector<float>(22050), 128);
    const size_t n = length + 200;
    std::vector<float> left(n, 0.0f), right(n, 0.0f);
    left[0] = 1.0f;
    right[5] = -0.5f;
    const auto out = runChain(*chain, left, right, 128);
    double peak = 0;
    for (auto& v : h[0])
        peak = std::max(peak, std::fabs(v));
    for (int o = 0; o < 2; ++o)
        for (size_t t = 0; t < n; ++t) {
            double want = 0;
            // The chain output lags by 64 samples. The left click at t = 0 shows up from t = 64,
            // and the right click at t = 5 shows up from t = 69, scaled by −0.5. Both sources use
            // the same lists, so both clicks go through h.
            if (t >= 64 && t - 64 < length)
                want += h[o][t - 64];
            if (t >= 69 && t - 69 < length)
                want -= 0.5 * h[o][t - 69];
            // The tolerance scales with the peak of speaker 0's impulse.
            ASSERT_NEAR(out[o][t], chain->normalisationGain * want, 2e-5 * peak) << o << " " << t;
        }
}

TEST(ChainBuild, InaudibleMicrophonesDoNotMoveTheEarliestArrival)
{
    LiveValues live;
    const PositionProcessorChainBuilder builder(stereoConfig(), smallPack(), live.pointers());
    auto p = position(53, 0);
    p.wetGainMatrix[0][0] = 1.0;
    p.wetGainMatrix[1][0] = 1e-5; // not above the audible threshold
    // At 44100 Hz these overrides come to 441 and 44 samples, and those counts are passed to
    // loadImpulse below.
    p.cutOffOverrides[0] = 0.010;
    p.cutOffOverrides[1] = 0.001;
    const auto lists = builder.makeImpulses(dtoOf({p}), notCancelled);
    ASSERT_TRUE(lists);
    // Microphone 0 starts at sample 0 (it alone sets the earliest arrival); the quiet microphone 1 adds
    // at most 1e-5 of itself.
    const auto entry = smallPack()->findImpulses(53, 0)[0];
    const std::vector<float> mic0 = *smallPack()->loadImpulse(*entry, int64_t(0.010 * 44100));
    const std::vector<float> mic1 = *smallPack()->loadImpulse(*smallPack()->findImpulses(53, 0)[1], 44);
    float quiet = 0;
    for (float v : mic1)
        quiet = std::max(quiet, 1e-5f * std::fabs(v));
    for (size_t i = 0; i < mic0.size(); ++i)
        ASSERT_NEAR((*lists)[0][0][i], mic0[i], quiet + 1e-7f) << i;
}

TEST(ChainBuild, ReverbTimeStretchesOrShortensTheImpulses)
{
    LiveValues live;
    auto vlib = VLib::getInstance();
    // Each call builds a fresh builder for the given rate and returns the impulse lists for one
    // stereo position at the given reverb ratio.
    auto impulsesAt = [&](double rate, double ratio) {
        const PositionProcessorChainBuilder builder(stereoConfig(rate), smallPack(), live.pointers());
        return *builder.makeImpulses(dtoOf({stereoPosition(53, 0)}, ratio), notCancelled);
    };
    // Longer: loaded at 48000 x 1.2 = 57600 Hz, played at 48000.
    EXPECT_EQ(impulsesAt(48000, 1.2), impulsesAt(57600, 1.0));
    EXPECT_FLOAT_EQ(PositionProcessorChainBuilder::targetRate(48000, 1.2), 57600.0f);
    // Between 0.95 and 1: unchanged.
    EXPECT_EQ(impulsesAt(48000, 0.97), impulsesAt(48000, 1.0));
    // Shorter: the 48 kHz impulses with the extra decay.
    auto plain = impulsesAt(48000, 1.0);
    for (auto& list : plain)
        shortenImpulses(list, 0.5f, 1.8f, 48000.0f, *vlib);
    EXPECT_EQ(impulsesAt(48000, 0.5), plain);
}

TEST(ChainBuild, MissingPositionsSilenceOnlyTheirOwnSource)
{
    LiveValues live;
    const PositionProcessorChainBuilder builder(stereoConfig(), smallPack(), live.pointers());
    auto silent = [](const std::vector<std::vector<float>>& list) {
        for (const auto& impulse : list)
            for (float v : impulse)
                if (v != 0.0f)
                    return false;
        return true;
    };
    // Position 99 gives no impulses, so source 0 is all zeros. Source 1, at position 16 and 300,
    // is audible.
    const auto mixed = *builder.makeImpulses(dtoOf({position(99, 0), stereoPosition(16, 300)}), notCancelled);
    EXPECT_TRUE(silent(mixed[0]));
    EXPECT_FALSE(silent(mixed[1]));
    const auto none = *builder.makeImpulses(dtoOf({position(99, 0)}), notCancelled);
    EXPECT_TRUE(silent(none[0]) && silent(none[1]));

    // A chain is still built, but with nothing audible its normalisation gain is 0.
    std::unique_ptr<PositionProcessorChain> chain(builder(dtoOf({position(99, 0)}), notCancelled));
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->normalisationGain, 0.0f);
}

TEST(ChainBuild, OnlyTheOutputsOfTheLayoutAreBuilt)
{
    LiveValues live;
    ConfigData config = stereoConfig();
    // Bits 0 to 2 select speakers 0, 1 and 2. Mask 0x30 sets bits 4 and 5 and gives speakers 4 and
    // 5.
    config.outputMask = 0x7; // L R C
    const PositionProcessorChainBuilder builder(config, smallPack(), live.pointers());
    auto p = stereoPosition(53, 0);
    p.wetGainMatrix[4][2] = 1.0; // SL microphone to the centre speaker
    const auto lists = *builder.makeImpulses(dtoOf({p}), notCancelled);
    ASSERT_EQ(lists[0].size(), 3u);
    float centrePeak = 0;
    for (float v : lists[0][2])
        centrePeak = std::max(centrePeak, std::fabs(v));
    EXPECT_GT(centrePeak, 0.0f);
    EXPECT_EQ(PositionProcessorChainBuilder::outputSpeakerIndices(0x7), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(PositionProcessorChainBuilder::outputSpeakerIndices(0x30), (std::vector<int>{4, 5}));
}

TEST(ChainBuild, ACancelFlagSetBeforehandReturnsNoChain)
{
    LiveValues live;
    const PositionProcessorChainBuilder builder(stereoConfig(), smallPack(), live.pointers());
    const std::atomic<bool> cancelled{true};
    // With the flag already set, the call operator returns nullptr and makeImpulses returns an
    // empty result.
    EXPECT_EQ(builder(dtoOf({stereoPosition(53, 0)}), cancelled), nullptr);
    EXPECT_FALSE(builder.makeImpulses(dtoOf({stereoPosition(53, 0)}), cancelled));
}

TEST(ChainBuild, AnIncompletePositionOrABadRateFails)
{
    auto buildError = [](std::shared_ptr<const hqz::stage::data::VPackData> pack, double rate) -> std::string {
        LiveValues live;
        const PositionProcessorChainBuilder builder(stereoConfig(rate), pack, live.pointers());
        try {
            std::unique_ptr<PositionProcessorChain> chain(builder(dtoOf({stereoPosition(53, 0)}), notCancelled));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    // A rate of 0.5 is rejected with the positive-rate text.
    EXPECT_EQ(buildError(smallPack(), 0.5), "Sample rate must be positive");

    // Position 53 without its last microphone.
    static const std::vector<uint8_t> bytes = [] {
        auto records = smallPackSource().records;
        std::erase_if(records, [](const auto& r) { return r.kind == 1 && r.positionIndex == 53 && r.name == "MLR"; });
        return hqz::stagepack::writePack(records, 7);
    }();
    auto incomplete = std::make_shared<const hqz::stage::data::VPackData>(bytes.data(), bytes.size());
    // Position 53 now has eight impulses against nine microphones.
    EXPECT_EQ(buildError(incomplete, 44100.0), "Impulse 1st dimension does not match the number of Microphones");
}

TEST(ChainBuild, NormalisationOfAUnitImpulseChain)
{
    PositionProcessorChain chain;
    chain.convolution = std::make_unique<hqz::dsp::VConvolutionReverb>();
    // A unit impulse from each of the two inputs to each of the two outputs. The chain adds 64
    // samples of latency.
    ASSERT_TRUE(chain.convolution->configure(2, 2, 256, 64, 1, false));
    std::vector<std::vector<std::vector<float>>> unit(2, std::vector<std::vector<float>>(2, std::vector<float>{1.0f}));
    ASSERT_TRUE(chain.convolution->setImpulse(unit));
    // Both inputs carry the same noise, so each output is twice the noise, 64 samples late.
    const std::vector<float>& noise = normalisationNoise();
    ASSERT_EQ(noise.size(), 32768u);
    double in = 0, out = 0;
    for (size_t i = 0; i < noise.size(); ++i) {
        in += double(noise[i]) * noise[i];
        if (i + 64 < noise.size())
            out += 4.0 * double(noise[i]) * noise[i];
    }
    // The target is the input RMS over the output RMS, scaled by 10^(−0.45), which is −9 dB. The
    // output energy is 4× the noise energy, over the samples that still fall inside the window
    // after the 64-sample lag.
    const double want = std::sqrt(in) / std::sqrt(out) * std::pow(10.0, -0.45);
    EXPECT_NEAR(measureNormalisationGain(chain, 2, 2), want, want * 1e-5);
    // The measurement leaves the convolution clean: silence in, silence out.
    std::vector<float> zeros(256, 0.0f), o0(256, 1.0f), o1(256, 1.0f);
    float* ins[2] = {zeros.data(), zeros.data()};
    float* outs[2] = {o0.data(), o1.data()};
    chain.convolution->process(outs, ins, 256);
    EXPECT_EQ(o0, zeros);
}
