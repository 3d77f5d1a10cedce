/*
 * Runs one thread per start(), which waits, calls the callback and waits again until its Run
 * record is flagged to stop. start() first stops any earlier run and then builds a fresh record
 * that only the new thread and `current` share. stop() takes the record and the thread out under
 * the mutex, sets the stop flag, wakes the waiter and joins the thread. Each wait yields its time
 * slice 1000 times and then sleeps 5 ms at a time.
 */
#include "common/utils/Timer.h"

#include <chrono>

namespace hqz {

namespace {

constexpr int yieldingSteps = 1000;
constexpr auto sleepingStep = std::chrono::milliseconds(5);

// `step` counts the turns of one wait and is reset for each wait: turns 0..999 yield, every later
// turn sleeps.
void idle(int& step)
{
    if (step++ < yieldingSteps)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(sleepingStep);
}

} // namespace

Timer::~Timer()
{
    stop();
}

void Timer::start(int intervalMs, std::function<void()> callback)
{
    stop();
    auto state = std::make_shared<Run>();
    state->callback = std::move(callback);
    // A negative interval is clamped to 0, which makes the thread wait only for stop().
    state->intervalMs = intervalMs < 0 ? 0u : static_cast<uint32_t>(intervalMs);
    std::lock_guard guard(mutex);
    // If the thread cannot be created, the throw leaves `current` null, so the timer reads as
    // stopped.
    thread = std::thread([state] { run(state); });
    current = std::move(state);
}

void Timer::stop()
{
    std::shared_ptr<Run> state;
    std::thread running;
    {
        std::lock_guard guard(mutex);
        state = std::move(current);
        running = std::move(thread);
    }
    if (!state)
        return;
    state->stop.store(true);
    // Stop is stored before the wake, so a waiter that returns on this wake finds stop set and
    // leaves its loop.
    state->wakeFlag.store(0);
    if (!running.joinable())
        return;
    if (running.get_id() == std::this_thread::get_id())
        running.detach(); // called from the callback: the thread ends when the callback returns
    else
        running.join();
}

bool Timer::isRunning() const
{
    std::lock_guard guard(mutex);
    return current != nullptr;
}

void Timer::run(const std::shared_ptr<Run>& state)
{
    waitForNextTick(*state);
    while (!state->stop.load()) {
        state->callback();
        waitForNextTick(*state);
    }
}

void Timer::waitForNextTick(Run& state)
{
    // A wake request that is already pending ends the wait at once; the exchange also consumes it.
    if (state.wakeFlag.exchange(1) == 0)
        return;
    int step = 0;
    if (state.intervalMs == 0) {
        do {
            idle(step);
        } while (state.wakeFlag.exchange(1) != 0);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(state.intervalMs);
    for (;;) {
        idle(step);
        if (state.wakeFlag.exchange(1) == 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

} // namespace hqz
