#pragma once
// AAX stem formats against speaker masks, and the order in which the host's buffers carry the speakers of
// each format. Core channel k of a mask is its k-th set bit in ascending order. Pure functions, any thread.

#include "platform/aax/AAX.h"

#include <array>
#include <cstdint>

namespace Toolkit::aax {

inline constexpr int kMaxStemChannels = 16;

struct StemFormatInfo {
    AAX_EStemFormat format;
    std::uint64_t mask;
    const char* hostOrder; // short speaker names, blank-separated, in the host's channel order
};

// The 30 formats that have a speaker mask.
const std::array<StemFormatInfo, 30>& stemFormatTable();
// The mask of a format of the table; 0 for any other value (AAX_eStemFormat_None included).
std::uint64_t stemFormatToSpeakerMask(AAX_EStemFormat format);
// The format of a mask of the table; AAX_eStemFormat_None for any other mask.
AAX_EStemFormat speakerMaskToStemFormat(std::uint64_t mask);
// True for the formats of the table and for AAX_eStemFormat_None.
bool isKnownStemFormat(AAX_EStemFormat format);

// For each core channel k (0..15), the index of the host channel carrying the same speaker in format;
// entries the format does not set keep k.
std::array<std::int32_t, kMaxStemChannels> hostChannelMap(AAX_EStemFormat format);

// The 38 stem formats the description walks for inputs and outputs, in order.
const std::array<AAX_EStemFormat, 38>& candidateStemFormats();

} // namespace Toolkit::aax
