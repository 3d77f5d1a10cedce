/*
 * Checks the convolution front (VConvolutionReverb) and CPUConvolver against a double-precision
 * direct convolution from the harness. Each front test configures, then sets an impulse, then
 * drives process through runFront with cycled call sizes, and compares each output with
 * expectedOutput delayed by the configured latency. The GPU-mode tests give the front a factory
 * that builds a RecordingConvolver sharing a Log with the test, so the test can read back the
 * block size, impulse length and start pointer the front handed over. The CPUConvolver tests call
 * init, setImpulse and process directly with raw pointer tables.
 */
#include "dsp/CPUConvolver.h"
#include "dsp/VConvolutionReverb.h"

#include "ConvolutionHarness.h"
#include "RecordingConvolver.h"

#include <gtest/gtest.h>

namespace hqz::dsp {
namespace {

using namespace test;

// ---------------------------------------------------------------------------------------------------
// Configuration

TEST(ConvolutionFront, ConfigurationsAndTheirErrors) {
    // One configure call: channel counts, host max block and latency in, then whether it must
    // succeed, the exact lastError text and, on success, the expected convolverBlock.
    struct Case {
        int outputs, inputs, maxBlock, latency;
        bool ok;
        const char* error;
        int block;
    };
    // Failing rows cover maxBlock 0 or 8193, latency 3 or -64, 0 inputs, 65 outputs, latency 16
    // and latency 0 with maxBlock 100. Successful rows pin the convolver block, e.g. 8192 for 64
    // by 64 channels at latency 8192.
    const Case cases[] = {
        {2, 2, 0, 64, false, "Invalid max sample count", 0},
        {2, 2, 8193, 64, false, "Invalid max sample count", 0},
        {2, 2, 512, 3, false, "Latency must be a power of two", 0},
        {2, 2, 512, -64, false, "Latency must be a power of two", 0},
        {2, 2, 100, 0, false, "", 0},
        {2, 0, 512, 64, false, "", 0},
        {65, 2, 512, 64, false, "", 0},
        {2, 2, 512, 16, false, "Latency too small for the convolution engine", 0},
        {2, 2, 128, 0, true, "", 64},
        {2, 2, 512, 64, true, "", 64},
        {2, 2, 64, 256, true, "", 64}, // a quarter of the latency, first partition doubled
        {2, 2, 32, 64, true, "", 64},  // too small a doubled partition: one block of the whole latency
        {64, 64, 8192, 8192, true, "", 8192},
    };
    for (const Case& c : cases) {
        // A fresh front per row, so no earlier configure carries into the next case.
        VConvolutionReverb front;
        // The GPU tests below pass 2 in the mode position, and passing true as the last argument
        // lets GPU mode fall back to the CPU.
        EXPECT_EQ(front.configure(c.outputs, c.inputs, c.maxBlock, c.latency, 1, false), c.ok)
            << c.maxBlock << " " << c.latency;
        EXPECT_EQ(front.lastError(), c.error) << c.maxBlock << " " << c.latency;
        // Block and channel counts are only meaningful after a successful configure.
        if (c.ok) {
            EXPECT_EQ(front.convolverBlock(), c.block);
            EXPECT_EQ(front.numInputs(), c.inputs);
            EXPECT_EQ(front.numOutputs(), c.outputs);
        }
    }
}

TEST(ConvolutionFront, RefusesImpulsesThatDoNotFit) {
    VConvolutionReverb front;
    EXPECT_FALSE(front.setImpulse(noiseResponses(2, 2, 100, 1))); // not configured
    ASSERT_TRUE(front.configure(2, 2, 512, 64, 1, false));
    // Three inputs against a front configured for two.
    EXPECT_FALSE(front.setImpulse(noiseResponses(3, 2, 100, 1)));
    // Right number of inputs, but only one output per input.
    EXPECT_FALSE(front.setImpulse(noiseResponses(2, 1, 100, 1)));
    Responses uneven = noiseResponses(2, 2, 100, 1);
    // Response from input 1 to output 0 becomes 99 samples while the others stay at 100.
    uneven[1][0].pop_back();
    EXPECT_FALSE(front.setImpulse(uneven));
    // Nothing was set: the front is still silent.
    const std::vector<Signal> input = {noise(256, 2), noise(256, 3)};
    for (const auto& channel : runFront(front, input, 2, {256}))
        for (float v : channel)
            ASSERT_EQ(v, 0.0f);
}

// ---------------------------------------------------------------------------------------------------
// Output and latency

TEST(ConvolutionFront, LatencyIsExactForIrregularCallSizes) {
    // Calls are cycled by runFront, and its last call is cut to the samples left.
    struct Case {
        int maxBlock, latency;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {512, 64, {37, 64, 200, 1, 511, 3}},
        {32, 64, {32, 17, 5, 1, 32}}, // host blocks smaller than the smallest engine partition
        {64, 256, {64, 13, 50}},      // doubled first partition
        {128, 0, {128, 64}},          // no latency, whole blocks
    };
    for (const Case& c : cases) {
        VConvolutionReverb front;
        ASSERT_TRUE(front.configure(2, 2, c.maxBlock, c.latency, 1, false));
        const Responses impulse = noiseResponses(2, 2, 3000, 20);
        ASSERT_TRUE(front.setImpulse(impulse));
        // 9024 = 141 × 64; call sizes such as 37 and 511 then split this stream at uneven points.
        const std::vector<Signal> input = {noise(9024, 30), noise(9024, 31)}; // whole 64-sample blocks
        const auto output = runFront(front, input, 2, c.calls);
        for (int j = 0; j < 2; ++j)
            EXPECT_LE(maxError(expectedOutput(impulse, input, unsigned(j), unsigned(c.latency)), output[j]), 2e-4)
                << "max block " << c.maxBlock << " latency " << c.latency << " output " << j;
    }
}

TEST(ConvolutionFront, WorksInPlace) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(2, 2, 256, 64, 1, false));
    const Responses impulse = noiseResponses(2, 2, 700, 40);
    ASSERT_TRUE(front.setImpulse(impulse));
    const std::vector<Signal> input = {noise(3000, 41), noise(3000, 42)};
    // In place, output j overwrites input j's buffer, so the result is only right if the front has
    // taken each call's input before writing its output.
    const auto output = runFront(front, input, 2, {100, 256, 7}, /*inPlace=*/true);
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expectedOutput(impulse, input, unsigned(j), 64), output[j]), 2e-4);
}

