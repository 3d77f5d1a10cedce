/*
 * Declares the SSE2 implementation of the VLib kernel interface: element-wise arithmetic,
 * comparisons, whole-array reductions, type conversions and a convolution combine step. Each
 * kernel is marked override, so VLib declares them as virtual, and a call through a VLib reference
 * runs whichever class the object really is. VLib_SSSE3 derives from this class and replaces only
 * getCpuString and the two acc overloads, so it inherits every other kernel declared here.
 */
#pragma once

// VLib_SSE2: SSE2 kernels (4 floats or 2 doubles per vector). Every result equals the portable
// form's, except the sum `acc`, whose lanes combine as ((L0 + L2) + (L1 + L3)) + head for float and
// (L0 + head) + L1 for double. Runs on every x86-64 processor.

#include "vlib/VLib.h"

class VLIB_API VLib_SSE2 : public VLib {
public:
    VLib_SSE2();
    VLib_SSE2(const VLib_SSE2&);
    VLib_SSE2(VLib_SSE2&&);
    VLib_SSE2& operator=(const VLib_SSE2&);
    VLib_SSE2& operator=(VLib_SSE2&&);
    // Because VLib has a virtual destructor, deleting an SSE2 or SSSE3 object through a VLib
    // pointer still runs the right destructor.
    ~VLib_SSE2() override;

    // VLib_SSSE3 overrides this again to return "SSSE3", so the string names the most-derived
    // kernel set in use.
    const char* getCpuString() override;
    // These overloads have no output pointer and return void, so they can only hand back results
    // by writing into data.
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
    // Float addition is not associative, so this sum can differ in its last bits from the
    // VLib_SSSE3 override, which groups the lanes in a different order.
    double acc(double* data, int n) override;
    float acc(float* data, int n) override;
    void convertInt16ToDouble(double* out, short* in, int n) override;
    void convertInt32ToInt16(short* out, int* in, int n) override;
    void convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm,
                         int n) override;
};
