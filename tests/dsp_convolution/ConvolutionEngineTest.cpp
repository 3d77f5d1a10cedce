/*
 * Tests ConvolutionEngine: the partition plan it builds from an impulse length, the parameters and
 * calls it refuses, and its output. The plan splits the response into consecutive segments whose
 * size doubles from the first partition up to the maximum. Each segment records its size, count
 * and offset. Engine calls must follow plan, load, then start. Output is compared with a direct
 * convolution, computed through the harness, over random setups, single taps at segment joins, and
 * a Nyquist-rate signal.
 */
#include "dsp/ConvolutionEngine.h"

#include "ConvolutionHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace hqz::dsp {
namespace {

using namespace test;

// ---------------------------------------------------------------------------------------------------
// Plan

TEST(ConvolutionPlan, LongImpulseAtBlock64) {
    // Offsets accumulate size times count: 64 x 3 = 192, 192 + 2 x 128 = 448, and so on up to
    // 16320. Thirteen 8192 segments would reach only 122816, short of 128402, so there are 14,
    // ending at 131008.
    const std::vector<SegmentPlan> expected = {
        {64, 3, 0, 0},       {128, 2, 192, -1},   {256, 2, 448, -2},    {512, 2, 960, -3},
        {1024, 2, 1984, -4}, {2048, 2, 4032, -5}, {4096, 2, 8128, -6}, {8192, 14, 16320, -7},
    };
    EXPECT_EQ(planPartitions(2, 2, 128402, 64, 64, 8192), expected);
}

TEST(ConvolutionPlan, SizesAndCountsForOtherLengthsAndBlocks) {
    struct Case {
        unsigned length, block, first;
        std::vector<std::pair<unsigned, unsigned>> sizeCount;
    };
    // 192 fills three 64-sample partitions exactly, while 193 needs a fourth. For 1000 at block
    // 32, the segments 64 x 2 and 128 x 2 reach 384, and 256 x 3 ends at 1152, while two 256s
    // would stop at 896.
    const Case cases[] = {
        {128402, 512, 512, {{512, 3}, {1024, 2}, {2048, 2}, {4096, 2}, {8192, 14}}},
        {192, 64, 64, {{64, 3}}},
        {193, 64, 64, {{64, 4}}},
        {1, 64, 64, {{64, 1}}},
        {0, 64, 64, {}},
        {1000, 32, 64, {{64, 2}, {128, 2}, {256, 3}}}, // first partition above the block: minimum 2
    };
    for (const Case& c : cases) {
        std::vector<std::pair<unsigned, unsigned>> got;
        unsigned covered = 0;
        for (const SegmentPlan& s : planPartitions(2, 2, c.length, c.block, c.first, 8192)) {
            // Segments are contiguous: each starts where the previous one ended.
            EXPECT_EQ(s.offset, covered) << c.length;
            covered += s.size * s.count;
            got.emplace_back(s.size, s.count);
        }
        EXPECT_EQ(got, c.sizeCount) << "length " << c.length << " block " << c.block;
        // Coverage may pass the length, since the last segment is whole.
        EXPECT_GE(covered, c.length);
    }
}

TEST(ConvolutionPlan, RefusedParameters) {
    struct Case {
        unsigned inputs, outputs, block, first, max;
    };
    // Each differs from the accepted 2, 2, 64, 64, 8192 in one way: 65 inputs or outputs, zero
    // inputs, block 8 or 96, first below the block or 32 times it, max 16384, 64 or 3000, or block
    // above first.
    const Case refused[] = {
        {65, 2, 64, 64, 8192}, {2, 65, 64, 64, 8192}, {0, 2, 64, 64, 8192}, {2, 2, 8, 64, 8192},
        {2, 2, 96, 96, 8192},  {2, 2, 64, 32, 8192},  {2, 2, 64, 2048, 8192}, {2, 2, 64, 64, 16384},
        {2, 2, 128, 64, 8192}, {2, 2, 64, 128, 64},   {2, 2, 64, 64, 3000},
    };
    for (const Case& c : refused) {
        ConvolutionEngine engine;
        EXPECT_EQ(engine.plan(c.inputs, c.outputs, 1000, c.block, c.first, c.max), kConvolutionInvalid)
            << c.inputs << " " << c.outputs << " " << c.block << " " << c.first << " " << c.max;
        // A refused plan leaves the engine idle, so plan can be called again.
        EXPECT_EQ(engine.state(), ConvolutionEngine::kIdle);
    }
    ConvolutionEngine engine;
    // A first partition of 16 x block is the largest accepted; 2048 at block 64 is refused above.
    EXPECT_EQ(engine.plan(2, 2, 1000, 64, 1024, 8192), kConvolutionOk); // 16 x block is allowed
}

// Before plan, every call is a state error; after plan, plan again and stop are state errors too.
// loadPair indices are checked against the planned 1 x 1 shape, and once started, loading and
// starting again are refused.
TEST(ConvolutionEngine, OperationsRefusedInTheWrongState) {
    ConvolutionEngine engine;
    const float one = 1.0f;
    EXPECT_EQ(engine.start(), kConvolutionWrongState);
    EXPECT_EQ(engine.stop(), kConvolutionWrongState);
    EXPECT_EQ(engine.reset(), kConvolutionWrongState);
    EXPECT_EQ(engine.loadPair(0, 0, &one, 1), kConvolutionWrongState);
    EXPECT_EQ(engine.clearPair(0, 0), kConvolutionWrongState);
    ASSERT_EQ(engine.plan(1, 1, 1000, 64, 64, 256), kConvolutionOk);
    EXPECT_EQ(engine.plan(1, 1, 1000, 64, 64, 256), kConvolutionWrongState);
    EXPECT_EQ(engine.loadPair(1, 0, &one, 1), kConvolutionInvalid);
    EXPECT_EQ(engine.loadPair(0, 1, &one, 1), kConvolutionInvalid);
    EXPECT_EQ(engine.stop(), kConvolutionWrongState);
    ASSERT_EQ(engine.start(), kConvolutionOk);
    EXPECT_EQ(engine.loadPair(0, 0, &one, 1), kConvolutionWrongState);
    EXPECT_EQ(engine.start(), kConvolutionWrongState);
}

// ---------------------------------------------------------------------------------------------------
// Output equals direct convolution

TEST(ConvolutionEngine, MatchesDirectConvolutionOverRandomConfigurations) {
    std::mt19937 random(7);
    const unsigned blocks[] = {16, 32, 64, 128, 256};
    for (int trial = 0; trial < 24; ++trial) {
        EngineSetup s;
        s.inputs = 1 + random() % 3;
        s.outputs = 1 + random() % 3;
        s.block = blocks[random() % 5];
        // The first partition is at least 64 and the block, doubled up to twice but never past 16
        // x block.
        unsigned first = std::max(64u, s.block);
        const unsigned octaves = random() % 3; // first partition up to 4 x block
        for (unsigned o = 0; o < octaves && first * 2 <= 16 * s.block; ++o)
            first *= 2;
        s.first = first;
        s.maxPartition = std::max(first, 512u);
        const unsigned length = 1 + random() % 3000;
        Responses responses(s.inputs, std::vector<Signal>(s.outputs));
        // About one pair in five is left empty; the others get noise of length between about half
        // and all of length, e.g. 1500 to 3000 for 3000.
        for (unsigned i = 0; i < s.inputs; ++i)
            for (unsigned j = 0; j < s.outputs; ++j)
                if (random() % 5 != 0) // some pairs have no response
                    responses[i][j] = noise(length - random() % (length / 2 + 1), random());
        std::vector<Signal> input;
        for (unsigned i = 0; i < s.inputs; ++i)
            input.push_back(noise(length + 4096, random()));

        ConvolutionEngine engine;
        const unsigned limit = (random() % 3) * s.block * 2; // all on workers, or up to 2 or 4 blocks inline
        engine.setAudioThreadPartitionLimit(limit);
        startEngine(engine, s, responses);
        const auto output = runEngine(engine, s, input);
        for (unsigned j = 0; j < s.outputs; ++j) {
            // Expected output is the direct convolution shifted by the engine's reported latency.
            const auto expected = expectedOutput(responses, input, j, engine.latency());
            // The tolerance grows with the response's norm and with the square root of the input
            // count.
            EXPECT_LE(maxError(expected, output[j]), 2e-6 * (1.0 + responseNorm(responses, j)) * std::sqrt(s.inputs))
                << "trial " << trial << " limit " << limit << " in " << s.inputs << " out " << s.outputs << " block " << s.block
                << " first " << s.first << " length " << length << " output " << j;
        }
    }
}

TEST(ConvolutionEngine, SingleTapsAtSegmentJoinsArriveExactlyDelayed) {
    const EngineSetup s{1, 1, 64, 64, 8192};
    // Joins of the long plan: 192, 448, 960, ..., 16320; and the samples either side.
    const unsigned taps[] = {0, 1, 63, 191, 192, 193, 447, 448, 960, 1984, 4032, 8127, 8128, 16320, 20000};
    const Signal input = noise(24000, 3);
    // With a single unit tap, the output is the input delayed by exactly tap samples. Taps at each
    // join and on either side catch segment offsets that are off by one.
    for (unsigned tap : taps) {
        Signal h(20001, 0.0f);
        h[tap] = 1.0f;
        ConvolutionEngine engine;
        startEngine(engine, s, {{h}});
        const auto output = runEngine(engine, s, {input});
        double worst = 0.0;
        for (std::size_t t = 0; t < output[0].size(); ++t) {
            // Before the tap arrives, the output must be zero.
            const double want = t >= tap ? input[t - tap] : 0.0;
            worst = std::max(worst, std::abs(want - output[0][t]));
        }
        EXPECT_LE(worst, 2e-6) << "tap " << tap;
    }
}

TEST(ConvolutionEngine, HighFrequenciesPassUnchanged) {
    // An alternating signal lives at the Nyquist bin of every transform; a unit impulse must return it.
    const EngineSetup s{1, 1, 64, 64, 512};
    // A unit first tap, padded to 1000 samples so that the later partitions exist and have to
    // carry zeros.
    Signal h(1000, 0.0f);
    h[0] = 1.0f;
    Signal input(4096);
    for (std::size_t t = 0; t < input.size(); ++t)
        input[t] = (t % 2 == 0) ? 1.0f : -1.0f;
    ConvolutionEngine engine;
    startEngine(engine, s, {{h}});
    const auto output = runEngine(engine, s, {input});
    double worst = 0.0;
    for (std::size_t t = 0; t < output[0].size(); ++t)
        worst = std::max(worst, std::abs(double(input[t]) - output[0][t]));
    EXPECT_LE(worst, 1e-6);
}

} // namespace
} // namespace hqz::dsp
