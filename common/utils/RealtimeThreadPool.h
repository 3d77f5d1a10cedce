#pragma once
// hqz::RealtimeThreadPool: workers fed through a lock-free ring of 4096 jobs, so that the audio thread can
// hand work off (typically: destroying something it has retired) without locking, allocating or waiting.
//
// enqueue() is lock-free, allocation-free and never blocks; any number of threads may call it. When the
// ring is full the job is dropped: enqueue() returns false and droppedJobs() counts it, so the owner can
// report it off the audio thread. A job runs on a worker and is destroyed there. A job that throws (an
// empty job throws std::bad_function_call) is counted in failedJobs(); the worker goes on.
//
// Workers spin briefly on their semaphore before they sleep, so a job posted right after the previous one
// is picked up without a kernel wake-up. The workers are neither named nor re-prioritised.
//
// Destruction stops and joins the workers; jobs still queued are destroyed unrun (on the destroying
// thread). Thread-creation failure in the constructor throws std::system_error.

#include "common/utils/BoundedMpmcQueue.h"
#include "common/utils/InplaceFunction.h"
#include "common/utils/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace hqz {

class RealtimeThreadPool
{
public:
    static constexpr std::size_t ringCapacity = 4096;

    RealtimeThreadPool(int threadCount, std::string name);
    RealtimeThreadPool(const RealtimeThreadPool&) = delete;
    RealtimeThreadPool& operator=(const RealtimeThreadPool&) = delete;
    ~RealtimeThreadPool();

    // Called on any thread, the audio thread included. False when the ring was full and the job dropped.
    bool enqueue(const InplaceFunction& job);

    uint64_t droppedJobs() const { return dropped.load(std::memory_order_relaxed); }
    uint64_t failedJobs() const { return failed.load(std::memory_order_relaxed); }
    // Jobs posted and not yet taken by a worker (less the workers asleep); for diagnostics and tests.
    int32_t pendingJobs() const { return semaphore.count(); }
    const std::string& name() const { return poolName; }

private:
    void work();
    void stopAndJoin();

    BoundedMpmcQueue<InplaceFunction> jobs{ringCapacity};
    std::vector<std::thread> workers;
    LightweightSemaphore semaphore;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> failed{0};
    const std::string poolName;
};

} // namespace hqz
