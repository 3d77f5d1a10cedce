#pragma once

// VLib_SSSE3: the SSE2 kernels, except the sum `acc`, whose lanes combine by horizontal adds as
// head + ((L0 + L1) + (L2 + L3)) for float and (L0 + L1) + head for double. Needs SSSE3.

#include "vlib/VLib_SSE2.h"

class VLIB_API VLib_SSSE3 : public VLib_SSE2 {
public:
    VLib_SSSE3();
    VLib_SSSE3(const VLib_SSSE3&);
    VLib_SSSE3(VLib_SSSE3&&);
    VLib_SSSE3& operator=(const VLib_SSSE3&);
    VLib_SSSE3& operator=(VLib_SSSE3&&);
    ~VLib_SSSE3() override;

    const char* getCpuString() override;
    double acc(double* data, int n) override;
    float acc(float* data, int n) override;
};
