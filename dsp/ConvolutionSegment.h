#pragma once

#include "dsp/AlignedBuffer.h"
#include "dsp/ConvolutionPlan.h"
#include "dsp/FFT.h"

#include "common/utils/Semaphore.h"
#include "vlib/VLib.h"

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace hqz::dsp {

// `count` partitions of one size P of every loaded input/output pair, convolved one period of P input
// samples at a time by uniformly partitioned overlap-add FFT convolution (transforms of 2P, all P + 1
// bins kept). The engine steps the segment once per first-partition period; at each of the segment's
// own period boundaries the P input samples that end there are transformed and combined with the
// partitions. Who computes that period (Runner):
// - Immediate: the audio thread, and the result is heard at once (the engine's first segment when it
//   equals the block: no latency);
// - AudioThread: the audio thread, and the result is heard from the next boundary on;
// - Worker: the segment's own worker thread, which has one full period to finish; heard from the next
//   boundary on, like AudioThread, so the two give the same output.
// Small partitions are cheaper to compute than to hand to a sleeping thread, hence AudioThread.
//
// Threads: construction, load, clearPair, resetAll, startWorker, requestStop, isIdle and join run on
// the engine's set-up thread while no worker runs (except requestStop/isIdle/join, which manage it).
// step and requestClear run on the audio thread; they never allocate or lock, and step waits only for a
// worker job that is late. The worker writes only the two output buffers not being delivered, its
// history spectra and its scratch.
class ConvolutionSegment {
public:
    using JobHook = std::function<void(unsigned partitionSize)>;

    enum class Runner { Immediate, AudioThread, Worker };

    // inputRings: the engine's input rings (ringLength floats per input channel), read by the jobs.
    ConvolutionSegment(const SegmentPlan& plan, unsigned period, unsigned ringLength, Runner runner,
                       const float* const* inputRings);
    ~ConvolutionSegment();
    ConvolutionSegment(const ConvolutionSegment&) = delete;
    ConvolutionSegment& operator=(const ConvolutionSegment&) = delete;

    const SegmentPlan& plan() const { return plan_; }
    Runner runner() const { return runner_; }
    bool hasWorker() const { return runner_ == Runner::Worker; }

    // Set-up thread, no worker running. load throws VConverror(-3) when memory runs out.
    void load(unsigned input, unsigned output, const float* response, unsigned length);
    void clearPair(unsigned input, unsigned output);
    void resetAll();

    // Worker management (set-up thread).
    int startWorker(const JobHook* hook, std::size_t stackBytes); // kConvolutionOk or kConvolutionThreadFailed
    void requestStop();
    bool isIdle() const { return state_.load(std::memory_order_acquire) == kIdle; }
    bool isRunning() const { return state_.load(std::memory_order_acquire) == kRunning; }
    void join();

    // Audio thread, once per first-partition period. inputTime: input samples written so far;
    // resetTime: the input time of the last reset (input before it counts as silence).
    void step(std::int64_t inputTime, std::int64_t resetTime, float* const* accumulators);
    // Audio thread: forget all history and pending output without waiting (finished at the next boundary
    // when a job is in flight).
    void requestClear();

private:
    enum State : int { kIdle = 0, kStopRequested = 1, kRunning = 2, kStarting = 3 };

    struct Job {
        std::int64_t start = 0;    // input time of the first sample of the period
        unsigned zeroPrefix = 0;   // leading samples of the period that count as silence
        bool clearHistory = false; // forget older input spectra first
    };

    struct InputRecord {
        unsigned channel;
        std::vector<AlignedBuffer> history; // count spectra: real parts at 0, imaginary at stride_
    };
    struct Pair {
        std::size_t inputRecord;
        std::vector<AlignedBuffer> partitions; // count spectra; empty buffer: no data, skipped
    };
    struct OutputRecord {
        unsigned channel;
        AlignedBuffer buffers[3]; // delivering, gathering the next period, receiving a tail
        std::vector<Pair> pairs;
    };

    static void* workerMain(void* self);
    void workerLoop();
    void compute(const Job& job);
    InputRecord& inputRecord(unsigned input, std::size_t* index);
    OutputRecord& outputRecord(unsigned output);
    Pair* findPair(unsigned input, unsigned output);
    void zeroOutputs();
    void zeroHistory();

    const SegmentPlan plan_;
    const unsigned size_;   // P
    const unsigned bins_;   // P + 1
    const unsigned stride_; // offset of the imaginary parts in a spectrum buffer (aligned)
    const unsigned period_;
    const unsigned ringLength_;
    const Runner runner_;
    const float* const* const rings_;
    const std::shared_ptr<VLib> vlib_; // spectral multiply-accumulate, additions, scaling

    // Audio-thread state (handed to the worker with each job through startSignal_).
    unsigned position_ = 0;
    unsigned outputIndex_ = 0;
    bool pending_ = false;
    bool clearAtCollect_ = false;
    bool clearHistoryNext_ = false;
    Job job_;

    // Worker-side state.
    unsigned historyIndex_ = 0;
    std::vector<InputRecord> inputs_;
    std::vector<OutputRecord> outputs_;
    FFT computeFft_;
    FFT loadFft_;
    AlignedBuffer timeBuffer_;    // 2P: period input, second half zero
    AlignedBuffer resultBuffer_;  // 2P: inverse transform
    AlignedBuffer accumulator_;   // one spectrum
    AlignedBuffer loadTimeBuffer_;

    std::atomic<int> state_{kIdle};
    pthread_t thread_{};
    bool joinable_ = false;
    const JobHook* hook_ = nullptr;
    Toolkit::Semaphore startSignal_;
    Toolkit::Semaphore doneSignal_;
};

} // namespace hqz::dsp
