/*
 * Tests a repeating timer controlled by start(interval, callback), stop() and isRunning(). The
 * cases are: stop on a timer that never ran, ticking until stopped, a zero interval, restarting
 * with a new callback, and callbacks that stop or delete their own timer. Callbacks run on the
 * timer's own thread, so counts are atomics and waitUntil polls for ticks.
 */
#include "common/utils/Timer.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>

using hqz::Timer;
using hqz::testing::waitUntil;

TEST(Timer, StopOnATimerThatNeverRanDoesNothing)
{
    Timer timer;
    EXPECT_FALSE(timer.isRunning());
    timer.stop();
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
}

TEST(Timer, TicksUntilStoppedAndNeverAfter)
{
    std::atomic<int> calls{0};
    Timer timer;
    timer.start(1, [&] { calls.fetch_add(1); });
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 3; }));
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    const int afterStop = calls.load();
    // Once stop() has returned, no callback may run, so the count must stay put across several
    // intervals.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    EXPECT_EQ(calls.load(), afterStop);
}

TEST(Timer, ZeroIntervalNeverCallsAndStillStops)
{
    std::atomic<int> calls{0};
    Timer timer;
    // The test expects a zero interval never to fire, while stop() still returns normally.
    timer.start(0, [&] { calls.fetch_add(1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    timer.stop();
    EXPECT_EQ(calls.load(), 0);
}

TEST(Timer, StartingAgainReplacesIntervalAndCallback)
{
    std::atomic<int> first{0}, second{0};
    Timer timer;
    timer.start(1, [&] { first.fetch_add(1); });
    ASSERT_TRUE(waitUntil([&] { return first.load() >= 1; }));
    timer.start(1, [&] { second.fetch_add(1); });
    const int firstAtRestart = first.load();
    ASSERT_TRUE(waitUntil([&] { return second.load() >= 2; }));
    // first stops moving once the second start() returns, which shows that the old callback was
    // replaced rather than kept alongside the new one.
    EXPECT_EQ(first.load(), firstAtRestart);
}

TEST(Timer, CallbackMayStopItsOwnTimer)
{
    std::atomic<int> calls{0};
    Timer timer;
    timer.start(1, [&] {
        calls.fetch_add(1);
        timer.stop();
    });
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1 && !timer.isRunning(); }));
    timer.stop(); // the owner's stop after the callback's own is harmless
    // The timer can be started again after stopping itself from its own callback.
    timer.start(1, [&] { calls.fetch_add(1); });
    ASSERT_TRUE(waitUntil([&] { return calls.load() >= 2; }));
}

TEST(Timer, CallbackMayDestroyItsOwnTimer)
{
    std::atomic<bool> destroyed{false};
    auto* timer = new Timer;
    timer->start(1, [&destroyed, timer] {
        // exchange lets only the first tick delete the timer, even if another tick arrives before
        // the deletion takes effect.
        if (!destroyed.exchange(true))
            delete timer;
    });
    EXPECT_TRUE(waitUntil([&] { return destroyed.load(); }));
}
