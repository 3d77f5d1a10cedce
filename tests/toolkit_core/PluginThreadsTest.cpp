/*
 * Drives one started plugin from three writer threads and one processing thread at once, then
 * checks that the values bound into the stage agree with the parameter table. Writers alternate
 * between normalised and plain setters across all parameters. Each value change notifies code 2 to
 * a BusyObserver, which changes the observer list from inside its own notification. After the
 * threads join, one last block flushes whatever is still pending, so each bound member must equal
 * its parameter's plain value.
 */
#include "FakeStage.h"

#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Plugin = AudioPluginFinal<FakeStage>;

// Counts value notifications and, on every 50th, removes and re-adds another observer from inside the
// notification.
struct BusyObserver : Toolkit::PluginObserver {
    bool notify(int, void*) override
    {
        // fetch_add returns the previous count, so the first call and every 50th after it
        // re-register other while the plugin is still delivering this notification.
        if (calls.fetch_add(1) % 50 == 0) {
            plugin->removeObserver(&other, 2);
            plugin->addObserver(&other, 2);
        }
        return true;
    }
    struct Other : Toolkit::PluginObserver {
        bool notify(int, void*) override
        {
            calls.fetch_add(1);
            return true;
        }
        std::atomic<int> calls{0};
    } other;
    Plugin* plugin = nullptr;
    std::atomic<int> calls{0};
};

TEST(PluginThreads, WritersAgainstAProcessingLoopLeaveEveryBoundMemberAtItsPlainValue)
{
    Plugin plugin;
    plugin.init();
    ASSERT_TRUE(plugin.start());
    BusyObserver observer;
    observer.plugin = &plugin;
    plugin.addObserver(&observer, 2);

    constexpr int kWriters = 3;
    constexpr int kWritesPerThread = 3000;
    constexpr int kBlocks = 400;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&plugin, w] {
            for (int i = 0; i < kWritesPerThread; ++i) {
                // Writer w starts at parameter w and cycles through every parameter. Plain writes
                // reach 96 / 40 = 2.4, beyond gain's plain maximum 2, so clamping is exercised
                // too.
                const int index = (i + w) % plugin.getParameterCount();
                if (i % 2 == 0)
                    plugin.setParameterValue(index, float((i * 7 + w) % 101) / 100.0f);
                else
                    plugin.setParameterMappedValue(index, float((i * 13 + w) % 97) / 40.0f);
            }
        });
    }
    // Processing runs at the same time, flushing pending values into the bound members block by
    // block.
    threads.emplace_back([&plugin] {
        float channel[2][16]{};
        float* io[2] = {channel[0], channel[1]};
        for (int b = 0; b < kBlocks; ++b)
            plugin.process(io, io, 16);
    });
    for (auto& t : threads)
        t.join();

    float channel[2][16]{};
    float* io[2] = {channel[0], channel[1]};
    // A final block after every writer has finished applies the newest pending values, which the
    // checks below compare exactly.
    plugin.process(io, io, 16);
    EXPECT_EQ(plugin.gain, plugin.getParameterMappedValue(plugin.gainIndex));
    EXPECT_EQ(plugin.mix, plugin.getParameterMappedValue(plugin.mixIndex));
    EXPECT_EQ(plugin.bypassBound(), plugin.getParameterMappedValue(plugin.getParameterIndex("bypass")));
    EXPECT_GT(observer.calls.load(), 0);
    // Both observers are removed from all codes before they go out of scope, which happens before
    // the plugin is destroyed.
    plugin.removeObserver(&observer, Toolkit::kObserverAllCodes);
    plugin.removeObserver(&observer.other, Toolkit::kObserverAllCodes);
}

} // namespace
