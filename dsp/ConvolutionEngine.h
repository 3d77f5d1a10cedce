#pragma once

#include "dsp/AlignedBuffer.h"
#include "dsp/ConvolutionPlan.h"
#include "dsp/ConvolutionSegment.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace hqz::dsp {

// Non-uniformly partitioned FFT convolution of N inputs with one response per input/output pair, summed
// per output (M outputs), in fixed blocks of B samples. The response is cut into segments of doubling
// partition sizes from the first partition P0 (planPartitions). With P0 = B the first segment is computed
// inside process and the engine adds no latency; otherwise it is delayed by 2 x P0 - B samples. Every
// other segment has a worker thread of its own, except those of partitions up to the audio-thread limit
// (4 x B unless set), which the audio thread computes at their period boundaries with the same timing:
// a job that small costs less than waking a thread for it.
//
// States: idle -(plan)-> configured -(loadPair..., start)-> running -(stop)-> stopping -(allIdle)->
// configured; teardown from any state -> idle. Result codes: ConvolutionResult.
//
// Threads: plan, clearPair, loadPair, start, stop, allIdle, allRunning and teardown come from one set-up
// thread at a time and never run together with process. process and reset run on the audio thread: they
// never allocate, lock or create threads; process waits only for a partition worker that is late, and
// computes with denormals flushed to zero (restoring the caller's setting on return). Workers run at the
// lowest nice value the system grants, with denormals flushed as well.
// reset may also be called from the set-up thread while the engine is not running.
class ConvolutionEngine {
public:
    enum State : int { kIdle = 0, kConfigured = 1, kStopping = 2, kRunning = 3 };

    ConvolutionEngine() = default;
    ~ConvolutionEngine();
    ConvolutionEngine(const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;

    int plan(unsigned inputs, unsigned outputs, unsigned length, unsigned block, unsigned firstPartition,
             unsigned maxPartition);
    // Zeroes every partition of the pair (configured only).
    int clearPair(unsigned input, unsigned output);
    // Loads a response into the pair's partitions (configured only); samples past the plan are ignored.
    int loadPair(unsigned input, unsigned output, const float* response, unsigned length);
    int start(); // configured only; clears all state and starts the workers
    int stop();  // running only; asks the workers to end
    // Forgets all input history and pending output, keeping the responses. On a running engine (audio
    // thread) without waiting: input before the call counts as silence from then on.
    int reset();
    // One block: B samples of each input in, B samples of each output out (outputs untouched unless
    // running). Inputs and outputs may be the same buffers.
    int process(const float* const* inputs, float* const* outputs);

    bool allIdle(); // true when no worker runs; a stopping engine becomes configured
    bool allRunning() const;
    void teardown(); // stops and joins the workers, frees everything; idle

    State state() const { return State(state_.load(std::memory_order_acquire)); }
    unsigned latency() const; // samples the output lags the convolution by
    std::vector<SegmentPlan> segments() const;
    std::size_t workerCount() const; // segments computed by worker threads

    // Runs at the start of every worker job with the partition size; set only while not running.
    void setJobHook(ConvolutionSegment::JobHook hook) { jobHook_ = std::move(hook); }
    // Largest partition computed on the audio thread instead of a worker (0: only the first segment when
    // it equals the block). Takes effect at the next plan.
    void setAudioThreadPartitionLimit(unsigned partitionSize) { audioThreadLimit_ = partitionSize; }
    // Stack of each worker thread (FFTW may keep up to 64 KiB of scratch on the stack).
    static constexpr std::size_t kDefaultWorkerStack = 512 * 1024;
    void setWorkerStackSize(std::size_t bytes) { workerStack_ = bytes; }

private:
    ConvolutionSegment::Runner runnerFor(std::size_t index, unsigned partitionSize) const;
    void clearRingsAndAccumulators();

    std::atomic<int> state_{kIdle};
    std::vector<AlignedBuffer> inputRings_;
    std::vector<float*> ringPointers_;
    std::vector<AlignedBuffer> outputAccumulators_;
    std::vector<float*> accumulatorPointers_;
    unsigned writePosition_ = 0;
    unsigned outputPosition_ = 0;
    std::int64_t inputTime_ = 0;
    std::int64_t resetTime_ = 0;
    unsigned inputs_ = 0, outputs_ = 0, block_ = 0, firstPartition_ = 0, ringLength_ = 0;
    std::vector<std::unique_ptr<ConvolutionSegment>> segments_;
    ConvolutionSegment::JobHook jobHook_;
    std::size_t workerStack_ = kDefaultWorkerStack;
    static constexpr unsigned kAudioThreadLimitUnset = ~0u;
    unsigned audioThreadLimit_ = kAudioThreadLimitUnset;
};

} // namespace hqz::dsp
