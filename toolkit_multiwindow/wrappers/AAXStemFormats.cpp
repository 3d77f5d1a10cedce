/*
 * Maps AAX stem formats to speaker masks and back through one fixed table, and works out where
 * each speaker of a format sits in the host's buffers. Each table entry pairs a format with its
 * mask and a blank-separated list of short speaker names in host order. hostChannelMap matches
 * those names against the names the speaker code gives the mask's bits. The table and the
 * candidate list are function-local statics, built on the first call.
 */
#include "toolkit_multiwindow/wrappers/AAXStemFormats.h"

#include "toolkit_multiwindow/Speakers.h"

#include <cstring>

namespace Toolkit::aax {

const std::array<StemFormatInfo, 30>& stemFormatTable()
{
    // A name in an entry's host order that getSpeakerShortName gives for none of the entry's mask
    // bits is skipped by hostChannelMap, and the core channel that name would have set keeps its
    // default.
    static const std::array<StemFormatInfo, 30> table{{
        {0x00000001, 0x4, "C"},
        {0x00010002, 0x3, "L R"},
        {0x00020003, 0x7, "L C R"},
        {0x00030004, 0x107, "L C R S"},
        {0x00040004, 0x33, "L R LS RS"},
        {0x00050005, 0x37, "L C R LS RS"},
        {0x00060006, 0x3F, "L C R LS RS LFE"},
        {0x00070006, 0x137, "L C R LS S RS"},
        {0x00080007, 0x13F, "L C R LS S RS LFE"},
        {0x00090007, 0xF7, "L LC C RC R LS RS"},
        {0x000A0008, 0xFF, "L LC C RC R LS RS LFE"},
        {0x000B0007, 0x637, "L C R SL SR LS RS"},
        {0x000C0008, 0x63F, "L C R SL SR LS RS LFE"},
        {0x000D000A, 0x18063F, "L C R SL SR LS RS LFE TSL TSR"},
        {0x000E0004, 0x1E00000000, "ACN0 ACN1 ACN2 ACN3"},
        {0x00120009, 0x3FE00000000, "ACN0 ACN1 ACN2 ACN3 ACN4 ACN5 ACN6 ACN7 ACN8"},
        {0x00130010, 0x1FFFE00000000,
         "ACN0 ACN1 ACN2 ACN3 ACN4 ACN5 ACN6 ACN7 ACN8 ACN9 ACN10 ACN11 ACN12 ACN13 ACN14 ACN15"},
        {0x00140009, 0x180637, "L C R SL SR LS RS TSL TSR"},
        {0x00150007, 0x180037, "L C R LS RS TSL TSR"},
        {0x00160008, 0x18003F, "L C R LS RS LFE TSL TSR"},
        {0x00170009, 0x2D037, "L C R LS RS TFL TFR TRL TRR"},
        {0x0018000A, 0x2D03F, "L C R LS RS LFE TFL TFR TRL TRR"},
        {0x0019000B, 0x2D637, "L C R SL SR LS RS TFL TFR TRL TRR"},
        {0x001A000C, 0x2D63F, "L C R SL SR LS RS LFE TFL TFR TRL TRR"},
        {0x001B000D, 0x600000002D637, "L C R LW RW SL SR LS RS TFL TFR TRL TRR"},
        {0x001C000E, 0x600000002D63F, "L C R LW RW SL SR LS RS LFE TFL TFR TRL TRR"},
        {0x001D000F, 0x60000001AD637, "L C R LW RW SL SR LS RS TFL TFR TSL TSR TRL TRR"},
        {0x001E0010, 0x60000001AD63F, "L C R LW RW SL SR LS RS LFE TFL TFR TSL TSR TRL TRR"},
        {0x0023000D, 0x1AD637, "L C R SL SR LS RS TFL TFR TSL TSR TRL TRR"},
        {0x0024000E, 0x1AD63F, "L C R SL SR LS RS LFE TFL TFR TSL TSR TRL TRR"},
    }};
    return table;
}

namespace {

// A linear search over the table; any format not in it gives null.
const StemFormatInfo* findFormat(AAX_EStemFormat format)
{
    for (const auto& entry : stemFormatTable())
        if (entry.format == format)
            return &entry;
    return nullptr;
}

// The speaker bit of mask whose short name is the token [begin, begin + length); 0 when none.
std::uint64_t speakerByName(std::uint64_t mask, const char* begin, std::size_t length)
{
    // Only bits set in mask are compared, so a speaker outside the format cannot match even when
    // its name does.
    for (int bit = 0; bit < kSpeakerKindCount; ++bit) {
        const std::uint64_t speaker = std::uint64_t{1} << bit;
        const char* name = (mask & speaker) != 0 ? getSpeakerShortName(speaker) : nullptr;
        // The length check makes the match exact: a token that is only a prefix of a longer name
        // does not match it.
        if (name != nullptr && std::strlen(name) == length && std::strncmp(name, begin, length) == 0)
            return speaker;
    }
    return 0;
}

} // namespace

std::uint64_t stemFormatToSpeakerMask(AAX_EStemFormat format)
{
    const StemFormatInfo* entry = findFormat(format);
    return entry != nullptr ? entry->mask : 0;
}

AAX_EStemFormat speakerMaskToStemFormat(std::uint64_t mask)
{
    // The first entry with exactly this mask wins; a mask with any extra or missing bit gives
    // None.
    for (const auto& entry : stemFormatTable())
        if (entry.mask == mask)
            return entry.format;
    return AAX_eStemFormat_None;
}

bool isKnownStemFormat(AAX_EStemFormat format)
{
    // None counts as known, so a format that is absent or could not be read passes the check in
    // setUp.
    return format == AAX_eStemFormat_None || findFormat(format) != nullptr;
}

std::array<std::int32_t, kMaxStemChannels> hostChannelMap(AAX_EStemFormat format)
{
    std::array<std::int32_t, kMaxStemChannels> map{};
    // The map starts as the identity, so an unknown format and any channel left unplaced keep core
    // channel k on host channel k.
    for (int k = 0; k < kMaxStemChannels; ++k)
        map[std::size_t(k)] = k;
    const StemFormatInfo* entry = findFormat(format);
    if (entry == nullptr)
        return map;
    const char* token = entry->hostOrder;
    // Example: with names "X Y" where Y's bit is below X's, X is host channel 0 and core channel
    // 1, and Y is host channel 1 and core channel 0, which gives map[0] = 1 and map[1] = 0.
    for (int hostChannel = 0; *token != '\0'; ++hostChannel) {
        const std::size_t length = std::strcspn(token, " ");
        const std::uint64_t speaker = speakerByName(entry->mask, token, length);
        // Core channel of the speaker: the number of mask bits below it.
        const int core = speaker != 0 ? countSpeakers(entry->mask & (speaker - 1)) : -1;
        // Speakers past the sixteenth core channel are dropped.
        if (core >= 0 && core < kMaxStemChannels)
            map[std::size_t(core)] = hostChannel;
        token += length;
        // The token and any run of blanks after it are skipped, so doubled or trailing blanks
        // never make empty tokens.
        token += std::strspn(token, " ");
    }
    return map;
}

const std::array<AAX_EStemFormat, 38>& candidateStemFormats()
{
    // The description walks this list for both inputs and outputs, so its order decides the order
    // in which components are added.
    static const std::array<AAX_EStemFormat, 38> candidates{
        AAX_eStemFormat_None,
        0x00000001, 0x00010002, 0x00020003, 0x00030004, 0x00040004, 0x00050005, 0x00060006, 0x00070006,
        0x00080007, 0x00090007, 0x000A0008, 0x000B0007, 0x000C0008, 0x00140009, 0x000D000A, 0x00150007,
        0x00160008, 0x00170009, 0x0018000A, 0x0019000B, 0x001A000C, 0x0023000D, 0x0024000E, 0x001B000D,
        0x001C000E, 0x001D000F, 0x001E0010, 0x000E0004, 0x00120009, 0x00130010,
        0, 0, 0, 0, 0, 0, 0,
    };
    return candidates;
}

} // namespace Toolkit::aax
