#pragma once

// VLib: vector maths on contiguous float and double arrays, with one subclass per processor level.
//
// The base class holds the portable form of every operation; VLib_SSE2, VLib_SSSE3, VLib_AVX,
// VLib_FMA3 and VLib_AVX2 (each deriving from the one before) override the operations they have
// faster kernels for. Each subclass lives in its own source file compiled for its level only, so
// no instruction of a higher level reaches code that runs on a lower one. `create` picks the most
// capable class this processor runs and the caller's cap allows.
//
// Contract shared by every operation:
// - Arrays are plain pointers; counts are signed and a count of zero or less changes nothing
//   (reductions then return their start value without reading the array). No alignment is needed.
// - An output may be the very same array as an input; arrays that overlap otherwise are not allowed.
// - Objects hold no state besides their virtual table: one object may serve any number of threads
//   at once (on disjoint outputs). No operation allocates, locks, throws or makes system calls, so
//   every array operation is safe on the audio thread.
// - Results are bit-identical to the portable form, except where a member's comment says otherwise
//   (the fused forms of VLib_FMA3, the AVX order in convolveCombine, the lane order of acc).
//
// The class and its subclasses are exported whole (every member, the virtual tables and type
// information) with default visibility; the order of the virtual members is part of that interface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#define VLIB_API [[gnu::visibility("default")]]

class VLIB_API alignas(32) VLib {
public:
    // Processor level: each level requires every lower one.
    enum CpuType : int {
        CPU_386 = 0,    // nothing beyond the 80386 instruction set
        CPU_SSE = 1,
        CPU_SSE2 = 2,
        CPU_SSE3 = 3,
        CPU_SSSE3 = 4,
        CPU_SSE41 = 5,
        CPU_SSE42 = 6,  // with POPCNT
        CPU_AVX = 7,    // with operating-system support of the YMM state
        CPU_AVX2 = 8,
        CPU_AVX512 = 9, // operating system saves the AVX-512 state
    };

    // The classes the factory can hand out, lowest first.
    enum class Variant : int { Portable, SSE2, SSSE3, AVX, FMA3, AVX2 };

    // Raw results of the processor-identification instructions that the detection reads.
    struct CpuidRegisters {
        uint32_t maxLeaf = 0;   // leaf 0 EAX: the highest basic leaf
        uint32_t leaf1Ecx = 0;
        uint32_t leaf1Edx = 0;
        uint64_t xcr0 = 0;      // XGETBV(0); read only when leaf 1 ECX reports OSXSAVE
        uint32_t leaf7Ebx = 0;  // leaf 7 sub-leaf 0 EBX
        uint32_t leafDEax = 0;  // leaf 0xD sub-leaf 0 EAX
    };

    // Reads this processor's registers. Leaves above maxLeaf are not queried and stay 0.
    static CpuidRegisters readCpuidRegisters();
    // The processor level the registers describe. Pure; leaves above maxLeaf are ignored.
    static CpuType cpuTypeFromRegisters(const CpuidRegisters& regs);
    // True when the registers describe a processor of level AVX or higher that has FMA3.
    static bool hasFma3(const CpuidRegisters& regs);
    // The class the factory creates for a processor level, a cap and FMA3 support. Pure.
    static Variant chooseVariant(CpuType level, int cap, bool fma3);

    // This processor's level, detected once per process (thread-safe).
    static CpuType getCpuType();
    // Whether this processor runs the given class's kernels.
    static bool isSupported(Variant variant);
    // A new object of the most capable class allowed by `cap` (the program passes 9). The caller
    // owns it and deletes it through the virtual destructor. Throws std::bad_alloc when the
    // aligned allocation fails; never returns null.
    static VLib* create(int cap);
    // A new object of the given class (no processor check: the caller makes sure it runs here).
    static VLib* create(Variant variant);
    // The process-wide shared instance, created by create(9) when no owner keeps one alive.
    // Thread-safe; takes a lock, so call it at construction time, never on the audio thread.
    static std::shared_ptr<VLib> getInstance();

