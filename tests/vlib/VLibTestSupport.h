#pragma once

// Helpers shared by the vector-maths tests: the classes this processor runs, arrays with guard
// bytes around them at a chosen misalignment, and bitwise comparison.

#include "vlib/VLib_AVX2.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vlibtest {

using Variant = VLib::Variant;

inline const char* variantName(Variant v) {
    switch (v) {
    case Variant::Portable: return "Portable";
    case Variant::SSE2: return "SSE2";
    case Variant::SSSE3: return "SSSE3";
    case Variant::AVX: return "AVX";
    case Variant::FMA3: return "FMA3";
    case Variant::AVX2: return "AVX2";
    }
    return "?";
}

inline const std::vector<Variant>& allVariants() {
    static const std::vector<Variant> all = {Variant::Portable, Variant::SSE2, Variant::SSSE3,
                                             Variant::AVX,      Variant::FMA3, Variant::AVX2};
    return all;
}

// Whether this processor runs the class's kernels.
inline bool runsHere(Variant v) {
    const auto regs = VLib::readCpuidRegisters();
    const auto level = VLib::cpuTypeFromRegisters(regs);
    switch (v) {
    case Variant::Portable:
    case Variant::SSE2: return level >= VLib::CPU_SSE2;
    case Variant::SSSE3: return level >= VLib::CPU_SSSE3;
    case Variant::AVX: return level >= VLib::CPU_AVX;
    case Variant::FMA3: return level >= VLib::CPU_AVX && VLib::hasFma3(regs);
    case Variant::AVX2: return level >= VLib::CPU_AVX2 && VLib::hasFma3(regs);
    }
    return false;
}

inline std::unique_ptr<VLib> make(Variant v) {
    return std::unique_ptr<VLib>(VLib::create(v));
}

// `n` elements starting `offset` elements past a 64-byte boundary, with guard bytes on both sides
// that no operation may touch.
template <class T>
class Guarded {
public:
    static constexpr size_t guardBytes = 64;
    static constexpr unsigned char pattern = 0xA5;

    Guarded(int n, int offset) : n_(n < 0 ? 0 : n) {
        const size_t bytes = guardBytes + offset * sizeof(T) + n_ * sizeof(T) + guardBytes;
        block_.reset(static_cast<unsigned char*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64)));
        std::memset(block_.get(), pattern, bytes);
        begin_ = guardBytes + offset * sizeof(T);
        end_ = begin_ + n_ * sizeof(T);
        total_ = bytes;
    }
    T* data() { return reinterpret_cast<T*>(block_.get() + begin_); }
    T& operator[](int i) { return data()[i]; }
    int size() const { return n_; }
    bool guardsIntact() const {
        for (size_t i = 0; i < total_; ++i)
            if ((i < begin_ || i >= end_) && block_.get()[i] != pattern)
                return false;
        return true;
    }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> block_;
    int n_;
    size_t begin_ = 0, end_ = 0, total_ = 0;
};

// Equal bit for bit, or both NaN.
template <class T>
bool same(T a, T b) {
    if (std::isnan(a) && std::isnan(b))
        return true;
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

template <class T>
std::vector<T> randomValues(std::mt19937& rng, int n, T low, T high) {
    std::uniform_real_distribution<T> dist(low, high);
    std::vector<T> v(n);
    for (auto& x : v)
        x = dist(rng);
    return v;
}

} // namespace vlibtest
