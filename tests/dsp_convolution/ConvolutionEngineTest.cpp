#include "dsp/ConvolutionEngine.h"

#include "ReferenceConvolution.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace hqz::dsp {
namespace {

using test::directConvolution;
using test::maxError;
using test::noise;
using test::Signal;
using test::threadCount;

// ---------------------------------------------------------------------------------------------------
// Plan

TEST(ConvolutionPlan, LongImpulseAtBlock64) {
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
            EXPECT_EQ(s.offset, covered) << c.length;
            covered += s.size * s.count;
            got.emplace_back(s.size, s.count);
        }
        EXPECT_EQ(got, c.sizeCount) << "length " << c.length << " block " << c.block;
        EXPECT_GE(covered, c.length);
    }
}

TEST(ConvolutionPlan, RefusedParameters) {
    struct Case {
        unsigned inputs, outputs, block, first, max;
    };
    const Case refused[] = {
        {65, 2, 64, 64, 8192}, {2, 65, 64, 64, 8192}, {0, 2, 64, 64, 8192}, {2, 2, 8, 64, 8192},
        {2, 2, 96, 96, 8192},  {2, 2, 64, 32, 8192},  {2, 2, 64, 2048, 8192}, {2, 2, 64, 64, 16384},
        {2, 2, 128, 64, 8192}, {2, 2, 64, 128, 64},   {2, 2, 64, 64, 3000},
    };
    for (const Case& c : refused) {
        ConvolutionEngine engine;
        EXPECT_EQ(engine.plan(c.inputs, c.outputs, 1000, c.block, c.first, c.max), kConvolutionInvalid)
            << c.inputs << " " << c.outputs << " " << c.block << " " << c.first << " " << c.max;
        EXPECT_EQ(engine.state(), ConvolutionEngine::kIdle);
    }
    ConvolutionEngine engine;
    EXPECT_EQ(engine.plan(2, 2, 1000, 64, 1024, 8192), kConvolutionOk); // 16 x block is allowed
}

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

struct EngineSetup {
    unsigned inputs, outputs, block, first, maxPartition;
};

// Runs `input` (per input channel) through a started engine, whole blocks only; returns the outputs.
std::vector<Signal> run(ConvolutionEngine& engine, const EngineSetup& s, const std::vector<Signal>& input) {
    const std::size_t frames = input[0].size() / s.block * s.block;
    std::vector<Signal> output(s.outputs, Signal(frames));
    std::vector<const float*> in(s.inputs);
    std::vector<float*> out(s.outputs);
    for (std::size_t t = 0; t < frames; t += s.block) {
        for (unsigned i = 0; i < s.inputs; ++i)
            in[i] = input[i].data() + t;
        for (unsigned j = 0; j < s.outputs; ++j)
            out[j] = output[j].data() + t;
        EXPECT_EQ(engine.process(in.data(), out.data()), kConvolutionOk);
    }
    return output;
}

unsigned longest(const std::vector<std::vector<Signal>>& responses) {
    std::size_t n = 0;
    for (const auto& row : responses)
        for (const auto& h : row)
            n = std::max(n, h.size());
    return unsigned(n);
}

void startWith(ConvolutionEngine& engine, const EngineSetup& s, const std::vector<std::vector<Signal>>& responses) {
    ASSERT_EQ(engine.plan(s.inputs, s.outputs, longest(responses), s.block, s.first, s.maxPartition),
              kConvolutionOk);
    for (unsigned i = 0; i < s.inputs; ++i)
        for (unsigned j = 0; j < s.outputs; ++j)
            if (!responses[i][j].empty()) {
                ASSERT_EQ(engine.loadPair(i, j, responses[i][j].data(), unsigned(responses[i][j].size())),
                          kConvolutionOk);
            }
    ASSERT_EQ(engine.start(), kConvolutionOk);
}

// Expected output j: sum over inputs of the direct convolutions, delayed by the engine's latency.
std::vector<double> expectedOutput(const std::vector<std::vector<Signal>>& responses,
                                   const std::vector<Signal>& input, unsigned j, unsigned delay) {
    std::vector<double> sum(input[0].size(), 0.0);
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (responses[i][j].empty())
            continue;
        const auto part = directConvolution(input[i], responses[i][j], delay);
        for (std::size_t t = 0; t < sum.size(); ++t)
            sum[t] += part[t];
    }
    return sum;
}

double norm(const std::vector<std::vector<Signal>>& responses, unsigned j) {
    double e = 0.0;
    for (const auto& row : responses)
        for (float v : row[j])
            e += double(v) * v;
    return std::sqrt(e);
}

TEST(ConvolutionEngine, MatchesDirectConvolutionOverRandomConfigurations) {
    std::mt19937 random(7);
    const unsigned blocks[] = {16, 32, 64, 128, 256};
    for (int trial = 0; trial < 24; ++trial) {
        EngineSetup s;
        s.inputs = 1 + random() % 3;
        s.outputs = 1 + random() % 3;
        s.block = blocks[random() % 5];
        unsigned first = std::max(64u, s.block);
        const unsigned octaves = random() % 3; // first partition up to 4 x block
        for (unsigned o = 0; o < octaves && first * 2 <= 16 * s.block; ++o)
            first *= 2;
        s.first = first;
        s.maxPartition = std::max(first, 512u);
        const unsigned length = 1 + random() % 3000;
        std::vector<std::vector<Signal>> responses(s.inputs, std::vector<Signal>(s.outputs));
        for (unsigned i = 0; i < s.inputs; ++i)
            for (unsigned j = 0; j < s.outputs; ++j)
                if (random() % 5 != 0) // some pairs have no response
                    responses[i][j] = noise(length - random() % (length / 2 + 1), random());
        std::vector<Signal> input;
        for (unsigned i = 0; i < s.inputs; ++i)
            input.push_back(noise(length + 4096, random()));

        ConvolutionEngine engine;
        startWith(engine, s, responses);
        const auto output = run(engine, s, input);
        for (unsigned j = 0; j < s.outputs; ++j) {
            const auto expected = expectedOutput(responses, input, j, engine.latency());
            EXPECT_LE(maxError(expected, output[j]), 2e-6 * (1.0 + norm(responses, j)) * std::sqrt(s.inputs))
                << "trial " << trial << " in " << s.inputs << " out " << s.outputs << " block " << s.block
                << " first " << s.first << " length " << length << " output " << j;
        }
    }
}

