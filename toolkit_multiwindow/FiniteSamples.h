#pragma once
// Audio entering a plug-in from the host: samples that are not finite (NaN, +-infinity) count as silence,
// so that one bad channel cannot poison a filter, a delay line or a convolution history that feeds every
// output. The test reads the exponent bits, so it holds whatever floating-point options the code is built
// with; denormals and every other finite value pass unchanged. No allocation, no locks: audio-safe.

#include <cstdint>
#include <cstring>

namespace Toolkit {

constexpr std::uint32_t kExponentBits = 0x7F800000u; // all ones: a NaN or an infinity

inline bool isFiniteSample(float x)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & kExponentBits) != kExponentBits;
}

// True when none of the n samples is a NaN or an infinity. Every processed block is scanned, so the scan
// runs eight samples abreast, a shape the compiler turns into vector instructions.
inline bool allSamplesFinite(const float* samples, int n)
{
    std::uint32_t lanes[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint32_t bits[8];
        std::memcpy(bits, samples + i, sizeof bits);
        for (int k = 0; k < 8; ++k)
            lanes[k] |= (bits[k] & kExponentBits) == kExponentBits ? ~0u : 0u;
    }
    std::uint32_t bad = 0;
    for (const std::uint32_t lane : lanes)
        bad |= lane;
    for (; i < n; ++i)
        bad |= isFiniteSample(samples[i]) ? 0u : 1u;
    return bad == 0;
}

// Copies n samples from in to out (which may be the same array), writing 0 for every sample that is not
// finite; returns how many were replaced.
inline int copyFiniteSamples(float* out, const float* in, int n)
{
    int replaced = 0;
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        const bool finite = isFiniteSample(x);
        out[i] = finite ? x : 0.0f;
        replaced += finite ? 0 : 1;
    }
    return replaced;
}

} // namespace Toolkit
