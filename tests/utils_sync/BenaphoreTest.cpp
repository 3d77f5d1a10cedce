/*
 * Tests a non-recursive Benaphore and a RecursiveBenaphore through the state they expose: the
 * count, the owner id and the units pending in the kernel. Each test drives a fixed sequence of
 * lock, try_lock and unlock calls, sometimes across threads, and then checks that state. The
 * recursive tests use waitUntil to hold the main thread until another thread has registered as a
 * waiter, so that the next step runs against a known count. The stress tests mix both ways of
 * acquiring the lock and check that an unguarded counter ends exact.
 */
#include "common/utils/Benaphore.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using Toolkit::Benaphore;
using Toolkit::RecursiveBenaphore;
using hqz::testing::waitUntil;

TEST(Benaphore, TryLockFailsWhileHeldAndChangesNothing)
{
    Benaphore lock;
    ASSERT_TRUE(lock.try_lock());
    EXPECT_EQ(lock.count(), 1);
    // A try_lock from a second thread must fail as well, and the count must still read 1
    // afterwards, so a failed attempt leaves no increment behind.
    std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
    other.join();
    EXPECT_FALSE(lock.try_lock()); // not recursive
    EXPECT_EQ(lock.count(), 1);
    lock.unlock();
    EXPECT_EQ(lock.count(), 0);
}

TEST(Benaphore, HammeredCounterIsExact)
{
    constexpr int threads = 4, rounds = 4000;
    Benaphore lock;
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Odd threads take the try_lock path on every third round, so spinning try_lock
                // races the blocking lock: with 4000 rounds that is 1334 try rounds per odd
                // thread.
                if (t % 2 == 1 && i % 3 == 0) {
                    while (!lock.try_lock())
                        std::this_thread::yield();
                    ++counter;
                    lock.unlock();
                } else {
                    // std::lock_guard works here because Benaphore has lock and unlock.
                    std::lock_guard guard(lock);
                    ++counter;
                }
            }
        });
    for (auto& w : workers)
        w.join();
    // Each of the 4 threads adds 4000, so the total must be 16000; two holders overlapping would
    // lose increments and give less.
    EXPECT_EQ(counter, long{threads} * rounds);
    EXPECT_EQ(lock.count(), 0);
}

TEST(RecursiveBenaphore, NestedLockingByTheHolderMakesNoKernelCall)
{
    RecursiveBenaphore lock;
    lock.lock();
    lock.lock();
    EXPECT_EQ(lock.count(), 2);
    EXPECT_EQ(lock.ownerId(), hqz::currentThreadId());
    lock.unlock();
    EXPECT_EQ(lock.ownerId(), hqz::currentThreadId());
    lock.unlock();
    EXPECT_EQ(lock.count(), 0);
    // The outermost unlock clears the owner to 0, and no unit may be left in the kernel when
    // nobody waited.
    EXPECT_EQ(lock.ownerId(), 0u);
    EXPECT_EQ(lock.pendingKernelUnits(), 0);
}

TEST(RecursiveBenaphore, WaiterIsReleasedOnlyByTheOutermostUnlock)
{
    RecursiveBenaphore lock;
    lock.lock();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    // A count of 2 shows that the waiter has added itself on top of the holder's 1, so the probe
    // and the nested lock below run with a waiter in place.
    ASSERT_TRUE(waitUntil([&] { return lock.count() == 2; }));

    // Another thread sits between its increment and its wait: try_lock from a third thread fails.
    std::thread prober([&] { EXPECT_FALSE(lock.try_lock()); });
    prober.join();
    EXPECT_EQ(lock.count(), 2);

    // The holder nests once more while the other thread waits, which takes the count to 3.
    lock.lock();
    EXPECT_EQ(lock.count(), 3);
    lock.unlock();
    EXPECT_EQ(lock.pendingKernelUnits(), 0); // the inner unlock woke nobody
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(lock.count(), 0);
    EXPECT_EQ(lock.pendingKernelUnits(), 0); // released exactly once, and taken
}

TEST(RecursiveBenaphore, TryLockByTheHolderNestsAndNeedsItsOwnUnlock)
{
    RecursiveBenaphore lock;
    ASSERT_TRUE(lock.try_lock());
    ASSERT_TRUE(lock.try_lock());
    EXPECT_EQ(lock.count(), 2);
    lock.unlock();
    std::thread other([&] { EXPECT_FALSE(lock.try_lock()); });
    other.join();
    EXPECT_EQ(lock.count(), 1);
    lock.unlock();
    std::thread again([&] {
        EXPECT_TRUE(lock.try_lock());
        lock.unlock();
    });
    again.join();
    EXPECT_EQ(lock.count(), 0);
}

TEST(RecursiveBenaphore, HammeredNestedCounterIsExact)
{
    constexpr int threads = 4, rounds = 2000;
    RecursiveBenaphore lock;
    long counter = 0;
    std::atomic<long> entries{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                // Odd threads use try_lock on even rounds and skip the round when it fails, so the
                // counter may fall short of 8000; threads 0 and 2 always lock and alone give the
                // 4000 lower bound.
                if (t % 2 == 1 && i % 2 == 0) {
                    if (!lock.try_lock())
                        continue;
                } else {
                    lock.lock();
                }
                {
                    // The guard nests a second level on top of the outer acquisition, so every
                    // increment happens at depth 2 and needs two unlocks before release.
                    std::lock_guard inner(lock);
                    ++counter;
                }
                lock.unlock();
                entries.fetch_add(1);
            }
        });
    for (auto& w : workers)
        w.join();
    // Each completed round adds to both counters, so they match unless an increment raced another.
    EXPECT_EQ(counter, entries.load());
    EXPECT_GE(counter, long{threads / 2} * rounds);
    EXPECT_EQ(lock.count(), 0);
    EXPECT_EQ(lock.ownerId(), 0u);
}
