/*
 * Tests BoundedMpmcQueue, a fixed ring whose capacity must be a power of two of at least 2.
 * Single-threaded tests check rejection when the ring is full or empty, reuse of a freed cell,
 * FIFO order as positions wrap around the ring many times, and that values dequeued or left queued
 * at destruction are released. A weak_ptr shows when a value is freed. A stress test runs three
 * producers against three consumers and checks that every value arrives once and that each
 * producer's values arrive in the order it sent them.
 */
#include "common/utils/BoundedMpmcQueue.h"
#include "common/utils/InplaceFunction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using hqz::BoundedMpmcQueue;

TEST(BoundedMpmcQueue, CapacityMustBeAPowerOfTwoOfAtLeastTwo)
{
    struct Case
    {
        std::size_t capacity;
        bool valid;
    };
    // 0 and 1 are below the minimum, 3, 6 and 100 are not powers of two, and 2^20 + 1 is one past
    // a power of two; 2, 4, 64 and 4096 must be accepted and reported back by capacity().
    const Case cases[] = {{0, false}, {1, false}, {3, false}, {6, false},  {100, false},
                          {2, true},  {4, true},  {64, true}, {4096, true}, {(1u << 20) + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        if (c.valid)
            EXPECT_EQ(BoundedMpmcQueue<int>(c.capacity).capacity(), c.capacity);
        else
            EXPECT_THROW(BoundedMpmcQueue<int>{c.capacity}, std::invalid_argument);
    }
}

TEST(BoundedMpmcQueue, FullRingRejectsAndAFreedCellIsReused)
{
    BoundedMpmcQueue<int> ring(4);
    int out = -1;
    // Dequeuing from an empty ring returns false, leaves the output untouched at -1 and does not
    // advance the dequeued count.
    EXPECT_FALSE(ring.tryDequeue(out));
    EXPECT_EQ(ring.dequeuedCount(), 0u);
    EXPECT_EQ(out, -1);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ring.tryEnqueue(i));
    // A fifth value does not fit in 4 cells, and the failed attempt is not added to the enqueued
    // count.
    EXPECT_FALSE(ring.tryEnqueue(4));
    EXPECT_EQ(ring.enqueuedCount(), 4u);
    ASSERT_TRUE(ring.tryDequeue(out));
    EXPECT_EQ(out, 0);
    // Dequeuing one value frees exactly one cell: one more enqueue fits and the next one is
    // rejected.
    EXPECT_TRUE(ring.tryEnqueue(4));
    EXPECT_FALSE(ring.tryEnqueue(5));
}

TEST(BoundedMpmcQueue, PositionsGrowPastTheCapacityInFifoOrder)
{
    BoundedMpmcQueue<int> ring(4);
    int next = 0, expected = 0, out = 0;
    for (int round = 0; round < 25; ++round) {
        // Batches cycle through 1, 2, 3, 4. Six full cycles over 24 rounds give 60 values and
        // round 24 adds 1, so 61 values pass through 4 cells and the positions wrap about 15
        // times.
        const int batch = 1 + round % 4;
        for (int i = 0; i < batch; ++i)
            ASSERT_TRUE(ring.tryEnqueue(next++));
        for (int i = 0; i < batch; ++i) {
            ASSERT_TRUE(ring.tryDequeue(out));
            EXPECT_EQ(out, expected++);
        }
        // Each batch drains the ring completely, so the next dequeue must find it empty.
        EXPECT_FALSE(ring.tryDequeue(out));
    }
    EXPECT_EQ(ring.enqueuedCount(), static_cast<uint64_t>(next));
    EXPECT_GT(next, 16);
}

TEST(BoundedMpmcQueue, PoppedValueLeavesNothingBehindInItsCell)
{
    BoundedMpmcQueue<std::shared_ptr<int>> ring(2);
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> watch = value;
    ASSERT_TRUE(ring.tryEnqueue(std::move(value)));
    std::shared_ptr<int> out;
    ASSERT_TRUE(ring.tryDequeue(out));
    out.reset();
    EXPECT_TRUE(watch.expired()); // released by the consumer, not held in the cell for a later producer

    // The same check with InplaceFunction as the element: the lambda's captured pointer must be
    // freed once the dequeued job is reset.
    BoundedMpmcQueue<hqz::InplaceFunction> jobs(2);
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watchJob = captured;
    ASSERT_TRUE(jobs.tryEnqueue(hqz::InplaceFunction([captured] { ++*captured; })));
    // Dropping the local copy leaves the queued job as the only owner of the captured pointer.
    captured.reset();
    hqz::InplaceFunction job;
    ASSERT_TRUE(jobs.tryDequeue(job));
    job();
    job.reset();
    EXPECT_TRUE(watchJob.expired());
}

TEST(BoundedMpmcQueue, DestroyingTheRingDestroysQueuedValuesUndelivered)
{
    std::vector<std::weak_ptr<int>> watches;
    {
        BoundedMpmcQueue<std::shared_ptr<int>> ring(4);
        for (int i = 0; i < 3; ++i) {
            auto value = std::make_shared<int>(i);
            watches.push_back(value);
            ASSERT_TRUE(ring.tryEnqueue(value));
        }
        std::shared_ptr<int> out;
        // One value is taken and dropped when out leaves scope; the other two are still queued
        // when the ring is destroyed, and all three must expire.
        ASSERT_TRUE(ring.tryDequeue(out));
    }
    for (auto& w : watches)
        EXPECT_TRUE(w.expired());
}

TEST(BoundedMpmcQueue, ManyProducersAndConsumersDeliverEveryValueExactlyOnce)
{
    constexpr int producers = 3, consumers = 3, perProducer = 4000;
    constexpr int total = producers * perProducer;
    BoundedMpmcQueue<int> ring(64);
    // One counter per value; each must end at exactly 1.
    std::vector<std::atomic<int>> seen(total);
    std::atomic<int> delivered{0};
    std::atomic<int> outOfOrder{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                while (!ring.tryEnqueue(p * perProducer + i))
                    std::this_thread::yield();
        });
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            // Each producer enqueues ascending values, so within one consumer a value not above
            // the last it saw from the same producer means the order was broken.
            std::vector<int> lastFrom(producers, -1);
            int value = 0;
            // Consumers stop once the shared delivered count reaches the total, so every consumer
            // exits even if it dequeued nothing in the last rounds.
            while (delivered.load() < total) {
                if (!ring.tryDequeue(value)) {
                    std::this_thread::yield();
                    continue;
                }
                seen[value].fetch_add(1);
                // Producer p sends p * 4000 + i, so dividing by 4000 recovers p; for example 4005
                // maps to producer 1.
                const int from = value / perProducer;
                if (value <= lastFrom[from])
                    outOfOrder.fetch_add(1); // one producer's values come out in its order
                lastFrom[from] = value;
                delivered.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(delivered.load(), total);
    EXPECT_EQ(outOfOrder.load(), 0);
    int wrong = 0;
    for (auto& s : seen)
        wrong += s.load() != 1;
    EXPECT_EQ(wrong, 0);
}
