// Processor detection from register values, the factory's choice of class, the shared instance and
// the alignment of objects.

#include "tests/vlib/VLibTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vlibtest;

namespace {

using Regs = VLib::CpuidRegisters;

// Leaf 1 EDX bits: FPU, CMOV, MMX, FXSR and SSE, plus SSE2 in the next mask. The rows below clear
// single bits to show each one is required.
constexpr uint32_t sseEdx = (1u << 0) | (1u << 15) | (1u << 23) | (1u << 24) | (1u << 25);
constexpr uint32_t sse2Edx = sseEdx | (1u << 26);
// Leaf 1 ECX bits: SSE3, SSSE3, SSE4.1, SSE4.2 and POPCNT.
constexpr uint32_t sse42Ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 23);
constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28, fma = 1u << 12;
constexpr uint32_t avxEcx = sse42Ecx | osxsave | avx;

// Builds a register snapshot; fields left out default to zero, meaning nothing reported.
Regs regs(uint32_t maxLeaf, uint32_t ecx, uint32_t edx, uint64_t xcr0 = 0, uint32_t leaf7Ebx = 0,
          uint32_t leafDEax = 0) {
    Regs r;
    r.maxLeaf = maxLeaf;
    r.leaf1Ecx = ecx;
    r.leaf1Edx = edx;
    r.xcr0 = xcr0;
    r.leaf7Ebx = leaf7Ebx;
    r.leafDEax = leafDEax;
    return r;
}

TEST(VLibDetection, LevelFromRegisterValues) {
    struct Row {
        const char* what;
        Regs r;
        VLib::CpuType level;
    };
    // Each level needs every level below it. AVX also needs OSXSAVE and XCR0 bits for both XMM and
    // YMM state (0x7, not 0x3). AVX2 needs leaf 7 within maxLeaf. AVX-512 needs leaf 0xD and both
    // of its tested bits.
    const Row rows[] = {
        {"no leaves beyond 0", regs(0, ~0u, ~0u, ~0ull, ~0u, ~0u), VLib::CPU_386},
        {"SSE without FXSR", regs(1, 0, sseEdx & ~(1u << 24)), VLib::CPU_386},
        {"SSE", regs(1, 0, sseEdx), VLib::CPU_SSE},
        {"SSE2", regs(1, 0, sse2Edx), VLib::CPU_SSE2},
        {"SSE3", regs(1, 1u << 0, sse2Edx), VLib::CPU_SSE3},
        {"SSSE3 without SSE3 stops at SSE2", regs(1, 1u << 9, sse2Edx), VLib::CPU_SSE2},
        {"SSSE3", regs(1, (1u << 0) | (1u << 9), sse2Edx), VLib::CPU_SSSE3},
        {"SSE4.1", regs(1, (1u << 0) | (1u << 9) | (1u << 19), sse2Edx), VLib::CPU_SSE41},
        {"SSE4.2 without POPCNT", regs(1, sse42Ecx & ~(1u << 23), sse2Edx), VLib::CPU_SSE41},
        {"SSE4.2", regs(1, sse42Ecx, sse2Edx), VLib::CPU_SSE42},
        {"AVX without OSXSAVE", regs(1, sse42Ecx | avx, sse2Edx, 0x7), VLib::CPU_SSE42},
        {"AVX, YMM state not saved", regs(1, avxEcx, sse2Edx, 0x3), VLib::CPU_SSE42},
        {"AVX", regs(1, avxEcx, sse2Edx, 0x7), VLib::CPU_AVX},
        {"AVX2 bit with leaf 7 missing", regs(6, avxEcx, sse2Edx, 0x7, 1u << 5), VLib::CPU_AVX},
        {"AVX2", regs(7, avxEcx, sse2Edx, 0x7, 1u << 5), VLib::CPU_AVX2},
        {"AVX-512 state with leaf 0xD missing", regs(0xC, avxEcx, sse2Edx, 0xE7, 1u << 5, 0x60),
         VLib::CPU_AVX2},
        {"AVX-512 state, one bit", regs(0xD, avxEcx, sse2Edx, 0xE7, 1u << 5, 0x20), VLib::CPU_AVX2},
        {"AVX-512 state", regs(0xD, avxEcx, sse2Edx, 0xE7, 1u << 5, 0x60), VLib::CPU_AVX512},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VLib::cpuTypeFromRegisters(row.r), row.level) << row.what;
}

// FMA3 needs the FMA bit together with saved YMM state.
TEST(VLibDetection, Fma3NeedsAvxLevel) {
    EXPECT_TRUE(VLib::hasFma3(regs(7, avxEcx | fma, sse2Edx, 0x7)));
    EXPECT_FALSE(VLib::hasFma3(regs(7, avxEcx, sse2Edx, 0x7)));
    EXPECT_FALSE(VLib::hasFma3(regs(7, avxEcx | fma, sse2Edx, 0x3))) << "YMM state not saved";
}

