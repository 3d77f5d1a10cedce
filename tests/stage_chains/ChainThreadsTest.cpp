// Bursts of new data and set-ups against a running audio thread. Every loop is bounded in count.
#include "DeleterDrain.h"
#include "FakeChain.h"
#include "SmallPack.h"

#include "products/stage/ImpulseAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace chains_test;
using namespace hqz::stage::audioprocessor;

namespace {

// Runs blocks on its own thread until stopped (or a bounded number of blocks).
class AudioThread {
public:
    explicit AudioThread(std::function<void()> block) : block(std::move(block)), thread([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        stopping.store(true);
        if (thread.joinable())
            thread.join();
    }
    int blocksRun() const { return blocks.load(); }

private:
    void run()
    {
        // Paced like a host (a block every 100 us at most), so that the bound lasts the whole test.
        for (int i = 0; i < 100000 && !stopping.load(); ++i) {
            block();
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::function<void()> block;
    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread thread;
};

} // namespace

TEST(ChainThreads, BurstOfNewDataDeletesEveryChainOnceAndTheLastWins)
{
    Ledger ledger;
    hqz::ThreadPool<FakeChain*> loader{3, 0, "loader"};
    hqz::RealtimeThreadPool deleter{1, "deleter"};
    auto faded = std::make_unique<Faded>(50, 1, 1, 32, fakeBuilder(ledger), fakeProcess(), loader, deleter);
    std::vector<float> in(32, 1.0f), out(32);
    std::atomic<float> lastHeard{0.0f};
    {
        AudioThread audio([&] {
            float* ip = in.data();
            float* op = out.data();
            faded->process(&op, &ip, 32);
            lastHeard.store(out[31]);
        });
        constexpr int kBursts = 300;
        for (int id = 1; id <= kBursts; ++id)
            faded->setNewData(FakeData{id, id % 7 == 0, false, {}});
        faded->setNewData(FakeData{kBursts + 1, false, false, {}});
        faded->waitForLatestBuild();
        const int seen = audio.blocksRun();
        for (int i = 0; i < 5000 && (audio.blocksRun() < seen + 20 || lastHeard.load() != float(kBursts + 1)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        audio.stop();
        EXPECT_EQ(lastHeard.load(), float(kBursts + 1));
        ASSERT_NE(faded->currentProcessor(), nullptr);
        EXPECT_EQ(faded->currentProcessor()->id, kBursts + 1);
    }
    faded.reset();
    drainDeleter(deleter);
    EXPECT_TRUE(ledger.balanced(kMaxIds));
    EXPECT_EQ(ledger.builtOf(301), 1);
}

TEST(ChainThreads, SetupsAndNewDataAgainstARunningProcessor)
{
    ImpulseAudioProcessor::LoaderPool loader{2, 0, "impulseLoader"};
    hqz::RealtimeThreadPool deleter{1, "processorDeleter"};
    ImpulseAudioProcessor processor(smallPack());
    ASSERT_TRUE(processor.setup(stereoConfig(44100.0, 64), loader, deleter));
    processor.setDryWet(1.0f);

    std::vector<float> l(256, 0.1f), r(256, -0.1f), o0(256), o1(256);
    std::atomic<float> lastLevel{0.0f};
    AudioThread audio([&] {
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {o0.data(), o1.data()};
        processor.process(in, out, 256); // longer than the configured block: split
        processor.setSourceCenter(0.5f);
        float peak = 0;
        for (int k = 0; k < 256; ++k)
            peak = std::max({peak, std::fabs(o0[k]), std::fabs(o1[k])});
        lastLevel.store(peak);
    });
    // Loud chains first, then set-ups with other block sizes, then a silent one last.
    const int blocks[] = {64, 128, 32};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i)
            processor.setNewData(dtoOf({stereoPosition(i % 2 ? 16 : 53, i % 2 ? 300 : 0)}));
        processor.setup(stereoConfig(44100.0, blocks[round]), loader, deleter);
        processor.setNewData(dtoOf({stereoPosition(53, 0)}));
    }
    processor.waitForPendingBuild();
    for (int i = 0; i < 4; ++i)
        processor.setNewData(dtoOf({stereoPosition(53, 0)}));
    processor.setNewData(dtoOf({position(53, 0)})); // all gains 0: silent wet, and dry/wet 1
    processor.waitForPendingBuild();
    const int seen = audio.blocksRun();
    // The fade-out of the loud chain takes 2205 samples (9 blocks of 256); then only the silent one plays.
    for (int i = 0; i < 5000 && audio.blocksRun() < seen + 40; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio.stop();
    EXPECT_EQ(lastLevel.load(), 0.0f);
    processor.setup(stereoConfig(44100.0, 16), loader, deleter); // lets the chains go before the pools
    drainDeleter(deleter);
}
