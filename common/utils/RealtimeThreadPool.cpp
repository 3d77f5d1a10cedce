/*
 * Workers block on a shared semaphore and take jobs from a bounded ring. enqueue() adds a job and
 * signals once. A worker that is woken checks stop, then dequeues and runs the job. Shutdown sets
 * stop and wakes every worker.
 */
#include "common/utils/RealtimeThreadPool.h"

namespace hqz {

RealtimeThreadPool::RealtimeThreadPool(int threadCount, std::string name) : poolName(std::move(name))
{
    try {
        for (int i = 0; i < threadCount; ++i)
            workers.emplace_back([this] { work(); });
    } catch (...) {
        // If a thread fails to start, the workers already running are stopped and joined before
        // the exception is rethrown.
        stopAndJoin();
        throw;
    }
}

RealtimeThreadPool::~RealtimeThreadPool()
{
    stopAndJoin();
}

bool RealtimeThreadPool::enqueue(const InplaceFunction& job)
{
    if (!jobs.tryEnqueue(job)) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The signal comes after the job is in the ring, so the unit always matches a job.
    semaphore.signal(1);
    return true;
}

void RealtimeThreadPool::work()
{
    for (;;) {
        semaphore.wait();
        if (stop.load())
            return;
        InplaceFunction job;
        if (!jobs.tryDequeue(job)) {
            // The producer of the next position has claimed its cell but not published it yet.
            semaphore.signal(1);
            std::this_thread::yield();
            continue;
        }
        try {
            job();
        } catch (...) {
            failed.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void RealtimeThreadPool::stopAndJoin()
{
    // One unit per worker wakes every sleeper to see stop. Jobs still queued are never run.
    stop.store(true);
    semaphore.signal(static_cast<int>(workers.size()));
    for (std::thread& worker : workers)
        if (worker.joinable())
            worker.join();
}

} // namespace hqz
