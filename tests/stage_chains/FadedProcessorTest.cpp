/*
 * Checks the fading chain switcher using fake chains. On constant input 1, a fake chain outputs
 * its own id, so each sample shows which chain is playing and at what gain. The fixture builds one
 * mono switcher with a 100-sample fade and 64-sample maximum blocks, running on its own two-thread
 * loader and one-worker deleter. A switch fades the old chain out linearly over kFade samples,
 * then fades the new one in over the same length. The ledger counts the chains built and deleted,
 * so a test can check that each chain was deleted once after the switcher is reset and the deleter
 * is drained.
 */
#include "DeleterDrain.h"
#include "FakeChain.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace chains_test;

namespace {

constexpr int kFade = 100;
constexpr int kBlock = 64;

// One mono switcher over constant input 1, on its own pools.
class Switching : public ::testing::Test {
protected:
    Switching()
        : faded(std::make_unique<Faded>(kFade, 1, 1, kBlock, fakeBuilder(ledger), fakeProcess(), loader, deleter))
    {
    }

    // The switcher is destroyed first so that it posts its remaining chains. The drain then runs
    // them before the deleter pool is destroyed.
    ~Switching() override
    {
        faded.reset();
        drainDeleter();
    }

    // Waits for the build, so the next process call can already take the new chain.
    void submit(int id)
    {
        faded->setNewData(FakeData{id, false, false, {}});
        faded->waitForLatestBuild();
    }

    // n output samples of one call.
    std::vector<float> run(int n)
    {
        // The output is prefilled with −7, so any sample the switcher fails to write stands out.
        std::vector<float> in(static_cast<size_t>(n), 1.0f), out(static_cast<size_t>(n), -7.0f);
        float* ip = in.data();
        float* op = out.data();
        faded->process(&op, &ip, n);
        return out;
    }

