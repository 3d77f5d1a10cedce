// SSSE3 kernels: the sum with horizontal adds. Compiled with -mssse3 only.

#include "vlib/VLib_SSSE3.h"

#include "vlib/VLibLanes.h"
#include "vlib/VLibLoops.h"

VLib_SSSE3::VLib_SSSE3() = default;
VLib_SSSE3::VLib_SSSE3(const VLib_SSSE3&) = default;
VLib_SSSE3::VLib_SSSE3(VLib_SSSE3&&) = default;
VLib_SSSE3& VLib_SSSE3::operator=(const VLib_SSSE3&) {
    return *this;
}
VLib_SSSE3& VLib_SSSE3::operator=(VLib_SSSE3&&) {
    return *this;
}
VLib_SSSE3::~VLib_SSSE3() = default;

const char* VLib_SSSE3::getCpuString() {
    return "SSSE3";
}

double VLib_SSSE3::acc(double* data, int n) {
    return sumByLanes<SseDouble>(data, n, [](const double* l, double h) {
        const __m128d lanes = _mm_loadu_pd(l);
        return _mm_cvtsd_f64(_mm_hadd_pd(lanes, lanes)) + h; // (L0 + L1) + h
    });
}

float VLib_SSSE3::acc(float* data, int n) {
    return sumByLanes<SseFloat>(data, n, [](const float* l, float h) {
        const __m128 lanes = _mm_loadu_ps(l);
        const __m128 pairs = _mm_hadd_ps(lanes, lanes);                 // L0 + L1, L2 + L3
        return h + _mm_cvtss_f32(_mm_hadd_ps(pairs, pairs));            // h + ((L0 + L1) + (L2 + L3))
    });
}
