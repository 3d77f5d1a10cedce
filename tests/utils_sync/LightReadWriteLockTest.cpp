/*
 * Tests LightReadWriteLock and its recursive variant through the packed status word, which the
 * lock's static decoders split into readers, waiting readers and writers. A table covers every
 * try_lock outcome and checks that failures leave the word unchanged. Threaded scenarios use
 * waitUntil to reach an exact Fields value before acting, which shows how a queued writer, waiting
 * readers and a second writer are recorded. Stress tests look for torn reads and for overlapping
 * nested writers. Every test ends with the word back at 0.
 */
#include "common/utils/LightReadWriteLock.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

using Toolkit::LightReadWriteLock;
using Toolkit::LightReadWriteLockRecursive;
using hqz::testing::waitUntil;

namespace {

struct Fields
{
    uint32_t readers, waitingReaders, writers;
    bool operator==(const Fields&) const = default;
};

// Reads the word once and decodes all three fields from that single snapshot, so the fields agree
// with each other.
Fields fieldsOf(const LightReadWriteLock& lock)
{
    const uint32_t s = lock.statusWord();
    return {LightReadWriteLock::readersOf(s), LightReadWriteLock::waitingReadersOf(s),
            LightReadWriteLock::writersOf(s)};
}

} // namespace

TEST(LightReadWriteLock, TryPolicyTable)
{
    enum Op { Shared, Exclusive };
    struct Case
    {
        int readersHeld;
        bool writerHeld;
        Op attempt;
        bool expected;
    };
    // The table encodes the policy: a shared attempt succeeds unless a writer holds the lock, and
    // an exclusive attempt succeeds only when nothing is held.
    const Case cases[] = {
        {0, false, Shared, true},     {0, false, Exclusive, true}, {2, false, Shared, true},
        {2, false, Exclusive, false}, {0, true, Shared, false},    {0, true, Exclusive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.readersHeld << " readers, writer " << c.writerHeld << ", op "
                                        << c.attempt);
        LightReadWriteLock lock;
        for (int i = 0; i < c.readersHeld; ++i)
            ASSERT_TRUE(lock.try_lock_shared());
        if (c.writerHeld) {
            ASSERT_TRUE(lock.try_lock());
        }
        // The snapshot lets a failed attempt be checked for leaving the word unchanged, and a
        // successful one for being undone by its matching unlock.
        const uint32_t before = lock.statusWord();
        const bool got = c.attempt == Shared ? lock.try_lock_shared() : lock.try_lock();
        EXPECT_EQ(got, c.expected);
        if (!got) {
            EXPECT_EQ(lock.statusWord(), before);
        } else if (c.attempt == Shared) {
            lock.unlock_shared();
        } else {
            lock.unlock();
        }
        EXPECT_EQ(lock.statusWord(), before);
        for (int i = 0; i < c.readersHeld; ++i)
            lock.unlock_shared();
        if (c.writerHeld)
            lock.unlock();
        EXPECT_EQ(lock.statusWord(), 0u);
    }
}

TEST(LightReadWriteLock, QueuedWriterBlocksNewReadersAndWaitsForTheLastReader)
{
    LightReadWriteLock lock;
    lock.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lock();
        written = true;
        lock.unlock();
    });
    // {1, 0, 1} shows the writer counted in the writers field while the one reader still holds,
    // before it is admitted.
    ASSERT_TRUE(waitUntil([&] { return fieldsOf(lock) == Fields{1, 0, 1}; }));
    EXPECT_FALSE(lock.try_lock_shared()); // a queued writer already shuts readers out
    EXPECT_FALSE(written.load());
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(lock.statusWord(), 0u);
}

TEST(LightReadWriteLock, WaitingReadersAreAdmittedTogetherWhenTheWriterLeaves)
{
    LightReadWriteLock lock;
    lock.lock();
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            lock.lock_shared();
            inside.fetch_add(1);
            waitUntil([&] { return release.load(); });
            lock.unlock_shared();
        });
    // {0, 3, 1} shows all three readers recorded as waiting behind the writer, with none inside.
    ASSERT_TRUE(waitUntil([&] { return fieldsOf(lock) == Fields{0, 3, 1}; }));
    EXPECT_EQ(inside.load(), 0);
    lock.unlock();
    EXPECT_EQ(fieldsOf(lock), (Fields{3, 0, 0})); // one exchange turns every waiting reader into a reader
    ASSERT_TRUE(waitUntil([&] { return inside.load() == 3; }));
    release = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(lock.statusWord(), 0u);
}

