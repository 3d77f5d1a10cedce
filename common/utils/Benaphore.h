#pragma once
// Mutexes made of an atomic count in front of a kernel semaphore: an uncontended lock or unlock is one
// atomic instruction and no system call. Both satisfy the standard Lockable requirements and are held
// through std::unique_lock / std::lock_guard. Neither verifies that unlock() comes from the holder, and
// both must be unlocked when destroyed.
//
// Toolkit::Benaphore: non-recursive. try_lock() is safe on the audio thread (one load, at most one
// compare-exchange, no system call).
//
// Toolkit::RecursiveBenaphore: the holder may lock again; each lock() or successful try_lock() needs one
// unlock(). try_lock() compares the caller's thread id (one gettid call, which never blocks); a failed
// attempt changes nothing.

#include "common/utils/Semaphore.h"
#include "common/utils/ThreadUtils.h"

#include <atomic>
#include <cstdint>

namespace Toolkit {

class Benaphore
{
public:
    void lock()
    {
        if (counter.fetch_add(1) > 0)
            semaphore.wait();
    }

    bool try_lock()
    {
        int32_t expected = counter.load(std::memory_order_relaxed);
        if (expected != 0)
            return false;
        return counter.compare_exchange_strong(expected, 1);
    }

    void unlock()
    {
        if (counter.fetch_sub(1) > 1)
            semaphore.signal(1);
    }

    // The holder plus the threads waiting (0 = free); for diagnostics and tests.
    int32_t count() const { return counter.load(); }

private:
    std::atomic<int32_t> counter{0};
    LightweightSemaphore semaphore;
};

class RecursiveBenaphore
{
public:
    void lock()
    {
        const uint32_t self = hqz::currentThreadId();
        if (counter.fetch_add(1) > 0 && owner.load() != self)
            semaphore.wait();
        owner.store(self);
        ++recursion;
    }

    bool try_lock()
    {
        const uint32_t self = hqz::currentThreadId();
        if (owner.load() == self) {
            counter.fetch_add(1);
            ++recursion;
            return true;
        }
        int32_t expected = counter.load(std::memory_order_relaxed);
        if (expected != 0 || !counter.compare_exchange_strong(expected, 1))
            return false;
        owner.store(self);
        ++recursion;
        return true;
    }

    void unlock()
    {
        const int32_t depth = --recursion;
        if (depth == 0)
            owner.store(0);
        if (counter.fetch_sub(1) > 1 && depth == 0)
            semaphore.signal(1);
    }

    // Diagnostics and tests.
    int32_t count() const { return counter.load(); }
    uint32_t ownerId() const { return owner.load(); }
    int pendingKernelUnits() const { return semaphore.pendingUnits(); }

private:
    std::atomic<int32_t> counter{0};  // lock()/try_lock() calls not yet matched by unlock(), all threads
    std::atomic<uint32_t> owner{0};   // thread id of the holder, 0 = none
    int32_t recursion = 0;            // depth of the holder; only the holder touches it
    Semaphore semaphore;
};

} // namespace Toolkit
