/*
 * Delays one channel by a whole number of samples through a power-of-two ring buffer. The
 * constructor sizes the buffer to bit_ceil of the truncated sample rate, giving 65536 for 44100.
 * process reads each slot before writing the input delaySamples ahead of it, then advances
 * `position` by n modulo the length.
 */
#include "common/dsp/DelayLine.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <stdexcept>

namespace hqz::common::dsp {

DelayLine::DelayLine(double sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate < 1.0 || sampleRate > double(1 << 30))
        throw std::invalid_argument("Delay line sample rate out of range");
    capacity = static_cast<int32_t>(sampleRate);
    buffer.assign(std::bit_ceil(static_cast<uint32_t>(capacity)), 0.0f);
}

void DelayLine::process(const float* source, float* destination, int n, int delaySamples)
{
    assert(delaySamples > 0 && delaySamples < length());
    const uint32_t mask = static_cast<uint32_t>(buffer.size()) - 1;
    const uint32_t start = static_cast<uint32_t>(position);
    const uint32_t delay = static_cast<uint32_t>(delaySamples);
    float* ring = buffer.data();
    for (int k = 0; k < n; ++k) {
        const uint32_t at = start + static_cast<uint32_t>(k);
        // Reading before writing lets source and destination be the same buffer. The slot read was
        // written delaySamples samples earlier, or is zero on a fresh or reset line.
        const float v = ring[at & mask];
        ring[(at + delay) & mask] = source[k];
        destination[k] = v;
    }
    if (n > 0)
        position = static_cast<int32_t>((start + static_cast<uint32_t>(n)) & mask);
}

void DelayLine::reset()
{
    position = 0;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

} // namespace hqz::common::dsp
