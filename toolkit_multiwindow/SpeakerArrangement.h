#pragma once
// Speaker masks (bits 0..50, one per speaker kind) against VST 3 speaker arrangements, the names of the
// known channel layouts, and speaker positions inside a layout. Pure functions, any thread.

#include <cstdint>
#include <optional>

namespace Toolkit {

// By a fixed bit table. A mask that is exactly the centre speaker becomes the mono speaker; LW and RW have
// no VST 3 counterpart and are dropped.
std::uint64_t speakerMaskToArrangement(std::uint64_t mask);
// The inverse of the table: the mono speaker alone becomes the centre speaker; mono together with other
// speakers, and bits the table does not name, are dropped.
std::uint64_t arrangementToSpeakerMask(std::uint64_t arrangement);

// The name of one of 60 known layouts, "Unknown" for every other mask.
const char* getChannelConfigName(std::uint64_t mask);

// Set bits of the whole 64-bit value.
int countSetBits(std::uint64_t mask);
// The channel position of speaker (one speaker bit) in mask: the number of mask's speakers below it.
// Empty when mask does not hold it.
std::optional<int> findIndexOfSpeaker(std::uint64_t mask, std::uint64_t speaker);
// As findIndexOfSpeaker; throws std::runtime_error("Channel not part of configuration!") when absent.
int getIndexOfSpeaker(std::uint64_t mask, std::uint64_t speaker);

} // namespace Toolkit