    // Runs `total` samples in blocks of `block`.
    std::vector<float> runBlocks(int total, int block)
    {
        std::vector<float> all;
        for (int done = 0; done < total; done += block) {
            std::vector<float> part = run(std::min(block, total - done));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    void drainDeleter() { chains_test::drainDeleter(deleter); }

    // The expected output of a switch from chain `from` to chain `to` heard from its first sample.
    static std::vector<float> expectedSwitch(int from, int to, int total)
    {
        std::vector<float> e;
        for (int k = 0; k < kFade; ++k)
            e.push_back(float(from) * (float(kFade - k) / float(kFade)));
        for (int k = 0; k < kFade; ++k)
            e.push_back(float(to) * (1.0f - float(kFade - k) / float(kFade)));
        while (static_cast<int>(e.size()) < total)
            e.push_back(float(to));
        e.resize(static_cast<size_t>(total));
        return e;
    }

    Ledger ledger;
    hqz::ThreadPool<FakeChain*> loader{2, 0, "loader"};
    hqz::RealtimeThreadPool deleter{1, "deleter"};
    std::unique_ptr<Faded> faded;
};

} // namespace

TEST_F(Switching, SilenceBeforeTheFirstChainThenItIsHeardAtOnce)
{
    // Before any chain exists the output is silence. The first chain is then heard with no fade.
    EXPECT_EQ(run(32), std::vector<float>(32, 0.0f));
    submit(3);
    EXPECT_EQ(run(32), std::vector<float>(32, 3.0f));
}

TEST_F(Switching, FadeOutThenFadeInSampleBySampleWhateverTheBlockSize)
{
    for (int block : {1, 7, 64}) {
        SCOPED_TRACE(block);
        // A new switcher for each block size, so that every pass starts with no chain.
        faded = std::make_unique<Faded>(kFade, 1, 1, kBlock, fakeBuilder(ledger), fakeProcess(), loader, deleter);
        submit(2);
        // Running one block makes chain 2 current before chain 5 arrives.
        run(10);
        submit(5);
        const std::vector<float> got = runBlocks(300, block);
        const std::vector<float> want = expectedSwitch(2, 5, 300);
        for (size_t k = 0; k < want.size(); ++k)
            ASSERT_FLOAT_EQ(got[k], want[k]) << "sample " << k;
    }
}

TEST_F(Switching, AThirdChainArrivingMidFadeRestartsTheFadeAndTheMiddleOneIsNeverHeard)
{
    submit(1);
    run(8);
    submit(2);
    const std::vector<float> first = runBlocks(40, 8); // 40 samples into the fade-out
    // 39 samples into the fade-out, chain 1 is at (100 − 39)/100 = 0.61.
    EXPECT_FLOAT_EQ(first[39], 1.0f * float(kFade - 39) / kFade);
    submit(3);
    const std::vector<float> rest = runBlocks(300, 8);
    // The fade-out starts again at full gain, then chain 3 fades in; chain 2 is never heard.
    const std::vector<float> want = expectedSwitch(1, 3, 300);
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_FLOAT_EQ(rest[k], want[k]) << "sample " << k;
    faded.reset();
    drainDeleter();
    // Chain 2 was built and replaced without being heard, but it was still deleted exactly once.
    EXPECT_EQ(ledger.deletedOf(2), 1);
    EXPECT_TRUE(ledger.balanced(4));
}

TEST_F(Switching, AFailedOrThrowingBuildKeepsTheCurrentChain)
{
    submit(4);
    run(8);
    // The first data asks for a build that fails. The data at 652 asks for one that throws. In
    // both cases the current chain 4 keeps playing, and the thrown text is kept as the last build
    // error.
    faded->setNewData(FakeData{0, true, false, {}});
    faded->waitForLatestBuild();
    EXPECT_EQ(run(300), std::vector<float>(300, 4.0f));
    faded->setNewData(FakeData{0, false, true, {}});
    faded->waitForLatestBuild();
    EXPECT_EQ(run(300), std::vector<float>(300, 4.0f));
    EXPECT_EQ(faded->getFeeder().lastBuildError(), "bad data");
}

TEST_F(Switching, BlocksLongerThanTheMaximumAreSplit)
{
    submit(1);
    run(8);
    submit(2);
    // 5 × 64 + 3 = 323 samples in one call, more than the 64-sample maximum. The output still
    // matches the fade sample by sample.
    const std::vector<float> got = run(5 * kBlock + 3);
    const std::vector<float> want = expectedSwitch(1, 2, 5 * kBlock + 3);
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_FLOAT_EQ(got[k], want[k]) << "sample " << k;
}

TEST_F(Switching, OfflineSwitchMakesAFinishedChainCurrentWithoutAFade)
{
    submit(1);
    run(8);
    submit(2);
    faded->switchImmediately();
    EXPECT_EQ(run(16), std::vector<float>(16, 2.0f));
}

TEST_F(Switching, OfflineSwitchCompletesAFadeUnderWayAtOnce)
{
    submit(1);
    run(8);
    submit(2);
    // Ten samples into the fade-out, chain 2 is waiting rather than playing.
    run(10); // chain 2 waits for the fade-out
    ASSERT_NE(faded->waitingProcessor(), nullptr);
    faded->switchImmediately();
    EXPECT_EQ(run(16), std::vector<float>(16, 2.0f));
}

TEST_F(Switching, OfflineSwitchNeverWaitsForABuildAndTakesItOnceReady)
{
    submit(1);
    run(8);
    std::promise<void> open;
    faded->setNewData(FakeData{2, false, false, open.get_future().share()});
    faded->switchImmediately(); // the build is blocked: this must return
    // Chain 1 is still playing because build 2 is held by the gate.
    EXPECT_EQ(run(16), std::vector<float>(16, 1.0f));
    open.set_value();
    faded->waitForLatestBuild();
    // Once the build is ready, the next block is entirely chain 2, with no fade.
    EXPECT_EQ(run(16), std::vector<float>(16, 2.0f));
}

TEST_F(Switching, AfterSilenceAFinishedOrWaitingChainTakesOverAtOnceButABuildUnderWayStillFades)
{
    // Finished but not yet taken.
    submit(1);
    run(8);
    submit(2);
    faded->switchAfterSilence();
    EXPECT_EQ(run(16), std::vector<float>(16, 2.0f));
    // Waiting for a fade-out under way.
    submit(3);
    run(10);
    ASSERT_NE(faded->waitingProcessor(), nullptr);
    faded->switchAfterSilence();
    EXPECT_EQ(run(16), std::vector<float>(16, 3.0f));
    // Still being built: the call returns at once, and the chain is faded in when it is ready.
    std::promise<void> open;
    faded->setNewData(FakeData{4, false, false, open.get_future().share()});
    faded->switchAfterSilence();
    EXPECT_EQ(run(16), std::vector<float>(16, 3.0f));
    open.set_value();
    faded->waitForLatestBuild();
    // Build 4 was still running when switchAfterSilence was called, so it gets an ordinary fade
    // from chain 3.
    const std::vector<float> got = runBlocks(300, 8);
    const std::vector<float> want = expectedSwitch(3, 4, 300);
    for (size_t k = 0; k < want.size(); ++k)
        ASSERT_FLOAT_EQ(got[k], want[k]) << "sample " << k;
}

TEST_F(Switching, QueuedBuildsAreCancelledAndOnlyTheLastIsTaken)
{
    submit(1);
    run(8);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    // With two loader threads both gated builds may start; the later data still wins.
    for (int id = 2; id <= 5; ++id)
        faded->setNewData(FakeData{id, false, false, gate});
    open.set_value();
    faded->waitForLatestBuild();
    runBlocks(400, 16);
    ASSERT_NE(faded->currentProcessor(), nullptr);
    EXPECT_EQ(faded->currentProcessor()->id, 5);
    faded.reset();
    drainDeleter();
    EXPECT_TRUE(ledger.balanced(6));
}

TEST_F(Switching, AFullDeleterQueueLosesNoChain)
{
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    std::atomic<bool> started{false};
    // The one deleter worker is kept busy on a job that blocks until release is set.
    ASSERT_TRUE(deleter.enqueue([held, &started] {
        started.store(true);
        held.wait();
    }));
    // Waits until that job is running, so it no longer takes a place in the queue. The enqueue
    // loop below then fills the queue until enqueue refuses.
    for (int i = 0; i < 200 && !started.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (deleter.enqueue([] {})) {
    }
    submit(1);
    run(8);
    submit(2);
    // 2 × kFade + 10 samples complete the switch, so chain 1 is retired while the deleter queue is
    // full.
    run(2 * kFade + 10); // chain 1 retires while the deleter is full
    EXPECT_GE(faded->deferredDeletions(), 1u);
    EXPECT_EQ(ledger.deletedOf(1), 0);
    release.set_value();
    // Each block posts the deferred chain again until the deleter has room.
    for (int i = 0; i < 2000 && ledger.deletedOf(1) == 0; ++i) {
        run(8);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ledger.deletedOf(1), 1);
    faded.reset();
    EXPECT_TRUE(ledger.balanced(3));
}

TEST_F(Switching, DestructionCancelsQueuedBuildsAndDeletesEveryChainOnce)
{
    submit(1);
    run(8);
    submit(2);
    run(10);
    std::promise<void> open;
    // Build 3 is gated, and the opener releases it 2 ms later while the reset is waiting.
    faded->setNewData(FakeData{3, false, false, open.get_future().share()});
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        open.set_value();
    });
    faded.reset(); // waits for build 3 and deletes its chain
    opener.join();
    drainDeleter();
    EXPECT_TRUE(ledger.balanced(4));
    // Chain 3 may not have been built if its build was cancelled before it started. Either way, it
    // is deleted exactly as many times as it was built.
    EXPECT_EQ(ledger.deletedOf(3), ledger.builtOf(3)); // built only when the pool had started it
}
