/*
 * Tests the two-way conversion between a speaker mask and an arrangement mask, the layout name
 * table, and the helpers that count set bits and find a speaker's position in a mask. Speakers 0
 * to 48 have arrangement counterparts, several at other bit positions. Bits without a counterpart
 * are dropped in either direction. A lone speaker 2 is a special case.
 */
#include "toolkit_multiwindow/SpeakerArrangement.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

using namespace Toolkit;

// i must be below 64, or the shift is undefined.
constexpr std::uint64_t bit(int i)
{
    return std::uint64_t{1} << i;
}

TEST(SpeakerArrangement, EachSpeakerMapsToItsArrangementBitAndBack)
{
    struct Case {
        int speaker;
        int arrangementBit; // -1: no counterpart
    };
    const Case cases[] = {{0, 0},   {1, 1},   {3, 3},   {18, 18}, {19, 24}, {20, 25}, {21, 26}, {22, 27},
                          {23, 28}, {24, 30}, {25, 29}, {26, 33}, {27, 34}, {28, 35}, {29, 37}, {30, 36},
                          {31, 31}, {32, 32}, {33, 20}, {36, 23}, {37, 38}, {48, 49}, {49, -1}, {50, -1}};
    for (const Case& c : cases) {
        // Speaker 0 is OR-ed into every case so that no mask holds speaker 2 alone, which takes
        // the mono path instead. For speaker 0 itself, the mask is just 1.
        const std::uint64_t arrangement = speakerMaskToArrangement(bit(c.speaker) | 1);
        // For example, speaker 19 gives 1 | bit 24. Speaker 49 has no counterpart, so only bit 0
        // is left, and the reverse map returns 1.
        const std::uint64_t expected = 1 | (c.arrangementBit < 0 ? 0 : bit(c.arrangementBit));
        EXPECT_EQ(arrangement, expected) << "speaker " << c.speaker;
        EXPECT_EQ(arrangementToSpeakerMask(arrangement), c.arrangementBit < 0 ? 1 : (bit(c.speaker) | 1))
            << "speaker " << c.speaker;
    }
}

TEST(SpeakerArrangement, EveryConvertibleMaskRoundTrips)
{
    // bit(49) - 1 sets bits 0 to 48, every speaker with a counterpart, all at once.
    const std::uint64_t convertible = (bit(49) - 1); // bits 0..48
    for (std::uint64_t mask : {convertible, std::uint64_t{0x3F}, std::uint64_t{0x39FFFFF}, std::uint64_t{0x1FFFE00000000},
                               std::uint64_t{0x1AD63F}})
        EXPECT_EQ(arrangementToSpeakerMask(speakerMaskToArrangement(mask)), mask);
}

TEST(SpeakerArrangement, MonoIsTheCentreSpeakerAlone)
{
    const std::uint64_t mono = bit(19);
    // Speaker 2 alone becomes bit 19, but beside speaker 0 it stays at bit 2. In reverse, bit 19
    // reads as speaker 2 only when alone; next to bit 0 it is dropped.
    EXPECT_EQ(speakerMaskToArrangement(4), mono);
    EXPECT_EQ(speakerMaskToArrangement(1 | 4), 1u | 4u);
    EXPECT_EQ(arrangementToSpeakerMask(mono), 4u);
    EXPECT_EQ(arrangementToSpeakerMask(mono | 1), 1u);
    EXPECT_EQ(arrangementToSpeakerMask(bit(50) | bit(63) | 2), 2u) << "bits the table does not name are dropped";
    // Only unconvertible speakers, or none, give an empty arrangement.
    EXPECT_EQ(speakerMaskToArrangement(bit(49) | bit(50)), 0u);
    EXPECT_EQ(speakerMaskToArrangement(0), 0u);
}

TEST(ChannelConfigName, SixtyLayoutsHaveDistinctNames)
{
    struct Case {
        std::uint64_t mask;
        const char* name;
    };
    const Case cases[] = {{0x0, "Empty"}, {0x3, "Stereo"}, {0x4, "Mono"}, {0x5, "Unknown"}, {0x3F, "5.1"},
                          {0x6D83F, "10.2 Auro-3D"}, {0x39FFFFF, "22.2"}, {0x1E00000000, "Ambisonics 1"},
                          {0x60000001AD63F, "9.1.6"}, {~std::uint64_t{0}, "Unknown"}};
    // Masks the table does not list, such as 0x5 or all bits set, are named "Unknown".
    for (const Case& c : cases)
        EXPECT_STREQ(getChannelConfigName(c.mask), c.name) << std::hex << c.mask;

    // Every name of the table is reached by exactly one mask among the speaker combinations it uses.
    std::set<std::string> names;
    // Sixty masks, none "Unknown". A set of size 60 proves that no two share a name.
    for (std::uint64_t mask : {0x0ull, 0x3ull, 0x4ull, 0x7ull, 0xBull, 0xCull, 0xFull, 0x33ull, 0x37ull, 0x3Bull,
                               0x3Full, 0xF7ull, 0xFFull, 0x103ull, 0x107ull, 0x10Bull, 0x10Full, 0x137ull, 0x13Full,
                               0x1F7ull, 0x1FFull, 0x633ull, 0x637ull, 0x63Bull, 0x63Full, 0x737ull, 0x73Full, 0x93Full,
                               0x213Full, 0x503Full, 0x2D033ull, 0x2D037ull, 0x2D03Full, 0x2D637ull, 0x2D63Full,
                               0x2D837ull, 0x2D83Full, 0x2F837ull, 0x2F83Full, 0x6D83Full, 0x6F0FFull, 0x180037ull,
                               0x18003Full, 0x180637ull, 0x18063Full, 0x1AD637ull, 0x1AD63Full, 0x600037ull,
                               0x60003Full, 0x600137ull, 0x62F837ull, 0x62F83Full, 0x39FFFFFull, 0x1E00000000ull,
                               0x3FE00000000ull, 0x1FFFE00000000ull, 0x600000002D637ull, 0x600000002D63Full,
                               0x60000001AD637ull, 0x60000001AD63Full}) {
        const std::string name = getChannelConfigName(mask);
        EXPECT_NE(name, "Unknown") << std::hex << mask;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 60u);
}

TEST(SpeakerIndex, PositionsCountTheSpeakersBelow)
{
    EXPECT_EQ(countSetBits(0x8000000000000000ull), 1);
    EXPECT_EQ(countSetBits(0x3F), 6);
    EXPECT_EQ(countSetBits(0), 0);
    EXPECT_EQ(findIndexOfSpeaker(0x3F, bit(3)), 3);
    // 0x3B has bits 0, 1, 3, 4 and 5. Bit 4 has three set bits below it, so its index is 3. Bit 2
    // is absent, so there is no index.
    EXPECT_EQ(findIndexOfSpeaker(0x3B, bit(4)), 3);
    EXPECT_EQ(findIndexOfSpeaker(0x3B, bit(2)), std::nullopt);
    // Counting reaches bits above 48 as well: bit 50 has only bit 0 below it.
    EXPECT_EQ(findIndexOfSpeaker(bit(50) | 1, bit(50)), 1);
    EXPECT_EQ(findIndexOfSpeaker(0x3F, 0x3), std::nullopt) << "not a single speaker";
    EXPECT_EQ(getIndexOfSpeaker(0x3F, bit(5)), 5);
    // getIndexOfSpeaker throws a runtime_error with this text where findIndexOfSpeaker would give
    // nullopt.
    try {
        getIndexOfSpeaker(0x3, bit(2));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Channel not part of configuration!");
    }
}

} // namespace
