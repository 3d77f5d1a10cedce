// Every class against a reference model of its documented results: element-wise arithmetic,
// reductions and sums over lengths 0..100 at every misalignment, with guard bytes around each array.

#include "tests/vlib/VLibTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace vlibtest;

namespace {

// Lengths run from 0 to maxLength inclusive, so every remainder left after whole vectors of 2, 4
// or 8 elements gets tested.
constexpr int maxLength = 100;
// Offsets are counted in elements, 0..maxOffset, which covers every misalignment against a 32-byte
// vector for float and every 16-byte misalignment for double.
constexpr int maxOffset = 7;
// Five input arrays are filled for every case, although the four-gain mulAdd reads only
// x[0]..x[3], the most any case uses.
constexpr int inputCount = 5;

// Only these classes give single-rounded results, and only for members whose case sets fusedInFma.
bool fuses(Variant v) {
    return v == Variant::FMA3 || v == Variant::AVX2;
}

// Elements per vector of the fused kernels.
template <class T>
constexpr int fusedWidth = 32 / sizeof(T);

// One element-wise member: how to call it and what element i must become.
template <class T>
struct ElementCase {
    // Printed in failure messages to identify the member.
    const char* name;
    bool fusedInFma; // the FMA3 class fuses this member on whole vectors
    // Called with the library under test, the output array already holding its initial values,
    // inputCount input pointers and the length.
    std::function<void(VLib&, T* out, T* const* in, int n)> run;
    std::function<T(T out, const T* x, bool fused)> expected; // x: the inputs at i
};

// Builds a fresh list on each call; the lambdas capture the constants by value, so the list stays
// valid after this function returns.
template <class T>
std::vector<ElementCase<T>> elementCases() {
    // Fixed factor and gains. The four-gain expectation adds in exactly the order written, because
    // same() compares against that rounding.
    const T f = T(0.7), g1 = T(1.3), g2 = T(-0.45), g3 = T(2.1), g4 = T(-1.7);
    // clamp is expected to test the low bound first, and mulSub counts as fused only for float.
    return {
        {"pow2", false, [](VLib& v, T* o, T* const*, int n) { v.pow2(o, n); },
         [](T o, const T*, bool) { return o * o; }},
        {"sqrt", false, [](VLib& v, T* o, T* const*, int n) { v.sqrt(o, n); },
         [](T o, const T*, bool) { return std::sqrt(o); }},
        {"mul(out,a,b)", false, [](VLib& v, T* o, T* const* x, int n) { v.mul(o, x[0], x[1], n); },
         [](T, const T* x, bool) { return x[0] * x[1]; }},
        {"mul(data,other)", false, [](VLib& v, T* o, T* const* x, int n) { v.mul(o, x[0], n); },
         [](T o, const T* x, bool) { return o * x[0]; }},
        {"mul1(out,in)", false, [f](VLib& v, T* o, T* const* x, int n) { v.mul1(o, x[0], f, n); },
         [f](T, const T* x, bool) { return f * x[0]; }},
        {"mul1(data)", false, [f](VLib& v, T* o, T* const*, int n) { v.mul1(o, f, n); },
         [f](T o, const T*, bool) { return f * o; }},
        {"add", false, [](VLib& v, T* o, T* const* x, int n) { v.add(o, x[0], n); },
         [](T o, const T* x, bool) { return o + x[0]; }},
        {"add1", false, [f](VLib& v, T* o, T* const*, int n) { v.add1(o, f, n); },
         [f](T o, const T*, bool) { return f + o; }},
        {"mulAdd(4 gains)", false,
         [=](VLib& v, T* o, T* const* x, int n) { v.mulAdd(o, x[0], g1, x[1], g2, x[2], g3, x[3], g4, n); },
         [=](T o, const T* x, bool) { return (((g1 * x[0] + g2 * x[1]) + g3 * x[2]) + g4 * x[3]) + o; }},
        {"mulAdd(data,in,factor)", true, [f](VLib& v, T* o, T* const* x, int n) { v.mulAdd(o, x[0], f, n); },
         [f](T o, const T* x, bool fused) { return fused ? std::fma(f, x[0], o) : f * x[0] + o; }},
        {"mulAdd(out,a,b,c)", true, [](VLib& v, T* o, T* const* x, int n) { v.mulAdd(o, x[0], x[1], x[2], n); },
         [](T, const T* x, bool fused) { return fused ? std::fma(x[0], x[1], x[2]) : x[0] * x[1] + x[2]; }},
        {"mulSub", std::is_same_v<T, float>,
         [](VLib& v, T* o, T* const* x, int n) { v.mulSub(o, x[0], x[1], x[2], n); },
         [](T, const T* x, bool fused) { return fused ? std::fma(x[0], x[1], -x[2]) : x[0] * x[1] - x[2]; }},
        {"max", false, [](VLib& v, T* o, T* const* x, int n) { v.max(o, x[0], n); },
         [](T o, const T* x, bool) { return o > x[0] ? o : x[0]; }},
        {"min", false, [](VLib& v, T* o, T* const* x, int n) { v.min(o, x[0], n); },
         [](T o, const T* x, bool) { return o < x[0] ? o : x[0]; }},
        {"clamp", false, [](VLib& v, T* o, T* const*, int n) { v.clamp(o, T(-1.5), T(2.5), n); },
         [](T o, const T*, bool) { return T(-1.5) > o ? T(-1.5) : (T(2.5) < o ? T(2.5) : o); }},
    };
}

// Fixture from PerClass, which supplies lib and GetParam(); the suite is instantiated once for
// each entry of allVariants().
class VLibArithmetic : public PerClass {
protected:

