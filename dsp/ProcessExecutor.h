#pragma once

#include "platform/gpu_audio/GpuAudioEngine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hqz::dsp {

struct ProcessExecutorConfig {
    double minimumBufferedRatio = 0.625; // launch when less than this share of a block would stay buffered
    double launchFillRatio = 0.7275;     // launch once a staging buffer is filled this far
    uint32_t inputChannels = 32;
    uint32_t outputChannels = 32;
    uint32_t maxFrames = 4096; // frames per staging buffer and per block
    bool doubleInputChannels = false; // the input port carries twice inputChannels
};

// Streams audio through a GPU processing graph. The caller pushes input frames into one of three staging
// buffers; a buffer is written to the graph's input port when it is worth launching, and the caller then
// starts the graph (launchGraph). Output arrives on the engine's threads through the output-port callback
// and is queued in a ring that the caller pulls from. The ring starts with one block of silence: the
// stream runs exactly maxFrames frames late.
//
// Threads: push, launchGraph and pull run on the audio thread. They allocate nothing but do wait: for a
// staging buffer while all three are launched, and for output while the ring is empty. The engine's
// threads call the output callback (which waits while the ring is full) and the launch completion.
// Destruction waits until every launched buffer has come back and no launch is in flight; every wait
// gives up once destruction has begun, and a pull that gives up writes silence.
//
// Built for `Processors` processors in a chain: input to the first, output from the last.
template <std::size_t Processors>
class ProcessExecutor {
public:
    static constexpr uint32_t kRingFrames = 65536;
    static constexpr uint32_t kStagingCount = 3;

    struct PushResult {
        uint32_t index;  // staging buffer the frames went into first
        bool launched;   // that buffer was written to the graph: call launchGraph(index)
    };

    // Throws std::runtime_error when the graph cannot be set up; releases what it made first.
    ProcessExecutor(const ProcessExecutorConfig* config, GPUA::engine::v2::GraphLauncher* launcher,
                    GPUA::engine::v2::ProcessingGraph* graph, uint32_t processorCount,
                    GPUA::engine::v2::Processor* const* processors)
        : config_(config), launcher_(launcher), graph_(graph), processorCount_(processorCount) {
        using namespace GPUA::engine::v2;
        if (processors != nullptr)
            for (uint32_t p = 0; p < std::min<uint32_t>(processorCount, Processors); ++p)
                processors_[p] = processors[p];
        maxFrames_ = config->maxFrames;
        inputChannels_ = config->inputChannels;
        outputChannels_ = config->outputChannels;
        doubleInputChannels_ = config->doubleInputChannels;

        InputPortDescriptor descriptor{};
        descriptor.bytesPerChannel = 4 * maxFrames_;
        descriptor.bufferCount = 1;
        descriptor.channelCount = doubleInputChannels_ ? 2 * inputChannels_ : inputChannels_;
        if (graph_->CreateInputDataPort(descriptor, inputPort_) != ErrorCode::eSuccess || inputPort_ == nullptr)
            throw std::runtime_error("Failed to create input data port");
        if (processorCount_ == 0 || processors == nullptr || processorCount_ > Processors)
            fail("No processors provided");
        if (processors_[0]->SetInputDataPort(0, inputPort_) != ErrorCode::eSuccess)
            fail("Failed to set the processor input data port");
        outputPort_ = processors_[processorCount_ - 1]->GetOutputDataPort(0);
        if (outputPort_ == nullptr)
            fail("Failed to get the processor output data port");

        ring_.assign(std::size_t(outputChannels_) * kRingFrames, 0.0f);
        const uint32_t silence = std::min(maxFrames_, kRingFrames);
        ringFill_ = silence;
        writePosition_ = silence % kRingFrames;
        framesInFlight_ = silence;

        if (outputPort_->RegisterDataCallback(&ProcessExecutor::onOutput, 0, registration_) != ErrorCode::eSuccess) {
            registration_ = -1;
            fail("Failed to register callback for output port");
        }
        graph_->CompleteSetup();

        const BufferLayout layout = inputPort_->GetLayout();
        stagingChannels_ = layout.channelCount;
        for (uint32_t i = 0; i < kStagingCount; ++i) {
            staging_[i].data.assign(std::size_t(stagingChannels_) * maxFrames_, 0.0f);
            contexts_[i] = LaunchContext{this, i};
        }
    }

