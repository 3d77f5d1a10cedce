#pragma once
// The kernel-backed semaphores of the lock family.
//
// hqz::Semaphore owns one kernel counting semaphore (POSIX, process-private). wait() blocks until a unit is
// available; signal(n) adds n units. Neither reports errors; a wait interrupted by a signal is resumed.
//
// hqz::LightweightSemaphore keeps an atomic count in front of a hqz::Semaphore and touches the kernel only
// to sleep or to wake sleepers: a positive count is the number of units that can be taken without
// blocking, a negative count is minus the number of threads that are blocked or about to block. wait()
// spins on the count before it blocks; signal(n) makes no system call when nobody sleeps and wakes exactly
// as many sleepers as it adds units, never more.
//
// Toolkit::Semaphore and Toolkit::LightweightSemaphore are the same classes under the core's namespace.
//
// A semaphore must be idle (no sleepers) when it is destroyed.

#include <atomic>
#include <cstdint>
#include <semaphore.h>

namespace hqz {

class Semaphore
{
public:
    Semaphore();
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until one unit is available and takes it.
    void wait();
    // Adds n units (n <= 0 does nothing).
    void signal(int n = 1);

    // Units released and not yet taken; for diagnostics and tests.
    int pendingUnits() const;

private:
    mutable sem_t handle;
};

class LightweightSemaphore
{
public:
    // Attempts of the spin phase of wait() that follow the first one.
    static constexpr int spinAttempts = 10000;

    LightweightSemaphore() = default;

    void wait();
    // True when a unit was taken without blocking.
    bool tryWait();
    void signal(int n = 1);

    // The current count (see above); for diagnostics and tests.
    int32_t count() const { return counter.load(); }
    // Kernel units released to sleepers that have not woken yet; for diagnostics and tests.
    int pendingKernelUnits() const { return semaphore.pendingUnits(); }

private:
    std::atomic<int32_t> counter{0};
    Semaphore semaphore;
};

} // namespace hqz

namespace Toolkit {
using Semaphore = hqz::Semaphore;
using LightweightSemaphore = hqz::LightweightSemaphore;
} // namespace Toolkit
