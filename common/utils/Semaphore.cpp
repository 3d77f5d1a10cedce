/*
 * Provides a POSIX counting semaphore, and a lightweight one whose count lives in an atomic. The
 * lightweight one calls the kernel semaphore only when its count goes negative, which marks
 * threads that must sleep.
 */
#include "common/utils/Semaphore.h"

#include <cerrno>

namespace hqz {

Semaphore::Semaphore()
{
    sem_init(&handle, 0, 0);
}

Semaphore::~Semaphore()
{
    sem_destroy(&handle);
}

void Semaphore::wait()
{
    // The wait is retried when a signal handler interrupts it.
    while (sem_wait(&handle) != 0 && errno == EINTR) {
    }
}

void Semaphore::signal(int n)
{
    for (int i = 0; i < n; ++i)
        sem_post(&handle);
}

int Semaphore::pendingUnits() const
{
    int value = 0;
    sem_getvalue(&handle, &value);
    return value;
}

bool LightweightSemaphore::tryWait()
{
    int32_t old = counter.load(std::memory_order_relaxed);
    while (old > 0) {
        if (counter.compare_exchange_weak(old, old - 1))
            return true;
    }
    return false;
}

void LightweightSemaphore::wait()
{
    // Tries up to spinAttempts plus one times to take a unit without sleeping.
    for (int attempt = 0; attempt <= spinAttempts; ++attempt) {
        int32_t old = counter.load(std::memory_order_relaxed);
        if (old > 0 && counter.compare_exchange_strong(old, old - 1))
            return;
    }
    // From 0 the count drops to -1, recording this thread as a sleeper, and the thread blocks
    // until signal() posts.
    if (counter.fetch_sub(1) > 0)
        return;
    semaphore.wait();
}

void LightweightSemaphore::signal(int n)
{
    if (n <= 0)
        return;
    const int32_t old = counter.fetch_add(n);
    // For example, with a count of -2 (two sleepers), signal(3) leaves 1 and posts 2 to the kernel
    // semaphore.
    const int32_t sleepers = -old;
    const int32_t release = sleepers < n ? sleepers : n;
    if (release > 0)
        semaphore.signal(release);
}

} // namespace hqz