    // For every case, length and offset, this places fresh arrays, fills them with new pool
    // values, runs the member and compares each element with the reference, then checks that no
    // guard byte changed.
    template <class T>
    void checkElementWise() {
        // Values come from a seeded pool in [-4, 4], so every run sees the same inputs; negative
        // values also reach sqrt.
        const ValuePool<T> pool(1234, T(-4), T(4));
        // Increments before every window, so the output and each input get different values.
        unsigned key = 0;
        // Buffers are allocated once at maxLength and only re-placed for each length and offset.
        Guarded<T> out(maxLength);
        std::vector<Guarded<T>> in;
        for (int k = 0; k < inputCount; ++k)
            in.emplace_back(maxLength);
        for (const auto& c : elementCases<T>()) {
            // Fused expectations apply only when both the member and the class fuse.
            const bool fusedClass = c.fusedInFma && fuses(GetParam());
            for (int n = 0; n <= maxLength; ++n) {
                for (int offset = 0; offset <= maxOffset; ++offset) {
                    out.place(n, offset);
                    T* ptrs[inputCount];
                    for (int k = 0; k < inputCount; ++k) {
                        // Inputs at their own misalignment: the kernels may not assume equal offsets.
                        in[k].place(n, (offset + 3 * k) % (maxOffset + 1));
                        ptrs[k] = in[k].data();
                    }
                    // init keeps the values from before the call, because the expected result of
                    // in-place members depends on them.
                    const T* init = pool.window(++key);
                    for (int i = 0; i < n; ++i)
                        out[i] = init[i];
                    for (int k = 0; k < inputCount; ++k) {
                        const T* values = pool.window(++key);
                        for (int i = 0; i < n; ++i)
                            in[k][i] = values[i];
                    }
                    c.run(*lib, out.data(), ptrs, n);
                    // Only whole fused vectors counted from element 0 round once. Example: float
                    // with n=13 gives 13 - 5 = 8 fused elements; double with n=13 gives 12.
                    const int fusedEnd = fusedClass ? n - n % fusedWidth<T> : 0;
                    for (int i = 0; i < n; ++i) {
                        T x[inputCount];
                        for (int k = 0; k < inputCount; ++k)
                            x[k] = in[k][i];
                        // init[i] supplies the old output value, and x supplies the inputs at i.
                        const T want = c.expected(init[i], x, i < fusedEnd);
                        ASSERT_TRUE(same(out[i], want)) << c.name << " n=" << n << " offset=" << offset
                                                         << " i=" << i << ": " << out[i] << " != " << want;
                    }
                    // Checks that the member wrote nothing outside its n output elements at this
                    // placement.
                    ASSERT_TRUE(out.guardsIntact()) << c.name << " n=" << n << " offset=" << offset;
                    // Inputs are read-only, so any change to their guards means a stray write.
                    for (auto& a : in)
                        ASSERT_TRUE(a.guardsIntact()) << c.name << " wrote an input";
                }
            }
        }
    }

