/*
 * Drives ProcessExecutor<1> over a fake engine library: blocks are pushed in, launched on the
 * graph when push decides so, and pulled out one block late. make builds the processor setup and
 * the executor together and keeps the config whose address the executor receives. stream repeats
 * the push, launch and pull cycle over call sizes that need not match the block size. The tests
 * cover the launch decision, the initial block of silence, wrap-around of the ring, channel
 * layouts, refused launches, stopping, teardown with launches pending, and cleanup after a failed
 * construction.
 */
#include "dsp/ProcessExecutor.h"
#include "tests/dsp_gpu/FakeEngineSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace hqz::dsp {
namespace {

using test::FakeLibrary;
using test::FakeOperation;
using test::FakeProcessorSetup;
using Executor = ProcessExecutor<1>;

// Planar channels with a pointer table, for pushing and pulling.
struct Channels {
    // data is sized once here and never grows, so the channel pointers taken below stay valid.
    Channels(uint32_t count, uint32_t frames) : data(count, std::vector<float>(frames, 0.0f)) {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    const float* const* in() const { return pointers.data(); }
    float* const* out() { return pointers.data(); }
};

class ProcessExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { library_ = std::make_unique<FakeLibrary>(test::freshFolder("engine"), "gpu_audio_nvidia.so"); }

    test::FakeEngineControl& control() { return library_->control(); }

    // Replaces the config, the setup and the executor on each call. With doubled set, the
    // processor's input port gets two channels per input, matching the staging channels checked in
    // the doubled test. The executor gets one processor, the setup's.
    std::unique_ptr<Executor> make(uint32_t inputs, uint32_t outputs, uint32_t maxFrames, bool doubled = false) {
        config_ = ProcessExecutorConfig{0.625, 0.7275, inputs, outputs, maxFrames, doubled};
        const uint32_t portChannels = doubled ? 2 * inputs : inputs;
        setup_ = std::make_unique<FakeProcessorSetup>(*library_, portChannels, outputs);
        return std::make_unique<Executor>(&config_, setup_->launcher, setup_->graph, 1, &setup_->processor);
    }

    // Streams `input` (channel 0 a ramp, others offset) through in calls of the given sizes (cycled).
    std::vector<std::vector<float>> stream(Executor& executor, const std::vector<std::vector<float>>& input,
                                           uint32_t outputs, const std::vector<uint32_t>& sizes) {
        // Every input channel must be as long as channel 0.
        const std::size_t total = input[0].size();
        std::vector<std::vector<float>> result(outputs, std::vector<float>(total, 0.0f));
        std::vector<const float*> in(input.size());
        std::vector<float*> out(outputs);
        std::size_t done = 0;
        for (std::size_t call = 0; done < total; ++call) {
            // Sizes are cycled and the last call is clipped. With 12*256+77 = 3149 frames and
            // sizes {64}, 49 calls of 64 leave 13 frames for the last call.
            const uint32_t k = uint32_t(std::min<std::size_t>(sizes[call % sizes.size()], total - done));
            for (std::size_t c = 0; c < input.size(); ++c)
                in[c] = input[c].data() + done;
            for (uint32_t c = 0; c < outputs; ++c)
                out[c] = result[c].data() + done;
            const auto pushed = executor.push(in.data(), k);
            if (pushed.launched)
                executor.launchGraph(pushed.index);
            // Each call pulls as many frames as it pushed, so the output stays aligned with the
            // input at a fixed delay.
            executor.pull(out.data(), k);
            done += k;
        }
        return result;
    }

    // Values t+1 plus 0.25 per channel are never zero and differ between channels, so the leading
    // silence and swapped channels show. They are exact in float at these lengths, so the checks
    // can use equality.
    static std::vector<std::vector<float>> numbered(uint32_t channels, std::size_t frames) {
        std::vector<std::vector<float>> data(channels, std::vector<float>(frames));
        for (uint32_t c = 0; c < channels; ++c)
            for (std::size_t t = 0; t < frames; ++t)
                data[c][t] = float(t + 1) + 0.25f * float(c);
        return data;
    }

    // Frames before delay must be exactly 0, and frame t after that must equal input[t - delay].
    // ASSERT stops at the first mismatch.
    static void expectDelayed(const std::vector<float>& output, const std::vector<float>& input, std::size_t delay) {
        for (std::size_t t = 0; t < output.size(); ++t) {
            const float expected = t < delay ? 0.0f : input[t - delay];
            ASSERT_EQ(output[t], expected) << "frame " << t;
        }
    }

