#pragma once
// Polyphase FIR sample-rate converter for impulse responses: converts from 44100 Hz to a chain's rate
// over the fixed windowed-sinc kernel (SincKernel).
//
// One converter serves one conversion and is used on one thread (a chain build); nothing here runs on
// the audio thread. Construction builds the coefficient rows, one per distinct output phase in the
// order the phases occur; when that table would be large (rates whose phase cycle is long), each row is
// computed again for its output instead, with identical values.
//
// Raising the rate: each output is a 64-tap interpolation of the input with the kernel at source-rate
// spacing (the output starts late by about 32 source samples). Lowering it: the kernel is stretched so
// that it cuts off at 0.95 of the target rate's Nyquist frequency, and each output weighs the input
// with the stretched kernel times T / 44100 (the output starts late by about 34 output samples).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hqz::common::dsp {

class cSRC {
public:
    static constexpr int32_t kSourceRate = 44100;
    static constexpr int32_t kRaisingTaps = 64;
    static constexpr double kMaxTargetRate = 2147000000.0; // keeps the phase accumulator in 32 bits

    // Sets the converter up for 44100 Hz -> (int)targetRate. `maxOutputs` bounds the rows worth
    // tabulating (a conversion never needs more rows than outputs). Throws std::invalid_argument
    // ("Sample rate must be positive") for a rate that is not finite or truncates below 1, and for a
    // rate above kMaxTargetRate.
    explicit cSRC(double targetRate, int64_t maxOutputs = INT32_MAX);
    virtual ~cSRC();
    cSRC(const cSRC&) = delete;
    cSRC& operator=(const cSRC&) = delete;

    // Length of a converted impulse of `inputLength` samples: x = targetRate / 44100 x inputLength plus
    // the kernel's delay when raising ((float)(T x 64 / 44100 x 0.5 - 1)), plus 32 when lowering,
    // truncated. Throws std::invalid_argument for a bad rate (as the constructor) and std::length_error
    // when the result does not fit 32 bits.
    static int32_t outputLength(size_t inputLength, double targetRate);

    // Converts until the input is used up or the output is full; outputs not reached are left as they
    // are. Continues from the state of the previous call. With equal rates, copies.
    void process(const float* input, int32_t inputLength, float* output, int32_t outputLength);

    int32_t inputCount() const { return inputsConsumed; }   // by the last process call
    int32_t outputCount() const { return outputsProduced; } // by the last process call
    int32_t taps() const { return tapCount; }               // per output; 0 for equal rates
    int32_t tableRows() const { return rowCount; }          // tabulated rows; 0 when computed per output
    int32_t phaseCycle() const { return cycleRows; }        // distinct output phases
    int32_t targetRate() const { return target; }

private:
    // Coefficients of the output with phase remainder `remainder`, laid out to be applied to the
    // `rowStride` most recent inputs, oldest first.
    void computeRow(int32_t remainder, float* row) const;
    int32_t lowering(int32_t remainder) const; // taps of one lowering row

    std::vector<float> ring; // each input stored twice (i and i + ringSize) so a window never wraps
    int32_t ringSize = 1024;
    int32_t writePointer = 0;
    int32_t phase = 0;
    float upStep = 0.0f;      // 1024 / T
    double downStep = 0.0;    // T x 972.8 / 44100
    double downGain = 0.0;    // T / 44100
    double downOffset = 0.0;  // downStep / T
    std::vector<float> table; // rowCount rows of rowStride coefficients, phase after phase
    int32_t tablePosition = 0; // row used by the next output
    int32_t tapCount = 0;
    int32_t rowStride = 0;     // tapCount rounded up to a multiple of 8 (zero coefficients)
    int32_t rowCount = 0;
    int32_t cycleRows = 0;
    std::vector<float> scratchRow; // the row of one output when rows are not tabulated
    int32_t source = kSourceRate;
    int32_t target = 0;
    int32_t inputsConsumed = 0;
    int32_t outputsProduced = 0;
};

// Converts an impulse from 44100 Hz to `targetRate`, with cSRC::outputLength samples: a copy (cut or
// padded) when the truncated rates are equal, else the conversion of the whole input (the tail the
// conversion does not reach stays 0). Throws as cSRC::outputLength. The result's memory comes from, and the
// input's goes back to, the shared FloatBufferPool.
std::vector<float> resampleImpulse(std::vector<float> impulse, double targetRate);

} // namespace hqz::common::dsp
