#pragma once

#include "dsp/IConvolver.h"
#include "dsp/VConvolutionBuffer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hqz::dsp {

// The multichannel convolver of a processing chain: up to 64 inputs, one response per input/output pair,
// summed per output, at a fixed power-of-two latency, for host calls of any size.
//
// Modes: 1 (and any mode but 2) convolves on the CPU (CPUConvolver). Mode 2 convolves the tail of the
// response with a GPU convolver made by the factory given at construction, and the head (up to the GPU
// part's latency) with a CPU convolver when the latency is not above the maximum block.
//
// Threads: configure and setImpulse run on a set-up thread and hold the front's lock. process and reset
// run on the audio thread: they only try the lock (silence, or no reset, while a set-up call holds it),
// never allocate and never wait, start or stop threads.
class VConvolutionReverb {
public:
    using ConvolverFactory = std::function<std::unique_ptr<IConvolver>()>;

    explicit VConvolutionReverb(ConvolverFactory gpuConvolverFactory = {});
    ~VConvolutionReverb();
    VConvolutionReverb(const VConvolutionReverb&) = delete;
    VConvolutionReverb& operator=(const VConvolutionReverb&) = delete;

    // Note the order: outputs first. false with lastError() set (or empty for a refused channel layout).
    bool configure(int numOutputs, int numInputs, int maxBlock, int latency, int mode, bool fallback);
    // impulse[input][output], every response of one length; false (nothing changed) when the shape does not
    // match the configuration, and false with lastError() when the convolver cannot take it.
    bool setImpulse(const std::vector<std::vector<std::vector<float>>>& impulse);
    // Outputs first; numInputs() channels read, numOutputs() written. May work in place.
    void process(float** outputs, float** inputs, int numSamples);
    // Clears all convolution state (history and pending output), keeping the impulse.
    void reset();

    int numInputs() const { return inputCount_.load(std::memory_order_relaxed); }
    int numOutputs() const { return outputCount_.load(std::memory_order_relaxed); }
    std::string lastError() const;
    // Block size handed to the CPU convolver by the last configuration (0 before).
    int convolverBlock() const { return block_; }

private:
    void destroyConvolvers();
    void silence(float** outputs, int numSamples) const;
    bool fail(const char* text);

    ConvolverFactory gpuFactory_;
    std::atomic<int> configured_{0};
    std::atomic<int> impulseSet_{0};
    mutable std::mutex lock_;
    int mode_ = 0;
    int maxBlock_ = 0;
    int latency_ = 0;
    int block_ = 0;
    std::unique_ptr<IConvolver> primary_;
    std::unique_ptr<IConvolver> secondary_;
    std::unique_ptr<VConvolutionBuffer> primaryBuffer_;
    std::unique_ptr<VConvolutionBuffer> secondaryBuffer_;
    std::string lastError_;
    int gpuLatency_ = 4096;
    int gpuBlock_ = 2048;
    bool gpu_ = false;
    std::atomic<int> inputCount_{0};
    std::atomic<int> outputCount_{0};
    // GPU mode with a head convolver: the inputs are taken in here first, so that the head's results may
    // be written over them.
    std::vector<std::vector<float>> inputCopy_;
    std::vector<float*> inputCopyTable_;
};

} // namespace hqz::dsp
