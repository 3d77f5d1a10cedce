/*
 * Checks the engine's memory layer from the bottom up: the TLSF control block set up on caller
 * storage, the allocator context that owns its pools, the growable vector, overflow-checked size
 * arithmetic, and how arrays, tables, strings and classes behave when memory runs out. The fixture
 * tests use the context's live-block count to show that a refused request allocates nothing. They
 * also use its failAfterAllocations switch to force a failure at a chosen moment, then set it back
 * to -1 to turn forcing off.
 */
#include "EngineFixture.h"

#include "script_engine/SqArray.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqMemory.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVector.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

TEST(Tlsf, ControlBlockIsInitialisedOnAlignedMemoryOnly)
{
    EXPECT_EQ(tlsf_size(), 6536u);
    // The vector's data is 8-byte aligned, and two spare words leave room for the +4 offset below
    // without running past the end.
    std::vector<uint64_t> storage(tlsf_size() / 8 + 2);

    testing::internal::CaptureStdout();
    // An address 4 bytes into aligned storage is refused with a printed message instead of being
    // set up.
    EXPECT_EQ(tlsf_create(reinterpret_cast<char*>(storage.data()) + 4), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tlsf_create: Memory must be aligned to 8 bytes.\n");

    tlsf_t t = tlsf_create(storage.data());
    ASSERT_EQ(t, storage.data());
    auto* control = static_cast<TlsfControl*>(t);
    // A fresh control block links its sentinel to itself, has no first-level bits set and points
    // the checked free-list entry at the sentinel, so the lists read as empty.
    EXPECT_EQ(control->nullBlock.nextFree, &control->nullBlock);
    EXPECT_EQ(control->nullBlock.prevFree, &control->nullBlock);
    EXPECT_EQ(control->firstLevelBitmap, 0u);
    EXPECT_EQ(control->freeLists[24][31], &control->nullBlock);
    tlsf_destroy(t);
}

TEST(AllocatorContext, PoolSizeZeroMeansNoContextAndTheEngineStillRuns)
{
    // A pool size of zero yields no context at all, and the shared state below is opened with that
    // null context.
    EXPECT_EQ(SQAllocatorContext::Create(0, 7), nullptr);

    SQSharedState* ss = SQSharedState::Create(nullptr);
    {
        SQObjectPtr t(SQTable::Create(ss, 0));
        EXPECT_TRUE(_table(t)->NewSlot(SQStr(ss, "k"), SQObjectPtr(SQInteger(1))));
    }
    SQSharedState::Destroy(ss);

    SQAllocatorContext* ctx = SQAllocatorContext::Create(1 << 20, 1 << 20);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->poolBlocks.size(), 1u);
    // The TLSF control block sits at the start of the only pool block.
    EXPECT_EQ(ctx->tlsf, ctx->poolBlocks.front());
    EXPECT_EQ(ctx->reserved, 1 << 20);
    SQAllocatorContext::Destroy(ctx);
}

TEST(Vector, AppendsDoubleFromFourAndShrinkingKeepsStorage)
{
    sqvector<SQInteger> v;
    std::vector<SQUnsignedInteger> capacities;
    for (SQInteger i = 0; i < 17; ++i) {
        v.push_back(i);
        if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
    }
    // Capacity starts at 4 on the first push and doubles at the 5th, 9th and 17th, so 17 pushes
    // end at 32.
    EXPECT_EQ(capacities, (std::vector<SQUnsignedInteger>{4, 8, 16, 32}));

    v.resize(2);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 32u);
    // After resize(2) the contents are {0, 1}. The first insert gives {99, 0, 1}, the second {99,
    // 0, 1, 77}, and removing index 1 gives {99, 1, 77}.
    v.insert(0, 99);
    v.insert(3, 77);
    v.remove(1);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], 99);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[2], 77);

    sqvector<SQInteger> r;
    // reserve gives exactly the count asked for, not a rounded-up one.
    r.reserve(5);
    EXPECT_EQ(r.capacity(), 5u);
}

TEST(CheckedSizes, ProductsBeyondThirtyTwoBitsAreRefused)
{
    // 0x20000000 times 16 is 2^33, past 32 bits; the next case overflows even 64 bits.
    EXPECT_THROW(sqmem::arrayBytes(0x20000000u, 16), SQOutOfMemory);
    EXPECT_THROW(sqmem::arrayBytes(UINT64_MAX / 2, 4), SQOutOfMemory);
    EXPECT_THROW(sqmem::checkedSize(uint64_t(UINT32_MAX) + 1), SQOutOfMemory);
    // The third argument is added to the product: 4 × 16 + 8 = 72.
    EXPECT_EQ(sqmem::arrayBytes(4, 16, 8), 72u);
}

using OutOfMemory = EngineTest;

TEST_F(OutOfMemory, OversizedObjectsAreRefusedBeforeAllocating)
{
    const int64_t before = ctx_->liveBlocks;
    EXPECT_THROW(SQArray::Create(ss_, 0x7FFFFFFF), SQOutOfMemory);
    EXPECT_THROW(SQTable::Create(ss_, 0x40000001), SQOutOfMemory);
    // Neither refused request moved the live-block count.
    EXPECT_EQ(ctx_->liveBlocks, before);

    SQObjectPtr c(SQClass::Create(ss_, nullptr));
    // A user-data size this large makes the instance request oversized, so CreateInstance refuses
    // it.
    _class(c)->_udsize = 0x7FFFFFF0;
    EXPECT_THROW(_class(c)->CreateInstance(), SQOutOfMemory);
    EXPECT_FALSE(_class(c)->_locked) << "a failed instantiation must not lock the class";
}

TEST_F(OutOfMemory, FailedRequestsThrowAndLeaveObjectsUnchanged)
{
    SQObjectPtr t(SQTable::Create(ss_, 0));
    SQTable* table = _table(t);
    SQObjectPtr keys[3] = {Str("a"), Str("b"), Str("c")};
    for (SQInteger i = 0; i < 3; ++i) table->NewSlot(keys[i], SQObjectPtr(i));
    SQObjectPtr d = Str("d");
    SQObjectPtr a(SQArray::Create(ss_, 0));

    // Zero makes the very next allocation fail. d was interned above, so the failing calls need no
    // new string for it.
    ctx_->failAfterAllocations = 0;
    EXPECT_THROW(table->NewSlot(d, SQObjectPtr(SQInteger(3))), SQOutOfMemory) << "growing needs new nodes";
    EXPECT_THROW(Str("never interned"), SQOutOfMemory);
    EXPECT_THROW(_array(a)->Append(SQObjectPtr(SQInteger(1))), SQOutOfMemory);
    ctx_->failAfterAllocations = -1;

    // The failed growth left the three slots in the original four nodes, without d, and the walk
    // sees no half-filled slot.
    EXPECT_EQ(table->CountUsed(), 3);
    EXPECT_EQ(table->NodeCount(), 4);
    SQObjectPtr v;
    EXPECT_FALSE(table->Get(d, v));
    SQObjectPtr pos(SQInteger(0)), k;
    SQInteger n = 0, it;
    while ((it = table->Next(false, pos, k, v)) != -1) {
        EXPECT_NE(k._type, OT_NULL);
        pos = it;
        ++n;
    }
    EXPECT_EQ(n, 3);
    EXPECT_EQ(_array(a)->Size(), 0);

    EXPECT_TRUE(table->NewSlot(d, SQObjectPtr(SQInteger(3))));
    // With allocation restored, the same insertion grows the table from 4 to 8 nodes.
    EXPECT_EQ(table->NodeCount(), 8);
}
