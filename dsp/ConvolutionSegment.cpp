/*
 * Computes one run of equal partitions. Each job takes the newest partition of every input from
 * the rings, transforms it into a frequency-domain history, multiplies that history by each pair's
 * partition spectra, and overlap-adds the inverse into three rotating output buffers. step, called
 * once per period, starts a job at each partition boundary, either on the worker thread through
 * startSignal_ and doneSignal_ or on the audio thread. It then adds the buffer being delivered
 * into the engine's accumulators.
 */
#include "dsp/ConvolutionSegment.h"

#include "common/utils/ThreadUtils.h"
#include "dsp/RealtimeSupport.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace hqz::dsp {

namespace {

// Takes every pending unit, so the next wait blocks until a fresh signal.
void drain(Toolkit::Semaphore& semaphore) {
    while (semaphore.pendingUnits() > 0)
        semaphore.wait();
}

// Rounds the bin count up to whole 64-byte lines of 16 floats, so 513 bins of a 512 partition take
// 528 and the imaginary half starts aligned.
unsigned alignedStride(unsigned bins) {
    constexpr unsigned floatsPerLine = AlignedBuffer::kAlignment / sizeof(float);
    return (bins + floatsPerLine - 1) / floatsPerLine * floatsPerLine;
}

} // namespace

// Spectra hold real parts in [0, stride_) and imaginary parts in [stride_, 2 x stride_), since a
// real transform of 2 x size yields size + 1 bins. load uses its own transform and time buffer.
ConvolutionSegment::ConvolutionSegment(const SegmentPlan& plan, unsigned period, unsigned ringLength,
                                       Runner runner, const float* const* inputRings)
    : plan_(plan),
      size_(plan.size),
      bins_(plan.size + 1),
      stride_(alignedStride(plan.size + 1)),
      period_(period),
      ringLength_(ringLength),
      runner_(runner),
      rings_(inputRings),
      vlib_(VLib::getInstance()),
      computeFft_(2 * plan.size),
      loadFft_(2 * plan.size),
      timeBuffer_(2 * plan.size),
      resultBuffer_(2 * plan.size),
      accumulator_(2 * alignedStride(plan.size + 1)),
      loadTimeBuffer_(2 * plan.size) {}

ConvolutionSegment::~ConvolutionSegment() {
    requestStop();
    join();
}

// Finds or creates the input's record with plan_.count zeroed history spectra. Pairs keep the
// returned index, which stays valid because records are only appended.
ConvolutionSegment::InputRecord& ConvolutionSegment::inputRecord(unsigned input, std::size_t* index) {
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (inputs_[i].channel == input) {
            *index = i;
            return inputs_[i];
        }
    }
    InputRecord record{input, {}};
    record.history.reserve(plan_.count);
    for (unsigned k = 0; k < plan_.count; ++k)
        record.history.emplace_back(2 * stride_);
    inputs_.push_back(std::move(record));
    *index = inputs_.size() - 1;
    return inputs_.back();
}

ConvolutionSegment::OutputRecord& ConvolutionSegment::outputRecord(unsigned output) {
    for (auto& record : outputs_)
        if (record.channel == output)
            return record;
    OutputRecord record;
    record.channel = output;
    for (auto& buffer : record.buffers)
        buffer = AlignedBuffer(size_);
    outputs_.push_back(std::move(record));
    return outputs_.back();
}

ConvolutionSegment::Pair* ConvolutionSegment::findPair(unsigned input, unsigned output) {
    for (auto& record : outputs_) {
        if (record.channel != output)
            continue;
        for (auto& pair : record.pairs)
            if (inputs_[pair.inputRecord].channel == input)
                return &pair;
    }
    return nullptr;
}

void ConvolutionSegment::load(unsigned input, unsigned output, const float* response, unsigned length) {
    const std::uint64_t begin = plan_.offset;
    const std::uint64_t end = begin + std::uint64_t(plan_.count) * size_;
    if (length <= begin || end == begin)
        return; // the response ends before this segment
    std::size_t inputIndex = 0;
    inputRecord(input, &inputIndex);
    OutputRecord& out = outputRecord(output);
    // findPair runs after outputRecord because pushing onto outputs_ can move the records and
    // their pairs.
    Pair* pair = findPair(input, output);
    if (pair == nullptr) {
        out.pairs.push_back(Pair{inputIndex, {}});
        pair = &out.pairs.back();
    }
    pair->partitions.resize(plan_.count);

    const float scale = 0.5f / float(size_); // undoes the 2P gain of forward plus inverse transform
    for (unsigned k = 0; k < plan_.count; ++k) {
        const std::uint64_t first = begin + std::uint64_t(k) * size_;
        // Partitions past the response's end are not touched, and compute skips empty ones.
        if (first >= length)
            break;
        const unsigned taken = unsigned(std::min<std::uint64_t>(size_, length - first));
        // The buffer spans 2 x size, so the samples past `taken` stay zero and the transform sees
        // a zero-padded partition.
        loadTimeBuffer_.zero();
        vlib_->mul1(loadTimeBuffer_.data(), const_cast<float*>(response + first), scale, int(taken));
        if (pair->partitions[k].empty())
            pair->partitions[k] = AlignedBuffer(2 * stride_);
        float* spectrum = pair->partitions[k].data();
        loadFft_.forward(loadTimeBuffer_.data(), spectrum, spectrum + stride_);
    }
}