    std::unique_ptr<FakeLibrary> library_;
    std::unique_ptr<FakeProcessorSetup> setup_;
    ProcessExecutorConfig config_;
};

TEST_F(ProcessExecutorTest, LaunchDecisionFollowsFillAndBufferedFrames) {
    constexpr uint32_t M = 1024;
    struct Case {
        const char* name;
        std::vector<int> steps; // > 0: push that many frames (launching as decided); < 0: pull
        uint32_t push;
        bool launches;
        // framesInFlight counts the initial block of silence plus every launched frame not yet
        // pulled. Frames pushed but not launched are not counted.
        uint64_t framesInFlightAfter;
    };
    // Traces with M = 1024. A fresh executor holds M, so a full block gives 2M. After M more are
    // launched, 768 frames launch but 700 stay buffered, and M/2 buffered plus M/4 more reach 768
    // together. Pulling M first empties the ring, so even M/4 launches.
    const Case cases[] = {
        {"full block at start", {}, M, true, 2 * M},
        {"half block at start: too little would stay buffered", {}, M / 2, true, M + M / 2},
        {"half block with two blocks in flight", {int(M)}, M / 2, false, 2 * M},
        {"fill ratio reached", {int(M)}, 3 * M / 4, true, 2 * M + 3 * M / 4},
        {"fill ratio just missed", {int(M)}, 700, false, 2 * M},
        {"gathered frames reach the fill ratio", {int(M), int(M / 2)}, M / 4, true, 2 * M + 3 * M / 4},
        {"ring could run dry", {-int(M)}, M / 4, true, M / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto executor = make(1, 1, M);
        Channels in(1, M), out(1, M);
        for (int step : c.steps) {
            if (step > 0) {
                const auto pushed = executor->push(in.in(), uint32_t(step));
                if (pushed.launched)
                    executor->launchGraph(pushed.index);
            } else {
                executor->pull(out.out(), uint32_t(-step));
            }
        }
        const auto pushed = executor->push(in.in(), c.push);
        EXPECT_EQ(pushed.launched, c.launches);
        if (pushed.launched)
            executor->launchGraph(pushed.index);
        EXPECT_EQ(executor->framesInFlight(), c.framesInFlightAfter);
    }
}

TEST_F(ProcessExecutorTest, FirstPullIsTheInitialSilence) {
    auto executor = make(1, 1, 256);
    Channels out(1, 256);
    std::fill(out.data[0].begin(), out.data[0].end(), 5.0f);
    // The output was filled with 5.0, so the zeros show the pull wrote the initial block, which
    // leaves nothing in flight.
    executor->pull(out.out(), 256);
    EXPECT_EQ(out.data[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(executor->framesInFlight(), 0u);
}

TEST_F(ProcessExecutorTest, StreamRunsExactlyOneBlockLateForAnyCallSizes) {
    control().setPassThrough(true);
    constexpr uint32_t M = 256;
    // Sizes smaller than, larger than and unrelated to M, so pushes rarely line up with blocks,
    // yet the output must still lag by exactly M frames.
    const std::vector<std::vector<uint32_t>> sizeSequences = {{M}, {100, 37, 256, 1, 200}, {255, 3}, {64}};
    for (const auto& sizes : sizeSequences) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        auto executor = make(2, 2, M);
        const auto input = numbered(2, 12 * M + 77);
        const auto output = stream(*executor, input, 2, sizes);
        expectDelayed(output[0], input[0], M);
        expectDelayed(output[1], input[1], M);
    }
}

TEST_F(ProcessExecutorTest, RingWrapsAroundPastItsCapacity) {
    control().setPassThrough(true);
    constexpr uint32_t M = 3000; // 65536 is no multiple of it: copies split at the ring's end
    auto executor = make(1, 1, M);
    // 25 * 3000 = 75000 frames exceed 65536, so the ring wraps at least once.
    const auto input = numbered(1, 25 * M);
    const auto output = stream(*executor, input, 1, {M, M / 3});
    expectDelayed(output[0], input[0], M);
}

TEST_F(ProcessExecutorTest, OutputLayoutsWithFewerOrMoreChannelsThanTheRing) {
    constexpr uint32_t M = 128;
    struct Case {
        int reported;
        bool first, second; // which of the two outputs carry the signal
    };
    // reported is the channel count the fake engine gives on output. 0 silences both outputs, 1
    // carries only the first, and 2 or 3 carry both.
    for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}, Case{3, true, true}}) {
        SCOPED_TRACE(c.reported);
        control().setPassThrough(true);
        control().setReportedOutputChannels(c.reported);
        auto executor = make(2, 2, M);
        const auto input = numbered(2, 6 * M);
        const auto output = stream(*executor, input, 2, {M});
        const std::vector<float> silent(input[0].size(), 0.0f);
        expectDelayed(output[0], c.first ? input[0] : silent, M);
        expectDelayed(output[1], c.second ? input[1] : silent, M);
    }
}

