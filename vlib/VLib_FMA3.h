#pragma once

// VLib_FMA3: the AVX kernels, with fused multiply-adds (one rounding) for every complete vector
// counted from the first element in mulAdd(data, in, factor), mulAdd(out, a, b, c), mulSub on float
// and convolveCombine; the elements after the last whole vector are computed unfused. mulSub on
// double stays unfused. Needs AVX, FMA3 and (as the factory hands it out) AVX2.

#include "vlib/VLib_AVX.h"

class VLIB_API VLib_FMA3 : public VLib_AVX {
public:
    VLib_FMA3();
    VLib_FMA3(const VLib_FMA3&);
    VLib_FMA3(VLib_FMA3&&);
    VLib_FMA3& operator=(const VLib_FMA3&);
    VLib_FMA3& operator=(VLib_FMA3&&);
    ~VLib_FMA3() override;

    const char* getCpuString() override;
    void mulAdd(double* data, double* in, double factor, int n) override;
    void mulAdd(float* data, float* in, float factor, int n) override;
    void mulAdd(double* out, double* a, double* b, double* c, int n) override;
    void mulAdd(float* out, float* a, float* b, float* c, int n) override;
    void mulSub(float* out, float* a, float* b, float* c, int n) override;
    void convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                         int n) override;
};
