#pragma once
// hqz::Timer: one thread that calls a function every N milliseconds until it is stopped. Meant for periods
// of hundreds of milliseconds: between calls the thread yields its time slice for a while and then sleeps
// in 5 ms steps, so it notices stop() within about 5 ms.
//
// The first call comes one interval after start(); each later call one interval (plus the sleeping
// granularity) after the previous call returned. An interval of 0 never calls the function; the thread only
// waits for stop().
//
// start() and stop() are called by the owner; the callback itself may also call stop() (or destroy the
// timer): the timer thread is then told to end after the callback returns and is not joined by itself.
// start() on a running timer restarts it with the new interval and callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace hqz {

class Timer
{
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer();

    // Throws std::system_error when the thread cannot be created (the timer is then stopped).
    void start(int intervalMs, std::function<void()> callback);
    // Does nothing when the timer is not running.
    void stop();

    bool isRunning() const;

private:
    // What one run of the thread reads; shared with the thread so that it stays valid while the thread
    // finishes a run that was stopped from its own callback.
    struct Run
    {
        std::function<void()> callback;
        std::atomic<uint32_t> wakeFlag{1}; // 1 = nothing pending, 0 = wake request
        std::atomic<bool> stop{false};
        uint32_t intervalMs = 0;
    };

    static void run(const std::shared_ptr<Run>& state);
    static void waitForNextTick(Run& state);

    mutable std::mutex mutex; // guards current and thread, never held while joining
    std::shared_ptr<Run> current;
    std::thread thread;
};

} // namespace hqz
