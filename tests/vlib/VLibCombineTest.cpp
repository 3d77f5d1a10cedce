// The spectral multiply-accumulate, conversions, channel moves and the silence test of every class.

#include "tests/vlib/VLibTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vlibtest;

namespace {

// Lengths run from 0 to 100 inclusive, and each Guarded array is built with this capacity, so
// place() never has to clip n.
constexpr int maxLength = 100;
// Offsets 0 to 7 stay below Guarded's own limit of 15, so place() uses each one as given.
constexpr int maxOffset = 7;

// Runs once per class; PerClass skips any class this processor cannot run and puts a fresh
// instance in lib.
class VLibCombine : public PerClass {};

// What bin i of the accumulator must become in the given class.
void expectedBin(Variant v, bool inVector, float& re, float& im, float ar, float ai, float br, float bi) {
    // The expected bits depend on rounding order. FMA3 and AVX2 vector lanes fuse each product
    // into the running sum, adding ar*br then subtracting ai*bi. AVX lanes do the same steps with
    // a rounding after each operation. Everything else forms the complex product first and then
    // adds it, so the reference must copy each order exactly.
    if (inVector && (v == Variant::FMA3 || v == Variant::AVX2)) {
        re = std::fma(-ai, bi, std::fma(ar, br, re));
        im = std::fma(ai, br, std::fma(ar, bi, im));
    } else if (inVector && v == Variant::AVX) {
        re = (ar * br + re) - ai * bi;
        im = (ar * bi + im) + ai * br;
    } else {
        re = re + (ar * br - ai * bi);
        im = im + (ai * br + ar * bi);
    }
}

TEST_P(VLibCombine, ConvolveCombineMatchesReference) {
    const ValuePool<float> pool(7, -2.f, 2.f);
    unsigned key = 0;
    const Variant v = GetParam();
    std::vector<Guarded<float>> arrays;
    for (int k = 0; k < 6; ++k)
        arrays.emplace_back(maxLength);
    for (int n = 0; n <= maxLength; ++n) {
        for (int offset = 0; offset <= maxOffset; ++offset) {
            for (int k = 0; k < 6; ++k) {
                // Each of the six arrays gets its own misalignment. For example, offset 3 puts
                // them at 3, 4, 5, 6, 7 and 0 elements past the boundary.
                arrays[k].place(n, (offset + k) % (maxOffset + 1));
                // The key is bumped before each window, so all six arrays read different stretches
                // of the pool.
                const float* values = pool.window(++key);
                for (int i = 0; i < n; ++i)
                    arrays[k][i] = values[i];
            }
            std::vector<float> re(n), im(n);
            // From AVX on, whole groups of eight bins follow the vector order and only the tail is
            // scalar. For example, n = 21 gives vectorEnd 16. Earlier classes get 0, so every bin
            // is scalar.
            const int vectorEnd = v >= Variant::AVX ? n - n % 8 : 0;
            for (int i = 0; i < n; ++i) {
                re[i] = arrays[0][i];
                im[i] = arrays[1][i];
                expectedBin(v, i < vectorEnd, re[i], im[i], arrays[2][i], arrays[3][i], arrays[4][i], arrays[5][i]);
            }
            // The result is accumulated in place into arrays 0 and 1, which were just read as the
            // starting re and im.
            lib->convolveCombine(arrays[0].data(), arrays[1].data(), arrays[2].data(), arrays[3].data(),
                                 arrays[4].data(), arrays[5].data(), n);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(same(arrays[0][i], re[i])) << "re n=" << n << " offset=" << offset << " i=" << i;
                ASSERT_TRUE(same(arrays[1][i], im[i])) << "im n=" << n << " offset=" << offset << " i=" << i;
            }
            // The input arrays are checked too, because no operation may write outside its own
            // window.
            for (auto& a : arrays)
                ASSERT_TRUE(a.guardsIntact()) << "n=" << n << " offset=" << offset;
        }
    }
}

TEST_P(VLibCombine, ConvolveCombineWithUnitBCopiesA) {
    // Zero accumulators times (1, 0) everywhere leave exactly a, in every rounding order.
    constexpr int n = 37;
    std::mt19937 rng(3);
    auto aRe = randomValues<float>(rng, n, -1.f, 1.f), aIm = randomValues<float>(rng, n, -1.f, 1.f);
    std::vector<float> accRe(n, 0.f), accIm(n, 0.f), bRe(n, 1.f), bIm(n, 0.f);
    // With b = 1 + 0j, each product is exactly (ar, ai), and adding it to zero changes nothing.
    // The result is exact whatever the order or fusion.
    lib->convolveCombine(accRe.data(), accIm.data(), aRe.data(), aIm.data(), bRe.data(), bIm.data(), n);
    EXPECT_EQ(accRe, aRe);
    EXPECT_EQ(accIm, aIm);
}

TEST_P(VLibCombine, ConvolveCombineSharesOneAllocation) {
    // Real and imaginary halves carved out of one block, accumulated in place twice.
    constexpr int n = 24;
    std::vector<float> acc(2 * n, 0.f), a(2 * n), b(2 * n);
    for (int i = 0; i < n; ++i) {
        a[i] = float(i);
        a[n + i] = 1.f;
        b[i] = 2.f;
        b[n + i] = -1.f;
    }
    // Two rounds add the same product twice, which gives the factor of 2 in the expectations
    // below.
    for (int round = 0; round < 2; ++round)
        lib->convolveCombine(acc.data(), acc.data() + n, a.data(), a.data() + n, b.data(), b.data() + n, n);
    for (int i = 0; i < n; ++i) {
        // For example, i = 3: (3 + j)(2 - j) = 7 - j, and twice that gives acc = 14 and acc[n + 3]
        // = -2.
        EXPECT_EQ(acc[i], 2.f * (2.f * i + 1.f)) << i;      // (i + j)(2 - j) = 2i + 1 + (2 - i)j
        EXPECT_EQ(acc[n + i], 2.f * (2.f - i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllClasses, VLibCombine, ::testing::ValuesIn(allVariants()), classNameOf);

} // namespace