    ~ProcessExecutor() {
        stop();
        {
            std::unique_lock<std::mutex> hold(stagingLock_);
            stagingChanged_.wait(hold, [&] {
                return std::none_of(stagingState_.begin(), stagingState_.end(), [](int s) { return s == kLaunched; });
            });
        }
        while (launchesInFlight_.load() != 0)
            std::this_thread::yield();
        if (registration_ >= 0 && processors_[0] != nullptr) {
            if (auto* port = processors_[0]->GetOutputDataPort(0))
                port->UnregisterDataCallback(registration_);
        }
        graph_->DestroyInputDataPort(inputPort_);
    }

    ProcessExecutor(const ProcessExecutor&) = delete;
    ProcessExecutor& operator=(const ProcessExecutor&) = delete;

    // Audio thread. Takes `frames` (at most maxFrames) from inputs[0..inputChannels); staging channels
    // beyond the inputs come from extraInputs when given, else they are silent.
    PushResult push(const float* const* inputs, uint32_t frames, const float* const* extraInputs = nullptr) {
        frames = std::min(frames, maxFrames_);
        const uint32_t i = uint32_t(pushIndex_.load() % kStagingCount);
        if (frames == 0 || !waitForStaging(i, false))
            return {i, false};
        Staging& buffer = staging_[i];
        const uint32_t appended = std::min(frames, maxFrames_ - buffer.fill);
        append(buffer, inputs, extraInputs, 0, appended);
        const uint32_t leftover = frames - appended;

        const uint64_t f = buffer.fill;
        const double m = double(maxFrames_);
        const bool launch = framesInFlight_ < frames || f == maxFrames_ ||
                            double(f) / m >= config_->launchFillRatio ||
                            m * config_->minimumBufferedRatio > double(framesInFlight_ - frames);
        if (!launch) {
            setState(i, kFilling);
            return {i, false};
        }
        setState(i, kLaunched);
        framesInFlight_ += f;
        buffer.launchedFrames = buffer.fill;
        // Channels go to the port back to back, each `fill` frames long.
        for (uint32_t c = 1; c < stagingChannels_; ++c)
            std::memmove(buffer.data.data() + std::size_t(c) * buffer.fill,
                         buffer.data.data() + std::size_t(c) * maxFrames_, std::size_t(buffer.fill) * sizeof(float));
        inputPort_->Write(buffer.data.data(), uint64_t(stagingChannels_) * buffer.fill * sizeof(float), 0);
        buffer.fill = 0;
        pushIndex_.fetch_add(1);

        if (leftover > 0) {
            const uint32_t next = uint32_t(pushIndex_.load() % kStagingCount);
            if (waitForStaging(next, true)) {
                setState(next, kFilling);
                append(staging_[next], inputs, extraInputs, appended, leftover);
            }
        }
        return {i, true};
    }

    // Audio thread: starts the graph for the buffer that push just launched. When the engine refuses the
    // launch, the buffer is freed and its frames come back as silence, so the stream keeps its length.
    bool launchGraph(uint32_t index) {
        using namespace GPUA::engine::v2;
        launchesInFlight_.fetch_add(1);
        LaunchParameters parameters{};
        parameters.outputContext = &contexts_[index % kStagingCount];
        if (launcher_->LaunchGraph(graph_, parameters, &ProcessExecutor::onLaunchComplete, this) == ErrorCode::eSuccess)
            return true;
        launchesInFlight_.fetch_sub(1);
        const uint32_t frames = staging_[index % kStagingCount].launchedFrames;
        stagingComplete(index % kStagingCount);
        writeToRing(nullptr, 0, 0, frames);
        return false;
    }