TEST(ConvolutionFront, WholeBlocksOnlyWithoutLatency) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(1, 1, 128, 0, 1, false));
    // One input, one output, impulse {1, 0.5}.
    ASSERT_TRUE(front.setImpulse({{{1.0f, 0.5f}}}));
    // Output is prefilled with 7 so any value the call leaves behind would show.
    Signal in(32, 1.0f), out(32, 7.0f);
    float* i = in.data();
    float* o = out.data();
    // A 32-sample call with maxBlock 128 and latency 0; all 32 outputs must come back as zero.
    front.process(&o, &i, 32);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(ConvolutionFront, SingleSampleImpulses) {
    struct Case {
        float left, right, gain;
    };
    // Input 1 is silent, so only the left gain shows: zero in the first case, 0.5 in the second.
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        VConvolutionReverb front;
        ASSERT_TRUE(front.configure(1, 2, 64, 64, 1, false));
        ASSERT_TRUE(front.setImpulse({{{c.left}}, {{c.right}}}));
        const std::vector<Signal> input = {noise(640, 1), Signal(640, 0.0f)};
        const auto output = runFront(front, input, 1, {64});
        // From t = 64 on, output equals gain × input delayed by the 64-sample latency, e.g.
        // output[100] = 0.5 × input[0][36].
        for (std::size_t t = 64; t < 640; ++t)
            ASSERT_NEAR(output[0][t], c.gain * input[0][t - 64], 1e-6) << t;
    }
}

// ---------------------------------------------------------------------------------------------------
// GPU mode, through a stand-in convolver that records what it is given

// ---------------------------------------------------------------------------------------------------
// GPU mode, through a stand-in convolver that records what it is given

TEST(ConvolutionFront, GpuModeSplitsHeadAndTail) {
    // Per case: host block, latency and impulse length in, then what the GPU convolver must have
    // received.
    struct Case {
        int maxBlock, latency, length;
        int gpuLength, gpuStart; // -1: the GPU part got nothing and was reset
        unsigned gpuBlock;
    };
    // With maxBlock 512 and latency 64, the first 4032 samples stay off the GPU part, which gets
    // 10000 − 4032 = 5968 samples from data + 4032 at block 2048. With maxBlock 32 it gets all
    // 10000 at block 32. A 3000-sample impulse is shorter than 4032, so the GPU part is only
    // reset.
    const Case cases[] = {
        {512, 64, 10000, 10000 - 4032, 4032, 2048},
        {32, 64, 10000, 10000, 0, 32},
        {512, 64, 3000, -1, -1, 2048},
    };
    for (const Case& c : cases) {
        RecordingConvolver::Log log;
        // The factory captures log, so every convolver the front builds records into this test's
        // Log.
        VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
        // log.block is already set here, so the front builds and inits the GPU convolver during
        // configure.
        ASSERT_TRUE(front.configure(1, 1, c.maxBlock, c.latency, 2, false));
        EXPECT_EQ(log.block, c.gpuBlock);
        Responses impulse = {{noise(std::size_t(c.length), 60)}};
        // Taken before the move; the pointer check below expects the GPU part to get a pointer
        // into this same buffer, offset by gpuStart.
        const float* data = impulse[0][0].data();
        ASSERT_TRUE(front.setImpulse(std::move(impulse)));
        EXPECT_EQ(log.length, c.gpuLength) << c.maxBlock;
        if (c.gpuLength < 0) {
            EXPECT_EQ(log.resets, 1);
        } else {
            EXPECT_EQ(log.first, data + c.gpuStart);
        }
    }
}

