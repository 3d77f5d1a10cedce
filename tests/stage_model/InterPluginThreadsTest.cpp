// Linked listeners created and destroyed on other threads while one thread keeps sending.

#include "products/stage/InterPluginCommunicator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using hqz::common::utils::InterPluginCommunicator;
using hqz::common::utils::InterPluginNotificationListener;

namespace {

// Counts notify calls that reach a listener after its destructor has started. It must stay 0.
std::atomic<int> callsOnDeadListeners{0};

struct Listener : InterPluginNotificationListener {
    explicit Listener(InterPluginCommunicator& c) : communicator(c) { communicator.add(this); }
    ~Listener() override
    {
        // The listener unregisters before clearing alive, so any notify arriving later counts as a
        // call on a dead listener.
        communicator.remove(this);
        alive = false;
    }
    void notify(int kind, InterPluginNotificationListener*, void*) override
    {
        if (!alive)
            ++callsOnDeadListeners;
        received += kind;
        // Sending kind 2 from inside notify exercises re-entrant sends while other threads add and
        // remove listeners.
        if (kind == 1) // re-entrant send from within a notification
            communicator.send(2, this, nullptr);
    }
    InterPluginCommunicator& communicator;
    bool alive = true;
    int received = 0;
};

} // namespace

TEST(InterPluginThreads, ListenersComeAndGoWhileNotificationsRun)
{
    InterPluginCommunicator communicator;
    Listener resident(communicator);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        for (int i = 0; i < 2000; ++i)
            communicator.send(i % 4 == 0 ? 1 : 0, nullptr, nullptr);
        done = true;
    });
    std::vector<std::thread> churners;
    for (int t = 0; t < 2; ++t)
        churners.emplace_back([&] {
            // Churners stop early once the sender is done, so listener churn overlaps the sends.
            for (int i = 0; i < 300 && !done; ++i) {
                auto listener = std::make_unique<Listener>(communicator);
                listener.reset();
            }
        });
    sender.join();
    for (auto& t : churners)
        t.join();
    EXPECT_EQ(callsOnDeadListeners.load(), 0);
    // After all churners finish, only the resident listener remains registered.
    EXPECT_EQ(communicator.size(), 1u);
    EXPECT_GT(resident.received, 0);
}
