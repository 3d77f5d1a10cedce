/*
 * Owns one or two convolvers and their VConvolutionBuffers, and routes audio through them under
 * lock_. configure picks the block sizes and builds a CPU convolver, or a GPU one with optional
 * CPU fallback. setImpulse then loads the response. When a GPU primary runs with latency no larger
 * than the host block, a CPU secondary convolves the head of the response and the GPU the rest,
 * its results added on top. configure and setImpulse wait for the lock; process and reset only try
 * it and give silence or do nothing instead of waiting.
 */
#include "dsp/VConvolutionReverb.h"

#include "dsp/CPUConvolver.h"
#include "dsp/ConvolutionPlan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace hqz::dsp {

namespace {

constexpr int kMaxChannels = VConvolutionBuffer::kMaxChannels;
constexpr unsigned kMaxPartition = 8192;

bool isPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Block and first partition of the CPU convolver for a latency. The latency is reached as one block of
// buffering, or, for a latency above the largest host block, as a quarter block of buffering plus the
// engine's own delay with a doubled first partition. When the engine cannot run that small a first
// partition, one block of the whole latency is used instead. false when the engine cannot run either.
bool cpuBlockFor(int numInputs, int numOutputs, int maxBlock, int latency, int& block, bool& doubled) {
    doubled = false;
    // With maxBlock 512: latency 0 gives block 64, latency 256 gives 256, and latency 2048 gives
    // block 512 with a doubled first partition of 1024.
    if (latency == 0)
        block = 64;
    else if (latency <= maxBlock)
        block = latency;
    else {
        block = latency / 4;
        doubled = true;
    }
    auto accepted = [&] {
        return block >= 1 && checkPlanParameters(unsigned(numInputs), unsigned(numOutputs), unsigned(block),
                                                 unsigned(doubled ? 2 * block : block),
                                                 kMaxPartition) == kConvolutionOk;
    };
    if (accepted())
        return true;
    // If the quarter block is refused, latency 2048 becomes a single block of 2048.
    if (doubled) {
        block = latency;
        doubled = false;
    }
    return accepted();
}

} // namespace

VConvolutionReverb::VConvolutionReverb(ConvolverFactory gpuConvolverFactory)
    : gpuFactory_(std::move(gpuConvolverFactory)) {}

VConvolutionReverb::~VConvolutionReverb() { destroyConvolvers(); }

void VConvolutionReverb::destroyConvolvers() {
    primaryBuffer_.reset();
    secondaryBuffer_.reset();
    primary_.reset();
    secondary_.reset();
}

// Callers hold lock_ while recording the message.
bool VConvolutionReverb::fail(const char* text) {
    lastError_ = text;
    return false;
}

std::string VConvolutionReverb::lastError() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lastError_;
}

