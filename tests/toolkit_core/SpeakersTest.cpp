/*
 * Checks the speaker-mask helpers: conversion between single-bit masks and bit indices, short and
 * long names, angles that depend on the surrounding layout, left/right classification and
 * mirroring, picking the nth speaker of a layout, and conversion to and from the 27-bit legacy
 * masks. Each speaker is one bit of a 64-bit mask. The tests also feed masks with several bits, or
 * bits past 50, to check that the helpers then answer -1, 0, null or the mask unchanged.
 */
#include "toolkit_multiwindow/Speakers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Toolkit;

namespace {

TEST(Speakers, IndexAndNames)
{
    // speakerToIndex accepts exactly one set bit among 0..50. Two bits (3), no bit, or bit 51 give
    // -1, and indexToSpeaker turns out-of-range indices into the empty mask 0.
    EXPECT_EQ(speakerToIndex(3), -1);
    EXPECT_EQ(speakerToIndex(0), -1);
    EXPECT_EQ(speakerToIndex(1ull << 50), 50);
    EXPECT_EQ(speakerToIndex(1ull << 51), -1);
    EXPECT_EQ(indexToSpeaker(51), 0u);
    EXPECT_EQ(indexToSpeaker(-1), 0u);
    EXPECT_EQ(getSpeakerShortName(1ull << 51), nullptr);
    EXPECT_EQ(getSpeakerName(3), nullptr);

    const struct { int bit; const char* shortName; const char* longName; } rows[] = {
        {0, "L", "Left"}, {3, "LFE", "Low-Frequency Effects"}, {18, "LFE2", "Low-Frequency Effects 2"},
        {30, "BRC", "Bottom Rear Center"}, {33, "ACN0", "Ambisonics 0"}, {48, "ACN15", "Ambisonics 15"},
        {49, "LW", "Left Wide"}, {50, "RW", "Right Wide"},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(getSpeakerShortName(indexToSpeaker(row.bit)), row.shortName);
        EXPECT_STREQ(getSpeakerName(indexToSpeaker(row.bit)), row.longName);
    }

    // The short-name map holds all 51 speaker kinds, and each name maps back to its own single-bit
    // mask.
    const auto names = buildSpeakerShortNameMap();
    ASSERT_EQ(names.size(), 51u);
    for (int i = 0; i < kSpeakerKindCount; ++i)
        EXPECT_EQ(names.at(getSpeakerShortName(indexToSpeaker(i))), indexToSpeaker(i));
}

TEST(Speakers, AnglesFollowTheLayoutRule)
{
    // The same speaker's angle depends on its layout: L is -30 in 0x3 but -45 in 0x33 and 0x47. A
    // multi-bit mask or bit 51 gives 0.
    const struct { std::uint64_t speaker; std::uint64_t layout; float angle; } cases[] = {
        {Speaker::L, 0x3, -30.0f},   {Speaker::L, 0x33, -45.0f},  {Speaker::L, 0x47, -45.0f},
        {Speaker::R, 0x47, 30.0f},   {Speaker::R, 0x87, 45.0f},   {Speaker::LS, 0x3B, -135.0f},
        {Speaker::RS, 0x3F, 110.0f}, {Speaker::C, 0x33, 0.0f},    {Speaker::LC, 0x3, -22.5f},
        {1ull << 16, 0x3, 180.0f},   {Speaker::LW, 0x3, -60.0f},  {0x3, 0x3, 0.0f},
        {1ull << 51, 0x3, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(getSpeakerAngle(c.speaker, c.layout), c.angle) << c.speaker << " in " << c.layout;
}

TEST(Speakers, SidesAndMirrors)
{
    std::uint64_t left = 0, right = 0;
    for (int i = 0; i < kSpeakerKindCount; ++i) {
        left |= isLeftSpeaker(indexToSpeaker(i)) ? indexToSpeaker(i) : 0;
        right |= isRightSpeaker(indexToSpeaker(i)) ? indexToSpeaker(i) : 0;
    }
    EXPECT_EQ(left, 0x94A89251ull);
    EXPECT_EQ(right, 0x1295244A2ull);
    // LW and RW stay out of both side sets, yet still mirror to each other below.
    EXPECT_FALSE(isLeftSpeaker(Speaker::LW));
    EXPECT_FALSE(isRightSpeaker(Speaker::RW));

    // Every left-side speaker mirrors to a right-side one and back.
    for (int i = 0; i < kSpeakerKindCount; ++i) {
        const auto s = indexToSpeaker(i);
        if (isLeftSpeaker(s)) {
            EXPECT_TRUE(isRightSpeaker(rightFromLeftSpeaker(s))) << i;
            EXPECT_EQ(leftFromRightSpeaker(rightFromLeftSpeaker(s)), s) << i;
        }
    }
    EXPECT_EQ(rightFromLeftSpeaker(Speaker::LW), Speaker::RW);
    EXPECT_EQ(leftFromRightSpeaker(Speaker::RW), Speaker::LW);
    // Speakers with no mirror, speakers already on the target side and multi-bit masks come back
    // unchanged.
    EXPECT_EQ(rightFromLeftSpeaker(Speaker::C), Speaker::C);
    EXPECT_EQ(rightFromLeftSpeaker(Speaker::R), Speaker::R);
    EXPECT_EQ(leftFromRightSpeaker(Speaker::L), Speaker::L);
    EXPECT_EQ(rightFromLeftSpeaker(0x3), 0x3u);
}

TEST(Speakers, FindsTheNthSpeaker)
{
    // Set bits are counted from the lowest: 0x33 has bits 0, 1, 4 and 5, so index 2 is bit 4, LS.
    // An index past the last bit, a negative index or a bit beyond the known kinds gives 0.
    EXPECT_EQ(findSpeakerAtIndex(0x33, 2), Speaker::LS);
    EXPECT_EQ(findSpeakerAtIndex(0x33, 0), Speaker::L);
    EXPECT_FALSE(findSpeakerAtIndex(0x3, 2));
    EXPECT_FALSE(findSpeakerAtIndex(0x3, -1));
    EXPECT_FALSE(findSpeakerAtIndex(1ull << 55, 0));
    // getSpeakerAtIndex gives the same answer but throws runtime_error when there is none.
    EXPECT_EQ(getSpeakerAtIndex(0x3, 1), Speaker::R);
    try {
        getSpeakerAtIndex(0x3, 2);
        FAIL() << "expected a throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Channel not part of configuration!");
    }
}

TEST(Speakers, LegacyMasks)
{
    // Legacy bits 20 and 21 land on new bits 35 and 34, in reversed order. Legacy bit 31 lies
    // beyond the 27 legacy bits and converts to nothing, and new bits with no legacy position
    // convert to 0.
    EXPECT_EQ(convertLegacySpeakerMask(1 << 20), 1ull << 35);  // ACN2
    EXPECT_EQ(convertLegacySpeakerMask(1 << 21), 1ull << 34);  // ACN1
    EXPECT_EQ(convertLegacySpeakerMask(1 << 23), Speaker::TSL);
    EXPECT_EQ(convertLegacySpeakerMask(1 << 26), Speaker::RCS);
    EXPECT_EQ(convertLegacySpeakerMask(int(0x80000000u)), 0u); // beyond the 27 bits
    EXPECT_EQ(toLegacySpeakerMask(1ull << 35), 0);
    EXPECT_EQ(toLegacySpeakerMask(Speaker::TSL | Speaker::RCS), (1 << 23) | (1 << 26));
    EXPECT_EQ(toLegacySpeakerMask(Speaker::LW), 0);

    // Round trips: every legacy speaker but the ambisonic ones, and every speaker of bits 0-22.
    for (int bit = 0; bit < 27; ++bit) {
        const int legacy = 1 << bit;
        // Legacy bits 19..22 do not survive a round trip; the other 23 legacy bits do.
        const bool ambisonic = bit >= 19 && bit <= 22;
        EXPECT_EQ(toLegacySpeakerMask(convertLegacySpeakerMask(legacy)), ambisonic ? 0 : legacy) << bit;
    }
    const std::uint64_t low = (1ull << 23) - 1;
    // The other way round, the 23 lowest new bits round-trip unchanged. countSpeakers counts those
    // 23 and ignores bit 60.
    EXPECT_EQ(convertLegacySpeakerMask(toLegacySpeakerMask(low)), low);
    EXPECT_EQ(countSpeakers(low | (1ull << 60)), 23);
}

} // namespace
