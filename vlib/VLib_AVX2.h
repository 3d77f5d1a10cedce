#pragma once

// VLib_AVX2: the FMA3 class with an AVX2 integer kernel for convertInt16ToDouble. The factory never
// hands it out (processors with FMA3 get VLib_FMA3); it is there for callers that construct it
// themselves on an AVX2 processor with FMA3.

#include "vlib/VLib_FMA3.h"

class VLIB_API VLib_AVX2 : public VLib_FMA3 {
public:
    VLib_AVX2();
    VLib_AVX2(const VLib_AVX2&);
    VLib_AVX2(VLib_AVX2&&);
    VLib_AVX2& operator=(const VLib_AVX2&);
    VLib_AVX2& operator=(VLib_AVX2&&);
    ~VLib_AVX2() override;

    const char* getCpuString() override;
    void convertInt16ToDouble(double* out, short* in, int n) override;
};