bool VConvolutionReverb::configure(int numOutputs, int numInputs, int maxBlock, int latency, int mode,
                                   bool fallback) {
    std::lock_guard<std::mutex> hold(lock_);
    // Cleared first, so any failure below leaves process producing silence.
    configured_.store(0);
    if (maxBlock < 1 || maxBlock > 8192)
        return fail("Invalid max sample count");
    // Latency 0 passes, since 0 & -1 is 0.
    if (latency < 0 || (latency & (latency - 1)) != 0)
        return fail("Latency must be a power of two");

    // GPU sizes, always with latency twice the block: maxBlock 512 and latency 1024 give 1024/512,
    // maxBlock 512 and latency 256 give 4096/2048, and maxBlock 4096 gives 8192/4096.
    if (maxBlock < latency) {
        gpuLatency_ = latency;
        gpuBlock_ = latency / 2;
    } else if (maxBlock <= 2048) {
        gpuLatency_ = 4096;
        gpuBlock_ = 2048;
    } else {
        gpuLatency_ = 2 * maxBlock;
        gpuBlock_ = maxBlock;
    }

    // This check and the ones at 399 and 404 return false without changing lastError_.
    if (latency == 0 && (maxBlock < 64 || maxBlock % 64 != 0))
        return false;
    if (numInputs < 1 || numInputs > kMaxChannels || numOutputs < 1 || numOutputs > kMaxChannels)
        return false;
    int block = 0;
    bool doubled = false;
    const bool cpuBlockOk = cpuBlockFor(numInputs, numOutputs, maxBlock, latency, block, doubled);
    if (!isPowerOfTwo(block) || block > 8192)
        return false;
    const bool wantsGpu = mode == 2;
    // The CPU is needed outright in CPU mode, or as the GPU's head when latency fits in a host
    // block. Otherwise the CPU is only needed on fallback, checked at 435.
    const bool needsCpu = !wantsGpu || latency <= maxBlock;
    if (needsCpu && !cpuBlockOk)
        return fail("Latency too small for the convolution engine");

    maxBlock_ = maxBlock;
    latency_ = latency;
    destroyConvolvers();
    inputCount_.store(0);
    // Set before creation so that silence() clears the caller's outputs even after a failed
    // configure.
    outputCount_.store(numOutputs); // silence covers the caller's outputs even if creation fails

    try {
        gpu_ = false;
        if (wantsGpu) {
            try {
                if (!gpuFactory_)
                    throw std::runtime_error("No GPU engine available");
                primary_ = gpuFactory_();
                if (!primary_)
                    throw std::runtime_error("No GPU engine available");
                gpu_ = true;
            } catch (...) {
                // Without fallback the exception reaches the outer catch, which records its
                // message.
                if (!fallback)
                    throw;
                // The message stays even if the CPU fallback below succeeds and configure returns
                // true.
                lastError_ = "Failed to create GPU convolver";
            }
            if (gpu_ && latency <= maxBlock)
                secondary_ = std::make_unique<CPUConvolver>();
            if (!gpu_) {
                if (!cpuBlockOk)
                    throw std::runtime_error("Latency too small for the convolution engine");
                try {
                    auto cpu = std::make_unique<CPUConvolver>();
                    cpu->setDoubleFirstPartition(doubled);
                    primary_ = std::move(cpu);
                } catch (...) {
                    throw std::runtime_error("Failed to create CPU convolver fallback");
                }
            }
        } else {
            auto cpu = std::make_unique<CPUConvolver>();
            cpu->setDoubleFirstPartition(doubled);
            primary_ = std::move(cpu);
        }
    } catch (const std::exception& e) {
        lastError_ = e.what();
        destroyConvolvers();
        return false;
    } catch (...) {
        lastError_ = "Unknown exception occurred during convolver creation";
        destroyConvolvers();
        return false;
    }
    mode_ = mode;
    block_ = block;

    const unsigned inputs = unsigned(numInputs), outputs = unsigned(numOutputs);
    // A GPU primary runs at gpuBlock_; a CPU primary, like the secondary, runs at block.
    int initialised = gpu_ ? primary_->init(inputs, outputs, unsigned(gpuBlock_))
                           : primary_->init(inputs, outputs, unsigned(block));
    if (secondary_ && initialised == 0)
        initialised = secondary_->init(inputs, outputs, unsigned(block));
    if (initialised != 0) {
        destroyConvolvers();
        return fail("Failed to initialise the convolver");
    }

    try {
        if (secondary_)
            secondaryBuffer_ = std::make_unique<VConvolutionBuffer>(numInputs, numOutputs, block, latency > 0, false);
        primaryBuffer_ = std::make_unique<VConvolutionBuffer>(numInputs, numOutputs, gpu_ ? gpuBlock_ : block,
                                                              gpu_ || latency > 0, secondary_ != nullptr);
        // Only the head/tail path needs the copy. It is sized to maxBlock because process feeds it
        // at most maxBlock_ samples at a time.
        inputCopy_.assign(secondary_ ? numInputs : 0, std::vector<float>(maxBlock, 0.0f));
        inputCopyTable_.clear();
        for (auto& channel : inputCopy_)
            inputCopyTable_.push_back(channel.data());
    } catch (const std::exception& e) {
        destroyConvolvers();
        lastError_ = e.what();
        return false;
    }
    inputCount_.store(numInputs);
    configured_.store(1);
    return true;
}

