#pragma once
// Reader-writer locks packed into one 32-bit status word and two lightweight semaphores. They satisfy the
// standard Lockable and SharedLockable requirements (std::unique_lock, std::shared_lock).
//
// Status word: bits 0-9 readers holding the shared side, bits 10-19 readers waiting for a writer to leave,
// bits 20-29 writers (the holder plus the queued ones). Policy: while any writer is counted, holding or
// queued, every new reader waits; when the writer leaves, all waiting readers are admitted together before
// the next queued writer, which then waits for the last of them. Each counter holds at most 1023 threads.
//
// Not detected: unlocking a side the caller does not hold, or taking the exclusive side while holding the
// shared side (the thread waits for itself). The lock must be idle when destroyed.
//
// Toolkit::LightReadWriteLockRecursive: the writer may re-enter lock()/try_lock(), and its own shared calls
// return at once without touching the status word. A writer that took the shared side before it became
// the writer must not call unlock_shared() while it is the writer (the call is ignored and the reader
// stays counted). Thread identity is a hash of std::thread::id: no system call.

#include "common/utils/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace Toolkit {

class LightReadWriteLock
{
public:
    static constexpr uint32_t readerUnit = 1;
    static constexpr uint32_t waitingReaderUnit = 1u << 10;
    static constexpr uint32_t writerUnit = 1u << 20;
    static constexpr uint32_t fieldMask = 0x3ff;

    static constexpr uint32_t readersOf(uint32_t s) { return s & fieldMask; }
    static constexpr uint32_t waitingReadersOf(uint32_t s) { return (s >> 10) & fieldMask; }
    static constexpr uint32_t writersOf(uint32_t s) { return (s >> 20) & fieldMask; }

    LightReadWriteLock() = default;
    virtual ~LightReadWriteLock() = default;
    LightReadWriteLock(const LightReadWriteLock&) = delete;
    LightReadWriteLock& operator=(const LightReadWriteLock&) = delete;

    virtual bool try_lock_shared()
    {
        uint32_t old = status.load(std::memory_order_relaxed);
        do {
            if (writersOf(old) > 0)
                return false;
        } while (!status.compare_exchange_weak(old, old + readerUnit));
        return true;
    }

    virtual void lock_shared()
    {
        uint32_t old = status.load(std::memory_order_relaxed);
        uint32_t next;
        do {
            next = old + (writersOf(old) > 0 ? waitingReaderUnit : readerUnit);
        } while (!status.compare_exchange_weak(old, next));
        if (writersOf(old) > 0)
            readSemaphore.wait();
    }

    virtual void unlock_shared()
    {
        const uint32_t old = status.fetch_sub(readerUnit);
        if (readersOf(old) == 1 && writersOf(old) > 0)
            writeSemaphore.signal(1);
    }

    virtual bool try_lock()
    {
        uint32_t old = status.load(std::memory_order_relaxed);
        do {
            if (writersOf(old) > 0 || readersOf(old) > 0)
                return false;
        } while (!status.compare_exchange_weak(old, old + writerUnit));
        return true;
    }

    virtual void lock()
    {
        const uint32_t old = status.fetch_add(writerUnit);
        if (readersOf(old) > 0 || writersOf(old) > 0)
            writeSemaphore.wait();
    }

    virtual void unlock()
    {
        uint32_t old = status.load(std::memory_order_relaxed);
        uint32_t waiting;
        uint32_t next;
        do {
            next = old - writerUnit;
            waiting = waitingReadersOf(old);
            if (waiting > 0)
                next = (next & ~((1u << 20) - 1)) | waiting;
        } while (!status.compare_exchange_weak(old, next));
        if (waiting > 0)
            readSemaphore.signal(static_cast<int>(waiting));
        else if (writersOf(old) > 1)
            writeSemaphore.signal(1);
    }

    // The status word; for diagnostics and tests.
    uint32_t statusWord() const { return status.load(); }

private:
    std::atomic<uint32_t> status{0};
    LightweightSemaphore readSemaphore;
    LightweightSemaphore writeSemaphore;
};

class LightReadWriteLockRecursive : public LightReadWriteLock
{
public:
    bool try_lock_shared() override
    {
        if (callerOwns())
            return true;
        return LightReadWriteLock::try_lock_shared();
    }

    void lock_shared() override
    {
        if (!callerOwns())
            LightReadWriteLock::lock_shared();
    }

    void unlock_shared() override
    {
        if (!callerOwns())
            LightReadWriteLock::unlock_shared();
    }

    bool try_lock() override
    {
        const uint64_t self = callerHash();
        if (owner.load() != self) {
            if (!LightReadWriteLock::try_lock())
                return false;
            owner.store(self);
        }
        ++recursion;
        return true;
    }

    void lock() override
    {
        const uint64_t self = callerHash();
        if (owner.load() != self) {
            LightReadWriteLock::lock();
            owner.store(self);
        }
        ++recursion;
    }

    void unlock() override
    {
        if (--recursion > 0)
            return;
        owner.store(0);
        LightReadWriteLock::unlock();
    }

private:
    static uint64_t callerHash() { return std::hash<std::thread::id>{}(std::this_thread::get_id()); }
    bool callerOwns() const { return owner.load() == callerHash(); }

    std::atomic<uint64_t> owner{0}; // hash of the owning writer's thread id, 0 = none
    int32_t recursion = 0;          // depth of the owning writer; only the owner touches it
};

} // namespace Toolkit
