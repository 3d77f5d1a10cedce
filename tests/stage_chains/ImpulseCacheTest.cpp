/*
 * Tests the impulse cache and the builds that use it. A cache key joins a pack object, an entry
 * address, an optional cut and a rate; the tests check that every part counts, that kept bytes
 * stay within the bound by dropping the impulses used longest ago, and that a pack's impulses go
 * when the pack does. Builds that reuse kept impulses, and builds run with helper threads, must
 * match plain one-processor builds exactly. The last processor destroyed must leave the shared
 * cache and buffer pool empty.
 */
#include "DeleterDrain.h"
#include "SmallPack.h"

#include "common/dsp/FloatBufferPool.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/ImpulseCache.h"
#include "products/stage/PositionProcessorChainBuilder.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <xmmintrin.h>

#include <numeric>
#include <thread>

using namespace hqz::stage::audioprocessor;
using namespace chains_test;
using hqz::stage::data::VPackData;

namespace {

// Values rise by one from start: ramp(5000, 0.5f) holds 0.5, 1.5 … 4999.5, so impulses with
// different starts never compare equal.
std::vector<float> ramp(size_t size, float start)
{
    std::vector<float> impulse(size);
    std::iota(impulse.begin(), impulse.end(), start);
    return impulse;
}

// A second pack object over the same bytes: equal in content but a distinct object, and so a
// distinct key part.
std::shared_ptr<const VPackData> anotherPackObject()
{
    return std::make_shared<const VPackData>(smallPackSource().bytes.data(), smallPackSource().bytes.size());
}

// Only the addresses of these entries are used, as key parts.
hqz::stage::data::ImpulsePack::Entry entries[4];

} // namespace

TEST(ImpulseCache, EveryPartOfTheKeyTellsImpulsesApart)
{
    ImpulseCache cache(size_t(1) << 20);
    // The bound of 1 MiB is far above one 5000-sample impulse.
    const ImpulseCache::Key key{smallPack(), &entries[0], int64_t(100), 48000.0f};
    const std::vector<float> impulse = ramp(5000, 0.5f);
    cache.keep(key, impulse);
    EXPECT_EQ(cache.find(key), impulse);

    const auto other = anotherPackObject();
    struct Case {
        const char* what;
        ImpulseCache::Key key;
    };
    // Each case changes one key part; every one of them must miss.
    for (const Case& c : {Case{"entry", {smallPack(), &entries[1], int64_t(100), 48000.0f}},
                          Case{"cut", {smallPack(), &entries[0], int64_t(101), 48000.0f}},
                          Case{"no cut", {smallPack(), &entries[0], std::nullopt, 48000.0f}},
                          Case{"rate", {smallPack(), &entries[0], int64_t(100), 48000.5f}},
                          Case{"pack object with the same bytes", {other, &entries[0], int64_t(100), 48000.0f}}})
        EXPECT_FALSE(cache.find(c.key)) << c.what;
}

TEST(ImpulseCache, StaysWithinItsBoundDroppingTheImpulsesUsedLongestAgo)
{
    const size_t size = 8192;
    // The bound is 3 × 8192 × 4 = 98304 bytes, exactly three impulses of this size.
    ImpulseCache cache(3 * size * sizeof(float));
    // Kept copies are made in pooled memory, counted by its room: none larger than asked for here.
    hqz::common::dsp::FloatBufferPool::shared().clear();
    auto key = [](int i) { return ImpulseCache::Key{smallPack(), &entries[i], std::nullopt, 44100.0f}; };
    for (int i = 0; i < 3; ++i)
        cache.keep(key(i), ramp(size, float(i)));
    EXPECT_EQ(cache.keptImpulses(), 3u);
    ASSERT_TRUE(cache.find(key(0))); // now used more recently than 1

    // Keeping a fourth impulse drops key 1, the one used longest ago, since key 0 was just found.
    cache.keep(key(3), ramp(size, 3.0f));
    EXPECT_EQ(cache.keptImpulses(), 3u);
    EXPECT_LE(cache.keptBytes(), 3 * size * sizeof(float));
    EXPECT_FALSE(cache.find(key(1)));
    for (int i : {0, 2, 3})
        EXPECT_EQ(cache.find(key(i)), ramp(size, float(i))) << i;

    // 4 × 8192 floats take 131072 bytes, more than the whole bound.
    cache.keep(ImpulseCache::Key{smallPack(), &entries[1], std::nullopt, 1.0f}, ramp(4 * size, 0.0f));
    EXPECT_EQ(cache.keptImpulses(), 3u) << "an impulse alone above the bound is not kept";
    cache.clear();
    EXPECT_EQ(cache.keptImpulses(), 0u);
    EXPECT_EQ(cache.keptBytes(), 0u);
}

