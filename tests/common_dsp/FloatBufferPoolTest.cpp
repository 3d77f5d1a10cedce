/*
 * Checks FloatBufferPool, which keeps vectors handed back with give() so that take() can reuse
 * their memory. take(n) returns a kept buffer resized to n and zeroed, choosing the smallest that
 * fits unless it would waste more than n, else new memory. The pool stays under a byte bound and
 * an optional count bound by dropping the buffers given longest ago, and refuses buffers too small
 * or too large to keep.
 */
#include "common/dsp/FloatBufferPool.h"

#include <gtest/gtest.h>

using hqz::common::dsp::FloatBufferPool;

namespace {

// kBig is the smallest size the pool keeps; a buffer of kBig - 1 is refused further down.
constexpr size_t kBig = FloatBufferPool::kMinimumKept;

// Filled with a nonzero value so that the zeroing done by take is visible.
std::vector<float> filled(size_t size)
{
    return std::vector<float>(size, 7.0f);
}

} // namespace

TEST(FloatBufferPool, TakesBackTheMemoryItWasGivenZeroed)
{
    FloatBufferPool pool(size_t(1) << 20);
    std::vector<float> buffer = filled(kBig + 10);
    const float* memory = buffer.data();
    pool.give(std::move(buffer));
    // give takes ownership: the moved-from vector is left empty.
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(pool.keptBuffers(), 1u);

    // A request smaller than the kept buffer gets the same memory back, shrunk to kBig and all
    // zero.
    const std::vector<float> again = pool.take(kBig);
    EXPECT_EQ(again.data(), memory);
    EXPECT_EQ(again.size(), kBig);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0.0f), std::ptrdiff_t(again.size()));
    EXPECT_EQ(pool.keptBuffers(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}

TEST(FloatBufferPool, ChoosesTheSmallestBufferThatFitsWithoutWastingMoreThanItsSize)
{
    FloatBufferPool pool(size_t(1) << 24);
    // Given largest first, so the choice cannot simply follow the order of giving.
    std::vector<float> small = filled(kBig), middle = filled(3 * kBig), large = filled(16 * kBig);
    const float* middleMemory = middle.data();
    const float* largeMemory = large.data();
    pool.give(std::move(large));
    pool.give(std::move(middle));
    pool.give(std::move(small));

    struct Case {
        size_t size;
        const float* expected; // null: new memory
    };
    std::vector<std::vector<float>> taken; // held, so that no new buffer can take their place
    // 2k takes the 3k buffer (wasting k), 9k takes the 16k buffer (wasting 7k), and 20k fits none,
    // so it gets new memory and the count is unchanged.
    for (const Case& c : {Case{2 * kBig, middleMemory}, Case{9 * kBig, largeMemory}, Case{20 * kBig, nullptr}}) {
        const size_t keptBefore = pool.keptBuffers();
        taken.push_back(pool.take(c.size));
        EXPECT_EQ(taken.back().size(), c.size);
        if (c.expected) {
            EXPECT_EQ(taken.back().data(), c.expected) << c.size;
        }
        EXPECT_EQ(pool.keptBuffers(), keptBefore - (c.expected ? 1 : 0)) << c.size;
    }
    // Far smaller requests are not served from the remaining buffer.
    EXPECT_EQ(pool.keptBuffers(), 1u);
    // The remaining kBig buffer would waste 3/4 kBig on a kBig/4 request, more than the request
    // itself, so new memory of exactly kBig/4 is used.
    EXPECT_EQ(pool.takeEmpty(kBig / 4).capacity(), kBig / 4);
    EXPECT_EQ(pool.keptBuffers(), 1u);
}

TEST(FloatBufferPool, StaysWithinItsBoundsFreeingTheBuffersGivenLongestAgo)
{
    const size_t bytes = kBig * sizeof(float);
    // At most 3 kBig of bytes and at most 2 buffers.
    FloatBufferPool pool(3 * bytes, 2);
    std::vector<float> first = filled(kBig), second = filled(kBig), third = filled(kBig);
    const float* thirdMemory = third.data();
    pool.give(std::move(first));
    pool.give(std::move(second));
    pool.give(std::move(third)); // over the count bound: the first goes
    EXPECT_EQ(pool.keptBuffers(), 2u);
    EXPECT_EQ(pool.keptBytes(), 2 * bytes);

    pool.give(filled(2 * kBig)); // over the byte bound: the second goes
    EXPECT_EQ(pool.keptBuffers(), 2u);
    EXPECT_EQ(pool.keptBytes(), 3 * bytes);
    // The kBig buffer is the smallest fit, chosen over the 2 kBig one; this leaves 2 kBig of bytes
    // kept.
    EXPECT_EQ(pool.take(kBig).data(), thirdMemory);

    // A buffer larger than the whole bound is dropped without evicting the 2 kBig buffer already
    // kept.
    pool.give(filled(4 * kBig)); // alone above the bound: not kept
    pool.give(filled(kBig - 1)); // too small to be worth keeping
    EXPECT_EQ(pool.keptBuffers(), 1u);
    EXPECT_EQ(pool.keptBytes(), 2 * bytes);

    // clear drops every kept buffer and resets both counts.
    pool.clear();
    EXPECT_EQ(pool.keptBuffers(), 0u);
    EXPECT_EQ(pool.keptBytes(), 0u);
}
