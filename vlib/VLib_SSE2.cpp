// SSE2 kernels. Compiled for the baseline x86-64 processor (SSE2) only.

#include "vlib/VLib_SSE2.h"

#include "vlib/VLibLanes.h"
#include "vlib/VLibLoops.h"

namespace {
using F = Arithmetic<SseFloat>;
using D = Arithmetic<SseDouble>;
} // namespace

VLib_SSE2::VLib_SSE2() = default;
VLib_SSE2::VLib_SSE2(const VLib_SSE2&) = default;
VLib_SSE2::VLib_SSE2(VLib_SSE2&&) = default;
VLib_SSE2& VLib_SSE2::operator=(const VLib_SSE2&) {
    return *this;
}
VLib_SSE2& VLib_SSE2::operator=(VLib_SSE2&&) {
    return *this;
}
VLib_SSE2::~VLib_SSE2() = default;

const char* VLib_SSE2::getCpuString() {
    return "SSE2";
}

// Each forwards to the shared loop for the SSE lane sets, 4 floats or 2 doubles per vector; 7
// floats give one vector for elements 0 to 3 and three single elements.
void VLib_SSE2::pow2(double* data, int n) { D::pow2(data, n); }
void VLib_SSE2::pow2(float* data, int n) { F::pow2(data, n); }
void VLib_SSE2::sqrt(double* data, int n) { D::sqrt(data, n); }
void VLib_SSE2::sqrt(float* data, int n) { F::sqrt(data, n); }
void VLib_SSE2::mul(double* out, double* a, double* b, int n) { D::mul(out, a, b, n); }
void VLib_SSE2::mul(float* out, float* a, float* b, int n) { F::mul(out, a, b, n); }
// The two-argument mul and mul1 forms pass data as both output and first input; each element is
// loaded before its own index is stored.
void VLib_SSE2::mul(double* data, double* other, int n) { D::mul(data, data, other, n); }
void VLib_SSE2::mul(float* data, float* other, int n) { F::mul(data, data, other, n); }
void VLib_SSE2::mul1(double* out, double* in, double factor, int n) { D::mul1(out, in, factor, n); }
void VLib_SSE2::mul1(float* out, float* in, float factor, int n) { F::mul1(out, in, factor, n); }
void VLib_SSE2::mul1(double* data, double factor, int n) { D::mul1(data, data, factor, n); }
void VLib_SSE2::mul1(float* data, float factor, int n) { F::mul1(data, data, factor, n); }
void VLib_SSE2::add(double* data, double* other, int n) { D::add(data, other, n); }
void VLib_SSE2::add(float* data, float* other, int n) { F::add(data, other, n); }
void VLib_SSE2::add1(double* data, double value, int n) { D::add1(data, value, n); }
void VLib_SSE2::add1(float* data, float value, int n) { F::add1(data, value, n); }
void VLib_SSE2::mulAdd(double* data, double* in1, double g1, double* in2, double g2, double* in3, double g3,
                       double* in4, double g4, int n) {
    D::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib_SSE2::mulAdd(float* data, float* in1, float g1, float* in2, float g2, float* in3, float g3,
                       float* in4, float g4, int n) {
    F::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib_SSE2::mulAdd(double* data, double* in, double factor, int n) { D::mulAdd(data, in, factor, n); }
void VLib_SSE2::mulAdd(float* data, float* in, float factor, int n) { F::mulAdd(data, in, factor, n); }
void VLib_SSE2::mulAdd(double* out, double* a, double* b, double* c, int n) { D::mulAdd(out, a, b, c, n); }
void VLib_SSE2::mulAdd(float* out, float* a, float* b, float* c, int n) { F::mulAdd(out, a, b, c, n); }
void VLib_SSE2::mulSub(float* out, float* a, float* b, float* c, int n) { F::mulSub(out, a, b, c, n); }
void VLib_SSE2::max(double* data, double* other, int n) { D::max(data, other, n); }
void VLib_SSE2::max(float* data, float* other, int n) { F::max(data, other, n); }
// Each reduction starts from a fixed value, so an empty array gives the lowest finite value for
// maxAll and zero for maxAbsAll. Fewer elements than one vector skip the vector part entirely.
double VLib_SSE2::maxAll(double* data, int n) { return D::maxAll(data, n); }
float VLib_SSE2::maxAll(float* data, int n) { return F::maxAll(data, n); }
double VLib_SSE2::maxAbsAll(double* data, int n) { return D::maxAbsAll(data, n); }
float VLib_SSE2::maxAbsAll(float* data, int n) { return F::maxAbsAll(data, n); }
void VLib_SSE2::min(double* data, double* other, int n) { D::min(data, other, n); }
void VLib_SSE2::min(float* data, float* other, int n) { F::min(data, other, n); }
double VLib_SSE2::minAll(double* data, int n) { return D::minAll(data, n); }
float VLib_SSE2::minAll(float* data, int n) { return F::minAll(data, n); }
double VLib_SSE2::minAbsAll(double* data, int n) { return D::minAbsAll(data, n); }
float VLib_SSE2::minAbsAll(float* data, int n) { return F::minAbsAll(data, n); }

// The boundary is 16 bytes, so the head is 0 or 1 double. A double array whose address is not a
// multiple of 8 never reaches a boundary and is summed entirely as head. The lanes join as (l0 +
// h) + l1, unlike the AVX order.
double VLib_SSE2::acc(double* data, int n) {
    return sumByLanes<SseDouble>(data, n, [](const double* l, double h) { return (l[0] + h) + l[1]; });
}

// Up to 3 floats form the head, and the four lane sums are paired even with even and odd with odd
// before the head is added.
float VLib_SSE2::acc(float* data, int n) {
    return sumByLanes<SseFloat>(data, n, [](const float* l, float h) { return ((l[0] + l[2]) + (l[1] + l[3])) + h; });
}

void VLib_SSE2::convertInt16ToDouble(double* out, short* in, int n) {
    // Through 32-bit integers and float: every 16-bit value times 2^-15 is exact in float.
    const __m128 scale = _mm_set1_ps(0x1p-15f);
    int i = 0;
    // Each 16-byte load holds eight samples. The 2^-15 scale maps -32768 to -1.0 and 32767 to
    // 0.999969482421875.
    for (; i + 8 <= n; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Interleaving s with itself puts each sample in the upper half of a 32-bit lane, so the
        // arithmetic shift by 16 sign-extends it.
        const __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16)), scale);
        const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(s, s), 16)), scale);
        _mm_storeu_pd(out + i, _mm_cvtps_pd(lo));
        // _mm_cvtps_pd widens only the low two floats, so movehl brings the upper two down for the
        // second store of each half.
        _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
        _mm_storeu_pd(out + i + 4, _mm_cvtps_pd(hi));
        _mm_storeu_pd(out + i + 6, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)));
    }
    for (; i < n; ++i)
        out[i] = in[i] * 0x1p-15;
}

void VLib_SSE2::convertInt32ToInt16(short* out, int* in, int n) {
    packInt32ToInt16(out, in, n);
}

void VLib_SSE2::convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                                int n) {
    // The step is combineBin itself, applied to vectors and tail bins alike, so every bin rounds
    // as in the portable form; the lane set only sets the width.
    combineSpectra<SseFloat>(accRe, accIm, aRe, aIm, bRe, bIm, n,
                             [](auto& re, auto& im, auto ar, auto ai, auto br, auto bi) {
                                 combineBin(re, im, ar, ai, br, bi);
                             });
}