TEST(ConvolutionFront, GpuModeWithoutAnEngine) {
    VConvolutionReverb refused;
    // GPU mode with no factory and no fallback refuses to configure.
    EXPECT_FALSE(refused.configure(2, 2, 512, 64, 2, false));
    EXPECT_EQ(refused.lastError(), "No GPU engine available");

    VConvolutionReverb fallback;
    // With fallback on, configure succeeds but lastError still records the failed GPU creation.
    ASSERT_TRUE(fallback.configure(2, 2, 512, 64, 2, true));
    EXPECT_EQ(fallback.lastError(), "Failed to create GPU convolver");
    const Responses impulse = noiseResponses(2, 2, 500, 70);
    ASSERT_TRUE(fallback.setImpulse(impulse));
    const std::vector<Signal> input = {noise(2000, 71), noise(2000, 72)};
    // The fallback output must match the CPU reference at latency 64.
    const auto output = runFront(fallback, input, 2, {512});
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expectedOutput(impulse, input, unsigned(j), 64), output[j]), 1e-4);
}

TEST(ConvolutionFront, ConvolverFailureIsReported) {
    RecordingConvolver::Log log;
    // A nonzero result makes RecordingConvolver::setImpulse report failure.
    log.result = 1;
    VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
    ASSERT_TRUE(front.configure(1, 1, 32, 64, 2, false));
    // The front turns the convolver's failure into false plus a message.
    EXPECT_FALSE(front.setImpulse({{noise(100, 1)}}));
    EXPECT_EQ(front.lastError(), "Failed to load the impulse into the convolver");
}

// ---------------------------------------------------------------------------------------------------
// CPU convolver

// ---------------------------------------------------------------------------------------------------
// CPU convolver

// Feeds one input channel through the convolver in whole blocks; returns its outputs.
std::vector<Signal> runConvolver(CPUConvolver& convolver, const Signal& input, unsigned outputs, unsigned block) {
    std::vector<Signal> output(outputs, Signal(input.size(), 0.0f));
    // A copy, because process takes non-const input pointers.
    Signal in = input;
    // Only whole blocks are processed; a trailing remainder shorter than block stays zero in every
    // output.
    for (std::size_t t = 0; t + block <= input.size(); t += block) {
        float* i = in.data() + t;
        std::vector<float*> o;
        for (auto& channel : output)
            o.push_back(channel.data() + t);
        // Input goes as a one-element pointer array and outputs as per-channel pointers at offset
        // t.
        EXPECT_EQ(convolver.process(&i, o.data(), block), 0);
    }
    return output;
}

TEST(CPUConvolver, PairWithoutResponseForgetsTheOldOne) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 2, 64), 0);
    Signal left = noise(500, 90), right = noise(500, 91);
    float* both[] = {left.data(), right.data()};
    float** table[] = {both};
    ASSERT_EQ(convolver.setImpulse(table, 500), 0);
    // The second load gives output 1 a null response.
    float* leftOnly[] = {left.data(), nullptr};
    table[0] = leftOnly;
    ASSERT_EQ(convolver.setImpulse(table, 500), 0); // same length: reloaded into the same plan
    const Signal input = noise(1280, 92);
    const auto output = runConvolver(convolver, input, 2, 64);
    // Output 0 follows the left response alone; output 1 must be exact zero, so the right response
    // from the first load no longer plays.
    EXPECT_LE(maxError(directConvolution(input, left, 0), output[0]), 1e-4);
    for (float v : output[1])
        ASSERT_EQ(v, 0.0f);
}

TEST(CPUConvolver, ResetArguments) {
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    // Reset before any impulse is loaded still returns 0.
    EXPECT_EQ(convolver.reset(-1, -1), 0); // nothing running yet
    Signal h = noise(300, 93);
    float* row[] = {h.data()};
    float** table[] = {row};
    ASSERT_EQ(convolver.setImpulse(table, 300), 0);
    EXPECT_EQ(convolver.reset(0, 0), 1); // only "all pairs" is supported
    EXPECT_EQ(convolver.reset(-1, 0), 0);
    EXPECT_EQ(convolver.reset(-1, -1), 0);
    // The resets leave the convolver running.
    EXPECT_TRUE(convolver.isRunning());
}

TEST(CPUConvolver, InitRefusesBadSizes) {
    CPUConvolver convolver;
    // Channel counts of 0 or above 64 return 5; block sizes 0 or 8193 return 1; a valid call
    // returns 0.
    EXPECT_EQ(convolver.init(0, 2, 64), 5);
    EXPECT_EQ(convolver.init(2, 65, 64), 5);
    EXPECT_EQ(convolver.init(2, 2, 0), 1);
    EXPECT_EQ(convolver.init(2, 2, 8193), 1);
    EXPECT_EQ(convolver.init(2, 2, 64), 0);
}

} // namespace
} // namespace hqz::dsp
