/*
 * Holds the split-complex multiply-accumulate and the float add on the hot path. The AVX2+FMA or
 * SSE kernel is picked once, during static initialisation, and kept in a function pointer. Each
 * vector kernel handles whole vector widths and passes the index it reached to a scalar loop for
 * the remainder.
 */
#include "dsp/SpectralMath.h"

#include <immintrin.h>

namespace hqz::dsp {

namespace {

// Starts at the caller's i, so it only finishes the leftover indices. With n = 11 the FMA kernel
// covers 0..7 and this loop covers 8..10.
void combinePortable(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                     const float* bIm, int i, int n) {
    for (; i < n; ++i) {
        const float re = aRe[i] * bRe[i] - aIm[i] * bIm[i];
        const float im = aIm[i] * bRe[i] + aRe[i] * bIm[i];
        accRe[i] += re;
        accIm[i] += im;
    }
}

// The target attribute lets this one function use AVX2/FMA instructions; it is only chosen after
// pickCombine has confirmed the processor supports both.
__attribute__((target("avx2,fma"))) void combineFma(float* accRe, float* accIm, const float* aRe,
                                                    const float* aIm, const float* bRe, const float* bIm,
                                                    int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 ar = _mm256_loadu_ps(aRe + i);
        const __m256 ai = _mm256_loadu_ps(aIm + i);
        const __m256 br = _mm256_loadu_ps(bRe + i);
        const __m256 bi = _mm256_loadu_ps(bIm + i);
        // re = acc + ar*br, then fnmadd subtracts ai*bi. Fused operations round once, so the last
        // bits can differ from the SSE kernel's results.
        __m256 re = _mm256_fmadd_ps(ar, br, _mm256_loadu_ps(accRe + i));
        re = _mm256_fnmadd_ps(ai, bi, re);
        __m256 im = _mm256_fmadd_ps(ar, bi, _mm256_loadu_ps(accIm + i));
        im = _mm256_fmadd_ps(ai, br, im);
        _mm256_storeu_ps(accRe + i, re);
        _mm256_storeu_ps(accIm + i, im);
    }
    combinePortable(accRe, accIm, aRe, aIm, bRe, bIm, i, n);
}

// The kernel used whenever the AVX2/FMA check fails: separate multiply, add and subtract on four
// floats at a time.
void combineSse(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                const float* bIm, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 ar = _mm_loadu_ps(aRe + i);
        const __m128 ai = _mm_loadu_ps(aIm + i);
        const __m128 br = _mm_loadu_ps(bRe + i);
        const __m128 bi = _mm_loadu_ps(bIm + i);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(ar, br), _mm_mul_ps(ai, bi));
        const __m128 im = _mm_add_ps(_mm_mul_ps(ai, br), _mm_mul_ps(ar, bi));
        _mm_storeu_ps(accRe + i, _mm_add_ps(_mm_loadu_ps(accRe + i), re));
        _mm_storeu_ps(accIm + i, _mm_add_ps(_mm_loadu_ps(accIm + i), im));
    }
    combinePortable(accRe, accIm, aRe, aIm, bRe, bIm, i, n);
}

using CombineFn = void (*)(float*, float*, const float*, const float*, const float*, const float*, int);

CombineFn pickCombine() {
    // Needed before __builtin_cpu_supports, because this runs during static initialisation,
    // possibly before main.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return combineFma;
    return combineSse;
}

// Chosen once at load, so each convolveCombine call is one indirect call with no feature test.
const CombineFn combine = pickCombine();

} // namespace

void convolveCombine(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                     const float* bIm, int n) {
    combine(accRe, accIm, aRe, aIm, bRe, bIm, n);
}

// Always uses SSE, four floats per step, then a scalar tail. An n of zero or less changes nothing.
void addInto(float* data, const float* other, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(data + i, _mm_add_ps(_mm_loadu_ps(data + i), _mm_loadu_ps(other + i)));
    for (; i < n; ++i)
        data[i] += other[i];
}

} // namespace hqz::dsp
