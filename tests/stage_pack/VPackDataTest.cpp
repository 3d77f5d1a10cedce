/*
 * Exercises VPackData against packs written by the stagepack tools. smallPack builds one reference
 * pack lazily. rewrite re-serialises its records through writePack, with PackFaults that bend the
 * magic, lengths, counts, offsets or truncation, and readError turns the constructor's
 * runtime_error into its message. Offsets are hard-coded from the layout the tests assert: header
 * fields up to byte 8, 512 bytes of key material, and the catalogue from byte 536 (a 4-byte count,
 * then 60 bytes per entry). Loading tests check the cuts, onset caching, bounds on blob offsets,
 * broken streams and concurrent loads. A final test checks that the builder's output does not
 * depend on its thread count.
 */
#include "products/stage/VPackData.h"

#include "tools/stagepack/PackWriter.h"
#include "tools/stagepack/StagePackBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

using hqz::stage::data::VPackData;
namespace ImpulsePack = hqz::stage::data::ImpulsePack;
namespace sp = hqz::stagepack;

namespace {

// Two pairs, both microphone sets, 8192 samples: built once for every test here.
const sp::StagePack& smallPack()
{
    // A function-local static, so it is built on the first call and then shared read-only by every
    // test.
    static const sp::StagePack pack = sp::buildStagePack(sp::StagePackOptions::small());
    return pack;
}

// Records default to a copy of the reference records, so callers can pass an edited, reduced or
// empty list instead.
std::vector<uint8_t> rewrite(const sp::PackFaults& faults, std::vector<sp::PackRecord> records = smallPack().records)
{
    return sp::writePack(records, 7, faults);
}

// Returns a default PackFaults with one change applied, so each case names its fault in a lambda.
sp::PackFaults bent(const std::function<void(sp::PackFaults&)>& change)
{
    sp::PackFaults faults;
    change(faults);
    return faults;
}

// The message of the constructor's failure, or "" when the pack reads.
std::string readError(const std::vector<uint8_t>& bytes)
{
    // Catches only std::runtime_error; any other exception escapes and fails the test.
    try {
        VPackData pack(bytes.data(), bytes.size());
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

std::string entryName(const ImpulsePack::Entry& e)
{
    // The name field is 4 bytes; strnlen stops at 4, so a name that fills the field needs no
    // terminator.
    return std::string(e.name, strnlen(e.name, 4));
}

} // namespace

TEST(VPackDataReader, MalformedBlocksFailWithTheirOwnMessage)
{
    const size_t catLength = sp::catalogueLength(smallPack().records.size());
    const size_t count = smallPack().records.size();
    std::vector<sp::PackRecord> renamed = smallPack().records;
    // "SX" is not a microphone name, so the channel check rejects the pack.
    renamed[4].name = "SX";
    std::vector<sp::PackRecord> noFarPair;
    for (const auto& r : smallPack().records)
        if (r.name != "MLL" && r.name != "MLR")
            noFarPair.push_back(r);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The header is read in order: magic (bytes 0 to 3), header size (4 to 7), 512 random bytes (8
    // to 519), 16 bytes of IV (520 to 535), then the catalogue from 536. A cut at 6, 519 or 535
    // fails the second, third or fourth step. Catalogue length 63 cannot hold a 4-byte count plus
    // one 60-byte entry. Cutting at 536 + catLength still constructs, because blobs are checked
    // only when an impulse loads.
    const Case cases[] = {
        {"empty block", {}, "Failed to read magic number from memory data"},
        {"three bytes", {'V', 'P', 'A'}, "Failed to read magic number from memory data"},
        {"wrong magic", rewrite(bent([&](sp::PackFaults& f) { f.wrongMagic = true; })), "Invalid magic number in memory data"},
        {"magic only", rewrite(bent([&](sp::PackFaults& f) { f.truncateTo = 6; })), "Failed to read header size from memory data"},
        {"cut in key material", rewrite(bent([&](sp::PackFaults& f) { f.truncateTo = 519; })), "Failed to read random block from memory data"},
        {"cut in header vector", rewrite(bent([&](sp::PackFaults& f) { f.truncateTo = 535; })), "Failed to read header IV from memory data"},
        {"catalogue beyond block", rewrite(bent([&](sp::PackFaults& f) { f.catalogueLength = 0xFFFFFFF0u; })),
         "Failed to read encrypted header from memory data"},
        {"cut one byte into the catalogue's end", rewrite(bent([&](sp::PackFaults& f) { f.truncateTo = 536 + catLength - 1; })),
         "Failed to read encrypted header from memory data"},
        {"catalogue length 3", rewrite(bent([&](sp::PackFaults& f) { f.catalogueLength = 3; })), "Header too short in memory data"},
        {"count one more than stored", rewrite(bent([&](sp::PackFaults& f) { f.entryCount = static_cast<uint32_t>(count + 1); })),
         "Header data size mismatch in memory data"},
        {"no room for the first entry", rewrite(bent([&](sp::PackFaults& f) { f.catalogueLength = 63; })), "Header data size mismatch in memory data"},
        {"count of four billion", rewrite(bent([&](sp::PackFaults& f) { f.entryCount = 0xFFFFFFFFu; })), "Header data size mismatch in memory data"},
        {"a foreign microphone name", rewrite({}, renamed), "Unexpected Channels!"},
        {"two microphones missing", rewrite({}, noFarPair), "Unexpected Channels!"},
        {"no entries", rewrite({}, {}), "Unexpected Channels!"},
        {"whole pack", rewrite({}), ""},
        {"blobs cut away (checked only when loading)", rewrite(bent([&](sp::PackFaults& f) { f.truncateTo = 536 + catLength; })), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.bytes), c.message) << c.what;
}

TEST(VPackDataReader, CatalogueAndLayoutRoundTrip)
{
    const sp::StagePack& small = smallPack();
    const VPackData pack(small.bytes.data(), small.bytes.size());
    ASSERT_EQ(pack.entries().size(), small.records.size());
    EXPECT_EQ(pack.size(), small.bytes.size());
    // The pack reads the caller's buffer in place, so the bytes must outlive it.
    EXPECT_EQ(pack.data(), small.bytes.data());
    // The key material is the 512 bytes starting at offset 8.
    EXPECT_TRUE(std::equal(pack.keyMaterial().begin(), pack.keyMaterial().end(), small.bytes.begin() + 8));
    EXPECT_EQ(pack.keyMaterial().size(), 512u);

    const size_t catLength = sp::catalogueLength(small.records.size());
    size_t expectedOffset = 536 + catLength;
    for (size_t i = 0; i < small.records.size(); ++i) {
        const ImpulsePack::Entry& e = pack.entries()[i];
        const sp::PackRecord& r = small.records[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(entryName(e), r.name);
        EXPECT_EQ(e.kind, r.kind);
        EXPECT_EQ(e.positionIndex, r.positionIndex);
        EXPECT_EQ(e.angle, r.angle);
        EXPECT_EQ(e.sourceX, r.source[0]);
        EXPECT_EQ(e.sourceY, r.source[1]);
        EXPECT_EQ(e.sourceZ, r.source[2]);
        EXPECT_EQ(e.micX, r.mic[0]);
        EXPECT_EQ(e.micY, r.mic[1]);
        EXPECT_EQ(e.micZ, r.mic[2]);
        EXPECT_EQ(e.gain, r.gain);
        EXPECT_EQ(e.size, r.flac.size());
        EXPECT_EQ(e.offset, expectedOffset);
        ASSERT_LE(e.offset + 16 + e.size, small.bytes.size());
        EXPECT_EQ(std::memcmp(small.bytes.data() + e.offset + 16, "fLaC", 4), 0);
        // pad is always 1 to 16. A size of 1000 leaves 8 bytes of value 8; a size of 1024 leaves
        // 16 bytes of value 16.
        const size_t pad = 16 - e.size % 16;
        for (size_t p = 0; p < pad; ++p)
            ASSERT_EQ(small.bytes[e.offset + 16 + e.size + p], pad);
        expectedOffset = e.offset + 16 + e.size + pad;
    }
    EXPECT_EQ(expectedOffset, small.bytes.size()) << "the last blob ends the pack";
    // The count (4 bytes) plus 60 bytes per entry. The rest, up to catLength, is padding whose
    // bytes equal the padding length.
    const size_t catalogueEnd = 536 + 4 + 60 * small.records.size();
    for (size_t p = catalogueEnd; p < 536 + catLength; ++p)
        ASSERT_EQ(small.bytes[p], 536 + catLength - catalogueEnd);

    EXPECT_EQ(pack.positionIndices(), (std::set<int>{16, 53}));
    EXPECT_EQ(pack.angles(), (std::set<int>{0, 300}));
    EXPECT_EQ(pack.channelNames(), (std::vector<std::string>{"L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR"}));
}

TEST(VPackDataReader, FindImpulsesFollowsMicrophoneOrderInAShuffledCatalogue)
{
    std::vector<sp::PackRecord> records = smallPack().records;
    // The fixed seed keeps the shuffle, and so the test, repeatable.
    std::shuffle(records.begin(), records.end(), std::mt19937(42));
    sp::PackRecord duplicate = *std::find_if(records.begin(), records.end(), [](const sp::PackRecord& r) {
        return r.name == "C" && r.kind == 1 && r.positionIndex == 53 && r.angle == 0;
    });
    duplicate.gain = 99.0f; // a later duplicate never wins
    records.push_back(duplicate);
    const std::vector<uint8_t> bytes = sp::writePack(records, 1);
    const VPackData pack(bytes.data(), bytes.size());

    // One entry per microphone, in channelNames order whatever the catalogue order. The earlier of
    // two duplicates is returned.
    const auto found = pack.findImpulses(53, 0);
    ASSERT_EQ(found.size(), 9u);
    for (size_t m = 0; m < found.size(); ++m) {
        EXPECT_EQ(entryName(*found[m]), pack.channelNames()[m]);
        EXPECT_EQ(found[m]->kind, 1u);
        EXPECT_EQ(found[m]->positionIndex, 53u);
        EXPECT_EQ(found[m]->angle, 0u);
        EXPECT_NE(found[m]->gain, 99.0f);
    }
    // The small pack holds (53, 0) and (16, 300) but not (53, 60) or (16, 0).
    EXPECT_TRUE(pack.findImpulses(53, 60).empty());
    EXPECT_TRUE(pack.findImpulses(16, 0).empty());
    EXPECT_EQ(pack.findImpulses(16, 300).size(), 9u);
}

namespace {

// A pack of nine entries whose "L" carries a known waveform: quiet below the threshold until
// `onsetIndex`, then loud. The others hold a short silent stream.
struct KnownPack
{
    static constexpr size_t length = 400;
    static constexpr size_t onsetIndex = 60;
    static constexpr float gain = 0.05f;
    std::vector<float> quantised; // the waveform as the decoder returns it
    std::vector<uint8_t> bytes;

    explicit KnownPack(bool silent = false)
    {
        // A 0.004 sine before onsetIndex, or everywhere when silent, then 0.2 + 0.3 sin. Onset
        // detection must land exactly on sample 60.
        std::vector<float> wave(length);
        for (size_t i = 0; i < length; ++i)
            wave[i] = (i < onsetIndex || silent) ? 0.004f * std::sin(0.7f * float(i))
                                                 : 0.2f + 0.3f * std::sin(0.05f * float(i));
        for (float w : wave)
            quantised.push_back(static_cast<float>(std::lround(double(w) * 8388608.0)) / 8388608.0f);
        std::vector<sp::PackRecord> records;
        for (const char* name : sp::microphoneNames) {
            sp::PackRecord r;
            r.name = name;
            r.positionIndex = 53;
            r.gain = gain;
            // Only the first record, named by microphoneNames' first entry, carries the wave. The
            // other eight hold 16 zero samples so that all nine names are present.
            r.flac = sp::encodeFlac24(records.empty() ? wave : std::vector<float>(16, 0.0f), 44100);
            records.push_back(r);
        }
        bytes = sp::writePack(records, 3);
    }
};

} // namespace

TEST(VPackDataLoading, CutsAgainstAKnownWaveform)
{
    const KnownPack known;
    const VPackData pack(known.bytes.data(), known.bytes.size());
    const ImpulsePack::Entry& entry = pack.entries()[0];
    const float g = std::pow(10.0f, 1.5f) * KnownPack::gain;
    const size_t n = KnownPack::length;
    constexpr size_t zeroed = 8; // 0.2 ms at 44100 Hz

    struct Case
    {
        const char* what;
        std::optional<int64_t> cut;
        size_t start;   // first stream sample of the result
        size_t length;  // samples returned
        bool allZero;
    };
    // A cut at or past the length returns the whole stream, all zero. A cut in the last 8 samples
    // returns only those, all inside the zeroed span: n - 3 = 397 gives 3 zeros.
    const Case cases[] = {
        {"no cut: at the onset", std::nullopt, KnownPack::onsetIndex, n - KnownPack::onsetIndex, false},
        {"cut at the onset", int64_t(KnownPack::onsetIndex), KnownPack::onsetIndex, n - KnownPack::onsetIndex, false},
        {"cut 0 keeps the whole stream", 0, 0, n, false},
        {"negative cut counts as 0", -5, 0, n, false},
        {"huge negative cut", std::numeric_limits<int64_t>::min(), 0, n, false},
        {"cut inside", 100, 100, n - 100, false},
        {"cut within the zeroed span of the end", int64_t(n - 3), n - 3, 3, true},
        {"cut at the length", int64_t(n), 0, n, true},
        {"cut beyond the length", 100000, 0, n, true},
        {"cut beyond 32 bits", int64_t(1) << 33, 0, n, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto impulse = pack.loadImpulse(entry, c.cut);
        ASSERT_TRUE(impulse.has_value());
        ASSERT_EQ(impulse->size(), c.length);
        for (size_t i = 0; i < impulse->size(); ++i) {
            // The loaded value is the quantised stream sample scaled by g, except that the first 8
            // returned samples are zero.
            const float expected = (c.allZero || i < zeroed) ? 0.0f : known.quantised[c.start + i] * g;
            ASSERT_NEAR((*impulse)[i], expected, 1e-6f) << "at " << i;
        }
    }
    EXPECT_EQ(pack.cachedOnset(entry), KnownPack::onsetIndex);
}

TEST(VPackDataLoading, QuietImpulseHasOnsetZero)
{
    const KnownPack quiet(true);
    const VPackData pack(quiet.bytes.data(), quiet.bytes.size());
    const ImpulsePack::Entry& entry = pack.entries()[0];
    // Before any load the cache reads 0, the same value a quiet impulse's onset takes after
    // loading.
    EXPECT_EQ(pack.cachedOnset(entry), 0u) << "nothing cached before the first load";
    const auto impulse = pack.loadImpulse(entry);
    ASSERT_TRUE(impulse.has_value());
    EXPECT_EQ(impulse->size(), KnownPack::length);
    EXPECT_EQ(pack.cachedOnset(entry), 0u);
    // Index 7 is the last sample of the zeroed span; index 9 lies past it, where the quiet sine is
    // not zero.
    EXPECT_EQ((*impulse)[7], 0.0f);
    EXPECT_NE((*impulse)[9], 0.0f);
}

TEST(VPackDataLoading, FirstAndSecondLoadAgreeAndTheOnsetIsCached)
{
    const sp::StagePack& small = smallPack();
    const VPackData pack(small.bytes.data(), small.bytes.size());
    const ImpulsePack::Entry& entry = *pack.findImpulses(16, 300)[2];
    EXPECT_EQ(pack.cachedOnset(entry), 0u);
    const auto first = pack.loadImpulse(entry);
    const size_t onset = pack.cachedOnset(entry);
    EXPECT_GT(onset, 0u);
    const auto second = pack.loadImpulse(entry);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // The default load drops exactly the cached onset from the small pack's length; getOnset below
    // returns the cached value and ignores the samples passed in.
    EXPECT_EQ(first->size(), sp::StagePackOptions::small().length - onset);
    // The onset does not come from the samples handed in once it is cached.
    EXPECT_EQ(pack.getOnset(entry, std::vector<float>(10, 1.0f)), onset);
}

TEST(VPackDataLoading, BlobsOutsideThePackGiveNoImpulse)
{
    const size_t packSize = smallPack().bytes.size();
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    struct Case
    {
        const char* what;
        sp::PackFaults faults;
    };
    // Each fault pushes offset + 16 + size + padding past the pack's end or beyond 64 bits. A size
    // of max - 3 leaves 12 as its remainder mod 16, so 4 bytes of padding make the sum exactly
    // 2^64, which wraps to 0.
    const Case cases[] = {
        {"offset beyond the pack", bent([&](sp::PackFaults& f) { f.blobOffset = packSize + 100; })},
        {"offset at the last 16 bytes", bent([&](sp::PackFaults& f) { f.blobOffset = packSize - 16; })},
        {"offset near 2^64", bent([&](sp::PackFaults& f) { f.blobOffset = max - 4; })},
        {"size beyond the pack", bent([&](sp::PackFaults& f) { f.blobSize = packSize; })},
        {"size that wraps when padded", bent([&](sp::PackFaults& f) { f.blobSize = max - 3; })},
        {"size that wraps when added", bent([&](sp::PackFaults& f) { f.blobSize = max - 100000; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> bytes = rewrite(c.faults);
        const VPackData pack(bytes.data(), bytes.size());
        // The constructor accepts these packs; loading the first and last entries gives no impulse
        // instead of reading outside the buffer.
        EXPECT_FALSE(pack.loadImpulse(pack.entries()[0]).has_value());
        EXPECT_FALSE(pack.loadImpulse(pack.entries().back()).has_value());
    }
}

TEST(VPackDataLoading, BrokenStreamsAreErrorsAndPrintNothing)
{
    const sp::StagePack& small = smallPack();
    const auto& flac = small.records[0].flac;
    // Replaces the first record's stream. storedSize then overwrites 8 bytes at 536 + 4 + 52,
    // which the test treats as the first entry's size field.
    auto withStream = [&](std::vector<uint8_t> stream, std::optional<uint64_t> storedSize = std::nullopt) {
        std::vector<sp::PackRecord> records = small.records;
        records[0].flac = std::move(stream);
        std::vector<uint8_t> bytes = sp::writePack(records, 5);
        if (storedSize) // the catalogue claims a shorter stream than the blob holds
            std::memcpy(bytes.data() + 536 + 4 + 52, &*storedSize, 8);
        return bytes;
    };
    std::vector<uint8_t> noMagic = flac;
    std::memcpy(noMagic.data(), "xxxx", 4);
    std::vector<uint8_t> damagedFrames = flac;
    // XORs 64 bytes from the middle of the stream.
    for (size_t i = flac.size() / 2; i < flac.size() / 2 + 64; ++i)
        damagedFrames[i] ^= 0x5A;
    std::vector<uint8_t> halfStream(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2));

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"no stream marker", withStream(noMagic)},
        {"damaged frames", withStream(damagedFrames)},
        {"stream cut in half", withStream(halfStream)},
        {"catalogue size shorter than the stream", withStream(flac, flac.size() / 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VPackData pack(c.bytes.data(), c.bytes.size());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // Each broken stream throws a runtime_error and prints nothing. Entry 1 still loads
        // afterwards, so one bad entry leaves the pack usable.
        EXPECT_THROW(pack.loadImpulse(pack.entries()[0]), std::runtime_error);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(pack.loadImpulse(pack.entries()[1]).has_value()) << "other entries still load";
    }
}

TEST(VPackDataLoading, ConcurrentLoadsOfOneEntryAgree)
{
    const sp::StagePack& small = smallPack();
    const VPackData pack(small.bytes.data(), small.bytes.size());
    const ImpulsePack::Entry& entry = *pack.findImpulses(53, 0)[0];
    constexpr int threads = 4;
    std::vector<std::optional<std::vector<float>>> results(threads);
    std::vector<size_t> onsets(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            results[size_t(t)] = pack.loadImpulse(entry);
            onsets[size_t(t)] = pack.cachedOnset(entry);
        });
    for (auto& w : workers)
        w.join();
    ASSERT_TRUE(results[0].has_value());
    for (int t = 1; t < threads; ++t) {
        EXPECT_EQ(results[size_t(t)], results[0]);
        EXPECT_EQ(onsets[size_t(t)], onsets[0]);
    }
    EXPECT_GT(onsets[0], 0u);
}

TEST(StagePackGenerator, SameOptionsGiveTheSameBytesAndSeedsSeparateTails)
{
    sp::StagePackOptions options = sp::StagePackOptions::small();
    options.threads = 3; // a different split of the work changes nothing
    EXPECT_EQ(sp::buildStagePack(options).bytes, smallPack().bytes);

    std::set<uint64_t> seeds;
    // Every placement of kinds 1 and 2 needs its own seed; a single repeat makes the set smaller
    // than the list.
    const auto placements = sp::StageGeometry().impulses(sp::StageGeometry::stagePairs(), {1, 2});
    for (const auto& placement : placements)
        seeds.insert(placement.seed);
    EXPECT_EQ(seeds.size(), placements.size());
}
