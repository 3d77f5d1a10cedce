#pragma once

// Helpers shared by the vector-maths tests: the classes this processor runs, arrays with guard
// bytes around them at a chosen misalignment, and bitwise comparison.

#include "vlib/VLib_AVX2.h"

#include <gtest/gtest.h>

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
    return VLib::isSupported(v);
}

inline std::unique_ptr<VLib> make(Variant v) {
    return std::unique_ptr<VLib>(VLib::create(v));
}

// A test run once per class; classes this processor cannot run are skipped.
class PerClass : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        if (!runsHere(GetParam()))
            GTEST_SKIP() << "this processor does not run " << variantName(GetParam());
        lib = make(GetParam());
    }
    std::unique_ptr<VLib> lib;
};

inline std::string classNameOf(const ::testing::TestParamInfo<Variant>& info) {
    return variantName(info.param);
}

// `n` elements starting `offset` elements past a 64-byte boundary, with guard bytes on both sides
// that no operation may touch. place() moves the window inside the same block for the next case.
template <class T>
class Guarded {
public:
    static constexpr size_t guardBytes = 64;
    static constexpr int maxOffset = 15;
    static constexpr unsigned char pattern = 0xA5;

    explicit Guarded(int capacity) : capacity_(capacity < 0 ? 0 : capacity) {
        total_ = guardBytes + (maxOffset + capacity_) * sizeof(T) + guardBytes;
        block_.reset(static_cast<unsigned char*>(std::aligned_alloc(64, (total_ + 63) / 64 * 64)));
        place(0, 0);
    }
    Guarded(int n, int offset) : Guarded(n) { place(n, offset); }

    // Shows n elements at the given misalignment, everything around them set to the guard pattern.
    void place(int n, int offset) {
        n_ = n < 0 ? 0 : (n > capacity_ ? capacity_ : n);
        std::memset(block_.get(), pattern, total_);
        begin_ = guardBytes + static_cast<size_t>(offset % (maxOffset + 1)) * sizeof(T);
        end_ = begin_ + n_ * sizeof(T);
    }
    T* data() { return reinterpret_cast<T*>(block_.get() + begin_); }
    T& operator[](int i) { return data()[i]; }
    int size() const { return n_; }
    bool guardsIntact() const {
        const unsigned char* b = block_.get();
        for (size_t i = 0; i < begin_; ++i)
            if (b[i] != pattern)
                return false;
        for (size_t i = end_; i < total_; ++i)
            if (b[i] != pattern)
                return false;
        return true;
    }

private:
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> block_;
    int capacity_;
    int n_ = 0;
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

// A fixed pool of random values; window(key) gives `maxWindow` of them starting at a place picked
// by the key, so that loops over many lengths and offsets get varied data without drawing anew.
template <class T>
class ValuePool {
public:
    static constexpr int maxWindow = 128;
    ValuePool(unsigned seed, T low, T high) {
        std::mt19937 rng(seed);
        values_ = randomValues<T>(rng, size, low, high);
    }
    const T* window(unsigned key) const { return values_.data() + (key * 2654435761u) % (size - maxWindow); }

private:
    static constexpr int size = 4096;
    std::vector<T> values_;
};

} // namespace vlibtest