    // The documented sum of each class: a head up to the first vector-aligned address, one
    // partial sum per lane, the class's combination order, then the rest one by one.
    template <class T>
    static T expectedAcc(Variant v, const T* data, int n) {
        // The portable form, and any count of zero or less, is a plain left-to-right sum; n=0
        // gives 0.
        if (v == Variant::Portable || n <= 0) {
            T s = 0;
            for (int i = 0; i < n; ++i)
                s += data[i];
            return s;
        }
        // Relies on the Variant enumerators being ordered so that every class from AVX onward uses
        // 32-byte vectors.
        const bool avx = v >= Variant::AVX;
        const size_t align = avx ? 32 : 16;
        // Gives 8 float or 4 double lanes with 32-byte vectors, and 4 float or 2 double lanes with
        // 16-byte vectors.
        const int lanes = static_cast<int>(align / sizeof(T));
        // Counts the elements before the first aligned address. Example: floats at an address
        // ending in 8 with 16-byte alignment give (16 - 8) % 16 = 8 bytes, which is 2 elements; an
        // aligned address gives 0.
        int head = static_cast<int>(((align - reinterpret_cast<uintptr_t>(data) % align) % align) / sizeof(T));
        // An array shorter than its head is summed entirely as head.
        head = std::min(head, n);
        T h = 0;
        int i = 0;
        for (; i < head; ++i)
            h += data[i];
        // Eight entries hold the widest lane count, and unused lanes stay 0.
        T L[8] = {};
        // Sums only complete lane groups from the aligned point onward.
        for (; i + lanes <= n; i += lanes)
            for (int k = 0; k < lanes; ++k)
                L[k] += data[i + k];
        T s;
        // Float addition is not associative, so each class's exact pairing of lanes and head must
        // be reproduced.
        if constexpr (std::is_same_v<T, float>) {
            if (avx)
                s = (((L[3] + L[7]) + (L[1] + L[5])) + ((L[2] + L[6]) + (L[0] + L[4]))) + h;
            else if (v == Variant::SSSE3)
                s = h + ((L[0] + L[1]) + (L[2] + L[3]));
            else
                s = ((L[0] + L[2]) + (L[1] + L[3])) + h;
        } else {
            if (avx)
                s = ((L[0] + L[1]) + (L[2] + L[3])) + h;
            else if (v == Variant::SSSE3)
                s = (L[0] + L[1]) + h;
            else
                s = (L[0] + h) + L[1];
        }
        // The remaining elements after the last whole group are added to the combined sum one by
        // one.
        for (; i < n; ++i)
            s += data[i];
        return s;
    }

