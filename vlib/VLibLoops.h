#pragma once

// Loop skeletons shared by the kernel files of VLib and its subclasses. Private to vlib/.
//
// Everything here has internal linkage (anonymous namespace): each kernel file gets its own copy,
// compiled with that file's instruction-set flags only. Nothing may be given external linkage
// here, or the linker could pick a copy built for a higher processor level for every caller.
//
// A loop is written once against a "lane set" Tr that describes one vector type:
//   Tr::T          element type (float or double)
//   Tr::V          vector type (T itself for the portable loops)
//   Tr::W          elements per vector (1 for the portable loops)
//   Tr::load(p), Tr::store(p, v), Tr::loadAligned(p), Tr::splat(x)
//   Tr::sqrt, Tr::max, Tr::min, Tr::abs, Tr::madd(a, b, c) = a*b + c, Tr::nmadd(a, b, c) = c - a*b,
//   each for both V and T (the T forms serve the elements after the last whole vector).
// Operations are generic lambdas applied to vectors and to single elements alike, so the vector
// body and the remainder compute each element with the same operations in the same order.

#include <cstdint>
#include <limits>
#include <type_traits>

namespace {

// Operations on single elements, shared by every lane set: the portable forms' definitions and what
// the vector kernels use after the last whole vector. The multiply-add steps round the product and
// the sum separately; they take any type, so unfused lane sets use them for vectors too.
template <class E>
struct ElementOps {
    using T = E;
    // Compiler built-ins rather than <cmath>: an out-of-line copy of a library inline function
    // made in a kernel file could be shared with every other caller.
    static E sqrt(E x) {
        if constexpr (std::is_same_v<E, float>)
            return __builtin_sqrtf(x);
        else
            return __builtin_sqrt(x);
    }
    static E max(E a, E b) { return a > b ? a : b; }
    static E min(E a, E b) { return a < b ? a : b; }
    static E abs(E x) {
        if constexpr (std::is_same_v<E, float>)
            return __builtin_fabsf(x);
        else
            return __builtin_fabs(x);
    }
    template <class X>
    static X madd(X a, X b, X c) { return a * b + c; }
    template <class X>
    static X msub(X a, X b, X c) { return a * b - c; }
    template <class X>
    static X nmadd(X a, X b, X c) { return c - a * b; }
};

// out[i] = op(in[i]...) for i in [0, n): four vectors per step, then single vectors, then elements.
template <class Tr, class Op, class... In>
inline void forEachElement(typename Tr::T* out, int n, Op op, const In*... in) {
    constexpr int W = Tr::W;
    int i = 0;
    if constexpr (W > 1) {
        for (; i + 4 * W <= n; i += 4 * W) {
            auto r0 = op(Tr::load(in + i)...);
            auto r1 = op(Tr::load(in + i + W)...);
            auto r2 = op(Tr::load(in + i + 2 * W)...);
            auto r3 = op(Tr::load(in + i + 3 * W)...);
            Tr::store(out + i, r0);
            Tr::store(out + i + W, r1);
            Tr::store(out + i + 2 * W, r2);
            Tr::store(out + i + 3 * W, r3);
        }
        for (; i + W <= n; i += W)
            Tr::store(out + i, op(Tr::load(in + i)...));
    }
    for (; i < n; ++i)
        out[i] = op(in[i]...);
}

// Whole-array reduction from `start`: running = pick(running, pre(x)) over every element.
// `pick` must not depend on the order it sees the elements in (maximum, minimum).
template <class Tr, class Pre, class Pick>
inline typename Tr::T reduceAll(const typename Tr::T* data, int n, typename Tr::T start, Pre pre,
                                Pick pick) {
    using T = typename Tr::T;
    constexpr int W = Tr::W;
    T result = start;
    int i = 0;
    if (n >= W) {
        auto r0 = Tr::splat(start), r1 = r0, r2 = r0, r3 = r0;
        for (; i + 4 * W <= n; i += 4 * W) {
            r0 = pick(r0, pre(Tr::load(data + i)));
            r1 = pick(r1, pre(Tr::load(data + i + W)));
            r2 = pick(r2, pre(Tr::load(data + i + 2 * W)));
            r3 = pick(r3, pre(Tr::load(data + i + 3 * W)));
        }
        for (; i + W <= n; i += W)
            r0 = pick(r0, pre(Tr::load(data + i)));
        auto r = pick(pick(r0, r1), pick(r2, r3));
        alignas(64) T lanes[W];
        Tr::store(lanes, r);
        for (int k = 0; k < W; ++k)
            result = pick(result, lanes[k]);
    }
    for (; i < n; ++i)
        result = pick(result, pre(data[i]));
    return result;
}

// Sum with a head sum h over the elements before the first vector-aligned address, one partial sum
// per lane over the aligned body, `combine(lanes, h)` giving the class's own order of combining,
// then the elements after the last whole vector added one by one.
template <class Tr, class Combine>
inline typename Tr::T sumByLanes(const typename Tr::T* data, int n, Combine combine) {
    using T = typename Tr::T;
    constexpr int W = Tr::W;
    constexpr uintptr_t vectorBytes = sizeof(T) * W;
    if (n <= 0)
        return T(0);
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    int head = n; // an array not aligned to its element size never reaches a vector boundary
    if (address % sizeof(T) == 0) {
        const uintptr_t headBytes = (vectorBytes - address % vectorBytes) % vectorBytes;
        head = static_cast<int>(headBytes / sizeof(T));
        if (head > n)
            head = n;
    }
    T h = 0;
    int i = 0;
    for (; i < head; ++i)
        h += data[i];
    auto lanes = Tr::splat(T(0));
    for (; i + W <= n; i += W)
        lanes = lanes + Tr::loadAligned(data + i);
    alignas(64) T l[W];
    Tr::store(l, lanes);
    T sum = combine(l, h);
    for (; i < n; ++i)
        sum += data[i];
    return sum;
}

// One bin of the split-complex multiply-accumulate, in the order of the portable form.
template <class T>
inline void combineBin(T& accRe, T& accIm, T aRe, T aIm, T bRe, T bIm) {
    accRe = accRe + (aRe * bRe - aIm * bIm);
    accIm = accIm + (aIm * bRe + aRe * bIm);
}

// The split-complex multiply-accumulate: `vectorStep(accRe, accIm, aRe, aIm, bRe, bIm)` on vectors
// from the first element, then the portable formula for the bins after the last whole vector.
template <class Tr, class Step>
inline void combineSpectra(float* accRe, float* accIm, const float* aRe, const float* aIm,
                           const float* bRe, const float* bIm, int n, Step vectorStep) {
    constexpr int W = Tr::W;
    int i = 0;
    for (; i + 2 * W <= n; i += 2 * W) {
        for (int k = 0; k < 2 * W; k += W) {
            auto re = Tr::load(accRe + i + k);
            auto im = Tr::load(accIm + i + k);
            vectorStep(re, im, Tr::load(aRe + i + k), Tr::load(aIm + i + k), Tr::load(bRe + i + k),
                       Tr::load(bIm + i + k));
            Tr::store(accRe + i + k, re);
            Tr::store(accIm + i + k, im);
        }
    }
    for (; i + W <= n; i += W) {
        auto re = Tr::load(accRe + i);
        auto im = Tr::load(accIm + i);
        vectorStep(re, im, Tr::load(aRe + i), Tr::load(aIm + i), Tr::load(bRe + i), Tr::load(bIm + i));
        Tr::store(accRe + i, re);
        Tr::store(accIm + i, im);
    }
    for (; i < n; ++i)
        combineBin(accRe[i], accIm[i], aRe[i], aIm[i], bRe[i], bIm[i]);
}

// 32-bit to 16-bit integer with saturation.
inline short saturateToInt16(int x) {
    return static_cast<short>(x < -32768 ? -32768 : (x > 32767 ? 32767 : x));
}

template <class T>
constexpr T lowestFinite = std::numeric_limits<T>::lowest();
template <class T>
constexpr T largestFinite = std::numeric_limits<T>::max();

// The element-wise arithmetic and the processor-form reductions of one element type, written once
// against the lane set Tr (which also carries the element type's sqrt, max, min, abs and the
// multiply-add steps, fused or not). With a one-element lane set this is the portable form.
template <class Tr>
struct Arithmetic {
    using T = typename Tr::T;

