/*
 * Exercises a typed task pool. Each task receives a cancel flag, and enqueue returns a Future that
 * holds a std::future together with that shared flag. HeldPool pins the only worker inside a first
 * task behind a promise, so later tasks stay queued while a test cancels them or destroys the
 * pool; release() opens the gate. The tests cover order on one worker, cancelling before and
 * during a run, exceptions and empty functions, destruction with queued work, many workers and
 * worker thread names.
 */
#include "common/utils/ThreadPool.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using hqz::testing::waitUntil;
using IntPool = hqz::ThreadPool<int>;

namespace {

// A one-worker pool whose worker is held inside a first task until release() is called.
struct HeldPool
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // There is only one worker, so the gated first task keeps every later task queued until
    // release().
    std::unique_ptr<IntPool> pool = std::make_unique<IntPool>(1, 3, "held");
    std::atomic<bool> holding{false};
    // first is declared after gate, opened and holding, so members are built in that order and
    // everything the task touches exists before it can run.
    IntPool::Future first = pool->enqueue([this](const std::atomic<bool>&) {
        holding = true;
        opened.wait();
        return 0;
    });

    // Construction waits until the worker is inside the first task, so a test knows that
    // everything it enqueues afterwards is still queued.
    HeldPool() { waitUntil([this] { return holding.load(); }); }
    void release() { gate.set_value(); }
};

std::string threadName()
{
    // Linux thread names hold at most 15 characters plus the terminator, hence a 16-byte buffer.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

} // namespace

TEST(ThreadPool, OneWorkerRunsTasksInOrderAndSkipsCancelledOnes)
{
    HeldPool held;
    std::mutex logMutex;
    std::vector<int> log;
    auto task = [&](int id) {
        return [&, id](const std::atomic<bool>&) {
            std::lock_guard guard(logMutex);
            log.push_back(id);
            return id * 10;
        };
    };
    auto a = held.pool->enqueue(task(1));
    auto b = held.pool->enqueue(task(2));
    auto c = held.pool->enqueue(task(3));
    // b is cancelled while it is still queued behind the held task, so the worker skips it. The
    // log then shows only 1 and 3, and b's future carries a runtime_error.
    b.cancel();
    held.release();
    EXPECT_EQ(a.future.get(), 10);
    try {
        b.future.get();
        ADD_FAILURE() << "a cancelled task delivered a value";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Task was cancelled");
    }
    EXPECT_EQ(c.future.get(), 30);
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

TEST(ThreadPool, ExceptionsReachTheFutureAndTheWorkerGoesOn)
{
    IntPool pool(1, 3, nullptr);
    auto throwing = pool.enqueue([](const std::atomic<bool>&) -> int { throw std::logic_error("boom"); });
    // An empty IntPool::Function surfaces as std::bad_function_call on its own future, and the
    // worker still runs the next task.
    auto empty = pool.enqueue(IntPool::Function());
    auto fine = pool.enqueue([](const std::atomic<bool>&) { return 7; });
    EXPECT_THROW(throwing.future.get(), std::logic_error);
    EXPECT_THROW(empty.future.get(), std::bad_function_call);
    EXPECT_EQ(fine.future.get(), 7);
}

TEST(ThreadPool, RunningTaskSeesItsCancelFlag)
{
    IntPool pool(1, 3, nullptr);
    std::atomic<bool> started{false};
    auto future = pool.enqueue([&](const std::atomic<bool>& cancelled) {
        started = true;
        // waitUntil returns true once cancel() sets the flag the task was handed, so a result of
        // -1 shows that a running task sees cancellation.
        return waitUntil([&] { return cancelled.load(); }) ? -1 : 1;
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    future.cancel();
    EXPECT_EQ(future.future.get(), -1);
}

TEST(ThreadPool, DestructionLeavesQueuedTasksUnrunWithBrokenPromises)
{
    HeldPool held;
    std::atomic<int> ran{0};
    std::vector<IntPool::Future> queued;
    for (int i = 0; i < 3; ++i)
        queued.push_back(held.pool->enqueue([&](const std::atomic<bool>&) { return ++ran; }));

    IntPool* pool = held.pool.get();
    // The pool is reset on another thread because its destruction waits for the worker, which
    // stays held until release() below.
    std::thread destroyer([&] { held.pool.reset(); });
    // Once stopping, the pool hands out futures without state whose cancel flag is set.
    bool sawStopped = waitUntil([&] {
        auto probe = pool->enqueue([](const std::atomic<bool>&) { return 0; });
        if (probe.future.valid()) {
            // A probe that still gets a valid future was queued before stopping began, so it is
            // kept and must also end with a broken promise.
            queued.push_back(std::move(probe));
            return false;
        }
        EXPECT_TRUE(probe.cancelled->load());
        EXPECT_THROW(probe.future.get(), std::future_error);
        return true;
    });
    held.release();
    destroyer.join();
    EXPECT_TRUE(sawStopped);
    EXPECT_EQ(held.first.future.get(), 0); // the running task finished
    // No queued task and no kept probe ran, so ran never left 0.
    EXPECT_EQ(ran.load(), 0);
    for (auto& f : queued) {
        try {
            f.future.get();
            ADD_FAILURE() << "a queued task ran";
        } catch (const std::future_error& e) {
            EXPECT_EQ(e.code(), std::future_errc::broken_promise);
        }
    }
}

TEST(ThreadPool, ManyWorkersDeliverEveryResultOnce)
{
    constexpr int tasks = 200;
    hqz::ThreadPool<long> pool(4, 3, "sum");
    EXPECT_EQ(pool.threadCount(), 4u);
    std::vector<hqz::ThreadPool<long>::Future> futures;
    for (int i = 0; i < tasks; ++i)
        futures.push_back(pool.enqueue([i](const std::atomic<bool>&) { return long{i}; }));
    long sum = 0;
    for (auto& f : futures)
        sum += f.future.get();
    // 0 + 1 + … + 199 = 199 × 200 / 2 = 19900, so any result that is lost or delivered twice
    // changes the sum.
    EXPECT_EQ(sum, long{tasks} * (tasks - 1) / 2);
}

TEST(ThreadPool, WorkersBearTheirNameCutToFifteenCharacters)
{
    struct Case
    {
        const char* given;
        std::string seen;
    };
    // A null name gives the default ThreadPool, and the 21-character name keeps only its first 15
    // characters.
    const Case cases[] = {{"impulseLoader", "impulseLoader"}, {nullptr, "ThreadPool"},
                          {"averyveryverylongname", "averyveryverylo"}};
    for (const Case& c : cases) {
        hqz::ThreadPool<std::string> pool(1, 3, c.given);
        EXPECT_EQ(pool.enqueue([](const std::atomic<bool>&) { return threadName(); }).future.get(), c.seen);
    }
    hqz::ThreadPool<void> voidPool(0, 3, nullptr); // zero threads still gives one worker
    std::atomic<int> calls{0};
    // get() blocks until the task has run, so calls is read only afterwards.
    voidPool.enqueue([&](const std::atomic<bool>&) { ++calls; }).future.get();
    EXPECT_EQ(calls.load(), 1);
}