    // Audio thread: `frames` frames into outputs[0..outputChannels).
    void pull(float* const* outputs, uint32_t frames) {
        uint32_t delivered = 0;
        while (delivered < frames) {
            std::unique_lock<std::mutex> hold(ringLock_);
            dataAvailable_.wait(hold, [&] { return ringFill_ > 0 || stopping_.load(); });
            if (stopping_.load()) {
                hold.unlock();
                for (uint32_t c = 0; c < outputChannels_; ++c)
                    std::fill(outputs[c] + delivered, outputs[c] + frames, 0.0f);
                return;
            }
            const uint32_t count = std::min(frames - delivered, ringFill_);
            for (uint32_t done = 0; done < count;) {
                const uint32_t run = std::min(count - done, kRingFrames - readPosition_);
                for (uint32_t c = 0; c < outputChannels_; ++c)
                    std::memcpy(outputs[c] + delivered + done, ring_.data() + std::size_t(c) * kRingFrames + readPosition_,
                                std::size_t(run) * sizeof(float));
                readPosition_ = (readPosition_ + run) % kRingFrames;
                done += run;
            }
            ringFill_ -= count;
            delivered += count;
            hold.unlock();
            roomAvailable_.notify_all();
        }
        framesInFlight_ -= frames;
    }

    // Begins shutdown (any thread): every wait gives up, pushes are ignored and pulls write silence.
    // Destruction does this first.
    void stop() {
        {
            std::lock_guard<std::mutex> hold(stagingLock_);
            stopping_.store(true);
            stagingChanged_.notify_all();
        }
        std::lock_guard<std::mutex> hold(ringLock_);
        dataAvailable_.notify_all();
        roomAvailable_.notify_all();
    }

    // Frames sent to the graph (plus the initial silence) and not yet pulled. Audio thread.
    uint64_t framesInFlight() const { return framesInFlight_; }
    uint32_t stagingChannels() const { return stagingChannels_; }

private:
    static constexpr int kFree = 0;
    static constexpr int kLaunched = 1;
    static constexpr int kFilling = 2;

    struct Staging {
        std::vector<float> data; // stagingChannels x maxFrames, planar
        uint32_t fill = 0;
        uint32_t launchedFrames = 0;
    };
    struct LaunchContext {
        ProcessExecutor* owner = nullptr;
        uint32_t index = 0;
    };

    [[noreturn]] void fail(const char* text) {
        graph_->DestroyInputDataPort(inputPort_);
        throw std::runtime_error(text);
    }

    // Waits until buffer i may be filled: not launched (or, with `mustBeFree`, free). false once stopping.
    bool waitForStaging(uint32_t i, bool mustBeFree) {
        std::unique_lock<std::mutex> hold(stagingLock_);
        stagingChanged_.wait(hold, [&] {
            return stopping_.load() || (mustBeFree ? stagingState_[i] == kFree : stagingState_[i] != kLaunched);
        });
        return !stopping_.load();
    }

    void setState(uint32_t i, int state) {
        std::lock_guard<std::mutex> hold(stagingLock_);
        stagingState_[i] = state;
    }

    void append(Staging& buffer, const float* const* inputs, const float* const* extraInputs, uint32_t from,
                uint32_t count) {
        for (uint32_t c = 0; c < stagingChannels_; ++c) {
            const float* source = c < inputChannels_ ? inputs[c]
                                  : extraInputs != nullptr ? extraInputs[c - inputChannels_]
                                                           : nullptr;
            float* target = buffer.data.data() + std::size_t(c) * maxFrames_ + buffer.fill;
            if (source != nullptr)
                std::memcpy(target, source + from, std::size_t(count) * sizeof(float));
            else
                std::fill(target, target + count, 0.0f);
        }
        buffer.fill += count;
    }

    void stagingComplete(uint32_t i) {
        std::lock_guard<std::mutex> hold(stagingLock_);
        stagingState_[i] = kFree;
        stagingChanged_.notify_all();
    }

