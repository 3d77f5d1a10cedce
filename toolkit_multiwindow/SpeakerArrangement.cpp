/*
 * Converts between speaker masks and VST 3 speaker arrangements through kArrangementBit, which
 * gives each mask bit its arrangement bit, or kNoBit. The two conversions walk that table in
 * opposite directions. Because its entries are distinct, a mask survives the round trip except for
 * the LW and RW bits and any bit above 50. The lone centre speaker and the mono bit are
 * special-cased before the walk. Layout names come from a linear search of kLayouts, and the
 * position lookups count the set bits below the wanted speaker.
 */
#include "toolkit_multiwindow/SpeakerArrangement.h"

#include <array>
#include <bit>
#include <stdexcept>

namespace Toolkit {
namespace {

// Mask bits 0..50; both conversions and findIndexOfSpeaker ignore higher bits.
constexpr int kSpeakerKinds = 51;
// Mask bit 2; only a mask equal to it alone goes to the mono arrangement bit instead of through
// the table.
constexpr std::uint64_t kCentre = 4;
constexpr int kNoBit = -1;
constexpr int kMonoBit = 19;

// VST 3 bit of each speaker kind, by speaker-mask bit.
constexpr std::array<int, kSpeakerKinds> kArrangementBit = [] {
    // Built at compile time. The table never yields arrangement bit 19, so the mono bit cannot
    // come back from an ordinary speaker.
    std::array<int, kSpeakerKinds> t{};
    for (int i = 0; i <= 18; ++i)
        t[i] = i;                    // L .. LFE2
    t[19] = 24; t[20] = 25;          // TSL TSR
    t[21] = 26; t[22] = 27;          // LCS RCS
    // Entries here are not ascending: mask bit 24 goes to 30 and 25 to 29, and at 409 mask bit 29
    // goes to 37 and 30 to 36.
    t[23] = 28; t[24] = 30; t[25] = 29; // BFL BFR BFC
    t[26] = 33; t[27] = 34; t[28] = 35; // BSL BSR BRL
    t[29] = 37; t[30] = 36;          // BRR BRC
    t[31] = 31; t[32] = 32;          // PL PR
    // Ambisonic bits are split: mask bits 33..36 go to 20..23, and 37..48 go to 38..49.
    for (int i = 0; i < 4; ++i)
        t[33 + i] = 20 + i;          // ACN0..3
    for (int i = 0; i < 12; ++i)
        t[37 + i] = 38 + i;          // ACN4..15
    // Neither conversion writes these two bits.
    t[49] = kNoBit; t[50] = kNoBit;  // LW RW
    return t;
}();

struct NamedLayout {
    std::uint64_t mask;
    const char* name;
};

// Matched only by exact mask, so a known layout with any extra bit, even one above bit 50, is
// "Unknown".
constexpr NamedLayout kLayouts[] = {
    {0x0, "Empty"}, {0x3, "Stereo"}, {0x4, "Mono"}, {0x7, "LRC"}, {0xB, "Stereo + LFE"},
    {0xC, "Mono + LFE"}, {0xF, "LRC + LFE"}, {0x33, "Quadro"}, {0x37, "5.0"}, {0x3B, "Quadro + LFE"},
    {0x3F, "5.1"}, {0xF7, "7.0 Cine"}, {0xFF, "7.1 Cine"}, {0x103, "LRS"}, {0x107, "LRCS"},
    {0x10B, "LRS + LFE"}, {0x10F, "LRCS + LFE"}, {0x137, "6.0 Cine"}, {0x13F, "6.1 Cine"},
    {0x1F7, "8.0 Cine"}, {0x1FF, "8.1 Cine"}, {0x633, "6.0 Music"}, {0x637, "7.0 Music"},
    {0x63B, "6.1 Music"}, {0x63F, "7.1 Music"}, {0x737, "8.0 Music"}, {0x73F, "8.1 Music"},
    {0x93F, "7.1 Top Center"}, {0x213F, "7.1 Top Front"}, {0x503F, "7.1 Top Stereo"},
    {0x2D033, "8.0 Cube"}, {0x2D037, "5.0.4"}, {0x2D03F, "5.1.4"}, {0x2D637, "7.0.4"},
    {0x2D63F, "7.1.4"}, {0x2D837, "10.0 Auro-3D"}, {0x2D83F, "10.1 Auro-3D"},
    {0x2F837, "11.0 Auro-3D"}, {0x2F83F, "11.1 Auro-3D"}, {0x6D83F, "10.2 Auro-3D"}, {0x6F0FF, "12.2"},
    {0x180037, "5.0.2"}, {0x18003F, "5.1.2"}, {0x180637, "7.0.2"}, {0x18063F, "7.1.2"},
    {0x1AD637, "7.0.6"}, {0x1AD63F, "7.1.6"}, {0x600037, "7.0 Back"}, {0x60003F, "7.1 Back"},
    {0x600137, "8.0 Back"}, {0x62F837, "13.0 Auro-3D"}, {0x62F83F, "13.1 Auro-3D"},
    {0x39FFFFF, "22.2"}, {0x1E00000000, "Ambisonics 1"}, {0x3FE00000000, "Ambisonics 2"},
    {0x1FFFE00000000, "Ambisonics 3"}, {0x600000002D637, "9.0.4"}, {0x600000002D63F, "9.1.4"},
    {0x60000001AD637, "9.0.6"}, {0x60000001AD63F, "9.1.6"},
};
static_assert(std::size(kLayouts) == 60);

} // namespace

std::uint64_t speakerMaskToArrangement(std::uint64_t mask)
{
    // Centre together with other speakers goes through the table instead, e.g. 0x7 stays 0x7.
    if (mask == kCentre)
        return std::uint64_t{1} << kMonoBit;
    std::uint64_t out = 0;
    for (int i = 0; i < kSpeakerKinds; ++i)
        if ((mask >> i) & 1 && kArrangementBit[i] != kNoBit)
            out |= std::uint64_t{1} << kArrangementBit[i];
    return out;
}

std::uint64_t arrangementToSpeakerMask(std::uint64_t arrangement)
{
    // Mono combined with other bits falls through, and because no table entry maps to 19 the mono
    // bit is then dropped.
    if (arrangement == (std::uint64_t{1} << kMonoBit))
        return kCentre;
    std::uint64_t out = 0;
    for (int i = 0; i < kSpeakerKinds; ++i)
        if (kArrangementBit[i] != kNoBit && (arrangement >> kArrangementBit[i]) & 1)
            out |= std::uint64_t{1} << i;
    return out;
}

const char* getChannelConfigName(std::uint64_t mask)
{
    for (const NamedLayout& layout : kLayouts)
        if (layout.mask == mask)
            return layout.name;
    return "Unknown";
}

int countSetBits(std::uint64_t mask)
{
    return std::popcount(mask);
}

// Counts the mask's set bits below speaker and stops at the match. Example: mask 0x3F with speaker
// 0x10 counts bits 0..3, giving 4. A speaker value with several bits, or one above bit 50, never
// equals a single bit, so the answer is empty.
std::optional<int> findIndexOfSpeaker(std::uint64_t mask, std::uint64_t speaker)
{
    int index = 0;
    for (int i = 0; i < kSpeakerKinds; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if ((mask & bit) == 0)
            continue;
        if (bit == speaker)
            return index;
        ++index;
    }
    return std::nullopt;
}

int getIndexOfSpeaker(std::uint64_t mask, std::uint64_t speaker)
{
    if (auto index = findIndexOfSpeaker(mask, speaker))
        return *index;
    throw std::runtime_error("Channel not part of configuration!");
}

} // namespace Toolkit
