#pragma once
// The 16-colour palette of the browsing-host extension and the mapping of an ARGB colour onto it.
// Pure functions, any thread.

#include <cstdint>

namespace Toolkit {

struct NksPaletteEntry {
    double hue;        // degrees
    double saturation; // carried, not consulted
    double brightness;
    std::int32_t colourIndex;
};

inline constexpr int kNksPaletteSize = 16;
extern const NksPaletteEntry kNksPalette[kNksPaletteSize];

// 9 for colour 0, 17 for black (no palette colour); otherwise the colour index of the entry nearest in hue
// (alpha ignored); grey maps to the first entry.
std::int32_t nksColourIndex(std::uint32_t argb);

} // namespace Toolkit
