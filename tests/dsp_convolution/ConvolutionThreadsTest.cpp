/*
 * Exercises ConvolutionEngine worker threads and the front's locking: reset while running, slow
 * jobs through setJobHook, worker scheduling and control-word state, thread creation and teardown
 * across start and stop, and a process call that overlaps setImpulse. Thread checks compare counts
 * from /proc/self/task against a baseline taken with stableThreadCount, since threads joined by
 * earlier tests may still be listed.
 */
#include "dsp/CPUConvolver.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/VConvolutionReverb.h"

#include "ConvolutionHarness.h"
#include "RecordingConvolver.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <xmmintrin.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace hqz::dsp {
namespace {

using namespace test;

// Worker threads, their hand-over with the audio thread, reset while running, and the front's lock.

TEST(ConvolutionEngine, ResetWhileRunningForgetsEarlierInput) {
    // Every segment on a worker (limit 0), or the small ones on the audio thread (default).
    for (unsigned limit : {0u, 256u})
    for (unsigned block : {64u, 32u}) {
        // Two inputs and outputs, host block 64 or 32, first partition 64, largest partition 256.
        const EngineSetup s{2, 2, block, 64, 256};
        const Responses responses = noiseResponses(2, 2, 1500, 10);
        ConvolutionEngine engine;
        engine.setAudioThreadPartitionLimit(limit);
        startEngine(engine, s, responses);
        // Resets at several phases of the worker periods.
        for (unsigned warmup : {1u, 7u, 24u}) {
            // 1, 7 or 24 blocks of history before the reset, so it lands at different points of
            // the worker periods.
            const std::vector<Signal> before = {noise(warmup * block, 1), noise(warmup * block, 2)};
            runEngine(engine, s, before);
            ASSERT_EQ(engine.reset(), kConvolutionOk);
            const std::vector<Signal> after = {noise(3000, 3 + warmup), noise(3000, 4 + warmup)};
            const auto output = runEngine(engine, s, after);
            for (unsigned j = 0; j < 2; ++j)
                EXPECT_LE(maxError(expectedOutput(responses, after, j, engine.latency()), output[j]), 1e-4)
                    << "limit " << limit << " block " << block << " warmup " << warmup << " output " << j;
        }
    }
}

TEST(ConvolutionEngine, SlowWorkerGivesLateButCorrectOutput) {
    const EngineSetup s{1, 2, 64, 64, 512};
    const Responses responses = {{noise(3000, 5), noise(2000, 6)}};
    ConvolutionEngine engine;
    // Every 512-sample job sleeps 500 µs, so that partition finishes late and the audio thread has
    // to wait for it.
    engine.setJobHook([](unsigned size) {
        if (size == 512)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    });
    startEngine(engine, s, responses);
    const std::vector<Signal> input = {noise(6000, 8)};
    const auto output = runEngine(engine, s, input);
    // The reference has delay 0: despite the slow jobs, the output may not shift in time.
    for (unsigned j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expectedOutput(responses, input, j, 0), output[j]), 1e-4);
}

// The audio thread waits for late workers: they must not run below the thread that starts the engine,
// and they compute with denormals flushed, as the audio thread's process does (which gives the caller
// its own control word back).
TEST(ConvolutionEngine, WorkersRunRaisedWithDenormalsFlushedAndProcessRestoresTheCaller) {
    constexpr unsigned kFlush = 0x8040;
    const EngineSetup s{1, 1, 64, 64, 512};
    const Responses responses = {{noise(3000, 5)}};
    // Starting values that the hook's reads replace, so a hook that never ran fails the checks
    // below.
    std::atomic<int> flushSeen{-1}, policySeen{-1}, niceSeen{100};
    ConvolutionEngine engine;
    // Limit 0 puts every partition on a worker, so the hook runs on worker threads.
    engine.setAudioThreadPartitionLimit(0);
    engine.setJobHook([&](unsigned) {
        flushSeen = int(_mm_getcsr() & kFlush);
        policySeen = sched_getscheduler(0);
        niceSeen = getpriority(PRIO_PROCESS, 0);
    });
    const int starterNice = getpriority(PRIO_PROCESS, 0);
    startEngine(engine, s, responses);
    // The caller's word with the kFlush bits cleared; process must leave exactly this word behind.
    const unsigned callerWord = _mm_getcsr() & ~kFlush;
    _mm_setcsr(callerWord);
    const auto output = runEngine(engine, s, {noise(4000, 7)});
    EXPECT_EQ(_mm_getcsr(), callerWord);
    // noise(4000, 7) again rebuilds the same input the engine was fed.
    EXPECT_LE(maxError(expectedOutput(responses, {noise(4000, 7)}, 0, 0), output[0]), 1e-4);
    EXPECT_EQ(flushSeen.load(), int(kFlush));
    EXPECT_EQ(policySeen.load(), SCHED_OTHER);
    EXPECT_LE(niceSeen.load(), starterNice);
    bool allowed = false; // may a thread of this process go down to -20?
    // A throwaway thread tests whether nice -20 is allowed here; only then must the workers be at
    // -20.
    std::thread([&] { allowed = setpriority(PRIO_PROCESS, 0, -20) == 0; }).join();
    if (allowed) {
        EXPECT_EQ(niceSeen.load(), -20);
    }
}

