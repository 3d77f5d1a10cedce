#include "dsp/CPUConvolver.h"
#include "dsp/VConvolutionReverb.h"

#include "ReferenceConvolution.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hqz::dsp {
namespace {

using test::directConvolution;
using test::maxError;
using test::noise;
using test::Signal;
using test::threadCount;

using Impulse = std::vector<std::vector<std::vector<float>>>;

Impulse randomImpulse(int inputs, int outputs, std::size_t length, std::uint32_t seed) {
    Impulse impulse(inputs, std::vector<std::vector<float>>(outputs));
    for (int i = 0; i < inputs; ++i)
        for (int j = 0; j < outputs; ++j)
            impulse[i][j] = noise(length, seed + 10 * i + j);
    return impulse;
}

// Feeds `input` through the front in calls of the given sizes (cycled), out of place or in place.
std::vector<Signal> runFront(VConvolutionReverb& front, const std::vector<Signal>& input, int outputs,
                             const std::vector<int>& callSizes, bool inPlace = false) {
    const std::size_t total = input[0].size();
    std::vector<Signal> output(outputs, Signal(total, 0.0f));
    std::vector<Signal> work = input; // in place: channel k is both input k and output k
    if (inPlace)
        work.resize(std::max<std::size_t>(work.size(), outputs), Signal(total, 0.0f));
    std::vector<float*> in(input.size()), out(outputs);
    std::size_t done = 0;
    for (std::size_t call = 0; done < total; ++call) {
        const int n = int(std::min<std::size_t>(callSizes[call % callSizes.size()], total - done));
        for (std::size_t i = 0; i < input.size(); ++i)
            in[i] = (inPlace ? work[i].data() : const_cast<float*>(input[i].data())) + done;
        for (int j = 0; j < outputs; ++j)
            out[j] = (inPlace ? work[j].data() : output[j].data()) + done;
        front.process(out.data(), in.data(), n);
        done += n;
    }
    if (inPlace)
        for (int j = 0; j < outputs; ++j)
            output[j] = work[j];
    return output;
}

std::vector<double> expected(const Impulse& impulse, const std::vector<Signal>& input, int j, unsigned delay) {
    std::vector<double> sum(input[0].size(), 0.0);
    for (std::size_t i = 0; i < input.size(); ++i) {
        const auto part = directConvolution(input[i], impulse[i][j], delay);
        for (std::size_t t = 0; t < sum.size(); ++t)
            sum[t] += part[t];
    }
    return sum;
}

// ---------------------------------------------------------------------------------------------------
// Configuration

TEST(ConvolutionFront, ConfigurationsAndTheirErrors) {
    struct Case {
        int outputs, inputs, maxBlock, latency;
        bool ok;
        const char* error;
        int block;
    };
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
        VConvolutionReverb front;
        EXPECT_EQ(front.configure(c.outputs, c.inputs, c.maxBlock, c.latency, 1, false), c.ok)
            << c.maxBlock << " " << c.latency;
        EXPECT_EQ(front.lastError(), c.error) << c.maxBlock << " " << c.latency;
        if (c.ok) {
            EXPECT_EQ(front.convolverBlock(), c.block);
            EXPECT_EQ(front.numInputs(), c.inputs);
            EXPECT_EQ(front.numOutputs(), c.outputs);
        }
    }
}

TEST(ConvolutionFront, RefusesImpulsesThatDoNotFit) {
    VConvolutionReverb front;
    EXPECT_FALSE(front.setImpulse(randomImpulse(2, 2, 100, 1))); // not configured
    ASSERT_TRUE(front.configure(2, 2, 512, 64, 1, false));
    EXPECT_FALSE(front.setImpulse(randomImpulse(3, 2, 100, 1)));
    EXPECT_FALSE(front.setImpulse(randomImpulse(2, 1, 100, 1)));
    Impulse uneven = randomImpulse(2, 2, 100, 1);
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
        const Impulse impulse = randomImpulse(2, 2, 3000, 20);
        ASSERT_TRUE(front.setImpulse(impulse));
        const std::vector<Signal> input = {noise(9024, 30), noise(9024, 31)}; // whole 64-sample blocks
        const auto output = runFront(front, input, 2, c.calls);
        for (int j = 0; j < 2; ++j)
            EXPECT_LE(maxError(expected(impulse, input, j, unsigned(c.latency)), output[j]), 2e-4)
                << "max block " << c.maxBlock << " latency " << c.latency << " output " << j;
    }
}

