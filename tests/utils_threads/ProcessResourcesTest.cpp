#include "common/utils/ProcessResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using hqz::ProcessResources;
using hqz::ProcessWide;

TEST(ProcessResources, ReleasesNewestFirstOnceAndNotWhileAnInstanceLives)
{
    ProcessResources::releaseAll();
    std::vector<std::string> order;
    ProcessResources::add([&] { order.push_back("pool"); });
    ProcessResources::add([&] { order.push_back("plans"); });
    {
        ProcessResources::User instance;
        EXPECT_FALSE(ProcessResources::releaseAll());
        EXPECT_TRUE(order.empty());
    }
    EXPECT_TRUE(ProcessResources::releaseAll());
    EXPECT_EQ(order, (std::vector<std::string>{"plans", "pool"}));
    EXPECT_TRUE(ProcessResources::releaseAll());
    EXPECT_EQ(order.size(), 2u);
}

TEST(ProcessResources, AThrowingReleaseDoesNotStopTheOthers)
{
    ProcessResources::releaseAll();
    bool ran = false;
    ProcessResources::add([&] { ran = true; });
    ProcessResources::add([] { throw std::runtime_error("broken"); });
    EXPECT_TRUE(ProcessResources::releaseAll());
    EXPECT_TRUE(ran);
}

TEST(ProcessWide, IsMadeOnUseReleasedAndMadeAgain)
{
    ProcessResources::releaseAll();
    int made = 0;
    ProcessWide<int> shared([&] { return std::make_shared<int>(++made); });
    const auto first = shared.get();
    EXPECT_EQ(shared.get(), first);
    EXPECT_EQ(ProcessResources::count(), 1);
    ProcessResources::releaseAll();
    EXPECT_EQ(*first, 1); // a holder keeps its object
    EXPECT_EQ(*shared.get(), 2);
    EXPECT_EQ(made, 2);
    ProcessResources::releaseAll();
}

TEST(ProcessWide, AFailingMakerLeavesNothing)
{
    ProcessResources::releaseAll();
    ProcessWide<int> shared([]() -> std::shared_ptr<int> { throw std::runtime_error("no threads"); });
    EXPECT_THROW(shared.get(), std::runtime_error);
    EXPECT_EQ(ProcessResources::count(), 0);
}

// A static object of the library that a release acts on; it notes its own destruction.
struct Watched {
    bool alive = true;
    ~Watched() { alive = false; }
};

Watched& watched()
{
    static Watched object;
    return object;
}

// A host whose application object was made before the library's statics lets its last instance go and
// calls ModuleExit from exit(), after those statics were destroyed: no release runs on what is gone, nothing
// new is registered, and the process ends with the status it asked for.
TEST(ProcessResourcesDeathTest, AfterTheStaticObjectsAreGoneNothingIsReleased)
{
    EXPECT_EXIT(
        {
            std::atexit([] {
                { ProcessResources::User lastInstance; }
                ProcessResources::add([] { std::_Exit(71); });
                if (ProcessResources::releaseAll())
                    std::_Exit(72);
            });
            watched();
            ProcessResources::add([] {
                if (!watched().alive)
                    std::_Exit(70);
            });
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

// Ends the process with `code` from its destructor: tells whether static destruction destroyed it.
template <int code>
struct EndsTheProcessWhenDestroyed {
    ~EndsTheProcessWhenDestroyed() { std::_Exit(code); }
};

// Counts as in use while `busy` is set.
struct InUseWhileBusy {
    static inline bool busy = false;
    bool inUse() const { return busy; }
    ~InUseWhileBusy() { std::_Exit(61); }
};

// exit() while an instance lives (a host that quits while it plays): its threads still run, so the static
// objects they use stay; without one they are destroyed as usual. The same holds for the objects of a
// ProcessWide.
TEST(KeptAtExitDeathTest, StaysWhileAnInstanceLivesOrItIsInUse)
{
    EXPECT_EXIT(
        {
            static ProcessResources::User playing;
            static hqz::KeptAtExit<EndsTheProcessWhenDestroyed<60>> kept;
            static ProcessWide<EndsTheProcessWhenDestroyed<62>> shared(
                [] { return std::make_shared<EndsTheProcessWhenDestroyed<62>>(); });
            shared.get();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EXIT(
        {
            InUseWhileBusy::busy = true;
            static hqz::KeptAtExit<InUseWhileBusy> kept;
            std::exit(4);
        },
        ::testing::ExitedWithCode(4), "");
    EXPECT_EXIT(
        {
            static hqz::KeptAtExit<EndsTheProcessWhenDestroyed<60>> kept;
            std::exit(3);
        },
        ::testing::ExitedWithCode(60), "");
    EXPECT_EXIT(
        {
            static ProcessWide<EndsTheProcessWhenDestroyed<62>> shared(
                [] { return std::make_shared<EndsTheProcessWhenDestroyed<62>>(); });
            shared.get();
            std::exit(3);
        },
        ::testing::ExitedWithCode(62), "");
}

} // namespace
