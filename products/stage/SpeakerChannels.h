#pragma once
// Position of a speaker among the channels of a layout. Pure, never throws: callable on the audio thread.

#include <bit>
#include <cstdint>

namespace hqz::stage::audioprocessor {

// The channel of `speaker` (a single speaker bit) in `mask`: the number of set bits below it; -1 when the
// speaker is not part of the layout.
inline int inputChannelOfSpeaker(uint64_t mask, uint64_t speaker)
{
    constexpr uint64_t kSpeakerBits = (uint64_t{1} << 51) - 1;
    mask &= kSpeakerBits;
    if (std::popcount(speaker) != 1 || (mask & speaker) == 0)
        return -1;
    return std::popcount(mask & (speaker - 1));
}

} // namespace hqz::stage::audioprocessor
