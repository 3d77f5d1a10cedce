/*
 * Tests the plain Semaphore through its pending units, and LightweightSemaphore through its count
 * and the units pending in the kernel. The lightweight count goes down with each wait, and a value
 * of -1 marks one waiter that found no unit. The tests check that units already available are
 * taken without the kernel, that a signal wakes no more waiters than exist and leaves the rest in
 * the count, and that a balanced stress of producers and consumers ends with the count at 0 and
 * nothing pending.
 */
#include "common/utils/Semaphore.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using hqz::LightweightSemaphore;
using hqz::testing::waitUntil;

TEST(Semaphore, SignalledUnitsAreTakenOneByOne)
{
    hqz::Semaphore semaphore;
    semaphore.signal(3);
    EXPECT_EQ(semaphore.pendingUnits(), 3);
    semaphore.wait();
    semaphore.wait();
    EXPECT_EQ(semaphore.pendingUnits(), 1);
    // Signals of zero or negative size add nothing: one unit stays pending.
    semaphore.signal(0);
    semaphore.signal(-2);
    EXPECT_EQ(semaphore.pendingUnits(), 1);
}

TEST(LightweightSemaphore, AvailableUnitsAreTakenWithoutTheKernelAndTheNextWaitBlocks)
{
    LightweightSemaphore semaphore;
    semaphore.signal(2);
    semaphore.wait();
    semaphore.wait();
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_EQ(semaphore.pendingKernelUnits(), 0);

    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        semaphore.wait();
        woke = true;
    });
    // A count of -1 shows that the sleeper's wait has been recorded with no unit left to take.
    ASSERT_TRUE(waitUntil([&] { return semaphore.count() == -1; }));
    EXPECT_FALSE(woke.load());
    semaphore.signal();
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_EQ(semaphore.pendingKernelUnits(), 0);
}

TEST(LightweightSemaphore, SignalWakesNoMoreSleepersThanThereAre)
{
    LightweightSemaphore semaphore;
    std::thread sleeper([&] { semaphore.wait(); });
    ASSERT_TRUE(waitUntil([&] { return semaphore.count() == -1; }));
    // With one sleeper, signal(3) gives one unit to it and leaves -1 + 3 = 2 in the count.
    semaphore.signal(3);
    sleeper.join();
    EXPECT_EQ(semaphore.count(), 2);
    EXPECT_EQ(semaphore.pendingKernelUnits(), 0); // the kernel was released exactly once
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_EQ(semaphore.count(), 0);
}

TEST(LightweightSemaphore, EveryUnitReachesExactlyOneConsumer)
{
    constexpr int producers = 3, consumers = 3, unitsPerProducer = 3000;
    LightweightSemaphore semaphore;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&] {
            // Each consumer takes 3 * 3000 / 3 = 3000 units, so total waits equal total signals
            // and no consumer is left blocked.
            for (int i = 0; i < producers * unitsPerProducer / consumers; ++i) {
                semaphore.wait();
                taken.fetch_add(1);
            }
        });
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < unitsPerProducer; ++i)
                semaphore.signal(1);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(taken.load(), producers * unitsPerProducer);
    EXPECT_EQ(semaphore.count(), 0);
    EXPECT_EQ(semaphore.pendingKernelUnits(), 0);
}
