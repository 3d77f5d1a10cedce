#pragma once

// The vector lane sets of the kernel files (see VLibLoops.h for what a lane set provides), each
// available only when the including file is compiled for its instruction set. Private to vlib/;
// internal linkage like everything the kernel files share.

#include "vlib/VLibLoops.h"

#include <immintrin.h>

namespace {

// Each vector lane set adds the vector forms to the single-element operations of ElementOps.

struct SseFloat : ElementOps<float> {
    using Base = ElementOps<float>;
    using Base::sqrt, Base::max, Base::min, Base::abs;
    using V = __m128;
    static constexpr int W = 4;
    static V load(const T* p) { return _mm_loadu_ps(p); }
    static V loadAligned(const T* p) { return _mm_load_ps(p); }
    static void store(T* p, V v) { _mm_storeu_ps(p, v); }
    static V splat(T x) { return _mm_set1_ps(x); }
    static V sqrt(V v) { return _mm_sqrt_ps(v); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V abs(V v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }
};

struct SseDouble : ElementOps<double> {
    using Base = ElementOps<double>;
    using Base::sqrt, Base::max, Base::min, Base::abs;
    using V = __m128d;
    static constexpr int W = 2;
    static V load(const T* p) { return _mm_loadu_pd(p); }
    static V loadAligned(const T* p) { return _mm_load_pd(p); }
    static void store(T* p, V v) { _mm_storeu_pd(p, v); }
    static V splat(T x) { return _mm_set1_pd(x); }
    static V sqrt(V v) { return _mm_sqrt_pd(v); }
    static V max(V a, V b) { return _mm_max_pd(a, b); }
    static V min(V a, V b) { return _mm_min_pd(a, b); }
    static V abs(V v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); }
};

// Saturating 32-bit to 16-bit conversion, eight values per step, the rest one by one.
inline void packInt32ToInt16(short* out, const int* in, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(lo, hi));
    }
    for (; i < n; ++i)
        out[i] = saturateToInt16(in[i]);
}

#if defined(__AVX__)

struct AvxFloat : ElementOps<float> {
    using Base = ElementOps<float>;
    using Base::sqrt, Base::max, Base::min, Base::abs;
    using V = __m256;
    static constexpr int W = 8;
    static V load(const T* p) { return _mm256_loadu_ps(p); }
    static V loadAligned(const T* p) { return _mm256_load_ps(p); }
    static void store(T* p, V v) { _mm256_storeu_ps(p, v); }
    static V splat(T x) { return _mm256_set1_ps(x); }
    static V sqrt(V v) { return _mm256_sqrt_ps(v); }
    static V max(V a, V b) { return _mm256_max_ps(a, b); }
    static V min(V a, V b) { return _mm256_min_ps(a, b); }
    static V abs(V v) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v); }
};

struct AvxDouble : ElementOps<double> {
    using Base = ElementOps<double>;
    using Base::sqrt, Base::max, Base::min, Base::abs;
    using V = __m256d;
    static constexpr int W = 4;
    static V load(const T* p) { return _mm256_loadu_pd(p); }
    static V loadAligned(const T* p) { return _mm256_load_pd(p); }
    static void store(T* p, V v) { _mm256_storeu_pd(p, v); }
    static V splat(T x) { return _mm256_set1_pd(x); }
    static V sqrt(V v) { return _mm256_sqrt_pd(v); }
    static V max(V a, V b) { return _mm256_max_pd(a, b); }
    static V min(V a, V b) { return _mm256_min_pd(a, b); }
    static V abs(V v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
};

// The AVX order of the split-complex multiply-accumulate on whole vectors:
//   accRe = (aRe*bRe + accRe) - aIm*bIm;  accIm = (aRe*bIm + accIm) + aIm*bRe
// each step fused when the lane set fuses its multiply-adds.
template <class Tr>
constexpr auto multiplyIntoAccumulator = [](auto& re, auto& im, auto ar, auto ai, auto br, auto bi) {
    re = Tr::nmadd(ai, bi, Tr::madd(ar, br, re));
    im = Tr::madd(ai, br, Tr::madd(ar, bi, im));
};

#endif

#if defined(__FMA__)

// The AVX lane sets with the multiply-add steps fused on whole vectors (one rounding each); single
// elements keep the separately rounded steps.
struct FmaFloat : AvxFloat {
    using AvxFloat::madd, AvxFloat::msub, AvxFloat::nmadd;
    static V madd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V msub(V a, V b, V c) { return _mm256_fmsub_ps(a, b, c); }
    static V nmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
};

struct FmaDouble : AvxDouble {
    using AvxDouble::madd, AvxDouble::msub, AvxDouble::nmadd;
    static V madd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    static V msub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
    static V nmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
};

#endif

} // namespace