TEST(VLibDetection, FactoryChoice) {
    struct Row {
        VLib::CpuType level;
        int cap;
        bool fma3;
        Variant want;
    };
    // The chooser never returns the AVX2 class. AVX2 hardware with FMA gets FMA3 when the cap is
    // at least 8, and AVX at a cap of 7 or without FMA. SSE3 hardware gets SSE2, and a cap of 1
    // forces Portable.
    const Row rows[] = {
        {VLib::CPU_AVX2, 9, true, Variant::FMA3},     {VLib::CPU_AVX512, 9, true, Variant::FMA3},
        {VLib::CPU_AVX2, 8, true, Variant::FMA3},     {VLib::CPU_AVX2, 7, true, Variant::AVX},
        {VLib::CPU_AVX2, 9, false, Variant::AVX},     {VLib::CPU_AVX, 9, true, Variant::AVX},
        {VLib::CPU_SSE42, 9, false, Variant::SSSE3},  {VLib::CPU_SSE41, 9, false, Variant::SSSE3},
        {VLib::CPU_SSSE3, 9, false, Variant::SSSE3},  {VLib::CPU_SSE3, 9, false, Variant::SSE2},
        {VLib::CPU_AVX2, 4, true, Variant::SSSE3},    {VLib::CPU_AVX2, 3, true, Variant::SSE2},
        {VLib::CPU_AVX2, 2, true, Variant::SSE2},     {VLib::CPU_AVX2, 1, true, Variant::Portable},
        {VLib::CPU_SSE, 9, false, Variant::Portable}, {VLib::CPU_386, 9, false, Variant::Portable},
    };
    for (const auto& row : rows)
        EXPECT_EQ(VLib::chooseVariant(row.level, row.cap, row.fma3), row.want)
            << "level " << row.level << " cap " << row.cap << " fma3 " << row.fma3;
}

TEST(VLibDispatch, CreateNamesItsClass) {
    // Indexed by the Variant's numeric value, in the order of allVariants(); Portable reports
    // "386".
    const char* names[] = {"386", "SSE2", "SSSE3", "AVX", "FMA3", "AVX2"};
    for (Variant v : allVariants()) {
        if (runsHere(v)) {
            EXPECT_STREQ(make(v)->getCpuString(), names[static_cast<int>(v)]);
        }
    }

    // A cap of 1 gives the portable class on any processor.
    std::unique_ptr<VLib> portable(VLib::create(1));
    EXPECT_STREQ(portable->getCpuString(), "386");
    const auto regs = VLib::readCpuidRegisters();
    const auto level = VLib::getCpuType();
    EXPECT_EQ(level, VLib::cpuTypeFromRegisters(regs));
    std::unique_ptr<VLib> best(VLib::create(9));
    EXPECT_STREQ(best->getCpuString(), names[static_cast<int>(VLib::chooseVariant(level, 9, VLib::hasFma3(regs)))]);
    // Follows from chooseVariant never picking AVX2.
    EXPECT_STRNE(best->getCpuString(), "AVX2");
    EXPECT_TRUE(VLib::isSupported(VLib::chooseVariant(level, 9, VLib::hasFma3(regs))));
    EXPECT_TRUE(VLib::isSupported(Variant::Portable));
}

TEST(VLibDispatch, SharedInstanceLivesWhileHeld) {
    auto first = VLib::getInstance();
    ASSERT_TRUE(first);
    auto second = VLib::getInstance();
    EXPECT_EQ(first.get(), second.get());
    // The weak_ptr observes the instance without keeping it alive.
    std::weak_ptr<VLib> watch = first;
    first.reset();
    second.reset();
    EXPECT_TRUE(watch.expired()) << "the last holder destroys the shared instance";
    auto third = VLib::getInstance();
    ASSERT_TRUE(third);
    // A fresh instance appears after the last one died, and it is of the class that create(9)
    // picks.
    EXPECT_STREQ(third->getCpuString(), std::unique_ptr<VLib>(VLib::create(9))->getCpuString());
}

TEST(VLibDispatch, ObjectsSitOn32ByteBoundaries) {
    // Both alignment and size are 32, so every element of a VLib array also lands on a 32-byte
    // boundary.
    EXPECT_EQ(alignof(VLib), 32u);
    EXPECT_EQ(sizeof(VLib), 32u);
    for (Variant v : allVariants()) {
        if (!runsHere(v))
            continue;
        std::unique_ptr<VLib> p(VLib::create(v)); // deleted through VLib*, whatever the class
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.get()) % 32, 0u) << variantName(v);
    }
    for (int i = 0; i < 8; ++i) {
        // Array new must honour the 32-byte alignment, as must the single object and the stack
        // objects below.
        std::unique_ptr<VLib[]> array(new VLib[3]);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&array[k]) % 32, 0u);
        auto* single = new VLib_SSSE3();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % 32, 0u);
        delete static_cast<VLib*>(single);
    }
    VLib_SSE2 onStack[3];
    for (auto& o : onStack)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&o) % 32, 0u);
    // The storage is aligned by hand; the object is destroyed explicitly and never deleted,
    // because the storage lives on the stack.
    alignas(32) unsigned char storage[sizeof(VLib_SSSE3)];
    VLib* placed = new (storage) VLib_SSSE3();
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(storage));
    EXPECT_STREQ(placed->getCpuString(), "SSSE3");
    placed->~VLib();
}

TEST(VLibDispatch, CopiesAndAssignmentsKeepTheirClass) {
    // Only processors that run AVX2 run these constructions of the AVX and FMA3 classes.
    if (!runsHere(Variant::AVX2))
        GTEST_SKIP() << "constructs the AVX classes";
    VLib_AVX a;
    VLib_AVX b(a);
    VLib_AVX c(std::move(b));
    VLib& base = c;
    VLib_SSE2 other;
    // The dynamic class stays AVX, as the check below proves.
    base = other; // assignment copies nothing: the object keeps its class
    EXPECT_STREQ(base.getCpuString(), "AVX");
    VLib_FMA3 f;
    f = VLib_FMA3();
    EXPECT_STREQ(f.getCpuString(), "FMA3");
}

} // namespace
