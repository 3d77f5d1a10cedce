/*
 * Maps an ARGB colour to a palette colour index: the RGB bytes become a hue in degrees, the
 * nearest palette hue wins, and brightness settles entries of equal hue.
 */
#include "toolkit_multiwindow/wrappers/NksPalette.h"

#include <algorithm>
#include <cmath>

namespace Toolkit {

const NksPaletteEntry kNksPalette[kNksPaletteSize] = {
    {0.0, 1.0, 0.5, 0},    {39.6, 1.0, 0.5, 1},   {43.2, 1.0, 0.5, 2},   {50.4, 1.0, 0.5, 3},
    {61.2, 1.0, 0.5, 4},   {118.8, 1.0, 0.5, 5},  {118.8, 1.0, 0.3, 6},  {151.2, 1.0, 0.5, 7},
    {172.8, 1.0, 0.5, 8},  {180.0, 1.0, 0.5, 9},  {241.2, 1.0, 0.5, 10}, {284.4, 1.0, 0.5, 12},
    {298.8, 1.0, 0.5, 14}, {306.0, 1.0, 0.3, 13}, {306.0, 0.5, 0.6, 11}, {320.4, 1.0, 0.3, 15},
};

std::int32_t nksColourIndex(std::uint32_t argb)
{
    // Only an all-zero word returns here; opaque black has a non-zero alpha byte, so it goes on to
    // the max test instead.
    if (argb == 0)
        return 9;
    const double r = ((argb >> 16) & 0xFF) / 255.0;
    const double g = ((argb >> 8) & 0xFF) / 255.0;
    const double b = (argb & 0xFF) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    if (max < 0.00001)
        return 17;
    if (d == 0.0)
        return kNksPalette[0].colourIndex; // grey has no hue: the first entry
    double hue;
    // Example: pure blue gives max == b and hue (0 - 0) / 1 + 4 = 4, so 240 degrees after scaling;
    // the nearest entry is 241.2, giving index 10.
    if (max == r)
        hue = (g - b) / d;
    else if (max == g)
        hue = (b - r) / d + 2.0;
    else
        hue = (r - g) / d + 4.0;
    hue *= 60.0;
    if (hue < 0.0)
        hue += 360.0;
    int chosen = 0;
    double best = std::fabs(kNksPalette[0].hue - hue);
    // Distance is a plain difference, not wrapped at 360; strict < keeps the first of equal-hue
    // entries.
    for (int i = 1; i < kNksPaletteSize; ++i) {
        const double distance = std::fabs(kNksPalette[i].hue - hue);
        if (distance < best) {
            best = distance;
            chosen = i;
        }
    }
    // Only the following entry is checked, so the later of two equal hues wins when its brightness
    // is nearer max.
    if (chosen + 1 < kNksPaletteSize && kNksPalette[chosen + 1].hue == kNksPalette[chosen].hue
        && std::fabs(kNksPalette[chosen + 1].brightness - max) < std::fabs(kNksPalette[chosen].brightness - max))
        ++chosen;
    return kNksPalette[chosen].colourIndex;
}

} // namespace Toolkit
