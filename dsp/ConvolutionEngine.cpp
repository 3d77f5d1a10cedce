/*
 * Owns the per-input rings, the per-output accumulators and the segments built by plan, and moves
 * through the idle, configured, running and stopping states. plan sizes everything from
 * planPartitions, loadPair fills the partitions, and start clears state and launches the workers.
 * process writes each block into the rings and, once per first partition, steps every segment;
 * each step adds that segment's share into the accumulators the outputs are read from.
 */
#include "dsp/ConvolutionEngine.h"

#include "dsp/RealtimeSupport.h"

#include <cstring>

namespace hqz::dsp {

ConvolutionEngine::~ConvolutionEngine() { teardown(); }

ConvolutionSegment::Runner ConvolutionEngine::runnerFor(std::size_t index, unsigned partitionSize) const {
    // Only the first segment, when the first partition equals the block, runs without delay. Under
    // the default limit of 4 x block, a block of 256 keeps partitions up to 1024 on the audio
    // thread and gives larger ones a worker.
    if (index == 0 && block_ == firstPartition_)
        return ConvolutionSegment::Runner::Immediate;
    const unsigned limit = audioThreadLimit_ == kAudioThreadLimitUnset ? 4 * block_ : audioThreadLimit_;
    return partitionSize <= limit ? ConvolutionSegment::Runner::AudioThread : ConvolutionSegment::Runner::Worker;
}

int ConvolutionEngine::plan(unsigned inputs, unsigned outputs, unsigned length, unsigned block,
                            unsigned firstPartition, unsigned maxPartition) {
    if (state() != kIdle)
        return kConvolutionWrongState;
    if (checkPlanParameters(inputs, outputs, block, firstPartition, maxPartition) != kConvolutionOk)
        return kConvolutionInvalid;
    try {
        const std::vector<SegmentPlan> plan =
            planPartitions(inputs, outputs, length, block, firstPartition, maxPartition);
        // Each ring holds twice the largest partition, for example 8192 samples for a last size of
        // 4096; every job reads its newest partition-size samples from it.
        const unsigned lastSize = plan.empty() ? firstPartition : plan.back().size;
        inputs_ = inputs;
        outputs_ = outputs;
        block_ = block;
        firstPartition_ = firstPartition;
        ringLength_ = 2 * lastSize;
        for (unsigned i = 0; i < inputs; ++i) {
            // Moving an AlignedBuffer leaves its heap block in place, so the stored data pointers
            // stay valid while the vectors grow. Both pointer vectors are complete before any
            // segment keeps ringPointers_.data().
            inputRings_.emplace_back(ringLength_);
            ringPointers_.push_back(inputRings_.back().data());
        }
        for (unsigned j = 0; j < outputs; ++j) {
            outputAccumulators_.emplace_back(firstPartition);
            accumulatorPointers_.push_back(outputAccumulators_.back().data());
        }
        for (std::size_t s = 0; s < plan.size(); ++s)
            segments_.push_back(std::make_unique<ConvolutionSegment>(plan[s], firstPartition, ringLength_,
                                                                     runnerFor(s, plan[s].size), ringPointers_.data()));
    } catch (...) {
        // Any exception, such as a failed allocation, leaves the engine idle with nothing kept.
        teardown();
        return kConvolutionOutOfMemory;
    }
    state_.store(kConfigured, std::memory_order_release);
    return kConvolutionOk;
}

int ConvolutionEngine::clearPair(unsigned input, unsigned output) {
    if (state() != kConfigured)
        return kConvolutionWrongState;
    for (auto& segment : segments_)
        segment->clearPair(input, output);
    return kConvolutionOk;
}

int ConvolutionEngine::loadPair(unsigned input, unsigned output, const float* response, unsigned length) {
    if (state() != kConfigured)
        return kConvolutionWrongState;
    if (input >= inputs_ || output >= outputs_ || (response == nullptr && length != 0))
        return kConvolutionInvalid;
    try {
        for (auto& segment : segments_)
            segment->load(input, output, response, length);
    } catch (...) {
        // A failed allocation here tears the whole plan down, so the caller has to plan again.
        teardown();
        return kConvolutionOutOfMemory;
    }
    return kConvolutionOk;
}

void ConvolutionEngine::clearRingsAndAccumulators() {
    for (auto& ring : inputRings_)
        ring.zero();
    for (auto& accumulator : outputAccumulators_)
        accumulator.zero();
}

int ConvolutionEngine::start() {
    if (state() != kConfigured)
        return kConvolutionWrongState;
    // Each start counts time from zero with empty rings, accumulators and segment state.
    writePosition_ = 0;
    outputPosition_ = 0;
    inputTime_ = 0;
    resetTime_ = 0;
    clearRingsAndAccumulators();
    for (auto& segment : segments_)
        segment->resetAll();
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        if (!segments_[s]->hasWorker())
            continue;
        if (segments_[s]->startWorker(&jobHook_, workerStack_) != kConvolutionOk) {
            // If one worker cannot be created, those already started are stopped and joined, and
            // the engine stays configured.
            for (auto& started : segments_) {
                started->requestStop();
                started->join();
            }
            return kConvolutionThreadFailed;
        }
    }
    state_.store(kRunning, std::memory_order_release);
    return kConvolutionOk;
}