    static void pow2(T* data, int n) {
        forEachElement<Tr>(data, n, [](auto x) { return x * x; }, data);
    }
    static void sqrt(T* data, int n) {
        forEachElement<Tr>(data, n, [](auto x) { return Tr::sqrt(x); }, data);
    }
    static void mul(T* out, const T* a, const T* b, int n) {
        forEachElement<Tr>(out, n, [](auto x, auto y) { return x * y; }, a, b);
    }
    static void mul1(T* out, const T* in, T factor, int n) {
        forEachElement<Tr>(out, n, [factor](auto x) { return factor * x; }, in);
    }
    static void add(T* data, const T* other, int n) {
        forEachElement<Tr>(data, n, [](auto d, auto o) { return d + o; }, data, other);
    }
    static void add1(T* data, T value, int n) {
        forEachElement<Tr>(data, n, [value](auto d) { return value + d; }, data);
    }
    static void mulAdd(T* data, const T* in1, T g1, const T* in2, T g2, const T* in3, T g3, const T* in4,
                       T g4, int n) {
        forEachElement<Tr>(
            data, n,
            [=](auto d, auto x1, auto x2, auto x3, auto x4) {
                return (((g1 * x1 + g2 * x2) + g3 * x3) + g4 * x4) + d;
            },
            data, in1, in2, in3, in4);
    }
    static void mulAdd(T* data, const T* in, T factor, int n) {
        forEachElement<Tr>(
            data, n, [factor](auto x, auto d) { return Tr::madd(like<decltype(x)>(factor), x, d); }, in, data);
    }
    static void mulAdd(T* out, const T* a, const T* b, const T* c, int n) {
        forEachElement<Tr>(out, n, [](auto x, auto y, auto z) { return Tr::madd(x, y, z); }, a, b, c);
    }
    static void mulSub(T* out, const T* a, const T* b, const T* c, int n) {
        forEachElement<Tr>(out, n, [](auto x, auto y, auto z) { return Tr::msub(x, y, z); }, a, b, c);
    }
    static void max(T* data, const T* other, int n) {
        forEachElement<Tr>(data, n, [](auto d, auto o) { return Tr::max(d, o); }, data, other);
    }
    static void min(T* data, const T* other, int n) {
        forEachElement<Tr>(data, n, [](auto d, auto o) { return Tr::min(d, o); }, data, other);
    }

    // Processor-form reductions: from a fixed start value, every element taking part.
    static T maxAll(const T* data, int n) {
        return reduceAll<Tr>(data, n, lowestFinite<T>, same, larger);
    }
    static T maxAbsAll(const T* data, int n) {
        return reduceAll<Tr>(data, n, T(0), magnitude, larger);
    }
    static T minAll(const T* data, int n) {
        return reduceAll<Tr>(data, n, largestFinite<T>, same, smaller);
    }
    static T minAbsAll(const T* data, int n) {
        return reduceAll<Tr>(data, n, largestFinite<T>, magnitude, smaller);
    }

private:
    // `s` as a vector when X is the vector type, else as itself.
    template <class X>
    static X like(T s) {
        if constexpr (std::is_same_v<X, T>)
            return s;
        else
            return Tr::splat(s);
    }
    static constexpr auto same = [](auto x) { return x; };
    static constexpr auto magnitude = [](auto x) { return Tr::abs(x); };
    static constexpr auto larger = [](auto a, auto b) { return Tr::max(a, b); };
    static constexpr auto smaller = [](auto a, auto b) { return Tr::min(a, b); };
};

} // namespace
