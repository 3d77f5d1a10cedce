#pragma once
// Fixed delay of one channel (the dry signal's delay by the convolution's latency).
//
// The ring buffer's length is the smallest power of two not below the sample rate it was sized for, so
// indices wrap with a mask. Built off the audio thread; `process` and `reset` run on the audio thread
// and never allocate, lock or throw.

#include <cstdint>
#include <vector>

namespace hqz::common::dsp {

class DelayLine {
public:
    // Throws std::invalid_argument when `sampleRate` is not finite or outside [1, 2^30].
    explicit DelayLine(double sampleRate);

    // destination[k] = the input of `delaySamples` samples earlier; 0 < delaySamples < length().
    // `source` and `destination` may be the same buffer. The position carries over between calls.
    void process(const float* source, float* destination, int n, int delaySamples);
    // Position 0 and a silent buffer.
    void reset();

    int32_t length() const { return static_cast<int32_t>(buffer.size()); }
    int32_t sizedFor() const { return capacity; }

private:
    int32_t capacity; // the sample rate it was sized for
    int32_t position = 0; // write index
    std::vector<float> buffer;
};

} // namespace hqz::common::dsp
