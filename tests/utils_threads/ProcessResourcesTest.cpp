#include "common/utils/ProcessResources.h"

#include <gtest/gtest.h>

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

} // namespace
