// AVX2 integer kernels. Compiled with -mavx2 -mfma only.

#include "vlib/VLib_AVX2.h"

#include <immintrin.h>

VLib_AVX2::VLib_AVX2() = default;
VLib_AVX2::VLib_AVX2(const VLib_AVX2&) = default;
VLib_AVX2::VLib_AVX2(VLib_AVX2&&) = default;
VLib_AVX2& VLib_AVX2::operator=(const VLib_AVX2&) {
    return *this;
}
VLib_AVX2& VLib_AVX2::operator=(VLib_AVX2&&) {
    return *this;
}
VLib_AVX2::~VLib_AVX2() = default;

const char* VLib_AVX2::getCpuString() {
    return "AVX2";
}

void VLib_AVX2::convertInt16ToDouble(double* out, short* in, int n) {
    // Through 32-bit integers and float: every 16-bit value times 2^-15 is exact in float.
    const __m256 scale = _mm256_set1_ps(0x1p-15f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(s)), scale);
        _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
    }
    for (; i < n; ++i)
        out[i] = in[i] * 0x1p-15;
}
