#pragma once

// VLib_AVX: AVX kernels (8 floats or 4 doubles per vector). Results equal the portable form's
// except: `acc` combines its 8 (4) lanes as (((L3 + L7) + (L1 + L5)) + ((L2 + L6) + (L0 + L4))) + head
// for float and ((L0 + L1) + (L2 + L3)) + head for double, after aligning to 32 bytes; and
// `convolveCombine` rounds whole vectors as (aRe*bRe + accRe) - aIm*bIm, (aRe*bIm + accIm) + aIm*bRe.
// Needs AVX with operating-system support of the YMM state.

#include "vlib/VLib_SSSE3.h"

class VLIB_API VLib_AVX : public VLib_SSSE3 {
public:
    VLib_AVX();
    VLib_AVX(const VLib_AVX&);
    VLib_AVX(VLib_AVX&&);
    VLib_AVX& operator=(const VLib_AVX&);
    VLib_AVX& operator=(VLib_AVX&&);
    ~VLib_AVX() override;

    const char* getCpuString() override;
    void pow2(double* data, int n) override;
    void pow2(float* data, int n) override;
    void sqrt(double* data, int n) override;
    void sqrt(float* data, int n) override;
    void mul(double* out, double* a, double* b, int n) override;
    void mul(float* out, float* a, float* b, int n) override;
    void mul(double* data, double* other, int n) override;
    void mul(float* data, float* other, int n) override;
    void mul1(double* out, double* in, double factor, int n) override;
    void mul1(float* out, float* in, float factor, int n) override;
    void mul1(double* data, double factor, int n) override;
    void mul1(float* data, float factor, int n) override;
    void add(double* data, double* other, int n) override;
    void add(float* data, float* other, int n) override;
    void add1(double* data, double value, int n) override;
    void add1(float* data, float value, int n) override;
    void mulAdd(double* data, double* in1, double g1, double* in2, double g2, double* in3, double g3,
                double* in4, double g4, int n) override;
    void mulAdd(float* data, float* in1, float g1, float* in2, float g2, float* in3, float g3, float* in4,
                float g4, int n) override;
    void mulAdd(double* data, double* in, double factor, int n) override;
    void mulAdd(float* data, float* in, float factor, int n) override;
    void mulAdd(double* out, double* a, double* b, double* c, int n) override;
    void mulAdd(float* out, float* a, float* b, float* c, int n) override;
    void mulSub(float* out, float* a, float* b, float* c, int n) override;
    void max(double* data, double* other, int n) override;
    void max(float* data, float* other, int n) override;
    double maxAll(double* data, int n) override;
    float maxAll(float* data, int n) override;
    double maxAbsAll(double* data, int n) override;
    float maxAbsAll(float* data, int n) override;
    void min(double* data, double* other, int n) override;
    void min(float* data, float* other, int n) override;
    double minAll(double* data, int n) override;
    float minAll(float* data, int n) override;
    double minAbsAll(double* data, int n) override;
    float minAbsAll(float* data, int n) override;
    double acc(double* data, int n) override;
    float acc(float* data, int n) override;
    void convertInt24ToDouble(double* out, char* in, int n) override;
    void convertFloatToDouble(double* out, float* in, int n) override;
    void convertDoubleToFloat(float* out, double* in, int n) override;
    void convertInt32ToInt16(short* out, int* in, int n) override;
    void convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                         int n) override;
};