TEST(ConvolutionEngine, SingleTapsAtSegmentJoinsArriveExactlyDelayed) {
    const EngineSetup s{1, 1, 64, 64, 8192};
    // Joins of the long plan: 192, 448, 960, ..., 16320; and the samples either side.
    const unsigned taps[] = {0, 1, 63, 191, 192, 193, 447, 448, 960, 1984, 4032, 8127, 8128, 16320, 20000};
    const Signal input = noise(24000, 3);
    for (unsigned tap : taps) {
        Signal h(20001, 0.0f);
        h[tap] = 1.0f;
        ConvolutionEngine engine;
        startWith(engine, s, {{h}});
        const auto output = run(engine, s, {input});
        double worst = 0.0;
        for (std::size_t t = 0; t < output[0].size(); ++t) {
            const double want = t >= tap ? input[t - tap] : 0.0;
            worst = std::max(worst, std::abs(want - output[0][t]));
        }
        EXPECT_LE(worst, 2e-6) << "tap " << tap;
    }
}

TEST(ConvolutionEngine, HighFrequenciesPassUnchanged) {
    // An alternating signal lives at the Nyquist bin of every transform; a unit impulse must return it.
    const EngineSetup s{1, 1, 64, 64, 512};
    Signal h(1000, 0.0f);
    h[0] = 1.0f;
    Signal input(4096);
    for (std::size_t t = 0; t < input.size(); ++t)
        input[t] = (t % 2 == 0) ? 1.0f : -1.0f;
    ConvolutionEngine engine;
    startWith(engine, s, {{h}});
    const auto output = run(engine, s, {input});
    double worst = 0.0;
    for (std::size_t t = 0; t < output[0].size(); ++t)
        worst = std::max(worst, std::abs(double(input[t]) - output[0][t]));
    EXPECT_LE(worst, 1e-6);
}

// ---------------------------------------------------------------------------------------------------
// Reset, workers and threads

TEST(ConvolutionEngine, ResetWhileRunningForgetsEarlierInput) {
    for (unsigned block : {64u, 32u}) {
        const EngineSetup s{2, 2, block, 64, 512};
        std::vector<std::vector<Signal>> responses(2, std::vector<Signal>(2));
        for (unsigned i = 0; i < 2; ++i)
            for (unsigned j = 0; j < 2; ++j)
                responses[i][j] = noise(2500, 10 + i * 2 + j);
        ConvolutionEngine engine;
        startWith(engine, s, responses);
        // Resets at several phases of the worker periods.
        for (unsigned warmup : {1u, 7u, 24u}) {
            const std::vector<Signal> before = {noise(warmup * block, 1), noise(warmup * block, 2)};
            run(engine, s, before);
            ASSERT_EQ(engine.reset(), kConvolutionOk);
            const std::vector<Signal> after = {noise(6000, 3 + warmup), noise(6000, 4 + warmup)};
            const auto output = run(engine, s, after);
            for (unsigned j = 0; j < 2; ++j)
                EXPECT_LE(maxError(expectedOutput(responses, after, j, engine.latency()), output[j]), 1e-4)
                    << "block " << block << " warmup " << warmup << " output " << j;
        }
    }
}

TEST(ConvolutionEngine, SlowWorkerGivesLateButCorrectOutput) {
    const EngineSetup s{1, 2, 64, 64, 1024};
    std::vector<std::vector<Signal>> responses = {{noise(5000, 5), noise(3000, 6)}};
    ConvolutionEngine engine;
    engine.setJobHook([](unsigned size) {
        if (size == 1024)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    startWith(engine, s, responses);
    const std::vector<Signal> input = {noise(12000, 8)};
    const auto output = run(engine, s, input);
    for (unsigned j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expectedOutput(responses, input, j, 0), output[j]), 1e-4);
}

TEST(ConvolutionEngine, RepeatedStartStopAndResetLeaveNoThreads) {
    const std::size_t before = threadCount();
    const Signal h = noise(3000, 9);
    const std::vector<Signal> input = {noise(640, 1)};
    const EngineSetup s{1, 1, 64, 64, 1024};
    {
        ConvolutionEngine engine;
        startWith(engine, s, {{h}});
        EXPECT_EQ(threadCount(), before + engine.segments().size() - 1);
        for (int round = 0; round < 5; ++round) {
            run(engine, s, input);
            EXPECT_EQ(engine.reset(), kConvolutionOk);
            ASSERT_EQ(engine.stop(), kConvolutionOk);
            for (int polls = 0; !engine.allIdle() && polls < 100000; ++polls)
                std::this_thread::yield();
            ASSERT_EQ(engine.state(), ConvolutionEngine::kConfigured);
            EXPECT_EQ(threadCount(), before);
            ASSERT_EQ(engine.start(), kConvolutionOk);
        }
        run(engine, s, input);
    } // destroyed while running
    EXPECT_EQ(threadCount(), before);
}

} // namespace
} // namespace hqz::dsp
