#pragma once

namespace hqz::dsp {

// A multichannel convolver driven in fixed blocks: one response per input/output pair, summed per output.
// All operations return 0 on success and a positive code on failure. init and setImpulse run on a set-up
// thread; process and reset on the audio thread (never together with the set-up calls).
class IConvolver {
public:
    virtual ~IConvolver() = default;
    virtual int init(unsigned numInputs, unsigned numOutputs, unsigned blockSize) = 0;
    // impulse[i][j]: `length` samples from input i to output j; a null pointer means no response.
    virtual int setImpulse(float*** impulse, int length) = 0;
    // Clears the convolution state of all pairs (input and output both -1); keeps the responses.
    virtual int reset(int input, int output) = 0;
    // Exactly blockSize samples per channel.
    virtual int process(float** inputs, float** outputs, unsigned numSamples) = 0;
};

} // namespace hqz::dsp
