#pragma once

#include "dsp/ConvolutionEngine.h"
#include "dsp/IConvolver.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace hqz::dsp {

// Single-owner check: two threads inside one CPU convolver at once is a broken threading contract and
// ends the process with a message on the standard error stream. Nested entries of one thread are fine.
class SelfIdGuard {
public:
    struct Word {
        std::atomic<std::uint32_t> owner{0};
        std::atomic<std::uint32_t> entries{0};
    };
    explicit SelfIdGuard(Word& word);
    ~SelfIdGuard();
    SelfIdGuard(const SelfIdGuard&) = delete;
    SelfIdGuard& operator=(const SelfIdGuard&) = delete;

private:
    Word& word_;
    std::uint32_t self_;
};

// The CPU convolver: partitioned FFT convolution (ConvolutionEngine) at the block size given to init, with
// a first partition of one block (no added latency) or, when asked, of two blocks (2 x first partition -
// block of latency, see ConvolutionEngine::latency).
//
// Threads: init and setImpulse on a set-up thread (they plan, load, create and join the partition
// workers); process and reset on the audio thread, where they never allocate, lock, wait for workers to
// start or stop, or create threads. The two sides never run together (the front's lock sees to it).
class CPUConvolver final : public IConvolver {
public:
    CPUConvolver() = default; // makes no engine
    ~CPUConvolver() override;

    int init(unsigned numInputs, unsigned numOutputs, unsigned blockSize) override; // 0, 1 bad block, 5 bad counts
    // Re-plans when the length changes, reloads every pair and starts the workers. 1 when the plan is
    // refused, memory runs out or a worker cannot be started (the engine is then left stopped).
    int setImpulse(float*** impulse, int length) override;
    // Clears the state of a running engine in place (no thread is stopped or started).
    int reset(int input, int output) override;
    // Without an impulse: silence. Impulse set but engine not running: inputs pass through (return 1).
    int process(float** inputs, float** outputs, unsigned numSamples) override;

    void setDoubleFirstPartition(bool doubled) { doubleFirstPartition_ = doubled; }
    bool isRunning() const { return running_; }
    unsigned latency() const { return engine_ ? engine_->latency() : 0; }
    ConvolutionEngine* engine() { return engine_.get(); }

private:
    void stopEngine();

    SelfIdGuard::Word guard_;
    std::unique_ptr<ConvolutionEngine> engine_;
    unsigned numInputs_ = 0, numOutputs_ = 0, blockSize_ = 0;
    int length_ = 0;
    bool running_ = false;
    bool doubleFirstPartition_ = false;
};

} // namespace hqz::dsp
