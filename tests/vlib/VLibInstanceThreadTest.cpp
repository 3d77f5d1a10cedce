// The shared instance taken and released from several threads at once.

#include "vlib/VLib.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(VLibInstanceThreads, ConcurrentHoldersShareOneLiveInstance) {
    constexpr int threads = 4;
    constexpr int rounds = 200;
    std::atomic<int> mismatches{0};
    // The anchor keeps one instance alive for the whole test, so every getInstance() call must
    // return it.
    auto anchor = VLib::getInstance();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                auto mine = VLib::getInstance();
                if (mine.get() != anchor.get())
                    mismatches.fetch_add(1);
                float x[4] = {1, 2, 3, 4};
                // Uses the shared object concurrently, writing x + x back into x.
                mine->add(x, x, 4);
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// With no anchor, each thread is often the last holder, so destruction and recreation race with
// other threads' calls.
TEST(VLibInstanceThreads, InstanceRenewedUnderContention) {
    constexpr int threads = 4;
    constexpr int rounds = 200;
    std::atomic<int> empty{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                auto mine = VLib::getInstance(); // often the last holder: destroyed and recreated
                // Any null result or name during the churn counts as a failure.
                if (!mine || mine->getCpuString() == nullptr)
                    empty.fetch_add(1);
            }
        });
    }
    for (auto& t : pool)
        t.join();
    EXPECT_EQ(empty.load(), 0);
}

} // namespace
