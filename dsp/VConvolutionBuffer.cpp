/*
 * Gathers caller samples into per-channel blocks of blockSize_ and runs the convolver each time a
 * block fills. Results are then copied or added to the caller's outputs. fill_ records how much of
 * the current block is filled and carries over between calls. The two tables give the convolver
 * plain float** views of the owned vectors.
 */
#include "dsp/VConvolutionBuffer.h"

#include <cstring>
#include <stdexcept>

namespace hqz::dsp {

VConvolutionBuffer::VConvolutionBuffer(int numInputs, int numOutputs, int blockSize, bool latencyMode,
                                       bool addToOutputs)
    : blockSize_(blockSize), latencyMode_(latencyMode), addToOutputs_(addToOutputs), vlib_(VLib::create(9)) {
    if (numInputs < 1 || numInputs > kMaxChannels || numOutputs < 1 || numOutputs > kMaxChannels || blockSize < 1)
        throw std::invalid_argument("VConvolutionBuffer: invalid channel count or block size");
    inputBlocks_.assign(numInputs, std::vector<float>(blockSize, 0.0f));
    outputBlocks_.assign(numOutputs, std::vector<float>(blockSize, 0.0f));
    // The raw pointers stay valid because the vectors are never resized after construction.
    for (int i = 0; i < numInputs; ++i)
        inputTable_[i] = inputBlocks_[i].data();
    for (int j = 0; j < numOutputs; ++j)
        outputTable_[j] = outputBlocks_[j].data();
}

void VConvolutionBuffer::clear() {
    fill_ = 0;
    for (auto& block : inputBlocks_)
        std::fill(block.begin(), block.end(), 0.0f);
    for (auto& block : outputBlocks_)
        std::fill(block.begin(), block.end(), 0.0f);
}

// Moves count floats, starting at offset from in each result block, to offset to in the caller's
// channel.
void VConvolutionBuffer::deliver(float** outputs, int from, int to, int count) {
    for (std::size_t j = 0; j < outputBlocks_.size(); ++j) {
        if (addToOutputs_)
            vlib_->add(outputs[j] + to, outputBlocks_[j].data() + from, count);
        else
            std::memcpy(outputs[j] + to, outputBlocks_[j].data() + from, count * sizeof(float));
    }
}

void VConvolutionBuffer::process(float** outputs, float** inputs, int numSamples, IConvolver& convolver) {
    if (numSamples <= 0)
        return;
    // Outside latency mode a partial block is rejected whole: outputs are zeroed and no input is
    // taken, so fill_ stays 0.
    if (!latencyMode_ && numSamples % blockSize_ != 0) {
        for (std::size_t j = 0; j < outputBlocks_.size(); ++j)
            std::memset(outputs[j], 0, numSamples * sizeof(float));
        return;
    }
    int done = 0;
    while (done < numSamples) {
        // With blockSize_ 256, fill_ 200 and a call of 100 samples, a run of 56 completes the
        // block and a run of 44 starts the next one.
        const int run = std::min(blockSize_ - fill_, numSamples - done);
        for (std::size_t i = 0; i < inputBlocks_.size(); ++i)
            std::memcpy(inputBlocks_[i].data() + fill_, inputs[i] + done, run * sizeof(float));
        if (latencyMode_)
            deliver(outputs, fill_, done, run); // results of the previous block
        if (fill_ + run == blockSize_) {
            convolver.process(inputTable_.data(), outputTable_.data(), unsigned(blockSize_));
            if (!latencyMode_)
                deliver(outputs, 0, done, run);
            fill_ = 0;
        } else {
            fill_ += run;
        }
        done += run;
    }
}

} // namespace hqz::dsp