TEST(ConvolutionFront, WorksInPlace) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(2, 2, 256, 64, 1, false));
    const Impulse impulse = randomImpulse(2, 2, 700, 40);
    ASSERT_TRUE(front.setImpulse(impulse));
    const std::vector<Signal> input = {noise(3000, 41), noise(3000, 42)};
    const auto output = runFront(front, input, 2, {100, 256, 7}, /*inPlace=*/true);
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expected(impulse, input, j, 64), output[j]), 2e-4);
}

TEST(ConvolutionFront, WholeBlocksOnlyWithoutLatency) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(1, 1, 128, 0, 1, false));
    ASSERT_TRUE(front.setImpulse({{{1.0f, 0.5f}}}));
    Signal in(32, 1.0f), out(32, 7.0f);
    float* i = in.data();
    float* o = out.data();
    front.process(&o, &i, 32);
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(ConvolutionFront, SingleSampleImpulses) {
    struct Case {
        float left, right, gain;
    };
    const Case cases[] = {{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        VConvolutionReverb front;
        ASSERT_TRUE(front.configure(1, 2, 64, 64, 1, false));
        ASSERT_TRUE(front.setImpulse({{{c.left}}, {{c.right}}}));
        const std::vector<Signal> input = {noise(640, 1), Signal(640, 0.0f)};
        const auto output = runFront(front, input, 1, {64});
        for (std::size_t t = 64; t < 640; ++t)
            ASSERT_NEAR(output[0][t], c.gain * input[0][t - 64], 1e-6) << t;
    }
}

TEST(ConvolutionFront, ResetForgetsHistoryWithoutTouchingThreads) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(2, 2, 512, 64, 1, false));
    const Impulse impulse = randomImpulse(2, 2, 5000, 50);
    ASSERT_TRUE(front.setImpulse(impulse));
    runFront(front, {noise(3001, 51), noise(3001, 52)}, 2, {97});
    const std::size_t threads = threadCount();
    front.reset();
    EXPECT_EQ(threadCount(), threads);
    const std::vector<Signal> input = {noise(8000, 53), noise(8000, 54)};
    const auto output = runFront(front, input, 2, {97, 512});
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expected(impulse, input, j, 64), output[j]), 2e-4);
    EXPECT_EQ(threadCount(), threads);
}

// ---------------------------------------------------------------------------------------------------
// GPU mode, through a stand-in convolver that records what it is given

struct RecordingConvolver : IConvolver {
    struct Log {
        std::atomic<int> length{-1};
        std::atomic<const float*> first{nullptr};
        std::atomic<unsigned> block{0};
        std::atomic<int> resets{0};
        std::atomic<bool> inSetImpulse{false};
        std::atomic<bool> release{true};
        int result = 0;
    };
    explicit RecordingConvolver(Log& log) : log(log) {}
    int init(unsigned, unsigned, unsigned blockSize) override {
        log.block = blockSize;
        return 0;
    }
    int setImpulse(float*** impulse, int length) override {
        log.length = length;
        log.first = impulse[0][0];
        log.inSetImpulse = true;
        while (!log.release)
            std::this_thread::yield();
        log.inSetImpulse = false;
        return log.result;
    }
    int reset(int, int) override {
        ++log.resets;
        return 0;
    }
    int process(float**, float** outputs, unsigned n) override {
        for (unsigned k = 0; k < n; ++k)
            outputs[0][k] = 0.0f;
        return 0;
    }
    Log& log;
};