TEST(ImpulseCache, ImpulsesOfAPackThatIsGoneAreNeitherFoundNorKept)
{
    ImpulseCache cache(size_t(1) << 20);
    auto pack = anotherPackObject();
    cache.keep({pack, &entries[0], std::nullopt, 44100.0f}, ramp(5000, 1.0f));
    // Once the last owner resets it, the pack is destroyed and its address may be reused.
    pack.reset();
    const auto next = anotherPackObject(); // may well live where the first one did
    EXPECT_FALSE(cache.find({next, &entries[0], std::nullopt, 44100.0f}));
    // Only one impulse is counted after this, so the dead pack's impulse was not kept alongside
    // it.
    cache.keep({next, &entries[1], std::nullopt, 44100.0f}, ramp(5000, 2.0f));
    EXPECT_EQ(cache.keptImpulses(), 1u);
}

TEST(ImpulseCache, BuildsFromKeptImpulsesEqualBuildsThatDecode)
{
    std::atomic<float> dryWet{1.0f}, impulseGain{1.0f};
    float high = 1.0f, low = 1.0f;
    const std::atomic<bool> notCancelled{false};
    // Per the expectation below, impulses are kept only when the ratio is at most 1; for 1.2 both
    // builds decode.
    for (double ratio : {1.0, 0.7, 1.2}) {
        const PositionProcessorChainBuilder builder(ConfigData{3, 3, 64, 48000.0}, smallPack(),
                                                    {&dryWet, &impulseGain, &high, &low});
        PositionProcessorDTO dto;
        dto.positions = {stereoPosition(53, 0), stereoPosition(16, 300)};
        dto.positions[1].cutOffOverrides[4] = 0.003;
        dto.timeRatio = ratio;
        // The shared cache is cleared so the first build must decode, and the second can reuse
        // what that build kept.
        ImpulseCache::shared().clear();
        const auto decoded = builder.makeImpulses(dto, notCancelled);
        EXPECT_EQ(ImpulseCache::shared().keptImpulses() > 0, ratio <= 1.0) << ratio;
        const auto again = builder.makeImpulses(dto, notCancelled);
        ASSERT_TRUE(decoded && again);
        EXPECT_EQ(*decoded, *again) << ratio;
    }
}

// Microphones are loaded on helper threads when the build may use more than one processor: they give the
// bits of a build held to one processor, in the floating-point modes of the building thread.
TEST(ImpulseCache, BuildsWithHelperThreadsEqualBuildsOnOneProcessor)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "one processor only";
    std::atomic<float> dryWet{1.0f}, impulseGain{1.0f};
    float high = 1.0f, low = 1.0f;
    const std::atomic<bool> notCancelled{false};
    const PositionProcessorChainBuilder builder(ConfigData{3, 3, 64, 96000.0}, smallPack(),
                                                {&dryWet, &impulseGain, &high, &low});
    PositionProcessorDTO dto;
    dto.positions = {stereoPosition(53, 0), stereoPosition(16, 300)};
    dto.timeRatio = 0.8;

    auto build = [&](bool oneProcessor) {
        std::optional<PositionProcessorChainBuilder::ImpulseLists> lists;
        std::thread([&] {
            if (oneProcessor) {
                cpu_set_t one;
                CPU_ZERO(&one);
                // Pins the thread to the first processor it is allowed to use.
                for (int c = 0; c < CPU_SETSIZE; ++c)
                    if (CPU_ISSET(c, &all)) {
                        CPU_SET(c, &one);
                        break;
                    }
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
            _mm_setcsr(_mm_getcsr() | 0x8040); // denormals flushed, as on an audio thread
            // Cleared on each thread so both builds decode instead of reading the other's
            // impulses.
            ImpulseCache::shared().clear();
            lists = builder.makeImpulses(dto, notCancelled);
        }).join();
        return lists;
    };
    const auto alone = build(true);
    const auto helped = build(false);
    ASSERT_TRUE(alone && helped);
    EXPECT_EQ(*alone, *helped);
}

TEST(ImpulseCache, TheLastProcessorGoneFreesWhatBuildsKept)
{
    ImpulseAudioProcessor::LoaderPool loader{1, 0, "impulseLoader"};
    hqz::RealtimeThreadPool deleter{1, "processorDeleter"};
    {
        // The first processor is never set up and only keeps the shared cache alive while it
        // exists.
        ImpulseAudioProcessor first(smallPack());
        {
            ImpulseAudioProcessor second(smallPack());
            ASSERT_TRUE(second.setup(stereoConfig(48000.0, 64), loader, deleter));
            second.setNewData(dtoOf({stereoPosition(53, 0)}));
            ASSERT_TRUE(second.waitForPendingBuild());
        }
        // The second processor's build kept impulses that outlive it because the first is still
        // there.
        EXPECT_GT(ImpulseCache::shared().keptImpulses(), 0u) << "another processor is still there";
        EXPECT_GT(hqz::common::dsp::FloatBufferPool::shared().keptBuffers(), 0u);
    }
    EXPECT_EQ(ImpulseCache::shared().keptImpulses(), 0u);
    EXPECT_EQ(hqz::common::dsp::FloatBufferPool::shared().keptBuffers(), 0u);
    // Drains the deleter before the local pools go out of scope.
    drainDeleter(deleter);
}