TEST_F(ProcessExecutorTest, DoubledInputChannelsComeFromTheExtraArrayOrAreSilent) {
    constexpr uint32_t M = 128;
    control().setPassThrough(true);
    auto executor = make(1, 2, M, true);
    ASSERT_EQ(executor->stagingChannels(), 2u);
    const auto input = numbered(2, 4 * M);
    std::vector<std::vector<float>> output(2, std::vector<float>(input[0].size()));
    for (std::size_t done = 0; done < input[0].size(); done += M) {
        const float* main[] = {input[0].data() + done};
        const float* extra[] = {input[1].data() + done};
        float* out[] = {output[0].data() + done, output[1].data() + done};
        // The extra array is passed only from the third block, at frame 2M. With the one-block
        // delay, the second output is silent until frame 3M and then carries input[1] one block
        // late.
        const bool withExtra = done >= 2 * M;
        const auto pushed = executor->push(main, M, withExtra ? extra : nullptr);
        ASSERT_TRUE(pushed.launched);
        executor->launchGraph(pushed.index);
        executor->pull(out, M);
    }
    expectDelayed(output[0], input[0], M);
    // Starts at M: the frames before it are the initial silence.
    for (std::size_t t = M; t < output[1].size(); ++t)
        ASSERT_EQ(output[1][t], t < 3 * M ? 0.0f : input[1][t - M]) << t;
}

TEST_F(ProcessExecutorTest, RefusedLaunchComesBackAsSilence) {
    constexpr uint32_t M = 128;
    control().setPassThrough(true);
    auto executor = make(1, 1, M);
    // Set after make, so construction succeeds and only the launches fail.
    control().failOperation(FakeOperation::Launch);
    Channels in(1, M), out(1, M);
    std::fill(in.data[0].begin(), in.data[0].end(), 1.0f);
    for (int block = 0; block < 5; ++block) { // more blocks than staging buffers: none stays taken
        const auto pushed = executor->push(in.in(), M);
        ASSERT_TRUE(pushed.launched);
        // launchGraph reports the refusal with false, and the pull after it still gets a full
        // block of zeros.
        EXPECT_FALSE(executor->launchGraph(pushed.index));
        executor->pull(out.out(), M);
        EXPECT_EQ(out.data[0], std::vector<float>(M, 0.0f));
    }
}

TEST_F(ProcessExecutorTest, StoppedExecutorIgnoresPushesAndPullsSilence) {
    constexpr uint32_t M = 128;
    auto executor = make(1, 1, M);
    executor->stop();
    Channels in(1, M), out(1, M);
    std::fill(out.data[0].begin(), out.data[0].end(), 3.0f);
    // After stop, push reports no launch even for a full block, which a running executor launches
    // at once.
    EXPECT_FALSE(executor->push(in.in(), M).launched);
    executor->pull(out.out(), M);
    EXPECT_EQ(out.data[0], std::vector<float>(M, 0.0f));
    EXPECT_EQ(executor->framesInFlight(), uint64_t(M)); // a pull that gives up takes nothing
}

TEST_F(ProcessExecutorTest, DestructionWaitsForLaunchesInFlight) {
    constexpr uint32_t M = 256;
    control().setPassThrough(true);
    // The fake delays its completion callbacks, so all three launches are still pending when the
    // executor is destroyed.
    control().setCallbackDelay(2000);
    auto executor = make(1, 1, M);
    Channels in(1, M);
    for (int block = 0; block < 3; ++block) { // every staging buffer launched, none back yet
        const auto pushed = executor->push(in.in(), M);
        ASSERT_TRUE(pushed.launched);
        executor->launchGraph(pushed.index);
    }
    // reset runs the destructor while the callbacks are pending, and the fake is expected to have
    // seen exactly the three launches.
    executor.reset();
    EXPECT_EQ(control().launches(), 3);
}

TEST_F(ProcessExecutorTest, ConstructionFailuresReleaseThePort) {
    const std::pair<FakeOperation, const char*> cases[] = {
        {FakeOperation::CreateInputPort, "Failed to create input data port"},
        {FakeOperation::SetInputPort, "Failed to set the processor input data port"},
        {FakeOperation::GetOutputPort, "Failed to get the processor output data port"},
        {FakeOperation::RegisterCallback, "Failed to register callback for output port"},
    };
    for (const auto& [operation, text] : cases) {
        SCOPED_TRACE(text);
        control().restoreDefaults();
        setup_ = std::make_unique<FakeProcessorSetup>(*library_, 1, 1);
        // Recorded before the failing construction, so any object it created and left behind
        // changes the count.
        const int live = control().liveObjects();
        control().failOperation(operation);
        config_ = ProcessExecutorConfig{};
        try {
            Executor executor(&config_, setup_->launcher, setup_->graph, 1, &setup_->processor);
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
        EXPECT_EQ(control().liveObjects(), live);
    }
    control().restoreDefaults();
    try {
        // Zero processors with a null pointer fail with their own message.
        Executor executor(&config_, setup_->launcher, setup_->graph, 0, nullptr);
        ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No processors provided");
    }
}

} // namespace
} // namespace hqz::dsp
