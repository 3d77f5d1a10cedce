// The portable forms of every VLib operation, the processor detection, the factory and the shared
// instance. Compiled for the baseline x86-64 processor only.

#include "vlib/VLib.h"

#include "vlib/VLibLoops.h"
#include "vlib/VLib_AVX2.h"
#include "vlib/VLib_AVX.h"
#include "vlib/VLib_FMA3.h"
#include "vlib/VLib_SSE2.h"
#include "vlib/VLib_SSSE3.h"

#include <cpuid.h>

#include <cmath>
#include <mutex>
#include <new>

namespace {

// The portable lane set: one element per "vector".
template <class E>
struct Scalar : ElementOps<E> {
    // One lane per "vector" lets the shared Arithmetic loops run element by element for these
    // portable forms.
    static constexpr int W = 1;
};
using PortableF = Arithmetic<Scalar<float>>;
using PortableD = Arithmetic<Scalar<double>>;

// Compared with the square of each sample, so the loudness limit is sqrt(2.56e-10) = 1.6e-5 in
// amplitude, about -96 dB below a full scale of 1.0.
template <class T>
constexpr T silenceThreshold = T(2.56e-10);

// Portable reductions start from the first element (by `pre`) and replace the running value when
// `better(next, running)`; an empty array gives `empty`.
template <class T, class Pre, class Better>
T reduceFromFirst(const T* data, int n, T empty, Pre pre, Better better) {
    // A count of zero or below returns `empty` without reading `data`.
    if (n <= 0)
        return empty;
    // `pre` is applied to the first element as well, so maxAbsAll starts from |data[0]|. A NaN
    // first element stays the result because every comparison with NaN is false; a NaN later in
    // the array is skipped.
    T result = pre(data[0]);
    for (int i = 1; i < n; ++i) {
        const T x = pre(data[i]);
        if (better(x, result))
            result = x;
    }
    return result;
}

constexpr auto identity = [](auto x) { return x; };
constexpr auto magnitude = [](auto x) { return std::fabs(x); };
constexpr auto greater = [](auto a, auto b) { return a > b; };
constexpr auto less = [](auto a, auto b) { return a < b; };

// Adds in index order in T itself, so a float sum rounds at every step; a count of zero or below
// gives 0.
template <class T>
T sequentialSum(const T* data, int n) {
    T s = 0;
    for (int i = 0; i < n; ++i)
        s += data[i];
    return s;
}

template <class T>
void clampAll(T* data, T low, T high, int n) {
    for (int i = 0; i < n; ++i) {
        // Both comparisons are false for NaN, so a NaN sample is left unchanged.
        if (low > data[i])
            data[i] = low;
        else if (high < data[i])
            data[i] = high;
    }
}

// Channel moves: `combine(destination, converted source)` for every sample.
template <class D, class S, class Combine>
void fromInterleaved(D** channels, const S* interleaved, int ch, int frames, Combine combine) {
    // Nothing is read or written for a non-positive channel or frame count.
    if (ch <= 0 || frames <= 0)
        return;
    // One pass per channel, reading every ch-th interleaved sample. The index is widened to size_t
    // before the multiply so that frames * ch beyond int range stays correct. With ch = 2, channel
    // 1 at frame 3 reads interleaved[7].
    for (int c = 0; c < ch; ++c) {
        D* channel = channels[c];
        for (int k = 0; k < frames; ++k)
            channel[k] = combine(channel[k], static_cast<D>(interleaved[static_cast<size_t>(k) * ch + c]));
    }
}

template <class D, class S, class Combine>
void toInterleaved(D* interleaved, S* const* channels, int ch, int frames, Combine combine) {
    if (ch <= 0 || frames <= 0)
        return;
    for (int c = 0; c < ch; ++c) {
        const S* channel = channels[c];
        for (int k = 0; k < frames; ++k) {
            // The destination is read before it is written so that accumulate can add to what the
            // buffer already holds; replace ignores it.
            D& d = interleaved[static_cast<size_t>(k) * ch + c];
            d = combine(d, static_cast<D>(channel[k]));
        }
    }
}

constexpr auto replace = [](auto, auto source) { return source; };
constexpr auto accumulate = [](auto destination, auto source) { return source + destination; };
// The destination is ignored, so deinterleaveMul overwrites each channel with gain times the
// source rather than adding to it; the source is converted to D before the gain is applied.
template <class D>
constexpr auto scaledBy(D gain) {
    return [gain](D, D source) { return source * gain; };
}

// True when no sample is louder than the threshold. Checked in blocks so that the inner loop has
// no early exit and vectorises; the answer is the same as testing sample by sample.
template <class T>
bool allSilent(const T* data, int n) {
    // Blocks of 32 samples are tested without an early exit; only between blocks does a loud
    // sample end the scan.
    constexpr int block = 32;
    const T threshold = silenceThreshold<T>;
    int i = 0;
    for (; i + block <= n; i += block) {
        int loud = 0;
        for (int k = 0; k < block; ++k)
            loud |= data[i + k] * data[i + k] > threshold;
        if (loud)
            return false;
    }
    // The fewer than 32 samples left are tested one by one. The test is strict, so a square equal
    // to the threshold counts as silent, and a NaN square compares false and also counts as
    // silent; an empty array is silent.
    for (; i < n; ++i)
        if (data[i] * data[i] > threshold)
            return false;
    return true;
}

template <class T>
bool allChannelsSilent(T* const* channels, int ch, int frames) {
    // No channels or no frames counts as silence.
    if (ch <= 0 || frames <= 0)
        return true;
    for (int c = 0; c < ch; ++c)
        if (!allSilent(channels[c], frames))
            return false;
    return true;
}

// Reads XCR0 (ECX = 0), where the operating system reports which register state it saves. The
// instruction is only valid once the OS-save bit of leaf 1 is set, which is why readCpuidRegisters
// checks that bit before calling this.
uint64_t readXcr0() {
    uint32_t low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

constexpr bool bit(uint32_t value, int b) {
    return (value >> b) & 1u;
}

constexpr uint32_t osxsaveBit = 27;
constexpr uint32_t fmaBit = 12;

} // namespace

// ---------------------------------------------------------------------------------------------
// Processor detection and dispatch

VLib::CpuidRegisters VLib::readCpuidRegisters() {
    // When leaf 0 cannot be read every field keeps its default; each higher leaf is queried only
    // when maxLeaf reaches it.
    CpuidRegisters r;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return r;
    r.maxLeaf = eax;
    if (r.maxLeaf >= 1) {
        __cpuid_count(1, 0, eax, ebx, ecx, edx);
        r.leaf1Ecx = ecx;
        r.leaf1Edx = edx;
        if (bit(r.leaf1Ecx, osxsaveBit))
            r.xcr0 = readXcr0();
    }
    if (r.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        r.leaf7Ebx = ebx;
    }
    if (r.maxLeaf >= 0xD) {
        __cpuid_count(0xD, 0, eax, ebx, ecx, edx);
        r.leafDEax = eax;
    }
    return r;
}

// Walks up the levels: each test checks the features the next level needs and returns the current
// level as soon as one is missing, so the result is the highest level whose own and lower
// requirements all pass. Example: every leaf-1 test passes but the OS does not set both XCR0 bits
// of 0x6, so CPU_SSE42 is returned even though the AVX bit is set.
VLib::CpuType VLib::cpuTypeFromRegisters(const CpuidRegisters& r) {
    if (r.maxLeaf < 1)
        return CPU_386;
    const uint32_t ecx = r.leaf1Ecx, edx = r.leaf1Edx;
    // The five leaf-1 EDX bits form the baseline; lacking any of them gives CPU_386.
    if (!(bit(edx, 0) && bit(edx, 15) && bit(edx, 23) && bit(edx, 24) && bit(edx, 25)))
        return CPU_386;
    if (!bit(edx, 26))
        return CPU_SSE;
    if (!bit(ecx, 0))
        return CPU_SSE2;
    if (!bit(ecx, 9))
        return CPU_SSE3;
    if (!bit(ecx, 19))
        return CPU_SSSE3;
    if (!(bit(ecx, 23) && bit(ecx, 20)))
        return CPU_SSE41;
    const bool osSavesYmm = bit(ecx, osxsaveBit) && (r.xcr0 & 0x6) == 0x6;
    if (!osSavesYmm || !bit(ecx, 28))
        return CPU_SSE42;
    // Leaves above the highest supported one return another leaf's data: never read them.
    if (r.maxLeaf < 7 || !bit(r.leaf7Ebx, 5))
        return CPU_AVX;
    // The top level also needs both bits of 0x60 in leaf 0xD EAX, on top of everything the level
    // below needs.
    if (r.maxLeaf < 0xD || (r.leafDEax & 0x60) != 0x60)
        return CPU_AVX2;
    return CPU_AVX512;
}

// The FMA bit counts only on a processor that reached CPU_AVX, so it is ignored where the OS does
// not save the wider registers.
bool VLib::hasFma3(const CpuidRegisters& r) {
    return cpuTypeFromRegisters(r) >= CPU_AVX && bit(r.leaf1Ecx, fmaBit);
}

// `cap` limits the result to classes at or below it: level CPU_AVX2 with FMA3 and cap CPU_SSSE3
// gives SSSE3. Variant::AVX2 is never returned here; only create(Variant) builds it.
VLib::Variant VLib::chooseVariant(CpuType level, int cap, bool fma3) {
    // AVX2 processors without FMA3 get the AVX kernels: both higher classes carry fused kernels.
    if (level >= CPU_AVX2 && cap >= CPU_AVX2 && fma3)
        return Variant::FMA3;
    if (level >= CPU_AVX && cap >= CPU_AVX)
        return Variant::AVX;
    if (level >= CPU_SSSE3 && cap >= CPU_SSSE3)
        return Variant::SSSE3;
    if (level >= CPU_SSE2 && cap >= CPU_SSE2)
        return Variant::SSE2;
    return Variant::Portable;
}

// A function-local static, so the registers are read once per process and concurrent first calls
// wait for that one initialisation.
VLib::CpuType VLib::getCpuType() {
    static const CpuType detected = cpuTypeFromRegisters(readCpuidRegisters());
    return detected;
}

namespace {
// Reads the registers again on its own and caches the answer in the same way.
bool processorHasFma3() {
    static const bool fma3 = VLib::hasFma3(VLib::readCpuidRegisters());
    return fma3;
}
} // namespace

// Checks against the detected level only, with no cap; FMA3 and AVX2 also need the FMA bit.
bool VLib::isSupported(Variant variant) {
    const CpuType level = getCpuType();
    switch (variant) {
    case Variant::Portable:
    case Variant::SSE2: return level >= CPU_SSE2;
    case Variant::SSSE3: return level >= CPU_SSSE3;
    case Variant::AVX: return level >= CPU_AVX;
    case Variant::FMA3: return level >= CPU_AVX && processorHasFma3();
    case Variant::AVX2: return level >= CPU_AVX2 && processorHasFma3();
    }
    return false;
}

// The object comes from new and belongs to the caller; getInstance is the caller that wraps it in
// a shared_ptr.
VLib* VLib::create(int cap) {
    return create(chooseVariant(getCpuType(), cap, processorHasFma3()));
}

// Portable and any value not listed build the base VLib, whose members are the portable forms
// below.
VLib* VLib::create(Variant variant) {
    switch (variant) {
    case Variant::SSE2: return new VLib_SSE2();
    case Variant::SSSE3: return new VLib_SSSE3();
    case Variant::AVX: return new VLib_AVX();
    case Variant::FMA3: return new VLib_FMA3();
    case Variant::AVX2: return new VLib_AVX2();
    case Variant::Portable: break;
    }
    return new VLib();
}

namespace {

// Who holds the shared instance now. Chain builds on other threads may ask for it while the process exits
// and destroys its static objects, so this record is made in place and never destroyed; static destruction
// only lets go of its reference (an instance still held stays with its holders, and nothing of the record
// is left allocated when the library is unloaded).
struct SharedInstance {
    // Guards `instance`, which is weak so that this record never keeps the object alive.
    std::mutex lock;
    std::weak_ptr<VLib> instance;
};

SharedInstance& sharedInstance() {
    // Built in static storage with placement new and never destroyed, so its mutex is still valid
    // after the other statics are gone.
    alignas(SharedInstance) static unsigned char storage[sizeof(SharedInstance)];
    static SharedInstance* const shared = new (storage) SharedInstance();
    // Initialised after `shared` on the first call, so its destructor runs at exit and only drops
    // the weak reference under the lock; a getInstance after that simply builds a new instance.
    static const struct ForgetAtExit {
        ~ForgetAtExit() {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->instance.reset();
        }
    } forget;
    return *shared;
}

} // namespace

// The object lives while any caller holds the returned pointer; after the last holder lets go it
// is deleted and the next call builds a new one. The lock is held across create, so concurrent
// first callers all receive the same object.
std::shared_ptr<VLib> VLib::getInstance() {
    SharedInstance& shared = sharedInstance();
    std::lock_guard<std::mutex> guard(shared.lock);
    if (auto alive = shared.instance.lock())
        return alive;
    // CPU_AVX512 as the cap puts no limit below the detected level.
    std::shared_ptr<VLib> fresh(create(CPU_AVX512)); // deletes the object if the control block fails
    shared.instance = fresh;
    return fresh;
}

// ---------------------------------------------------------------------------------------------
// Object members

VLib::VLib() = default;
// Copy construction copies members as usual, but both assignment operators leave the target as it
// was and just return it.
VLib::VLib(const VLib&) = default;
VLib& VLib::operator=(const VLib&) {
    return *this;
}
VLib& VLib::operator=(VLib&&) {
    return *this;
}
VLib::~VLib() = default;

// Class-specific allocation asks the aligned global allocator for alignof(VLib), so every `new` in
// create gets the class's alignment even when it exceeds the default; the matching deletes pass
// the same alignment, which the aligned allocator requires.
void* VLib::operator new(std::size_t size) {
    return ::operator new(size, std::align_val_t(alignof(VLib)));
}
void* VLib::operator new[](std::size_t size) {
    return ::operator new[](size, std::align_val_t(alignof(VLib)));
}
void VLib::operator delete(void* p) {
    ::operator delete(p, std::align_val_t(alignof(VLib)));
}
void VLib::operator delete[](void* p) {
    ::operator delete[](p, std::align_val_t(alignof(VLib)));
}
// Placement forms return the given address and allocate nothing, and their deletes do nothing;
// they are declared because a class-specific operator new hides the global placement form inside
// the class.
void* VLib::operator new(std::size_t, void* where) noexcept {
    return where;
}
void* VLib::operator new[](std::size_t, void* where) noexcept {
    return where;
}
void VLib::operator delete(void*, void*) noexcept {}
void VLib::operator delete[](void*, void*) noexcept {}

// The base class reports "386" whatever processor was detected.
const char* VLib::getCpuString() {
    return "386";
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

void VLib::pow2(double* data, int n) { PortableD::pow2(data, n); }
void VLib::pow2(float* data, int n) { PortableF::pow2(data, n); }
void VLib::sqrt(double* data, int n) { PortableD::sqrt(data, n); }
void VLib::sqrt(float* data, int n) { PortableF::sqrt(data, n); }
void VLib::mul(double* out, double* a, double* b, int n) { PortableD::mul(out, a, b, n); }
void VLib::mul(float* out, float* a, float* b, int n) { PortableF::mul(out, a, b, n); }
void VLib::mul(double* data, double* other, int n) { PortableD::mul(data, data, other, n); }
void VLib::mul(float* data, float* other, int n) { PortableF::mul(data, data, other, n); }
void VLib::mul1(double* out, double* in, double factor, int n) { PortableD::mul1(out, in, factor, n); }
void VLib::mul1(float* out, float* in, float factor, int n) { PortableF::mul1(out, in, factor, n); }
void VLib::mul1(double* data, double factor, int n) { PortableD::mul1(data, data, factor, n); }
void VLib::mul1(float* data, float factor, int n) { PortableF::mul1(data, data, factor, n); }
void VLib::add(double* data, double* other, int n) { PortableD::add(data, other, n); }
void VLib::add(float* data, float* other, int n) { PortableF::add(data, other, n); }
void VLib::add1(double* data, double value, int n) { PortableD::add1(data, value, n); }
void VLib::add1(float* data, float value, int n) { PortableF::add1(data, value, n); }
void VLib::mulAdd(double* data, double* in1, double g1, double* in2, double g2, double* in3, double g3,
                  double* in4, double g4, int n) {
    PortableD::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib::mulAdd(float* data, float* in1, float g1, float* in2, float g2, float* in3, float g3, float* in4,
                  float g4, int n) {
    PortableF::mulAdd(data, in1, g1, in2, g2, in3, g3, in4, g4, n);
}
void VLib::mulAdd(double* data, double* in, double factor, int n) { PortableD::mulAdd(data, in, factor, n); }
void VLib::mulAdd(float* data, float* in, float factor, int n) { PortableF::mulAdd(data, in, factor, n); }
void VLib::mulAdd(double* out, double* a, double* b, double* c, int n) { PortableD::mulAdd(out, a, b, c, n); }
void VLib::mulAdd(float* out, float* a, float* b, float* c, int n) { PortableF::mulAdd(out, a, b, c, n); }
void VLib::mulSub(double* out, double* a, double* b, double* c, int n) { PortableD::mulSub(out, a, b, c, n); }
void VLib::mulSub(float* out, float* a, float* b, float* c, int n) { PortableF::mulSub(out, a, b, c, n); }
void VLib::max(double* data, double* other, int n) { PortableD::max(data, other, n); }
void VLib::max(float* data, float* other, int n) { PortableF::max(data, other, n); }
void VLib::min(double* data, double* other, int n) { PortableD::min(data, other, n); }
void VLib::min(float* data, float* other, int n) { PortableF::min(data, other, n); }

// ---------------------------------------------------------------------------------------------
// Reductions

double VLib::maxAll(double* data, int n) { return reduceFromFirst(data, n, lowestFinite<double>, identity, greater); }
float VLib::maxAll(float* data, int n) { return reduceFromFirst(data, n, lowestFinite<float>, identity, greater); }
double VLib::maxAbsAll(double* data, int n) { return reduceFromFirst(data, n, 0.0, magnitude, greater); }
float VLib::maxAbsAll(float* data, int n) { return reduceFromFirst(data, n, 0.0f, magnitude, greater); }
double VLib::minAll(double* data, int n) { return reduceFromFirst(data, n, largestFinite<double>, identity, less); }
float VLib::minAll(float* data, int n) { return reduceFromFirst(data, n, largestFinite<float>, identity, less); }
double VLib::minAbsAll(double* data, int n) {
    return reduceFromFirst(data, n, largestFinite<double>, magnitude, less);
}
float VLib::minAbsAll(float* data, int n) { return reduceFromFirst(data, n, largestFinite<float>, magnitude, less); }
double VLib::acc(double* data, int n) { return sequentialSum(data, n); }
float VLib::acc(float* data, int n) { return sequentialSum(data, n); }
void VLib::clamp(double* data, double low, double high, int n) { clampAll(data, low, high, n); }
void VLib::clamp(float* data, float low, float high, int n) { clampAll(data, low, high, n); }

// ---------------------------------------------------------------------------------------------
// Conversions

void VLib::convertInt16ToDouble(double* out, short* in, int n) {
    // Scaled by 2^-15: -32768 maps to exactly -1.0 and 32767 to about 0.99997.
    for (int i = 0; i < n; ++i)
        out[i] = in[i] * 0x1p-15;
}

// Samples are packed three bytes each, least significant byte first.
void VLib::convertInt24ToDouble(double* out, char* in, int n) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(in);
    for (int i = 0; i < n; ++i) {
        const unsigned char* s = bytes + 3 * static_cast<size_t>(i);
        // Only the top byte is sign-extended: bytes 00 00 80 give -8388608, which scales to
        // exactly -1.0; FF FF 7F give 8388607, just under 1.0.
        const int v = s[0] + 256 * s[1] + 65536 * static_cast<signed char>(s[2]);
        out[i] = v * 0x1p-23;
    }
}

void VLib::convertFloatToDouble(double* out, float* in, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = in[i];
}

void VLib::convertDoubleToFloat(float* out, double* in, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<float>(in[i]);
}

void VLib::convertInt32ToInt16(short* out, int* in, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = saturateToInt16(in[i]);
}

// ---------------------------------------------------------------------------------------------
// Channel moves

void VLib::deinterleave(float** c, float* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, replace); }
void VLib::deinterleave(double** c, float* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, replace); }
void VLib::deinterleave(float** c, double* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, replace); }
void VLib::deinterleave(double** c, double* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, replace); }
void VLib::deinterleaveAdd(float** c, float* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, accumulate); }
void VLib::deinterleaveAdd(double** c, float* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, accumulate); }
void VLib::deinterleaveAdd(float** c, double* s, int ch, int frames) { fromInterleaved(c, s, ch, frames, accumulate); }
void VLib::deinterleaveAdd(double** c, double* s, int ch, int frames) {
    fromInterleaved(c, s, ch, frames, accumulate);
}
void VLib::deinterleaveMul(float** c, float* s, float gain, int ch, int frames) {
    fromInterleaved(c, s, ch, frames, scaledBy(gain));
}
void VLib::deinterleaveMul(double** c, float* s, double gain, int ch, int frames) {
    fromInterleaved(c, s, ch, frames, scaledBy(gain));
}
void VLib::deinterleaveMul(float** c, double* s, float gain, int ch, int frames) {
    fromInterleaved(c, s, ch, frames, scaledBy(gain));
}
void VLib::deinterleaveMul(double** c, double* s, double gain, int ch, int frames) {
    fromInterleaved(c, s, ch, frames, scaledBy(gain));
}
void VLib::interleave(float* d, float** c, int ch, int frames) { toInterleaved(d, c, ch, frames, replace); }
void VLib::interleave(double* d, float** c, int ch, int frames) { toInterleaved(d, c, ch, frames, replace); }
void VLib::interleave(float* d, double** c, int ch, int frames) { toInterleaved(d, c, ch, frames, replace); }
void VLib::interleave(double* d, double** c, int ch, int frames) { toInterleaved(d, c, ch, frames, replace); }
void VLib::interleaveAdd(float* d, float** c, int ch, int frames) { toInterleaved(d, c, ch, frames, accumulate); }
void VLib::interleaveAdd(double* d, float** c, int ch, int frames) { toInterleaved(d, c, ch, frames, accumulate); }
void VLib::interleaveAdd(float* d, double** c, int ch, int frames) { toInterleaved(d, c, ch, frames, accumulate); }
void VLib::interleaveAdd(double* d, double** c, int ch, int frames) { toInterleaved(d, c, ch, frames, accumulate); }

// ---------------------------------------------------------------------------------------------
// Silence test and spectral combine

bool VLib::isSilent(double** channels, int ch, int frames) { return allChannelsSilent(channels, ch, frames); }
bool VLib::isSilent(float** channels, int ch, int frames) { return allChannelsSilent(channels, ch, frames); }
bool VLib::isSilent(double* data, int n) { return allSilent(data, n); }
bool VLib::isSilent(float* data, int n) { return allSilent(data, n); }

// Each of the n bins is handled on its own by combineBin, with real and imaginary parts held in
// separate arrays.
void VLib::convolveCombine(float* accRe, float* accIm, float* aRe, float* aIm, float* bRe, float* bIm, int n) {
    for (int i = 0; i < n; ++i)
        combineBin(accRe[i], accIm[i], aRe[i], aIm[i], bRe[i], bIm[i]);
}