TEST(ConvolutionFront, GpuModeSplitsHeadAndTail) {
    struct Case {
        int maxBlock, latency, length;
        int gpuLength, gpuStart; // -1: the GPU part got nothing and was reset
        unsigned gpuBlock;
    };
    const Case cases[] = {
        {512, 64, 10000, 10000 - 4032, 4032, 2048},
        {32, 64, 10000, 10000, 0, 32},
        {512, 64, 3000, -1, -1, 2048},
    };
    for (const Case& c : cases) {
        RecordingConvolver::Log log;
        VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
        ASSERT_TRUE(front.configure(1, 1, c.maxBlock, c.latency, 2, false));
        EXPECT_EQ(log.block, c.gpuBlock);
        Impulse impulse = {{noise(std::size_t(c.length), 60)}};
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
    EXPECT_FALSE(refused.configure(2, 2, 512, 64, 2, false));
    EXPECT_EQ(refused.lastError(), "No GPU engine available");

    VConvolutionReverb fallback;
    ASSERT_TRUE(fallback.configure(2, 2, 512, 64, 2, true));
    EXPECT_EQ(fallback.lastError(), "Failed to create GPU convolver");
    const Impulse impulse = randomImpulse(2, 2, 500, 70);
    ASSERT_TRUE(fallback.setImpulse(impulse));
    const std::vector<Signal> input = {noise(2000, 71), noise(2000, 72)};
    const auto output = runFront(fallback, input, 2, {512});
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expected(impulse, input, j, 64), output[j]), 1e-4);
}

TEST(ConvolutionFront, ProcessIsSilentWhileImpulseIsBeingSet) {
    RecordingConvolver::Log log;
    VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
    ASSERT_TRUE(front.configure(1, 1, 32, 64, 2, false));
    log.release = false;
    std::thread setter([&front] { front.setImpulse({{noise(100, 1)}}); });
    while (!log.inSetImpulse)
        std::this_thread::yield();
    Signal in(32, 1.0f), out(32, 5.0f);
    float* i = in.data();
    float* o = out.data();
    front.process(&o, &i, 32);
    front.reset(); // does not wait either
    log.release = true;
    setter.join();
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(ConvolutionFront, ConvolverFailureIsReported) {
    RecordingConvolver::Log log;
    log.result = 1;
    VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
    ASSERT_TRUE(front.configure(1, 1, 32, 64, 2, false));
    EXPECT_FALSE(front.setImpulse({{noise(100, 1)}}));
    EXPECT_EQ(front.lastError(), "Failed to load the impulse into the convolver");
}

// ---------------------------------------------------------------------------------------------------
// CPU convolver

TEST(CPUConvolver, WorkerThatCannotStartIsAnErrorNotAHang) {
    const std::size_t threads = threadCount();
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    convolver.engine()->setWorkerStackSize(std::size_t(1) << 62); // no thread can get such a stack
    Signal h = noise(5000, 80);
    float* row[] = {h.data()};
    float** table[] = {row};
    EXPECT_EQ(convolver.setImpulse(table, int(h.size())), 1);
    EXPECT_FALSE(convolver.isRunning());
    EXPECT_EQ(threadCount(), threads);
    // An impulse is set but the engine does not run: the input passes through.
    Signal in = noise(64, 81), out(64, 0.0f);
    float* i = in.data();
    float* o = out.data();
    EXPECT_EQ(convolver.process(&i, &o, 64), 1);
    EXPECT_EQ(in, out);
}

TEST(CPUConvolver, InitRefusesBadSizes) {
    CPUConvolver convolver;
    EXPECT_EQ(convolver.init(0, 2, 64), 5);
    EXPECT_EQ(convolver.init(2, 65, 64), 5);
    EXPECT_EQ(convolver.init(2, 2, 0), 1);
    EXPECT_EQ(convolver.init(2, 2, 8193), 1);
    EXPECT_EQ(convolver.init(2, 2, 64), 0);
}

} // namespace
} // namespace hqz::dsp
