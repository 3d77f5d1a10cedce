#pragma once
// Speaker kinds and channel layouts.
//
// A layout is a speaker mask: bit i (0..50) stands for speaker kind i; bits 51-63 are never set. A single
// speaker is a mask with exactly one bit. The older 27-bit masks that hosts may still use convert both
// ways (ambisonic speakers do not survive the way back). Pure functions, callable from any thread;
// only buildSpeakerShortNameMap allocates.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace Toolkit {

inline constexpr int kSpeakerKindCount = 51;
inline constexpr std::uint64_t kAllSpeakersMask = (std::uint64_t{1} << kSpeakerKindCount) - 1;
inline constexpr std::uint64_t kLeftSpeakersMask = 0x94A89251ull;
inline constexpr std::uint64_t kRightSpeakersMask = 0x1295244A2ull;

namespace Speaker {
inline constexpr std::uint64_t L = 1ull << 0;
inline constexpr std::uint64_t R = 1ull << 1;
inline constexpr std::uint64_t C = 1ull << 2;
inline constexpr std::uint64_t LFE = 1ull << 3;
inline constexpr std::uint64_t LS = 1ull << 4;
inline constexpr std::uint64_t RS = 1ull << 5;
inline constexpr std::uint64_t LC = 1ull << 6;
inline constexpr std::uint64_t RC = 1ull << 7;
inline constexpr std::uint64_t TSL = 1ull << 19;
inline constexpr std::uint64_t TSR = 1ull << 20;
inline constexpr std::uint64_t LCS = 1ull << 21;
inline constexpr std::uint64_t RCS = 1ull << 22;
inline constexpr std::uint64_t ACN0 = 1ull << 33;
inline constexpr std::uint64_t LW = 1ull << 49;
inline constexpr std::uint64_t RW = 1ull << 50;
} // namespace Speaker

// 1 shifted left by i; 0 for i outside 0..50.
std::uint64_t indexToSpeaker(int i);
// 0..50 for a single speaker kind, -1 for anything else (several bits, no bit, bits above 50).
int speakerToIndex(std::uint64_t speaker);
// Long and short names ("Left", "L"); null for anything but a single speaker kind.
const char* getSpeakerName(std::uint64_t speaker);
const char* getSpeakerShortName(std::uint64_t speaker);
// Azimuth in degrees. L/R/LS/RS widen to 45/135 in layouts holding LC or RC and in the quad layouts
// L|R|LS|RS and L|R|LFE|LS|RS. 0 for anything but a single speaker kind.
float getSpeakerAngle(std::uint64_t speaker, std::uint64_t layoutMask);
bool isRightSpeaker(std::uint64_t speaker);
bool isLeftSpeaker(std::uint64_t speaker);
// Mirror partners (L <-> R, LS <-> RS, ..., LW <-> RW); any other value comes back unchanged.
std::uint64_t rightFromLeftSpeaker(std::uint64_t speaker);
std::uint64_t leftFromRightSpeaker(std::uint64_t speaker);
// The n-th speaker (counting set bits 0..50 from bit 0) of mask; empty when there is none.
std::optional<std::uint64_t> findSpeakerAtIndex(std::uint64_t mask, int n);
// As findSpeakerAtIndex; throws std::runtime_error "Channel not part of configuration!" when empty.
std::uint64_t getSpeakerAtIndex(std::uint64_t mask, int n);
// Number of speakers (bits 0..50) in mask.
int countSpeakers(std::uint64_t mask);
std::uint64_t convertLegacySpeakerMask(int legacy);
int toLegacySpeakerMask(std::uint64_t mask);
// Short name -> speaker bit for all 51 kinds.
std::unordered_map<std::string, std::uint64_t> buildSpeakerShortNameMap();

} // namespace Toolkit
