// State restores, state reads and parameter changes on the host's thread against a running audio thread.
#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace stage_plugin_test;

TEST(StagePluginThreads, StateCallsAgainstTheAudioThread)
{
    auto plugin = makePlugin();
    plugin->setSampleRate(44100.0f);
    plugin->setMaxBlockSize(64);
    ASSERT_TRUE(plugin->start());
    // Taken before any change: each restore in the loop brings this state back, so the final read
    // must equal it even after the last dryWet change.
    const std::string state = stateOf(*plugin);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        StereoBuffers io(64);
        // Runs up to 400 blocks of 64 frames, ending early once the host thread sets done.
        for (int block = 0; block < 400 && !done.load(); ++block) {
            io.in[0][block % 64] = 0.5f;
            io.run(*plugin);
        }
    });
    const int dryWet = plugin->getParameterIndex("dryWet");
    for (int i = 0; i < 20; ++i) {
        // Steps dryWet through 0.0 to 0.9 while the audio thread is processing.
        plugin->setParameterValue(dryWet, (i % 10) / 10.0f);
        EXPECT_TRUE(restore(*plugin, state));
        EXPECT_FALSE(stateOf(*plugin).empty());
    }
    done = true;
    audio.join();
    EXPECT_EQ(stateOf(*plugin), state);
}
