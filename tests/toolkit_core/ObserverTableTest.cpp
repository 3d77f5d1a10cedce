/*
 * Tests ObserverTable, which keeps observers per code and fans notify out to them. The
 * single-thread tests pin the result rule, registration order without duplicates, removal from one
 * code or from all codes, and that add and remove made inside a notification only affect later
 * fan-outs. The threaded tests check two things: once remove returns, no call reaches the removed
 * observer, and observers that change the table from inside their own call on several threads all
 * finish.
 */
#include "toolkit_multiwindow/ObserverTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using Toolkit::ObserverTable;
using Toolkit::PluginObserver;

namespace {

// Answers a fixed value and records each call. The counters are atomic because the threaded tests
// call it from several threads. onNotify runs inside the call, so a test can change the table from
// there.
struct CountingObserver : PluginObserver {
    explicit CountingObserver(bool answer = true) : answer(answer) {}
    bool notify(int code, void* data) override
    {
        ++calls;
        lastCode = code;
        lastData = data;
        if (onNotify)
            onNotify(code);
        return answer;
    }
    bool answer;
    std::atomic<int> calls{0};
    std::atomic<int> lastCode{-100};
    std::atomic<void*> lastData{nullptr};
    std::function<void(int)> onNotify;
};

TEST(ObserverTable, ResultIsTheAndOfEveryAnswer)
{
    // An empty table answers false, not the vacuous true of an AND over nothing.
    const struct { std::vector<bool> answers; bool result; } cases[] = {
        {{}, false}, {{true}, true}, {{false}, false}, {{true, false, true}, false}, {{true, true}, true},
    };
    for (const auto& c : cases) {
        ObserverTable table;
        std::vector<std::unique_ptr<CountingObserver>> observers;
        for (bool answer : c.answers) {
            observers.push_back(std::make_unique<CountingObserver>(answer));
            table.add(observers.back().get(), 2);
        }
        int data = 7;
        EXPECT_EQ(table.notify(2, &data), c.result) << c.answers.size() << " observers";
        for (const auto& o : observers) {
            // Every observer is called once even after one answered false, so the fan-out does not
            // stop early: with true, false, true, all three count one call.
            EXPECT_EQ(o->calls, 1);
            EXPECT_EQ(o->lastData, &data);
        }
    }
}

TEST(ObserverTable, CallsInRegistrationOrderWithoutDuplicates)
{
    ObserverTable table;
    std::vector<int> order;
    CountingObserver a, b;
    a.onNotify = [&](int) { order.push_back(1); };
    b.onNotify = [&](int) { order.push_back(2); };
    table.add(&b, 1);
    table.add(&a, 1);
    // The repeated add of b is ignored and b keeps its first place, so the order is b then a.
    table.add(&b, 1);
    EXPECT_EQ(table.observerCount(1), 2u);
    table.notify(1, nullptr);
    EXPECT_EQ(order, (std::vector<int>{2, 1}));

    table.remove(&b, 1);
    EXPECT_FALSE(table.isRegistered(&b, 1));
    table.notify(1, nullptr);
    // b stays at the one call it had before its removal.
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(a.calls, 2);
}

TEST(ObserverTable, RemovingFromEveryCode)
{
    ObserverTable table;
    CountingObserver a, other;
    for (int code : {0, 1, 2, 256})
        table.add(&a, code);
    table.add(&other, 2);
    // kObserverAllCodes takes a off all four codes it was on, leaving `other` on code 2.
    table.remove(&a, Toolkit::kObserverAllCodes);
    for (int code : {0, 1, 2, 256})
        table.notify(code, nullptr);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(other.calls, 1);
    // A code whose observers are all gone answers false, like an empty table.
    EXPECT_FALSE(table.notify(256, nullptr)); // nobody left for that code
}

TEST(ObserverTable, ChangesMadeInsideANotificationApplyToTheNextOne)
{
    ObserverTable table;
    CountingObserver added, removed, changer;
    changer.onNotify = [&](int) {
        table.add(&added, 5);
        table.remove(&removed, 5);
        table.remove(&changer, 5); // removing itself from inside its own call does not wait for itself
    };
    table.add(&changer, 5);
    table.add(&removed, 5); // called after the changer in the same fan-out
    table.notify(5, nullptr);
    // The running fan-out keeps its snapshot but never calls an observer removed meanwhile.
    EXPECT_EQ(changer.calls, 1);
    EXPECT_EQ(removed.calls, 0);
    EXPECT_EQ(added.calls, 0);
    // Only `added` is reached now: changer took itself off and `removed` stays off, so both keep
    // their earlier counts.
    table.notify(5, nullptr);
    EXPECT_EQ(added.calls, 1);
    EXPECT_EQ(changer.calls, 1);
    EXPECT_EQ(removed.calls, 0);
}

TEST(ObserverTable, AddThenRemoveLeavesNothingAndRemoveThenAddRegisters)
{
    ObserverTable table;
    CountingObserver a;
    table.add(&a, 3);
    table.remove(&a, 3);
    EXPECT_FALSE(table.isRegistered(&a, 3));
    // Removing an observer that is not registered is a no-op.
    table.remove(&a, 3);
    table.add(&a, 3);
    EXPECT_TRUE(table.isRegistered(&a, 3));
    // A null observer and a negative code are both ignored, so the count stays at 1.
    table.add(nullptr, 3);
    table.add(&a, -1);
    EXPECT_EQ(table.observerCount(3), 1u);
}

// An observer that records whether it was called after it was removed (its owner marks it gone once
// remove() has returned).
struct GuardedObserver : PluginObserver {
    // Any call that sees `gone` set was started or still running after remove had returned.
    bool notify(int, void*) override
    {
        if (gone.load())
            calledAfterRemoval.store(true);
        calls.fetch_add(1);
        return true;
    }
    std::atomic<bool> gone{false};
    std::atomic<bool> calledAfterRemoval{false};
    std::atomic<int> calls{0};
};

TEST(ObserverTable, NoCallAfterRemoveReturnsWhileOthersNotify)
{
    ObserverTable table;
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 2; ++t) {
        notifiers.emplace_back([&] {
            int data = 0;
            while (!done.load())
                table.notify(2, &data);
        });
    }
    for (int round = 0; round < kRounds; ++round) {
        // A fresh observer each round, so every round races a new add, a first call and a remove.
        auto observer = std::make_unique<GuardedObserver>();
        table.add(observer.get(), 2);
        // Waiting for a first call means remove runs while notifiers are busy fanning out.
        while (observer->calls.load() == 0) // bounded by the notifiers' progress
            std::this_thread::yield();
        table.remove(observer.get(), 2);
        // Set only after remove has returned, which is the moment the check is about.
        observer->gone.store(true);
        EXPECT_FALSE(observer->calledAfterRemoval.load());
        // Destroying the observer right away must be safe: nobody can still be inside it.
    }
    done.store(true);
    for (auto& t : notifiers)
        t.join();
}

TEST(ObserverTable, ReentrantChangesFromSeveralThreadsDoNotDeadlock)
{
    ObserverTable table;
    CountingObserver extra;
    CountingObserver reentrant;
    std::atomic<int> flips{0};
    reentrant.onNotify = [&](int) {
        // Even-numbered calls add `extra` and odd ones remove it, from three threads at once, each
        // from inside the table's own fan-out.
        if (flips.fetch_add(1) % 2 == 0)
            table.add(&extra, 9);
        else
            table.remove(&extra, 9);
    };
    table.add(&reentrant, 9);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i)
                table.notify(9, nullptr);
        });
    }
    for (auto& t : threads)
        t.join();
    // Three threads of 300 notifies each; `extra` is called too, but only reentrant's count is
    // checked.
    EXPECT_EQ(reentrant.calls, 900);
    // Called after every thread has joined, with no fan-out in flight.
    table.reclaim();
}

} // namespace