    // Queues `frames` frames: channel c from data + c * stride for c < channels, silence for the rest of
    // the ring's channels. Waits for room; gives up once stopping.
    void writeToRing(const unsigned char* data, uint32_t channels, std::size_t stride, uint64_t frames) {
        uint64_t written = 0;
        while (written < frames) {
            std::unique_lock<std::mutex> hold(ringLock_);
            roomAvailable_.wait(hold, [&] { return ringFill_ < kRingFrames || stopping_.load(); });
            if (stopping_.load())
                return;
            const uint32_t count = uint32_t(std::min<uint64_t>(frames - written, kRingFrames - ringFill_));
            for (uint32_t done = 0; done < count;) {
                const uint32_t run = std::min(count - done, kRingFrames - writePosition_);
                for (uint32_t c = 0; c < outputChannels_; ++c) {
                    float* target = ring_.data() + std::size_t(c) * kRingFrames + writePosition_;
                    if (c < channels)
                        std::memcpy(target, data + c * stride + (written + done) * sizeof(float),
                                    std::size_t(run) * sizeof(float));
                    else
                        std::fill(target, target + run, 0.0f);
                }
                writePosition_ = (writePosition_ + run) % kRingFrames;
                done += run;
            }
            ringFill_ += count;
            written += count;
            hold.unlock();
            dataAvailable_.notify_all();
        }
    }

    void deliver(uint32_t index, const GPUA::engine::v2::OutputBuffer& buffer, const void* data, uint64_t bytes) {
        const uint32_t launched = staging_[index].launchedFrames;
        stagingComplete(index);
        const GPUA::engine::v2::BufferLayout layout = buffer.GetLayout();
        const uint32_t reported = layout.channelCount;
        const std::size_t stride = layout.channelStrideBytes & ~std::size_t(3);
        if (reported == 0 || data == nullptr) {
            // No channel to read: the launch's frames come back silent.
            writeToRing(nullptr, 0, 0, launched);
            return;
        }
        const uint64_t frames = bytes / (uint64_t(reported) * sizeof(float));
        writeToRing(static_cast<const unsigned char*>(data), std::min(reported, outputChannels_), stride, frames);
    }

    static void onOutput(void* context, const GPUA::engine::v2::OutputBuffer& buffer, const void* data,
                         uint64_t bytes) {
        auto* launch = static_cast<LaunchContext*>(context);
        if (launch != nullptr && launch->owner != nullptr)
            launch->owner->deliver(launch->index, buffer, data, bytes);
    }

    static void onLaunchComplete(void* user, GPUA::engine::v2::ErrorCode) {
        static_cast<ProcessExecutor*>(user)->launchesInFlight_.fetch_sub(1);
    }

    const ProcessExecutorConfig* config_;
    GPUA::engine::v2::GraphLauncher* launcher_;
    GPUA::engine::v2::ProcessingGraph* graph_;
    uint32_t processorCount_;
    std::array<GPUA::engine::v2::Processor*, Processors> processors_{};
    GPUA::engine::v2::InputDataPort* inputPort_ = nullptr;
    GPUA::engine::v2::OutputDataPort* outputPort_ = nullptr;
    int32_t registration_ = -1;

    uint32_t maxFrames_ = 0;
    uint32_t inputChannels_ = 0;
    uint32_t outputChannels_ = 0;
    bool doubleInputChannels_ = false;
    std::atomic<bool> stopping_{false};
    uint64_t framesInFlight_ = 0; // audio thread only

    uint32_t stagingChannels_ = 0;
    std::array<Staging, kStagingCount> staging_{};
    std::array<int, kStagingCount> stagingState_{};
    std::atomic<uint64_t> pushIndex_{0};
    std::mutex stagingLock_;
    std::condition_variable stagingChanged_;
    std::atomic<uint32_t> launchesInFlight_{0};

    // Output ring: outputChannels x kRingFrames, guarded by ringLock_ (positions, fill and contents).
    std::vector<float> ring_;
    uint32_t writePosition_ = 0;
    uint32_t readPosition_ = 0;
    uint32_t ringFill_ = 0;
    std::mutex ringLock_;
    std::condition_variable dataAvailable_;
    std::condition_variable roomAvailable_;

    std::array<LaunchContext, kStagingCount> contexts_{};
};

} // namespace hqz::dsp
