/*
 * Checks a job pool built on a ring of fixed size from three angles: many producer threads
 * enqueueing at once, a full ring with no worker to drain it, and a job that fails when run.
 * Results come from an atomic bumped by each job and from the pool's dropped, pending and failed
 * counters. enqueue returns before the job runs, so waitUntil polls until the workers catch up.
 */
#include "common/utils/RealtimeThreadPool.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using hqz::RealtimeThreadPool;
using hqz::testing::waitUntil;

TEST(RealtimeThreadPool, JobsFromManyProducersRunExactlyOnce)
{
    constexpr int producers = 3, perProducer = 500;
    std::atomic<int> ran{0};
    RealtimeThreadPool pool(2, "processorDeleter");
    EXPECT_EQ(pool.name(), "processorDeleter");
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < perProducer; ++i)
                EXPECT_TRUE(pool.enqueue([&ran] { ran.fetch_add(1); }));
        });
    for (auto& t : threads)
        t.join();
    // The producers have joined, but workers may still be draining the ring, so the total is
    // polled rather than read once: 3 producers of 500 jobs each make 1500.
    EXPECT_TRUE(waitUntil([&] { return ran.load() == producers * perProducer; }));
    EXPECT_EQ(pool.droppedJobs(), 0u);
}

TEST(RealtimeThreadPool, FullRingDropsAndCountsTheJobAndQueuedJobsDieUnrun)
{
    std::atomic<int> ran{0};
    // Each queued job captures a copy of this pointer, so use_count counts the jobs the ring still
    // owns. That is ringCapacity copies plus this one, falling back to 1 once the pool is
    // destroyed without running them.
    auto resource = std::make_shared<int>(0);
    {
        RealtimeThreadPool pool(0, "idle"); // no worker: nothing is taken
        for (std::size_t i = 0; i < RealtimeThreadPool::ringCapacity; ++i)
            ASSERT_TRUE(pool.enqueue([&ran, resource] { ran.fetch_add(1); }));
        EXPECT_FALSE(pool.enqueue([&ran, resource] { ran.fetch_add(1); }));
        EXPECT_EQ(pool.droppedJobs(), 1u);
        EXPECT_EQ(pool.pendingJobs(), static_cast<int32_t>(RealtimeThreadPool::ringCapacity));
        EXPECT_EQ(resource.use_count(), static_cast<long>(RealtimeThreadPool::ringCapacity) + 1);
    }
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(resource.use_count(), 1);
}

TEST(RealtimeThreadPool, ThrowingJobIsCountedAndTheWorkerGoesOn)
{
    std::atomic<int> ran{0};
    RealtimeThreadPool pool(1, "deleter");
    // The empty InplaceFunction is the job the test expects to fail: failedJobs becomes 1, and the
    // single worker still goes on to run the next job.
    EXPECT_TRUE(pool.enqueue(hqz::InplaceFunction()));
    EXPECT_TRUE(pool.enqueue([&ran] { ran.fetch_add(1); }));
    EXPECT_TRUE(waitUntil([&] { return ran.load() == 1; }));
    EXPECT_EQ(pool.failedJobs(), 1u);
}
