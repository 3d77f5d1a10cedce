/*
 * Adapts a ConvolutionEngine to IConvolver. init records the channel counts and block size;
 * setImpulse stops the engine, re-plans it when needed, loads every pair and starts the workers;
 * process hands each block to the engine or falls back to silence or pass-through. init,
 * setImpulse, reset and process take a SelfIdGuard on guard_, which aborts the process when two
 * threads are inside at once. Waits on workers go through waitUntil, so a stuck worker ends in a
 * teardown or an error code instead of a hang.
 */
#include "dsp/CPUConvolver.h"

#include "common/utils/ThreadUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace hqz::dsp {

namespace {

constexpr unsigned kMaxPartition = 8192;
// Worker threads report running, and stop, within microseconds; a worker that takes longer than this is
// treated as failed instead of hanging the caller.
constexpr auto kWorkerWaitLimit = std::chrono::seconds(2);

// Polls until done holds or the limit passes. The first 100 polls only yield and later ones sleep
// 100 microseconds, so a long wait does not spin a core; returns false on timeout.
template <typename Predicate>
bool waitUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kWorkerWaitLimit;
    for (int polls = 0; !done(); ++polls) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        if (polls < 100)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

[[noreturn]] void guardFailure(const char* condition, int line) {
    std::fprintf(stderr, "Assertion `%s` failed in %s line %d\n", condition, "common/utils/hqz_debug", line);
    std::abort();
}

} // namespace

// entries counts nested entries. The owner word goes from 0 to this thread's id, and a failed
// compare that finds another thread's id means a second thread is inside.
SelfIdGuard::SelfIdGuard(Word& word) : word_(word), self_(hqz::currentThreadId()) {
    word_.entries.fetch_add(1, std::memory_order_acq_rel);
    std::uint32_t expected = 0;
    if (!word_.owner.compare_exchange_strong(expected, self_, std::memory_order_acq_rel) && expected != self_)
        guardFailure("expected == _selfId", 31);
}

SelfIdGuard::~SelfIdGuard() {
    // Only the last nested exit hands the owner word back to 0; finding any other owner here
    // aborts.
    const bool last = word_.entries.fetch_sub(1, std::memory_order_acq_rel) == 1;
    std::uint32_t expected = self_;
    if (!word_.owner.compare_exchange_strong(expected, last ? 0 : self_, std::memory_order_acq_rel))
        guardFailure("false", 38);
}

CPUConvolver::~CPUConvolver() {
    if (engine_)
        engine_->teardown();
}

// Any earlier plan is torn down first, so the engine stays idle until setImpulse. The stricter
// block rules of checkPlanParameters apply only when setImpulse plans.
int CPUConvolver::init(unsigned numInputs, unsigned numOutputs, unsigned blockSize) {
    if (!engine_)
        engine_ = std::make_unique<ConvolutionEngine>();
    SelfIdGuard guard(guard_);
    engine_->teardown();
    length_ = 0;
    running_ = false;
    if (numInputs < 1 || numInputs > 64 || numOutputs < 1 || numOutputs > 64)
        return 5;
    if (blockSize < 1 || blockSize > 8192)
        return 1;
    numInputs_ = numInputs;
    numOutputs_ = numOutputs;
    blockSize_ = blockSize;
    return 0;
}

void CPUConvolver::stopEngine() {
    engine_->stop();
    // stop refuses an engine that is not running, and such an engine passes this wait at once;
    // allIdle also turns a stopping engine back into configured.
    if (!waitUntil([this] { return engine_->allIdle(); }))
        engine_->teardown(); // joins the workers whatever they are doing
}

int CPUConvolver::setImpulse(float*** impulse, int length) {
    if (!engine_ || numInputs_ == 0 || length < 0 || (impulse == nullptr && length > 0))
        return 1;
    stopEngine();
    SelfIdGuard guard(guard_);

    if (length == 1) { // a single silent sample is no impulse
        double sum = 0.0;
        for (unsigned i = 0; i < numInputs_; ++i)
            for (unsigned j = 0; j < numOutputs_; ++j)
                if (impulse[i] != nullptr && impulse[i][j] != nullptr)
                    sum += std::fabs(impulse[i][j][0]);
        // The summed magnitude over all pairs decides: below 1e-8 the call acts as length 0, which
        // only tears the plan down.
        if (sum < 1e-8)
            length = 0;
    }
    running_ = false;
    // A plan is kept only for an unchanged length on an engine that is still configured, so an
    // idle engine (after init, a timed-out stop or a failed plan) is planned anew. If plan fails,
    // length_ keeps its old value with the engine idle, so with an earlier impulse process passes
    // input through.
    if (length != length_ || engine_->state() == ConvolutionEngine::kIdle) {
        engine_->teardown();
        if (length > 0) {
            // For example, block 256 doubled gives a first partition of 512, which costs 2 x 512 -
            // 256 = 768 samples of latency.
            const unsigned first = doubleFirstPartition_ ? 2 * blockSize_ : blockSize_;
            if (engine_->plan(numInputs_, numOutputs_, unsigned(length), blockSize_, first, kMaxPartition) != 0)
                return 1;
        }
        length_ = length;
    }
    if (length_ == 0)
        return 0;

    for (unsigned i = 0; i < numInputs_; ++i) {
        for (unsigned j = 0; j < numOutputs_; ++j) {
            // Every pair is cleared so that a pair without a response now forgets its old one.
            if (engine_->clearPair(i, j) != 0)
                return 1;
            const float* response = impulse[i] != nullptr ? impulse[i][j] : nullptr;
            if (response != nullptr && engine_->loadPair(i, j, response, unsigned(length_)) != 0)
                return 1;
        }
    }
    if (engine_->start() != 0)
        return 1;
    // If the workers do not all report running in time, the engine is stopped again and running_
    // stays false, so process passes input through.
    if (!waitUntil([this] { return engine_->allRunning(); })) {
        engine_->stop();
        waitUntil([this] { return engine_->allIdle(); });
        return 1;
    }
    running_ = true;
    return 0;
}

int CPUConvolver::reset(int input, int output) {
    // Only whole-engine resets are served: a call naming both an input and an output is refused,
    // while -1 in either one clears every channel.
    if (input != -1 && output != -1)
        return 1;
    if (!running_)
        return 0;
    SelfIdGuard guard(guard_);
    return engine_->reset() == 0 ? 0 : 1;
}

int CPUConvolver::process(float** inputs, float** outputs, unsigned numSamples) {
    SelfIdGuard guard(guard_);
    if (length_ == 0) {
        for (unsigned j = 0; j < numOutputs_; ++j)
            std::memset(outputs[j], 0, numSamples * sizeof(float));
        return 0;
    }
    // A planned but stopped engine produces nothing, so the first min(inputs, outputs) channels
    // are copied through and the rest silenced; the return of 1 flags this fallback.
    if (!engine_ || engine_->state() != ConvolutionEngine::kRunning) {
        const unsigned through = std::min(numInputs_, numOutputs_);
        for (unsigned j = 0; j < numOutputs_; ++j) {
            if (j < through) {
                if (outputs[j] != inputs[j])
                    std::memcpy(outputs[j], inputs[j], numSamples * sizeof(float));
            } else {
                std::memset(outputs[j], 0, numSamples * sizeof(float));
            }
        }
        return 1;
    }
    if (numSamples != blockSize_)
        return 1;
    return engine_->process(inputs, outputs) == 0 ? 0 : 1;
}

} // namespace hqz::dsp
