// AVX kernels. Compiled with -mavx only.

#include "vlib/VLib_AVX.h"

#include "vlib/VLibLanes.h"
#include "vlib/VLibLoops.h"

namespace {
using F = Arithmetic<AvxFloat>;
using D = Arithmetic<AvxDouble>;
} // namespace

VLib_AVX::VLib_AVX() = default;
VLib_AVX::VLib_AVX(const VLib_AVX&) = default;
VLib_AVX::VLib_AVX(VLib_AVX&&) = default;
VLib_AVX& VLib_AVX::operator=(const VLib_AVX&) {
    return *this;
}
VLib_AVX& VLib_AVX::operator=(VLib_AVX&&) {
    return *this;
}
VLib_AVX::~VLib_AVX() = default;

const char* VLib_AVX::getCpuString() {
    return "AVX";
}

// Each of these forwards to the shared loop built for the AVX lane sets, 8 floats or 4 doubles per
// vector. The loop takes four vectors per step, then single vectors, then elements, so 37 floats
// give one step of 32 and 5 elements. A count of zero or below writes nothing.
void VLib_AVX::pow2(double* data, int n) { D::pow2(data, n); }
void VLib_AVX::pow2(float* data, int n) { F::pow2(data, n); }
void VLib_AVX::sqrt(double* data, int n) { D::sqrt(data, n); }
void VLib_AVX::sqrt(float* data, int n) { F::sqrt(data, n); }
void VLib_AVX::mul(double* out, double* a, double* b, int n) { D::mul(out, a, b, n); }
void VLib_AVX::mul(float* out, float* a, float* b, int n) { F::mul(out, a, b, n); }
void VLib_AVX::mul(double* data, double* other, int n) { D::mul(data, data, other, n); }
void VLib_AVX::mul(float* data, float* other, int n) { F::mul(data, data, other, n); }
void VLib_AVX::mul1(double* out, double* in, double factor, int n) { D::mul1(out, in, factor, n); }
void VLib_AVX::mul1(float* out, float* in, float factor, int n) { F::mul1(out, in, factor, n); }
void VLib_AVX::mul1(double* data, double factor, int n) { D::mul1(data, data, factor, n); }
void VLib_AVX::mul1(float* data, float factor, int n) { F::mul1(data, data, factor, n); }
void VLib_AVX::add(double* data, double* other, int n) { D::add(data, other, n); }
void VLib_AVX::add(float* data, float* other, int n) { F::add(data, other, n); }
void VLib_AVX::add1(double* data, double value, int n) { D::add1(data, value, n); }
void VLib_AVX::add1(float* data, float value, int n) { F::add1(data, value, n); }
// The sum is rounded as ((g1*x1 + g2*x2) + g3*x3) + g4*x4, with d added last. VLib_FMA3 does not
// override this form, so it stays unfused there too.
void VLib_AVX::mulAdd(double* data, double* in1, double g1, double* in2, double g2, double* in3, double g3,
                       double* in4, double g4, int n) {
    D::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib_AVX::mulAdd(float* data, float* in1, float g1, float* in2, float g2, float* in3, float g3,
                       float* in4, float g4, int n) {
    F::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib_AVX::mulAdd(double* data, double* in, double factor, int n) { D::mulAdd(data, in, factor, n); }
void VLib_AVX::mulAdd(float* data, float* in, float factor, int n) { F::mulAdd(data, in, factor, n); }
void VLib_AVX::mulAdd(double* out, double* a, double* b, double* c, int n) { D::mulAdd(out, a, b, c, n); }
void VLib_AVX::mulAdd(float* out, float* a, float* b, float* c, int n) { F::mulAdd(out, a, b, c, n); }
void VLib_AVX::mulSub(float* out, float* a, float* b, float* c, int n) { F::mulSub(out, a, b, c, n); }
void VLib_AVX::max(double* data, double* other, int n) { D::max(data, other, n); }
void VLib_AVX::max(float* data, float* other, int n) { F::max(data, other, n); }
// Each reduction starts from a fixed value, so an empty array gives the lowest finite value for
// maxAll, zero for maxAbsAll, and the largest finite value for both minimum forms.
double VLib_AVX::maxAll(double* data, int n) { return D::maxAll(data, n); }
float VLib_AVX::maxAll(float* data, int n) { return F::maxAll(data, n); }
double VLib_AVX::maxAbsAll(double* data, int n) { return D::maxAbsAll(data, n); }
float VLib_AVX::maxAbsAll(float* data, int n) { return F::maxAbsAll(data, n); }
void VLib_AVX::min(double* data, double* other, int n) { D::min(data, other, n); }
void VLib_AVX::min(float* data, float* other, int n) { F::min(data, other, n); }
double VLib_AVX::minAll(double* data, int n) { return D::minAll(data, n); }
float VLib_AVX::minAll(float* data, int n) { return F::minAll(data, n); }
double VLib_AVX::minAbsAll(double* data, int n) { return D::minAbsAll(data, n); }
float VLib_AVX::minAbsAll(float* data, int n) { return F::minAbsAll(data, n); }

// Elements before the first 32-byte boundary go into the head sum. For an address 8 bytes past a
// boundary and n = 10, that is 3 head elements, one aligned vector of 4, and 3 elements added one
// by one. The same values at another address can therefore sum differently in the last bits.
double VLib_AVX::acc(double* data, int n) {
    return sumByLanes<AvxDouble>(data, n,
                                 [](const double* l, double h) { return ((l[0] + l[1]) + (l[2] + l[3])) + h; });
}

// With 4-byte floats the head is at most 7 elements; an address 16 bytes past a 32-byte boundary
// gives a head of 4.
float VLib_AVX::acc(float* data, int n) {
    return sumByLanes<AvxFloat>(data, n, [](const float* l, float h) {
        return (((l[3] + l[7]) + (l[1] + l[5])) + ((l[2] + l[6]) + (l[0] + l[4]))) + h;
    });
}

void VLib_AVX::convertInt24ToDouble(double* out, char* in, int n) {
    // Four samples per step: each 3-byte sample moved into the top of a 32-bit lane, then shifted
    // down arithmetically to sign-extend. A step loads 16 bytes, so it needs 4 bytes past its 12.
    const __m128i spread = _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    // Scaling by 2^-23 maps a sample of 0x800000 to -1.0 and 0x7FFFFF to 8388607/8388608; the
    // conversion and the power-of-two product are both exact.
    const __m256d scale = _mm256_set1_pd(0x1p-23);
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    int i = 0;
    // The condition i + 6 <= n keeps the 16-byte load inside the 3n input bytes, because the load
    // ends at byte 3i + 16, below 3(i + 6). For n = 9, one step converts 4 samples and 5 are left.
    for (; i + 6 <= n; i += 4) {
        const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * static_cast<size_t>(i)));
        // Shuffle indices of -1 produce zero bytes, so each lane's low byte is zero and its upper
        // three bytes hold the sample, lowest-addressed byte lowest.
        const __m128i v = _mm_srai_epi32(_mm_shuffle_epi8(raw, spread), 8);
        _mm256_storeu_pd(out + i, _mm256_mul_pd(_mm256_cvtepi32_pd(v), scale));
    }
    // The qualified call reaches VLib's version directly, without virtual dispatch, for the
    // samples the vector loop left.
    VLib::convertInt24ToDouble(out + i, in + 3 * static_cast<size_t>(i), n - i);
}

void VLib_AVX::convertFloatToDouble(double* out, float* in, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm_loadu_ps(in + i + 4)));
    }
    for (; i < n; ++i)
        out[i] = in[i];
}

void VLib_AVX::convertDoubleToFloat(float* out, double* in, int n) {
    int i = 0;
    // Under the default rounding mode, both the vector conversion and static_cast round to the
    // nearest float, so where the vector loop stops does not change results.
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_loadu_pd(in + i)));
        _mm_storeu_ps(out + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(in + i + 4)));
    }
    for (; i < n; ++i)
        out[i] = static_cast<float>(in[i]);
}

void VLib_AVX::convertInt32ToInt16(short* out, int* in, int n) {
    packInt32ToInt16(out, in, n);
}

void VLib_AVX::convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                               int n) {
    // The loop takes steps of two vectors (16 bins), then single vectors, then combineBin. For n =
    // 21 that is one 16-bin step and 5 scalar bins, which round in the portable order rather than
    // the vector step's.
    combineSpectra<AvxFloat>(accRe, accIm, aRe, aIm, bRe, bIm, n, multiplyIntoAccumulator<AvxFloat>);
}