    VLib();
    VLib(const VLib&);
    VLib& operator=(const VLib&);
    VLib& operator=(VLib&&);

    // 32-byte-aligned class allocation; placement forms return `where`.
    static void* operator new(std::size_t size);
    static void* operator new[](std::size_t size);
    static void operator delete(void* p);
    static void operator delete[](void* p);
    static void* operator new(std::size_t size, void* where) noexcept;
    static void* operator new[](std::size_t size, void* where) noexcept;
    static void operator delete(void* p, void* where) noexcept;
    static void operator delete[](void* p, void* where) noexcept;

    // The fixed name of the class's level: "386", "SSE2", "SSSE3", "AVX", "FMA3", "AVX2".
    virtual const char* getCpuString();
    virtual ~VLib();

    // ---- Element-wise arithmetic; each product and sum rounded on its own, in the order written.
    virtual void pow2(double* data, int n);                          // data = data * data
    virtual void pow2(float* data, int n);
    virtual void sqrt(double* data, int n);                          // negative -> NaN
    virtual void sqrt(float* data, int n);
    virtual void mul(double* out, double* a, double* b, int n);      // out = a * b
    virtual void mul(float* out, float* a, float* b, int n);
    virtual void mul(double* data, double* other, int n);            // data = data * other
    virtual void mul(float* data, float* other, int n);
    virtual void mul1(double* out, double* in, double factor, int n); // out = factor * in
    virtual void mul1(float* out, float* in, float factor, int n);
    virtual void mul1(double* data, double factor, int n);           // data = factor * data
    virtual void mul1(float* data, float factor, int n);
    virtual void add(double* data, double* other, int n);            // data = data + other
    virtual void add(float* data, float* other, int n);
    virtual void add1(double* data, double value, int n);            // data = value + data
    virtual void add1(float* data, float value, int n);
    // data = (((g1 * in1 + g2 * in2) + g3 * in3) + g4 * in4) + data
    virtual void mulAdd(double* data, double* in1, double g1, double* in2, double g2, double* in3,
                        double g3, double* in4, double g4, int n);
    virtual void mulAdd(float* data, float* in1, float g1, float* in2, float g2, float* in3, float g3,
                        float* in4, float g4, int n);
    // data = factor * in + data. VLib_FMA3: fused for every complete vector counted from the
    // first element (4 doubles, 8 floats), unfused for the rest. The same holds for the next three.
    virtual void mulAdd(double* data, double* in, double factor, int n);
    virtual void mulAdd(float* data, float* in, float factor, int n);
    virtual void mulAdd(double* out, double* a, double* b, double* c, int n); // out = a * b + c
    virtual void mulAdd(float* out, float* a, float* b, float* c, int n);
    virtual void mulSub(double* out, double* a, double* b, double* c, int n); // out = a * b - c, never fused
    virtual void mulSub(float* out, float* a, float* b, float* c, int n);
    virtual void max(double* data, double* other, int n); // data = data > other ? data : other
    virtual void max(float* data, float* other, int n);

    // ---- Reductions. The portable form starts from the first element; the processor forms start
    // from a fixed value (maxAll: lowest finite, minAll and minAbsAll: largest finite, maxAbsAll
    // and acc: 0) that is also every form's result for an empty array. For finite elements every
    // form gives the same extreme (up to the sign of a zero); whether a NaN element shows in the
    // result depends on the form and the element's position.
    virtual double maxAll(double* data, int n);
    virtual float maxAll(float* data, int n);
    virtual double maxAbsAll(double* data, int n);
    virtual float maxAbsAll(float* data, int n);
    virtual void min(double* data, double* other, int n); // data = data < other ? data : other
    virtual void min(float* data, float* other, int n);
    virtual double minAll(double* data, int n);
    virtual float minAll(float* data, int n);
    virtual double minAbsAll(double* data, int n);
    virtual float minAbsAll(float* data, int n);
    // Sum. Processor forms: elements before the first vector-aligned address go into a head sum,
    // the aligned body into one partial sum per lane; the lanes are combined in the class's own
    // order, the head sum added, then the remaining elements one by one.
    virtual double acc(double* data, int n);
    virtual float acc(float* data, int n);
    // data = low when low > data, else high when high < data (the lower bound is tested first).
    virtual void clamp(double* data, double low, double high, int n);
    virtual void clamp(float* data, float low, float high, int n);

