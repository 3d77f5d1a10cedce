/*
 * Tests the thread helpers: kernel thread ids, the table from priority levels to nice values, and
 * setting the current thread's priority and name. The priority and name tests run inside fresh
 * threads, so the nice value and name they change never reach the test runner's own thread.
 */
#include "common/utils/ThreadUtils.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

int currentNiceValue()
{
    // On Linux each thread has its own nice value, and getpriority with PRIO_PROCESS and a thread
    // id reads that thread's value.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(hqz::currentThreadId()));
}

} // namespace

TEST(ThreadUtils, ThreadIdsAreStablePerThreadAndDistinct)
{
    const uint32_t mine = hqz::currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(hqz::currentThreadId(), mine);
    std::set<uint32_t> ids{mine};
    std::vector<std::thread> threads;
    std::vector<uint32_t> seen(3);
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&seen, i] { seen[i] = hqz::currentThreadId(); });
    for (auto& t : threads)
        t.join();
    ids.insert(seen.begin(), seen.end());
    // The main thread and three workers give four distinct ids.
    EXPECT_EQ(ids.size(), 4u);
}

TEST(ThreadUtils, PriorityLevelsMapToNiceValues)
{
    struct Case
    {
        int level;
        int nice;
    };
    // Levels 0 to 6 run from lowest to highest priority (nice 19 down to -20); 7 and -1 lie
    // outside that range and map to the normal nice value 0.
    const Case cases[] = {{0, 19}, {1, 10}, {2, 5}, {3, 0}, {4, -5}, {5, -10}, {6, -20}, {7, 0}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(hqz::niceValueOfPriorityLevel(c.level), c.nice) << c.level;
}

TEST(ThreadUtils, SettingPrioritiesOnAFreshThread)
{
    std::thread([] {
        const int before = currentNiceValue();
        for (int level : {3, 7, -1}) { // normal: nothing changes
            EXPECT_TRUE(hqz::setCurrentThreadPriority(level));
            EXPECT_EQ(currentNiceValue(), before);
        }
        EXPECT_TRUE(hqz::setCurrentThreadPriority(6)); // a refused raise is not an error
        // Lowering to level 0 happens in a nested thread, because an unprivileged thread cannot
        // bring its nice value back down from 19.
        std::thread([] {
            EXPECT_TRUE(hqz::setCurrentThreadPriority(0));
            EXPECT_EQ(currentNiceValue(), 19);
        }).join();
    }).join();
}

TEST(ThreadUtils, NamesAreCutToFifteenCharacters)
{
    std::thread([] {
        char name[16] = {};
        hqz::setCurrentThreadName("settingsCacheTimerThread");
        pthread_getname_np(pthread_self(), name, sizeof(name));
        EXPECT_EQ(std::string(name), "settingsCacheTi");
        // A null name leaves the earlier name in place rather than clearing it.
        hqz::setCurrentThreadName(nullptr);
        pthread_getname_np(pthread_self(), name, sizeof(name));
        EXPECT_EQ(std::string(name), "settingsCacheTi");
    }).join();
}