TEST(LightReadWriteLock, SecondWriterWaitsForTheFirst)
{
    LightReadWriteLock lock;
    lock.lock();
    std::atomic<bool> second{false};
    std::thread writer([&] {
        lock.lock();
        second = true;
        lock.unlock();
    });
    // {0, 0, 2} counts both writers, the holder and the one waiting, in the writers field.
    ASSERT_TRUE(waitUntil([&] { return fieldsOf(lock) == Fields{0, 0, 2}; }));
    EXPECT_FALSE(second.load());
    lock.unlock();
    writer.join();
    EXPECT_TRUE(second.load());
    EXPECT_EQ(lock.statusWord(), 0u);
}

TEST(LightReadWriteLock, ReadersNeverSeeAHalfWrite)
{
    constexpr int writers = 2, readers = 3, rounds = 1500;
    LightReadWriteLock lock;
    // Writers always increment a and b together under the exclusive lock, so a reader that sees
    // them differ has overlapped a writer.
    long a = 0, b = 0;
    std::atomic<int> tornReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::unique_lock guard(lock);
                ++a;
                ++b;
            }
        });
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            for (int i = 0; i < rounds; ++i) {
                // Reader 0 uses try_lock_shared on even rounds and skips the round when it fails,
                // so the try path also runs against active writers.
                if (r == 0 && i % 2 == 0) {
                    if (!lock.try_lock_shared())
                        continue;
                } else {
                    lock.lock_shared();
                }
                if (a != b)
                    tornReads.fetch_add(1);
                lock.unlock_shared();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tornReads.load(), 0);
    // Two writers of 1500 rounds each give 3000; a lost increment would show here.
    EXPECT_EQ(a, long{writers} * rounds);
    EXPECT_EQ(lock.statusWord(), 0u);
}

TEST(LightReadWriteLockRecursive, OwnerReentersAndItsSharedCallsLeaveTheStatusAlone)
{
    LightReadWriteLockRecursive lock;
    lock.lock();
    // The word with one writer holding; nested exclusive and shared calls by the owner must leave
    // it as it is.
    const uint32_t held = lock.statusWord();
    EXPECT_EQ(fieldsOf(lock), (Fields{0, 0, 1}));
    lock.lock();
    // A try_lock by the owner succeeds as a third nested level and needs its own unlock, which
    // makes three unlocks in all.
    EXPECT_TRUE(lock.try_lock());
    {
        // The owner can also take shared access while it holds exclusive, and this does not add a
        // reader to the word.
        std::shared_lock reading(lock);
        EXPECT_TRUE(lock.try_lock_shared());
        lock.unlock_shared();
    }
    EXPECT_EQ(lock.statusWord(), held);
    lock.unlock();
    lock.unlock();
    EXPECT_EQ(lock.statusWord(), held);
    // With one level still held, another thread gets neither mode.
    std::thread other([&] {
        EXPECT_FALSE(lock.try_lock());
        EXPECT_FALSE(lock.try_lock_shared());
    });
    other.join();
    lock.unlock(); // outermost
    EXPECT_EQ(lock.statusWord(), 0u);
    std::thread after([&] {
        EXPECT_TRUE(lock.try_lock_shared());
        lock.unlock_shared();
    });
    after.join();
}

TEST(LightReadWriteLockRecursive, HammeredNestedWritersAreExclusive)
{
    constexpr int threads = 4, rounds = 1500;
    LightReadWriteLockRecursive lock;
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // Each round nests exclusive, exclusive, then shared in one thread; the guards
                // release in reverse, with shared first.
                std::unique_lock outer(lock);
                std::unique_lock inner(lock);
                std::shared_lock reading(lock);
                ++counter;
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(counter, long{threads} * rounds);
    EXPECT_EQ(lock.statusWord(), 0u);
}
