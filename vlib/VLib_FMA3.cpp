// Fused multiply-add kernels. Compiled with -mavx -mfma only.

#include "vlib/VLib_FMA3.h"

#include "vlib/VLibLanes.h"
#include "vlib/VLibLoops.h"

namespace {
using F = Arithmetic<FmaFloat>;
using D = Arithmetic<FmaDouble>;
} // namespace

VLib_FMA3::VLib_FMA3() = default;
VLib_FMA3::VLib_FMA3(const VLib_FMA3&) = default;
VLib_FMA3::VLib_FMA3(VLib_FMA3&&) = default;
VLib_FMA3& VLib_FMA3::operator=(const VLib_FMA3&) {
    return *this;
}
VLib_FMA3& VLib_FMA3::operator=(VLib_FMA3&&) {
    return *this;
}
VLib_FMA3::~VLib_FMA3() = default;

const char* VLib_FMA3::getCpuString() {
    return "FMA3";
}

// Besides getCpuString, only these forms and convolveCombine override VLib_AVX. Their whole
// vectors use the fused steps of the Fma lane sets, and the remainder uses the unfused element
// steps, so for 13 floats the first 8 results are fused and the last 5 are not.
void VLib_FMA3::mulAdd(double* data, double* in, double factor, int n) { D::mulAdd(data, in, factor, n); }
void VLib_FMA3::mulAdd(float* data, float* in, float factor, int n) { F::mulAdd(data, in, factor, n); }
void VLib_FMA3::mulAdd(double* out, double* a, double* b, double* c, int n) { D::mulAdd(out, a, b, c, n); }
void VLib_FMA3::mulAdd(float* out, float* a, float* b, float* c, int n) { F::mulAdd(out, a, b, c, n); }
void VLib_FMA3::mulSub(float* out, float* a, float* b, float* c, int n) { F::mulSub(out, a, b, c, n); }

void VLib_FMA3::convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                                int n) {
    // The fused step covers whole vectors only; bins after the last whole vector go through
    // combineBin.
    combineSpectra<FmaFloat>(accRe, accIm, aRe, aIm, bRe, bIm, n, multiplyIntoAccumulator<FmaFloat>);
}
