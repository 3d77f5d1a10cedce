/*
 * Exercises DispatchMain, a shared instance that runs callables on the main thread. A call made on
 * the main thread runs at once unless deferred; otherwise it is stored in a fixed-size ring, the
 * wake descriptor becomes readable, and pump runs the stored requests in order on the calling
 * thread and returns how many ran. An optional weak guard decides whether a queued request still
 * runs, and counters track dropped and failed requests. The fixture holds the instance for each
 * test and restores the main thread id to the process id afterwards.
 */
#include "toolkit_multiwindow/view/DispatchMain.h"

#include "common/utils/ThreadUtils.h"
#include "tests/utils_sync/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using hqz::utils::DispatchMain;
using hqz::testing::waitUntil;

namespace {

// Polls with zero timeout, so this reports without blocking whether the wake descriptor is
// readable now, which means requests are pending.
bool wakeFdReadable(const DispatchMain& dispatcher)
{
    pollfd fd{dispatcher.wakeFd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
}

// Counts live copies and remembers the thread that destroyed the last one.
struct Tracker
{
    std::atomic<int>* alive;
    std::atomic<uint32_t>* lastDestroyer;
    // Every construction or copy increments the shared count; the destructor that brings it back
    // to zero records its thread.
    explicit Tracker(std::atomic<int>* a, std::atomic<uint32_t>* d) : alive(a), lastDestroyer(d) { ++*alive; }
    Tracker(const Tracker& o) noexcept : alive(o.alive), lastDestroyer(o.lastDestroyer) { ++*alive; }
    ~Tracker()
    {
        if (--*alive == 0)
            *lastDestroyer = hqz::currentThreadId();
    }
};

class DispatchMainTest : public ::testing::Test
{
protected:
    // Undoes the test that marks no thread as main, so later tests find the initial thread as main
    // again.
    void TearDown() override { hqz::utils::setMainThreadId(static_cast<uint32_t>(getpid())); }
    // Holding the shared pointer keeps the instance alive; the last test releases it to check that
    // a new one is built afterwards.
    std::shared_ptr<DispatchMain> dispatcher = DispatchMain::getInstance();
};

} // namespace

TEST_F(DispatchMainTest, TheInitialThreadIsTheMainThread)
{
    EXPECT_TRUE(hqz::utils::isMainThread());
    EXPECT_EQ(hqz::utils::mainThreadId(), static_cast<uint32_t>(getpid()));
    std::thread([] { EXPECT_FALSE(hqz::utils::isMainThread()); }).join();
}

TEST_F(DispatchMainTest, OnTheMainThreadRunsAtOnceEvenWithAnExpiredGuard)
{
    int calls = 0;
    auto object = std::make_shared<int>(0);
    std::weak_ptr<const void> guard = object;
    object.reset();
    // On the immediate path the guard is not consulted, so even an expired one runs. Nothing is
    // queued, so the descriptor stays unreadable and pump returns 0.
    dispatcher->dispatch([&calls] { ++calls; }, false, guard);
    EXPECT_EQ(calls, 1);
    dispatcher->dispatchFunction([&calls] { ++calls; });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(wakeFdReadable(*dispatcher));
    EXPECT_EQ(dispatcher->pump(), 0u);
}

TEST_F(DispatchMainTest, DeferredRequestsRunOnceWhenPumpedInOrder)
{
    std::vector<int> order;
    // Passing true defers even on the main thread; the two calls from the worker thread are queued
    // anyway.
    dispatcher->dispatch([&order] { order.push_back(1); }, true);
    std::thread([&] {
        dispatcher->dispatch([&order] { order.push_back(2); });
        dispatcher->dispatchFunction([&order] { order.push_back(3); });
    }).join();
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(wakeFdReadable(*dispatcher));
    EXPECT_EQ(dispatcher->pump(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(wakeFdReadable(*dispatcher));
    EXPECT_EQ(dispatcher->pump(), 0u);
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(DispatchMainTest, GuardDecidesWhetherAQueuedRequestRuns)
{
    struct Case
    {
        const char* name;
        bool guardPresent, objectAlive, runs;
    };
    const Case cases[] = {
        {"no guard", false, false, true},
        {"live guard", true, true, true},
        {"released before the pump", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = std::make_shared<int>(0);
        hqz::utils::DispatchGuard guard;
        if (c.guardPresent)
            guard = std::weak_ptr<const void>(object);
        int calls = 0;
        dispatcher->dispatch([&calls] { ++calls; }, true, guard);
        if (!c.objectAlive)
            object.reset();
        dispatcher->pump();
        EXPECT_EQ(calls, c.runs ? 1 : 0);
    }
    int calls = 0;
    // A guard that is present but empty counts as expired and blocks the request, unlike a default
    // DispatchGuard, which means no guard at all.
    dispatcher->dispatch([&calls] { ++calls; }, true, std::weak_ptr<const void>()); // present but empty
    dispatcher->pump();
    EXPECT_EQ(calls, 0);
}

TEST_F(DispatchMainTest, GuardedObjectLivesUntilTheRequestReturns)
{
    auto owner = std::make_shared<int>(5);
    std::weak_ptr<int> watch = owner;
    bool aliveDuringCall = false;
    dispatcher->dispatchFunction(
        [&] {
            owner.reset(); // the last outside owner lets go in the middle of the call
            // The guard is held while the request runs, so the object survives the reset and dies
            // only after the call returns.
            aliveDuringCall = !watch.expired();
        },
        true, std::weak_ptr<const void>(owner));
    dispatcher->pump();
    EXPECT_TRUE(aliveDuringCall);
    EXPECT_TRUE(watch.expired());
}

TEST_F(DispatchMainTest, RequestsAreDestroyedOnThePumpingThread)
{
    std::atomic<int> alive{0};
    std::atomic<uint32_t> lastDestroyer{0};
    std::thread producer([&] {
        Tracker tracker(&alive, &lastDestroyer);
        dispatcher->dispatch([tracker] {});
    });
    producer.join();
    // The producer's local Tracker is gone, leaving only the copy captured in the queued request.
    EXPECT_EQ(alive.load(), 1); // only the queued copy
    dispatcher->pump();
    EXPECT_EQ(alive.load(), 0);
    // The queued copy is destroyed by pump on this thread, not on the producer thread.
    EXPECT_EQ(lastDestroyer.load(), hqz::currentThreadId());
}

TEST_F(DispatchMainTest, FullRingDropsTheNewRequestAndKeepsTheStoredOnes)
{
    std::vector<int> seen;
    seen.reserve(DispatchMain::ringCapacity + 1);
    const uint64_t droppedBefore = dispatcher->droppedRequests();
    // Queues ringCapacity + 1 deferred requests; only the last is rejected, the drop counter rises
    // by one, and the stored ones still run in order 0 to ringCapacity - 1.
    for (int i = 0; i <= static_cast<int>(DispatchMain::ringCapacity); ++i)
        dispatcher->dispatch([&seen, i] { seen.push_back(i); }, true);
    EXPECT_EQ(dispatcher->droppedRequests(), droppedBefore + 1);
    EXPECT_EQ(dispatcher->pump(), DispatchMain::ringCapacity);
    ASSERT_EQ(seen.size(), DispatchMain::ringCapacity);
    for (int i = 0; i < static_cast<int>(seen.size()); ++i)
        ASSERT_EQ(seen[i], i);
}

TEST_F(DispatchMainTest, WithoutAKnownMainThreadEveryDispatchIsDeferred)
{
    // Id 0 means no main thread is known, so even the initial thread's dispatches are deferred.
    hqz::utils::setMainThreadId(0);
    EXPECT_FALSE(hqz::utils::isMainThread());
    int calls = 0;
    dispatcher->dispatch([&calls] { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dispatcher->pump(), 1u);
    EXPECT_EQ(calls, 1);
}

TEST_F(DispatchMainTest, ThrowingRequestIsCountedAndPumpingGoesOn)
{
    int calls = 0;
    const uint64_t failedBefore = dispatcher->failedRequests();
    dispatcher->dispatch(hqz::InplaceFunction(), true);
    dispatcher->dispatchFunction([] { throw std::runtime_error("late"); }, true);
    dispatcher->dispatch([&calls] { ++calls; }, true);
    // An empty function and a throwing one are each counted as failed and are not included in
    // pump's result, and the request after them still runs.
    EXPECT_EQ(dispatcher->pump(), 1u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dispatcher->failedRequests(), failedBefore + 2);
}

TEST_F(DispatchMainTest, InstanceIsSharedWhileHeldAndRebuiltAfterwards)
{
    // getInstance hands out the same object while one is held; releasing the last holder destroys
    // it, and the next call builds a working replacement.
    EXPECT_EQ(DispatchMain::getInstance(), dispatcher);
    std::weak_ptr<DispatchMain> old = dispatcher;
    dispatcher.reset();
    EXPECT_TRUE(old.expired());
    dispatcher = DispatchMain::getInstance();
    ASSERT_TRUE(dispatcher);
    ASSERT_GE(dispatcher->wakeFd(), 0);
    int calls = 0;
    dispatcher->dispatch([&calls] { ++calls; }, true);
    EXPECT_EQ(dispatcher->pump(), 1u);
    EXPECT_EQ(calls, 1);
}

TEST_F(DispatchMainTest, ManyProducersEachRequestRunsExactlyOnceInProducerOrder)
{
    constexpr int producers = 3, perProducer = 600;
    // Each producer's requests append to its own vector in submission order, so per-producer order
    // can be checked after all requests are drained.
    std::vector<std::vector<int>> received(producers); // touched only by the pumping (main) thread
    std::atomic<int> finishedProducers{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                dispatcher->dispatch([&received, p, i] { received[p].push_back(i); });
            finishedProducers.fetch_add(1);
        });
    std::size_t ran = 0;
    // Keeps pumping while producers run, until all are finished and every request has executed;
    // the pump after the joins adds anything left over.
    EXPECT_TRUE(waitUntil([&] {
        ran += dispatcher->pump();
        return finishedProducers.load() == producers && ran == std::size_t{producers} * perProducer;
    }));
    for (auto& t : threads)
        t.join();
    ran += dispatcher->pump();
    EXPECT_EQ(ran, std::size_t{producers} * perProducer);
    EXPECT_EQ(dispatcher->droppedRequests(), 0u);
    for (int p = 0; p < producers; ++p) {
        ASSERT_EQ(received[p].size(), std::size_t{perProducer});
        for (int i = 0; i < perProducer; ++i)
            ASSERT_EQ(received[p][i], i);
    }
}
