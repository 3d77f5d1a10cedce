/*
 * Describes each speaker bit through the kSpeakers table (names, mirror partner, default angle)
 * and answers queries on single speakers and on masks. Single-speaker functions first validate the
 * value through speakerToIndex and give a neutral answer (null, 0 or the input itself) for
 * anything that is not exactly one known bit. Mask functions clear bits outside kAllSpeakersMask
 * before walking or counting. The legacy conversions move between the 32-bit legacy layout and the
 * 64-bit mask, and buildSpeakerShortNameMap builds a new name-to-bit map on each call.
 */
#include "toolkit_multiwindow/Speakers.h"

#include <array>
#include <bit>
#include <stdexcept>

namespace Toolkit {

namespace {

// mirror is symmetric in the table, since each partner names the entry back; the mirror functions
// rely on this to pick a direction by comparing bit numbers. Angles are in degrees, with left
// speakers negative.
struct SpeakerKind {
    const char* shortName;
    const char* longName;
    int mirror; // bit of the mirror partner, -1 when none
    float angle;
};

constexpr std::array<SpeakerKind, kSpeakerKindCount> kSpeakers{{
    {"L", "Left", 1, -30.0f},
    {"R", "Right", 0, 30.0f},
    {"C", "Center", -1, 0.0f},
    {"LFE", "Low-Frequency Effects", -1, 0.0f},
    {"LS", "Left Surround", 5, -110.0f},
    {"RS", "Right Surround", 4, 110.0f},
    {"LC", "Left Center", 7, -22.5f},
    {"RC", "Right Center", 6, 22.5f},
    {"S", "Surround", -1, 180.0f},
    {"SL", "Side Left", 10, -90.0f},
    {"SR", "Side Right", 9, 90.0f},
    {"TC", "Top Center", -1, 0.0f},
    {"TFL", "Top Front Left", 14, -45.0f},
    {"TFC", "Top Front Center", -1, 0.0f},
    {"TFR", "Top Front Right", 12, 45.0f},
    {"TRL", "Top Rear Left", 17, -135.0f},
    {"TRC", "Top Rear Center", -1, 180.0f},
    {"TRR", "Top Rear Right", 15, 135.0f},
    {"LFE2", "Low-Frequency Effects 2", -1, 0.0f},
    {"TSL", "Top Side Left", 20, -90.0f},
    {"TSR", "Top Side Right", 19, 90.0f},
    {"LCS", "Left Center Surround", 22, -150.0f},
    {"RCS", "Right Center Surround", 21, 150.0f},
    {"BFL", "Bottom Front Left", 24, -45.0f},
    {"BFR", "Bottom Front Right", 23, 45.0f},
    {"BFC", "Bottom Front Center", -1, 0.0f},
    {"BSL", "Bottom Side Left", 27, -90.0f},
    {"BSR", "Bottom Side Right", 26, 90.0f},
    {"BRL", "Bottom Rear Left", 29, -135.0f},
    {"BRR", "Bottom Rear Right", 28, 135.0f},
    {"BRC", "Bottom Rear Center", -1, 0.0f},
    {"PL", "Proximity Left", 32, -90.0f},
    {"PR", "Proximity Right", 31, 90.0f},
    {"ACN0", "Ambisonics 0", -1, 0.0f},
    {"ACN1", "Ambisonics 1", -1, 0.0f},
    {"ACN2", "Ambisonics 2", -1, 0.0f},
    {"ACN3", "Ambisonics 3", -1, 0.0f},
    {"ACN4", "Ambisonics 4", -1, 0.0f},
    {"ACN5", "Ambisonics 5", -1, 0.0f},
    {"ACN6", "Ambisonics 6", -1, 0.0f},
    {"ACN7", "Ambisonics 7", -1, 0.0f},
    {"ACN8", "Ambisonics 8", -1, 0.0f},
    {"ACN9", "Ambisonics 9", -1, 0.0f},
    {"ACN10", "Ambisonics 10", -1, 0.0f},
    {"ACN11", "Ambisonics 11", -1, 0.0f},
    {"ACN12", "Ambisonics 12", -1, 0.0f},
    {"ACN13", "Ambisonics 13", -1, 0.0f},
    {"ACN14", "Ambisonics 14", -1, 0.0f},
    {"ACN15", "Ambisonics 15", -1, 0.0f},
    {"LW", "Left Wide", 50, -60.0f},
    {"RW", "Right Wide", 49, 60.0f},
}};

// Legacy bits 19-26 and the speaker bits they stand for (legacy bits 0-18 are the same speakers).
constexpr std::array<int, 8> kLegacyHighBits{33, 35, 34, 36, 19, 20, 21, 22};
// Legacy bits 0..18 copy straight across, legacy bit 19+k goes to kLegacyHighBits[k], and legacy
// bits 27..31 are dropped.
constexpr int kLegacyDirectBits = 19;

// For exactly these two layouts, the front and surround pairs take ±45 and ±135 degrees.
constexpr std::uint64_t kQuad = Speaker::L | Speaker::R | Speaker::LS | Speaker::RS;
constexpr std::uint64_t kQuadWithLfe = kQuad | Speaker::LFE;

} // namespace

std::uint64_t indexToSpeaker(int i)
{
    // An index out of range gives 0, which speakerToIndex rejects, so it flows on as no speaker.
    return (i >= 0 && i < kSpeakerKindCount) ? (std::uint64_t{1} << i) : 0;
}

int speakerToIndex(std::uint64_t speaker)
{
    // Rejects zero, values with several bits, and bits outside kAllSpeakersMask; countr_zero then
    // gives the bit number, e.g. 0x10 gives 4.
    if (std::popcount(speaker) != 1 || (speaker & ~kAllSpeakersMask) != 0)
        return -1;
    return std::countr_zero(speaker);
}

const char* getSpeakerName(std::uint64_t speaker)
{
    const int i = speakerToIndex(speaker);
    return i < 0 ? nullptr : kSpeakers[static_cast<std::size_t>(i)].longName;
}

const char* getSpeakerShortName(std::uint64_t speaker)
{
    const int i = speakerToIndex(speaker);
    return i < 0 ? nullptr : kSpeakers[static_cast<std::size_t>(i)].shortName;
}

float getSpeakerAngle(std::uint64_t speaker, std::uint64_t layoutMask)
{
    const int i = speakerToIndex(speaker);
    if (i < 0)
        return 0.0f;
    // Quad is matched exactly, so quad plus any other speaker falls back to the LC or RC test.
    const bool quad = layoutMask == kQuad || layoutMask == kQuadWithLfe;
    if (speaker == Speaker::L || speaker == Speaker::LS) {
        // A layout holding LC also moves L and LS to -45 and -135; the right side depends on RC.
        // Example: 5.1 (0x3F) has no bit 6, so L keeps -30.
        if (quad || (layoutMask & Speaker::LC))
            return speaker == Speaker::L ? -45.0f : -135.0f;
    } else if (speaker == Speaker::R || speaker == Speaker::RS) {
        if (quad || (layoutMask & Speaker::RC))
            return speaker == Speaker::R ? 45.0f : 135.0f;
    }
    return kSpeakers[static_cast<std::size_t>(i)].angle;
}

bool isRightSpeaker(std::uint64_t speaker) { return (speaker & kRightSpeakersMask) != 0; }
bool isLeftSpeaker(std::uint64_t speaker) { return (speaker & kLeftSpeakersMask) != 0; }

std::uint64_t rightFromLeftSpeaker(std::uint64_t speaker)
{
    const int i = speakerToIndex(speaker);
    if (i < 0)
        return speaker;
    const int mirror = kSpeakers[static_cast<std::size_t>(i)].mirror;
    // Moves only towards a higher bit. Example: LS (bit 4, mirror 5) gives RS; RS (mirror 4) and
    // unpaired speakers come back unchanged.
    return mirror > i ? indexToSpeaker(mirror) : speaker;
}

std::uint64_t leftFromRightSpeaker(std::uint64_t speaker)
{
    const int i = speakerToIndex(speaker);
    if (i < 0)
        return speaker;
    const int mirror = kSpeakers[static_cast<std::size_t>(i)].mirror;
    // mirror >= 0 keeps unpaired speakers, whose -1 would otherwise pass mirror < i.
    return (mirror >= 0 && mirror < i) ? indexToSpeaker(mirror) : speaker;
}

std::optional<std::uint64_t> findSpeakerAtIndex(std::uint64_t mask, int n)
{
    if (n < 0)
        return std::nullopt;
    mask &= kAllSpeakersMask;
    // mask & (mask - 1) clears the lowest set bit on each step and mask & (~mask + 1) isolates it,
    // so this returns the n-th lowest speaker. Example: mask 0x3F with n 2 clears bits 0 and 1,
    // then gives 0x4.
    for (; mask != 0; mask &= mask - 1) {
        if (n-- == 0)
            return mask & (~mask + 1);
    }
    return std::nullopt;
}

std::uint64_t getSpeakerAtIndex(std::uint64_t mask, int n)
{
    const auto speaker = findSpeakerAtIndex(mask, n);
    if (!speaker)
        throw std::runtime_error("Channel not part of configuration!");
    return *speaker;
}

// Unlike countSetBits, this does not count bits outside kAllSpeakersMask.
int countSpeakers(std::uint64_t mask) { return std::popcount(mask & kAllSpeakersMask); }

std::uint64_t convertLegacySpeakerMask(int legacy)
{
    // The unsigned copy keeps the shifts and tests well defined for negative legacy values.
    const auto bits = static_cast<std::uint32_t>(legacy);
    std::uint64_t mask = bits & ((1u << kLegacyDirectBits) - 1);
    for (std::size_t k = 0; k < kLegacyHighBits.size(); ++k) {
        if (bits & (1u << (kLegacyDirectBits + k)))
            mask |= std::uint64_t{1} << kLegacyHighBits[k];
    }
    return mask;
}

int toLegacySpeakerMask(std::uint64_t mask)
{
    // Mask bits 33..36 are not written back, even though convertLegacySpeakerMask fills them from
    // legacy bits 19..22, so those legacy bits are lost on a round trip.
    std::uint32_t legacy = static_cast<std::uint32_t>(mask & ((1u << kLegacyDirectBits) - 1));
    // Only TSL, TSR, LCS, RCS (bits 19-22) come back, at legacy bits 23-26.
    legacy |= static_cast<std::uint32_t>((mask >> 19) & 0xF) << 23;
    return static_cast<int>(legacy);
}

std::unordered_map<std::string, std::uint64_t> buildSpeakerShortNameMap()
{
    // Short names in the table are distinct, so each speaker gets exactly one key.
    std::unordered_map<std::string, std::uint64_t> map;
    for (int i = 0; i < kSpeakerKindCount; ++i)
        map.emplace(kSpeakers[static_cast<std::size_t>(i)].shortName, indexToSpeaker(i));
    return map;
}

} // namespace Toolkit