    template <class T>
    void checkReductions() {
        // A separate seed and a wider range [-100, 100] give distinct magnitudes for the
        // absolute-value reductions.
        const ValuePool<T> pool(99, T(-100), T(100));
        unsigned key = 0;
        const T lowest = std::numeric_limits<T>::lowest(), largest = std::numeric_limits<T>::max();
        Guarded<T> a(maxLength);
        for (int n = 0; n <= maxLength; ++n) {
            for (int offset = 0; offset <= maxOffset; ++offset) {
                a.place(n, offset);
                const T* values = pool.window(++key);
                for (int i = 0; i < n; ++i)
                    a[i] = values[i];
                // These start values match what the library returns for empty arrays, so the n=0
                // case checks that too.
                T mx = lowest, mxAbs = 0, mn = largest, mnAbs = largest;
                for (int i = 0; i < n; ++i) {
                    mx = std::max(mx, a[i]);
                    mn = std::min(mn, a[i]);
                    mxAbs = std::max(mxAbs, std::fabs(a[i]));
                    mnAbs = std::min(mnAbs, std::fabs(a[i]));
                }
                const std::string where = "n=" + std::to_string(n) + " offset=" + std::to_string(offset);
                ASSERT_EQ(lib->maxAll(a.data(), n), mx) << where;
                ASSERT_EQ(lib->minAll(a.data(), n), mn) << where;
                ASSERT_EQ(lib->maxAbsAll(a.data(), n), mxAbs) << where;
                ASSERT_EQ(lib->minAbsAll(a.data(), n), mnAbs) << where;
                // acc depends on the array's address, so it is compared against the model for this
                // class and placement rather than a plain sum.
                ASSERT_TRUE(same(lib->acc(a.data(), n), expectedAcc(GetParam(), a.data(), n))) << where;
                // Reductions must leave their input unchanged.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(a[i], values[i]) << "a reduction changed the array, " << where;
                ASSERT_TRUE(a.guardsIntact()) << where;
            }
        }
    }

};

TEST_P(VLibArithmetic, ElementWiseFloatMatchesReference) {
    checkElementWise<float>();
}

TEST_P(VLibArithmetic, ElementWiseDoubleMatchesReference) {
    checkElementWise<double>();
}

TEST_P(VLibArithmetic, ReductionsFloatMatchReference) {
    checkReductions<float>();
}

TEST_P(VLibArithmetic, ReductionsDoubleMatchReference) {
    checkReductions<double>();
}

TEST_P(VLibArithmetic, DocumentedValues) {
    VLib& v = *lib;
    // Each call covers one element only, so pow2 squares -3 and sqrt receives -1.
    double d[2] = {-3, -1};
    v.pow2(d, 1);
    EXPECT_EQ(d[0], 9.0);
    v.sqrt(d + 1, 1);
    EXPECT_TRUE(std::isnan(d[1]));

    float magnitudes[2] = {-5, 1};
    EXPECT_EQ(v.maxAbsAll(magnitudes, 2), 5.0f);
    float smallest[2] = {-5, 3};
    EXPECT_EQ(v.minAbsAll(smallest, 2), 3.0f);

    // Empty arrays give the start values and are never read.
    EXPECT_EQ(v.maxAll(static_cast<float*>(nullptr), 0), std::numeric_limits<float>::lowest());
    // A negative count behaves like an empty array, and the null pointer is never dereferenced.
    EXPECT_EQ(v.maxAll(static_cast<double*>(nullptr), -1), std::numeric_limits<double>::lowest());
    EXPECT_EQ(v.minAll(static_cast<float*>(nullptr), 0), std::numeric_limits<float>::max());
    EXPECT_EQ(v.minAbsAll(static_cast<double*>(nullptr), 0), std::numeric_limits<double>::max());
    EXPECT_EQ(v.maxAbsAll(static_cast<float*>(nullptr), 0), 0.0f);
    EXPECT_EQ(v.acc(static_cast<float*>(nullptr), 0), 0.0f);
    EXPECT_EQ(v.acc(static_cast<double*>(nullptr), -5), 0.0);

    // Thirty-seven elements leave a tail after whole vectors, and 1e300 stays below the start
    // value for min, so it must be returned.
    std::vector<double> huge(37, 1e300);
    EXPECT_EQ(v.minAll(huge.data(), 37), 1e300);
    EXPECT_EQ(v.minAbsAll(huge.data(), 37), 1e300);

    // All -infinity: the portable form returns the first element, the processor forms their start.
    std::vector<float> minusInf(20, -std::numeric_limits<float>::infinity());
    // In the processor forms, an element equal to -infinity never replaces the start value
    // lowest().
    const float expectMax = GetParam() == Variant::Portable ? -std::numeric_limits<float>::infinity()
                                                            : std::numeric_limits<float>::lowest();
    EXPECT_EQ(v.maxAll(minusInf.data(), 20), expectMax);

    double c[3] = {0.1, 3, 7};
    // A value already inside [0, 1] is left unchanged.
    v.clamp(c, 0.0, 1.0, 1);
    EXPECT_EQ(c[0], 0.1);
    v.clamp(c + 1, 5.0, 1.0, 2); // low above high: below low -> low, else above high -> high
    EXPECT_EQ(c[1], 5.0);
    EXPECT_EQ(c[2], 1.0);

    // An unordered comparison takes the other array's element.
    float withNan[2] = {std::numeric_limits<float>::quiet_NaN(), 2};
    float other[2] = {1, std::numeric_limits<float>::quiet_NaN()};
    // Element 0 compares NaN with 1 and takes 1; element 1 compares 2 with NaN and takes NaN.
    v.max(withNan, other, 2);
    EXPECT_EQ(withNan[0], 1.0f);
    EXPECT_TRUE(std::isnan(withNan[1]));
}

TEST_P(VLibArithmetic, FusedRoundingCoversWholeVectorsOnly) {
    // (1 + 2^-12)^2 - (1 + 2^-11) is 2^-24 with one rounding and 0 with two.
    constexpr int n = 10;
    const float x = 1.0f + 0x1p-12f;
    // out starts at 5 so that a missing write cannot pass as the expected 0.
    std::vector<float> a(n, x), b(n, x), c(n, -(1.0f + 0x1p-11f)), out(n, 5.f);
    lib->mulAdd(out.data(), a.data(), b.data(), c.data(), n);
    for (int i = 0; i < n; ++i) {
        // Ten floats fill one 8-element vector; elements 8 and 9 remain unfused.
        const bool fused = fuses(GetParam()) && i < 8;
        EXPECT_EQ(out[i], fused ? 0x1p-24f : 0.0f) << i;
    }
    // mulSub on double is never fused.
    std::vector<double> da(4, 1.0 + 0x1p-27), db(4, 1.0 + 0x1p-27), dc(4, 1.0 + 0x1p-26), dout(4);
    // (1 + 2^-27)^2 is 1 + 2^-26 + 2^-54. Rounding to double drops the 2^-54 term, so two
    // roundings give 0, whereas fusing would give 2^-54.
    lib->mulSub(dout.data(), da.data(), db.data(), dc.data(), 4);
    for (double d : dout)
        EXPECT_EQ(d, 0.0);
}

TEST_P(VLibArithmetic, NegativeCountTouchesNothing) {
    // Zero-length arrays: with a negative count, any write at all would land in a guard.
    Guarded<float> f(0, 1);
    Guarded<double> d(0, 1);
    VLib& v = *lib;
    v.pow2(f.data(), -3);
    v.sqrt(d.data(), -1);
    // Every argument aliases the same array, so a write through any of them is caught.
    v.mul(f.data(), f.data(), f.data(), -8);
    v.add(d.data(), d.data(), -100);
    v.mulAdd(f.data(), f.data(), 1.f, f.data(), 1.f, f.data(), 1.f, f.data(), 1.f, -16);
    v.mulAdd(d.data(), d.data(), d.data(), d.data(), -4);
    v.mulSub(f.data(), f.data(), f.data(), f.data(), -9);
    v.clamp(d.data(), 0.0, 1.0, -2);
    v.max(f.data(), f.data(), -32);
    EXPECT_TRUE(f.guardsIntact());
    EXPECT_TRUE(d.guardsIntact());
}

// Each test runs once per class, named by classNameOf.
INSTANTIATE_TEST_SUITE_P(AllClasses, VLibArithmetic, ::testing::ValuesIn(allVariants()), classNameOf);

} // namespace
