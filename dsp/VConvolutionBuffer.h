#pragma once

#include "dsp/IConvolver.h"
#include "vlib/VLib.h"

#include <array>
#include <memory>
#include <vector>

namespace hqz::dsp {

// Adapts calls of any size to a convolver's fixed block. In latency mode the results reach the caller
// exactly one block late whatever the sequence of call sizes; otherwise every call must be a whole
// number of blocks (other calls yield silence). Results are written over the caller's outputs, or added
// to them. Inputs and outputs may be the same buffers: each run of samples is taken in before the
// results are written over it.
//
// All buffers are sized at construction; process and clear never allocate or lock (audio thread).
class VConvolutionBuffer {
public:
    static constexpr int kMaxChannels = 64;

    // Channel counts 1..64 and a block of at least one sample (throws std::invalid_argument otherwise).
    VConvolutionBuffer(int numInputs, int numOutputs, int blockSize, bool latencyMode, bool addToOutputs);
    virtual ~VConvolutionBuffer() = default;

    void process(float** outputs, float** inputs, int numSamples, IConvolver& convolver);
    void clear();

    int numInputs() const { return int(inputBlocks_.size()); }
    int numOutputs() const { return int(outputBlocks_.size()); }
    int blockSize() const { return blockSize_; }

private:
    void deliver(float** outputs, int from, int to, int count);

    std::vector<std::vector<float>> inputBlocks_;
    std::vector<std::vector<float>> outputBlocks_;
    std::array<float*, kMaxChannels> inputTable_{};
    std::array<float*, kMaxChannels> outputTable_{};
    int blockSize_;
    bool latencyMode_;
    bool addToOutputs_;
    int fill_ = 0;
    std::shared_ptr<VLib> vlib_; // its own instance, for adding results to the outputs
};

} // namespace hqz::dsp
