#pragma once
// hqz::ThreadPool<T>: named, prioritised workers that take cancellable tasks from a mutex-guarded queue, in
// the order they were enqueued, and hand each result back through a future.
//
// A task's function receives its cancel flag. Setting the flag (Future::cancel) before a worker takes the
// task makes the future report std::runtime_error "Task was cancelled" without calling the function; a
// running function may read the flag to learn that its result is no longer wanted. An exception thrown by
// the function reaches the future and the worker goes on.
//
// enqueue() is safe from any thread but takes the mutex and allocates: never call it on the audio thread.
// On a stopped pool it returns a Future without shared state (get() throws std::future_error) whose cancel
// flag is set. Destruction stops the workers after their current task and joins them; tasks still queued
// are destroyed unrun and their futures report a broken promise. The pool must not be destroyed from one
// of its own tasks.

#include "common/utils/ThreadUtils.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace hqz {

template <typename T>
class ThreadPool
{
public:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;
    using Function = std::function<T(const std::atomic<bool>& cancelled)>;

    struct Task
    {
        Function function;
        CancelFlag cancelled;
        std::promise<T> promise;
    };

    struct Future
    {
        std::future<T> future;
        CancelFlag cancelled;

        void cancel() const { cancelled->store(true); }
    };

    // threadCount 0 starts one worker. priorityLevel: see setCurrentThreadPriority. name: the workers'
    // thread name, null for "ThreadPool". Throws std::system_error when a thread cannot be created (the
    // workers already started are stopped first).
    ThreadPool(unsigned threadCount, int priorityLevel, const char* name)
        : threadName(name ? name : "ThreadPool")
    {
        const unsigned count = threadCount == 0 ? 1 : threadCount;
        try {
            for (unsigned i = 0; i < count; ++i)
                workers.emplace_back([this, priorityLevel] { work(priorityLevel); });
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    ~ThreadPool() { stopAndJoin(); }

    Future enqueue(Function function)
    {
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        std::promise<T> promise;
        std::future<T> future = promise.get_future();
        {
            std::lock_guard guard(mutex);
            if (stop) {
                cancelled->store(true);
                return Future{std::future<T>(), std::move(cancelled)};
            }
            tasks.push_back(Task{std::move(function), cancelled, std::move(promise)});
        }
        wake.notify_one();
        return Future{std::move(future), std::move(cancelled)};
    }

    std::size_t threadCount() const { return workers.size(); }

private:
    void work(int priorityLevel)
    {
        setCurrentThreadName(threadName.c_str());
        setCurrentThreadPriority(priorityLevel);
        for (;;) {
            std::unique_lock guard(mutex);
            wake.wait(guard, [this] { return stop || !tasks.empty(); });
            if (stop)
                return;
            Task task = std::move(tasks.front());
            tasks.pop_front();
            guard.unlock();
            run(task);
        }
    }

    static void run(Task& task)
    {
        if (task.cancelled->load()) {
            task.promise.set_exception(std::make_exception_ptr(std::runtime_error("Task was cancelled")));
            return;
        }
        try {
            if constexpr (std::is_void_v<T>) {
                task.function(*task.cancelled);
                task.promise.set_value();
            } else {
                task.promise.set_value(task.function(*task.cancelled));
            }
        } catch (...) {
            task.promise.set_exception(std::current_exception());
        }
    }

    void stopAndJoin()
    {
        {
            std::lock_guard guard(mutex);
            stop = true;
        }
        wake.notify_all();
        for (std::thread& worker : workers)
            if (worker.joinable())
                worker.join();
    }

    const std::string threadName;
    std::vector<std::thread> workers;
    std::deque<Task> tasks;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false; // guarded by mutex
};

} // namespace hqz
