#pragma once
// Builds a whole pack of the synthetic stage: renders every impulse (in parallel), scales each to a peak
// of -3 dBFS with the level difference kept in the catalogue's gain, encodes FLAC and lays the pack out.
// Deterministic: the same options give the same bytes.

#include "tools/stagepack/PackWriter.h"
#include "tools/stagepack/StageGeometry.h"

#include <cstdint>
#include <vector>

namespace hqz::stagepack {

struct StagePackOptions
{
    std::vector<StagePair> pairs = StageGeometry::stagePairs();
    std::vector<int> kinds = {1, 2};
    size_t length = fullImpulseLength;
    unsigned threads = 4;
    uint64_t seed = 0x7E55A2A4u;

    // A few short impulses for tests: two pairs, both microphone sets, 8192 samples.
    static StagePackOptions small();
};

inline constexpr float impulsePeak = 0.7079458f; // -3 dBFS
// Catalogue gain of an impulse rendered at hall scale: its peak there times this, over impulsePeak.
inline constexpr float gainPerHallPeak = 0.2f;

struct StagePack
{
    std::vector<ImpulsePlacement> placements;    // in stored order
    std::vector<PackRecord> records;   // in stored order
    std::vector<uint8_t> bytes;
};

// Renders and encodes the impulses of `options`; the pack layout can be bent with `faults`.
StagePack buildStagePack(const StagePackOptions& options, const PackFaults& faults = {});

} // namespace hqz::stagepack