    // ---- Conversions (the destination never overlaps the source).
    virtual void convertInt16ToDouble(double* out, short* in, int n); // in * 2^-15, exact
    // 3 bytes per sample, least significant first, two's complement; value * 2^-23, exact.
    virtual void convertInt24ToDouble(double* out, char* in, int n);
    virtual void convertFloatToDouble(double* out, float* in, int n);
    virtual void convertDoubleToFloat(float* out, double* in, int n); // current rounding mode
    virtual void convertInt32ToInt16(short* out, int* in, int n);     // saturates to -32768..32767

    // ---- Channel moves between one interleaved array (sample c of frame k at k * ch + c) and `ch`
    // channel arrays of `frames` samples. The source sample is converted to the destination's type
    // first, then combined in that type.
    virtual void deinterleave(float** channels, float* interleaved, int ch, int frames);
    virtual void deinterleave(double** channels, float* interleaved, int ch, int frames);
    virtual void deinterleave(float** channels, double* interleaved, int ch, int frames);
    virtual void deinterleave(double** channels, double* interleaved, int ch, int frames);
    virtual void deinterleaveAdd(float** channels, float* interleaved, int ch, int frames);
    virtual void deinterleaveAdd(double** channels, float* interleaved, int ch, int frames);
    virtual void deinterleaveAdd(float** channels, double* interleaved, int ch, int frames);
    virtual void deinterleaveAdd(double** channels, double* interleaved, int ch, int frames);
    virtual void deinterleaveMul(float** channels, float* interleaved, float gain, int ch, int frames);
    virtual void deinterleaveMul(double** channels, float* interleaved, double gain, int ch, int frames);
    virtual void deinterleaveMul(float** channels, double* interleaved, float gain, int ch, int frames);
    virtual void deinterleaveMul(double** channels, double* interleaved, double gain, int ch, int frames);
    virtual void interleave(float* interleaved, float** channels, int ch, int frames);
    virtual void interleave(double* interleaved, float** channels, int ch, int frames);
    virtual void interleave(float* interleaved, double** channels, int ch, int frames);
    virtual void interleave(double* interleaved, double** channels, int ch, int frames);
    virtual void interleaveAdd(float* interleaved, float** channels, int ch, int frames);
    virtual void interleaveAdd(double* interleaved, float** channels, int ch, int frames);
    virtual void interleaveAdd(float* interleaved, double** channels, int ch, int frames);
    virtual void interleaveAdd(double* interleaved, double** channels, int ch, int frames);

    // ---- Silence test: true when x * x <= 2.56e-10 (|x| <= 1.6e-5) for every sample, computed in
    // the array's own type. NaN passes, infinity fails; no samples at all is silent.
    virtual bool isSilent(double** channels, int ch, int frames);
    virtual bool isSilent(float** channels, int ch, int frames);
    virtual bool isSilent(double* data, int n);
    virtual bool isSilent(float* data, int n);

    // ---- Split-complex multiply-accumulate: acc += a * b for each of n complex bins.
    //   accRe += aRe * bRe - aIm * bIm;  accIm += aIm * bRe + aRe * bIm
    // VLib_AVX rounds as (aRe*bRe + accRe) - aIm*bIm and (aRe*bIm + accIm) + aIm*bRe; VLib_FMA3
    // fuses those steps. Both for whole vectors of 8 from the first element; the rest as above.
    virtual void convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe,
                                 float* bIm, int n);
};
