/*
 * Measures the uncontended cost of the toolkit's sync primitives next to their standard
 * counterparts: a lock then unlock, a try_lock then unlock, a shared lock then unlock, and a push
 * then pop on the bounded MPMC queue, both for ints and for callable jobs. Every benchmark runs on
 * a single thread, so no lock is ever waited on.
 */
#include "common/utils/Benaphore.h"
#include "common/utils/BoundedMpmcQueue.h"
#include "common/utils/InplaceFunction.h"
#include "common/utils/LightReadWriteLock.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <mutex>
#include <shared_mutex>

template <typename Lock>
static void lockUnlock(benchmark::State& state)
{
    Lock lock;
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}
BENCHMARK(lockUnlock<Toolkit::Benaphore>);
BENCHMARK(lockUnlock<Toolkit::RecursiveBenaphore>);
BENCHMARK(lockUnlock<Toolkit::LightReadWriteLock>);
BENCHMARK(lockUnlock<std::mutex>);
BENCHMARK(lockUnlock<std::recursive_mutex>);
BENCHMARK(lockUnlock<std::shared_mutex>);

template <typename Lock>
static void tryLockUnlock(benchmark::State& state)
{
    Lock lock;
    for (auto _ : state) {
        // The lock is free here, so try_lock always succeeds and each unlock releases a lock that
        // is held.
        benchmark::DoNotOptimize(lock.try_lock());
        lock.unlock();
    }
}
BENCHMARK(tryLockUnlock<Toolkit::RecursiveBenaphore>);
BENCHMARK(tryLockUnlock<std::recursive_mutex>);

template <typename Lock>
static void sharedLockUnlock(benchmark::State& state)
{
    Lock lock;
    for (auto _ : state) {
        lock.lock_shared();
        lock.unlock_shared();
    }
}
BENCHMARK(sharedLockUnlock<Toolkit::LightReadWriteLock>);
BENCHMARK(sharedLockUnlock<std::shared_mutex>);

static void ringPushPopInt(benchmark::State& state)
{
    hqz::BoundedMpmcQueue<int> ring(16384);
    int out = 0;
    for (auto _ : state) {
        // One push per pop means the queue never holds more than one item, so its capacity never
        // refuses an enqueue.
        ring.tryEnqueue(1);
        ring.tryDequeue(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(ringPushPopInt);

template <typename Job>
static void ringPushPopJob(benchmark::State& state)
{
    hqz::BoundedMpmcQueue<Job> ring(4096);
    int counter = 0;
    // The job captures counter by reference, so each out() call increments it; passing counter to
    // DoNotOptimize after the loop keeps those calls from being optimised away.
    const Job job([&counter] { ++counter; });
    Job out;
    for (auto _ : state) {
        ring.tryEnqueue(job);
        ring.tryDequeue(out);
        out();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(ringPushPopJob<hqz::InplaceFunction>);
BENCHMARK(ringPushPopJob<std::function<void()>>);

BENCHMARK_MAIN();