void ConvolutionSegment::clearPair(unsigned input, unsigned output) {
    if (Pair* pair = findPair(input, output))
        for (auto& partition : pair->partitions)
            partition.zero();
}

void ConvolutionSegment::zeroOutputs() {
    for (auto& record : outputs_)
        for (auto& buffer : record.buffers)
            buffer.zero();
}

void ConvolutionSegment::zeroHistory() {
    for (auto& record : inputs_)
        for (auto& spectrum : record.history)
            spectrum.zero();
}

void ConvolutionSegment::resetAll() {
    zeroHistory();
    zeroOutputs();
    // For example, size 2048 with period 512 starts at 1024, so its first job comes two periods
    // later.
    position_ = size_ != period_ ? size_ / 2 : 0; // larger sizes run half a period out of step
    outputIndex_ = 0;
    historyIndex_ = 0;
    pending_ = false;
    clearAtCollect_ = false;
    clearHistoryNext_ = false;
    job_ = Job{};
    // Leftover units from an earlier run would otherwise start a job or let step skip its wait.
    drain(startSignal_);
    drain(doneSignal_);
}

void ConvolutionSegment::requestClear() {
    if (runner_ != Runner::Worker) {
        zeroHistory();
        zeroOutputs();
        return;
    }
    // The buffer being delivered is the audio thread's own; the other two and the history belong to
    // the worker while a job is in flight.
    for (auto& record : outputs_)
        record.buffers[outputIndex_].zero();
    // With a job in flight, the worker's two buffers are zeroed only once step has waited for that
    // job. clearHistoryNext_ makes the next job zero the history before it stores its newest
    // spectrum.
    if (pending_) {
        clearAtCollect_ = true;
    } else {
        for (auto& record : outputs_) {
            record.buffers[(outputIndex_ + 1) % 3].zero();
            record.buffers[(outputIndex_ + 2) % 3].zero();
        }
    }
    clearHistoryNext_ = true;
}

void ConvolutionSegment::step(std::int64_t inputTime, std::int64_t resetTime, float* const* accumulators) {
    position_ += period_;
    if (position_ == size_) {
        position_ = 0;
        Job job;
        // A job covers the newest size samples, and samples before resetTime count as silence.
        // Example: size 1024, inputTime 5120 and resetTime 4608 give start 4096 and zeroPrefix
        // 512.
        job.start = inputTime - std::int64_t(size_);
        job.zeroPrefix = unsigned(std::clamp<std::int64_t>(resetTime - job.start, 0, size_));
        switch (runner_) {
        case Runner::Worker:
            if (pending_) {
                doneSignal_.wait(); // only blocks when the worker is late
                pending_ = false;
            }
            if (clearAtCollect_) {
                zeroOutputs();
                clearAtCollect_ = false;
            }
            job.clearHistory = clearHistoryNext_;
            clearHistoryNext_ = false;
            // Rotating before the job lets the worker write the next two buffers while the current
            // one is delivered.
            outputIndex_ = (outputIndex_ + 1) % 3;
            job_ = job;
            startSignal_.signal();
            pending_ = true;
            break;
        case Runner::AudioThread:
            outputIndex_ = (outputIndex_ + 1) % 3; // as for a worker: heard from the next boundary on
            compute(job);
            break;
        case Runner::Immediate:
            // Computing before rotating makes this segment's result part of the buffer delivered
            // in this same period.
            compute(job);
            outputIndex_ = (outputIndex_ + 1) % 3;
            break;
        }
    }
    for (auto& record : outputs_)
        vlib_->add(accumulators[record.channel], record.buffers[outputIndex_].data() + position_, int(period_));
}