bool VConvolutionReverb::setImpulse(const std::vector<std::vector<std::vector<float>>>& impulse) {
    std::lock_guard<std::mutex> hold(lock_);
    const int inputs = numInputs(), outputs = numOutputs();
    if (configured_.load() == 0 || int(impulse.size()) != inputs)
        return false;
    // The first response sets the length that every response must match.
    const std::size_t length = impulse.empty() || impulse[0].empty() ? 0 : impulse[0][0].size();
    for (const auto& row : impulse) {
        if (int(row.size()) != outputs)
            return false;
        for (const auto& response : row)
            if (response.size() != length)
                return false;
    }
    if (length > std::size_t(0x7fffffff))
        return false;

    // The table points into the caller's data without copying it; the const_cast matches the
    // convolvers' non-const parameter.
    std::vector<std::vector<float*>> rows(inputs, std::vector<float*>(outputs, nullptr));
    std::vector<float**> table(inputs);
    for (int i = 0; i < inputs; ++i) {
        for (int j = 0; j < outputs; ++j)
            rows[i][j] = length > 0 ? const_cast<float*>(impulse[i][j].data()) : nullptr;
        table[i] = rows[i].data();
    }
    const int total = int(length);
    int failed = 0;
    if (!gpu_) {
        failed = primary_->setImpulse(table.data(), total);
    } else {
        // The secondary takes the first gpuLatency_ - latency_ samples. With latency 256 and
        // gpuLatency_ 4096, that is 3840 samples on the CPU and the rest, from sample 3840 on, on
        // the GPU.
        const int split = secondary_ ? gpuLatency_ - latency_ : 0;
        if (secondary_)
            failed |= secondary_->setImpulse(table.data(), std::min(split, total));
        // A response no longer than the head leaves the GPU nothing to convolve, so it is only
        // reset.
        if (split >= total) {
            primary_->reset(-1, -1);
        } else {
            for (auto& row : rows)
                for (auto& pointer : row)
                    if (pointer != nullptr)
                        pointer += split;
            failed |= primary_->setImpulse(table.data(), total - split);
        }
    }
    // Set even when loading reported failure, so process then runs with whatever the convolvers
    // hold.
    impulseSet_.store(1);
    if (failed != 0)
        return fail("Failed to load the impulse into the convolver");
    return true;
}

void VConvolutionReverb::silence(float** outputs, int numSamples) const {
    if (numSamples <= 0)
        return;
    const int outputs_ = numOutputs();
    for (int j = 0; j < outputs_; ++j)
        std::memset(outputs[j], 0, std::size_t(numSamples) * sizeof(float));
}

void VConvolutionReverb::process(float** outputs, float** inputs, int numSamples) {
    // If configure or setImpulse holds the lock, the audio thread outputs silence instead of
    // waiting.
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    if (!hold.owns_lock() || configured_.load() == 0 || impulseSet_.load() == 0) {
        silence(outputs, numSamples);
        return;
    }
    if (numSamples <= 0)
        return;
    if (secondary_ && secondaryBuffer_ && primaryBuffer_) {
        // The head's results are written before the tail reads its input: work from a copy of the input.
        std::array<float*, kMaxChannels> outputTable{};
        const int outputCount = numOutputs();
        for (int done = 0; done < numSamples;) {
            // Chunks of at most maxBlock_ samples fit inputCopy_, and outputTable is offset by
            // done for each chunk.
            const int run = std::min(maxBlock_, numSamples - done);
            for (std::size_t i = 0; i < inputCopy_.size(); ++i)
                std::memcpy(inputCopy_[i].data(), inputs[i] + done, std::size_t(run) * sizeof(float));
            for (int j = 0; j < outputCount; ++j)
                outputTable[j] = outputs[j] + done;
            // The head writes over the outputs before the tail adds onto them.
            secondaryBuffer_->process(outputTable.data(), inputCopyTable_.data(), run, *secondary_);
            primaryBuffer_->process(outputTable.data(), inputCopyTable_.data(), run, *primary_);
            done += run;
        }
        return;
    }
    if (primary_ && primaryBuffer_)
        primaryBuffer_->process(outputs, inputs, numSamples, *primary_);
    else
        silence(outputs, numSamples);
}

void VConvolutionReverb::reset() {
    std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
    // Skipped entirely while another call holds the lock.
    if (!hold.owns_lock() || configured_.load() == 0 || impulseSet_.load() == 0)
        return;
    if (primary_)
        primary_->reset(-1, -1);
    if (secondary_)
        secondary_->reset(-1, -1);
    if (primaryBuffer_)
        primaryBuffer_->clear();
    if (secondaryBuffer_)
        secondaryBuffer_->clear();
}

} // namespace hqz::dsp