int ConvolutionEngine::stop() {
    if (state() != kRunning)
        return kConvolutionWrongState;
    for (auto& segment : segments_)
        segment->requestStop();
    state_.store(kStopping, std::memory_order_release);
    return kConvolutionOk;
}

int ConvolutionEngine::reset() {
    const State now = state();
    if (now == kIdle)
        return kConvolutionWrongState;
    for (auto& accumulator : outputAccumulators_)
        accumulator.zero();
    // While configured, everything is cleared in place. On a running or stopping engine,
    // resetTime_ marks where the silence ends, and each segment clears its buffers only when its
    // worker allows.
    if (now == kConfigured) {
        clearRingsAndAccumulators();
        for (auto& segment : segments_)
            segment->resetAll();
        return kConvolutionOk;
    }
    resetTime_ = inputTime_;
    for (auto& segment : segments_)
        segment->requestClear();
    return kConvolutionOk;
}

int ConvolutionEngine::process(const float* const* inputs, float* const* outputs) {
    if (state() == kIdle)
        return kConvolutionOk;
    for (unsigned i = 0; i < inputs_; ++i)
        std::memcpy(ringPointers_[i] + writePosition_, inputs[i], block_ * sizeof(float));
    if (state() != kRunning)
        return kConvolutionOk;
    const DenormalFlush flush; // as on the workers
    writePosition_ += block_;
    if (writePosition_ == ringLength_)
        writePosition_ = 0;
    inputTime_ += block_;
    outputPosition_ += block_;
    // Segments step once per first partition: with block 256 and first partition 512 that is every
    // second block, and their adds rebuild the zeroed accumulators.
    if (outputPosition_ == firstPartition_) {
        outputPosition_ = 0;
        for (auto& accumulator : outputAccumulators_)
            accumulator.zero();
        for (auto& segment : segments_)
            segment->step(inputTime_, resetTime_, accumulatorPointers_.data());
    }
    // outputPosition_ has already advanced. With first partition 512 and block 256, the first
    // block of a period reads [256, 512) from the previous step, and the second reads [0, 256)
    // from the step just made.
    for (unsigned j = 0; j < outputs_; ++j)
        std::memcpy(outputs[j], accumulatorPointers_[j] + outputPosition_, block_ * sizeof(float));
    return kConvolutionOk;
}

bool ConvolutionEngine::allIdle() {
    for (auto& segment : segments_)
        if (!segment->isIdle())
            return false;
    // The joins come only after every segment reports idle, so none of them waits on a working
    // thread.
    for (auto& segment : segments_)
        segment->join();
    if (state() == kStopping)
        state_.store(kConfigured, std::memory_order_release);
    return true;
}

bool ConvolutionEngine::allRunning() const {
    for (const auto& segment : segments_)
        if (segment->hasWorker() && !segment->isRunning())
            return false;
    return true;
}

void ConvolutionEngine::teardown() {
    // Every worker is asked to stop before any join, so no worker waits behind another's join.
    for (auto& segment : segments_)
        segment->requestStop();
    for (auto& segment : segments_)
        segment->join();
    segments_.clear();
    inputRings_.clear();
    ringPointers_.clear();
    outputAccumulators_.clear();
    accumulatorPointers_.clear();
    inputs_ = outputs_ = block_ = firstPartition_ = ringLength_ = 0;
    state_.store(kIdle, std::memory_order_release);
}

unsigned ConvolutionEngine::latency() const {
    // Example: block 256 and first partition 512 give 2 x 512 - 256 = 768 samples.
    return block_ == firstPartition_ ? 0 : 2 * firstPartition_ - block_;
}

std::size_t ConvolutionEngine::workerCount() const {
    std::size_t n = 0;
    for (const auto& segment : segments_)
        n += segment->hasWorker() ? 1 : 0;
    return n;
}

std::vector<SegmentPlan> ConvolutionEngine::segments() const {
    std::vector<SegmentPlan> plan;
    for (const auto& segment : segments_)
        plan.push_back(segment->plan());
    return plan;
}

} // namespace hqz::dsp