void ConvolutionSegment::compute(const Job& job) {
    float* time = timeBuffer_.data();
    // A positive modulo is needed because early jobs start before time 0: start -512 with a ring
    // of 8192 reads from 7680, and the copy wraps at the ring's end.
    const unsigned ringStart = unsigned(((job.start % ringLength_) + ringLength_) % ringLength_);
    const unsigned firstRun = std::min(size_, ringLength_ - ringStart);
    for (auto& record : inputs_) {
        const float* ring = rings_[record.channel];
        std::memcpy(time, ring + ringStart, firstRun * sizeof(float));
        std::memcpy(time + firstRun, ring, (size_ - firstRun) * sizeof(float));
        if (job.zeroPrefix != 0)
            std::memset(time, 0, job.zeroPrefix * sizeof(float));
        if (job.clearHistory)
            for (auto& spectrum : record.history)
                spectrum.zero();
        float* spectrum = record.history[historyIndex_].data();
        computeFft_.forward(time, spectrum, spectrum + stride_);
    }

    float* accRe = accumulator_.data();
    float* accIm = accRe + stride_;
    float* result = resultBuffer_.data();
    for (auto& record : outputs_) {
        accumulator_.zero();
        for (const auto& pair : record.pairs) {
            const auto& history = inputs_[pair.inputRecord].history;
            // The history acts as a delay line: partition k meets the spectrum from k jobs ago,
            // walking back from the newest.
            unsigned j = historyIndex_;
            for (unsigned k = 0; k < plan_.count; ++k) {
                const AlignedBuffer& partition = pair.partitions[k];
                if (!partition.empty()) {
                    float* in = const_cast<float*>(history[j].data());
                    float* h = const_cast<float*>(partition.data());
                    vlib_->convolveCombine(accRe, accIm, in, in + stride_, h, h + stride_, int(bins_));
                }
                j = j == 0 ? plan_.count - 1 : j - 1;
            }
        }
        // Overlap-add: the first half of the inverse adds onto the tail the previous job stored,
        // and the second half overwrites the buffer delivered before the current one, which has
        // been fully read.
        computeFft_.inverse(accRe, accIm, result);
        vlib_->add(record.buffers[(outputIndex_ + 1) % 3].data(), result, int(size_));
        std::memcpy(record.buffers[(outputIndex_ + 2) % 3].data(), result + size_, size_ * sizeof(float));
    }
    historyIndex_ = (historyIndex_ + 1) % plan_.count;
}

int ConvolutionSegment::startWorker(const JobHook* hook, std::size_t stackBytes) {
    hook_ = hook;
    // kStarting is set before the thread exists so the worker's compare can move it to running. A
    // stop requested first makes that compare fail, and the worker ends at once.
    state_.store(kStarting, std::memory_order_release);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        state_.store(kIdle);
        return kConvolutionThreadFailed;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN.
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN));
    const int created = pthread_create(&thread_, &attributes, &ConvolutionSegment::workerMain, this);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        state_.store(kIdle);
        return kConvolutionThreadFailed;
    }
    joinable_ = true;
    return kConvolutionOk;
}

void ConvolutionSegment::requestStop() {
    if (state_.load(std::memory_order_acquire) != kIdle) {
        state_.store(kStopRequested, std::memory_order_release);
        // The signal wakes a worker blocked in wait so that it sees the request.
        startSignal_.signal();
    }
}

void ConvolutionSegment::join() {
    if (joinable_) {
        pthread_join(thread_, nullptr);
        joinable_ = false;
    }
}

void* ConvolutionSegment::workerMain(void* self) {
    static_cast<ConvolutionSegment*>(self)->workerLoop();
    return nullptr;
}

void ConvolutionSegment::workerLoop() {
    char name[16];
    std::snprintf(name, sizeof name, "hqz-conv-%u", size_);
    hqz::setCurrentThreadName(name);
    // The audio thread waits for a late job, so ordinary load on the machine must not hold a worker back:
    // it runs at the lowest nice value granted (see setHighestWorkerPriority for why not real-time), with
    // denormals flushed as on the audio thread, so that both compute the same values.
    setHighestWorkerPriority();
    flushDenormalsOnThisThread();
    int expected = kStarting;
    if (state_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
        for (;;) {
            startSignal_.wait();
            // A stop arrives as one more signal, checked before computing, so a stopped worker
            // starts no further job.
            if (state_.load(std::memory_order_acquire) == kStopRequested)
                break;
            if (hook_ != nullptr && *hook_)
                (*hook_)(size_);
            compute(job_);
            doneSignal_.signal();
        }
    }
    // Storing idle lets requestStop and isIdle treat the thread as ended, whether it ran jobs or
    // its start was cancelled.
    state_.store(kIdle, std::memory_order_release);
}

} // namespace hqz::dsp