TEST(ConvolutionEngine, RepeatedStartStopAndResetLeaveNoThreads) {
    const std::size_t before = stableThreadCount();
    const Signal h = noise(3000, 9);
    const std::vector<Signal> input = {noise(640, 1)};
    const EngineSetup s{1, 1, 64, 64, 1024};
    {
        ConvolutionEngine engine;
        startEngine(engine, s, {{h}});
        // Each worker is one thread above the baseline.
        ASSERT_EQ(engine.workerCount(), 2u); // 512 and 1024
        EXPECT_EQ(threadCount(), before + engine.workerCount());
        for (int round = 0; round < 5; ++round) {
            runEngine(engine, s, input);
            EXPECT_EQ(engine.reset(), kConvolutionOk);
            ASSERT_EQ(engine.stop(), kConvolutionOk);
            // stop may return before the workers are idle, so this polls allIdle, bounded.
            for (int polls = 0; !engine.allIdle() && polls < 100000; ++polls)
                std::this_thread::yield();
            ASSERT_EQ(engine.state(), ConvolutionEngine::kConfigured);
            // After stop the worker threads leave the process again.
            EXPECT_EQ(settledThreadCount(before), before);
            ASSERT_EQ(engine.start(), kConvolutionOk);
        }
        runEngine(engine, s, input);
    } // destroyed while running
    // Destroying a running engine also ends its worker threads.
    EXPECT_EQ(settledThreadCount(before), before);
}

TEST(ConvolutionFront, ResetForgetsHistoryWithoutTouchingThreads) {
    VConvolutionReverb front;
    ASSERT_TRUE(front.configure(2, 2, 512, 64, 1, false));
    const Responses impulse = noiseResponses(2, 2, 5000, 50);
    ASSERT_TRUE(front.setImpulse(impulse));
    runFront(front, {noise(3001, 51), noise(3001, 52)}, 2, {97});
    const std::size_t threads = stableThreadCount();
    // Front reset must neither start nor end threads.
    front.reset();
    EXPECT_EQ(threadCount(), threads);
    const std::vector<Signal> input = {noise(8000, 53), noise(8000, 54)};
    const auto output = runFront(front, input, 2, {97, 512});
    for (int j = 0; j < 2; ++j)
        EXPECT_LE(maxError(expectedOutput(impulse, input, unsigned(j), 64), output[j]), 2e-4);
    EXPECT_EQ(threadCount(), threads);
}

TEST(ConvolutionFront, ProcessIsSilentWhileImpulseIsBeingSet) {
    RecordingConvolver::Log log;
    VConvolutionReverb front([&log] { return std::make_unique<RecordingConvolver>(log); });
    ASSERT_TRUE(front.configure(1, 1, 32, 64, 2, false));
    // Keeps the recording convolver inside setImpulse until release is set again.
    log.release = false;
    std::thread setter([&front] { front.setImpulse({{noise(100, 1)}}); });
    // Waits until the setter is inside setImpulse, so the process call below overlaps it.
    while (!log.inSetImpulse)
        std::this_thread::yield();
    Signal in(32, 1.0f), out(32, 5.0f);
    float* i = in.data();
    float* o = out.data();
    // Must return without waiting for setImpulse and write silence over the 5s.
    front.process(&o, &i, 32);
    front.reset(); // does not wait either
    log.release = true;
    setter.join();
    for (float v : out)
        EXPECT_EQ(v, 0.0f);
}

TEST(CPUConvolver, WorkerThatCannotStartIsAnErrorNotAHang) {
    const std::size_t threads = stableThreadCount();
    CPUConvolver convolver;
    ASSERT_EQ(convolver.init(1, 1, 64), 0);
    // With the thread unable to start, setImpulse must return 1 and leave the thread count at its
    // baseline.
    convolver.engine()->setWorkerStackSize(std::size_t(1) << 62); // no thread can get such a stack
    Signal h = noise(5000, 80);
    float* row[] = {h.data()};
    float** table[] = {row};
    EXPECT_EQ(convolver.setImpulse(table, int(h.size())), 1);
    EXPECT_FALSE(convolver.isRunning());
    EXPECT_EQ(settledThreadCount(threads), threads);
    // An impulse is set but the engine does not run: the input passes through.
    Signal in = noise(64, 81), out(64, 0.0f);
    float* i = in.data();
    float* o = out.data();
    // Returns 1 and copies the input to the output unchanged.
    EXPECT_EQ(convolver.process(&i, &o, 64), 1);
    EXPECT_EQ(in, out);
}

} // namespace
} // namespace hqz::dsp
