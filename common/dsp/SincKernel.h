#pragma once
// The windowed-sinc kernel table of the impulse sample-rate converter.
//
// 65536 floats, symmetric about entry 32768 (value 1.0), zero at every multiple of 1024 entries from the
// centre (1024 entries per zero crossing, 32 zero crossings on each side), tapering to 0 at both ends;
// the entries sum to 1024 (to within the window's ripple). The table is computed once, at first use, in
// a thread-safe way, and is read-only afterwards.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hqz {
template <typename T>
class KeptAtExit;
}

namespace hqz::common::dsp {

class SincKernel {
public:
    static constexpr int32_t kLength = 65536;
    static constexpr int32_t kCentre = 32768;
    static constexpr int32_t kEntriesPerZeroCrossing = 1024;
    static constexpr int32_t kZeroCrossings = 32; // on each side
    static constexpr double kKaiserBeta = 8.0;    // window shape: about 80 dB of stop-band rejection

    static const SincKernel& instance();

    const float* data() const { return table.data(); }
    // Entry i; 0 outside 0..kLength-1.
    float entry(int64_t i) const { return i >= 0 && i < kLength ? table[static_cast<size_t>(i)] : 0.0f; }
    // The kernel at a real position: cubic Lagrange interpolation through entries i-1, i, i+1, i+2 with
    // i = (int)position.
    double at(double position) const;

private:
    friend class hqz::KeptAtExit<SincKernel>;
    SincKernel();
    std::vector<float> table;
};

} // namespace hqz::common::dsp
