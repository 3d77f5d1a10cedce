/*
 * Checks that nksColourIndex maps an ARGB colour to a palette index: by nearest hue with alpha
 * ignored, greys to the first entry, black and no colour to their own indices, and, between twin
 * entries of one hue, by brightness. Each case carries its reason as the failure message.
 */
#include "toolkit_multiwindow/wrappers/NksPalette.h"

#include <gtest/gtest.h>

namespace {

TEST(NksPalette, ColoursMapToTheNearestHueAndTwinsByBrightness)
{
    struct Case {
        std::uint32_t argb;
        std::int32_t index;
        const char* why;
    };
    const Case cases[] = {
        {0x00000000, 9, "no colour"},
        {0xFF000000, 17, "black has no palette colour"},
        {0xFF303030, 0, "grey has no hue: the first entry"},
        {0xFF00FF00, 5, "hue 120: 118.8, not its darker twin"},
        {0xFF004D00, 6, "hue 120 at brightness 0.3: the darker twin"},
        {0xFFFF0000, 0, "hue 0"},
        {0xFF0000FF, 10, "hue 240: 241.2"},
        {0x00FFFF00, 4, "hue 60 with alpha ignored: 61.2"},
        {0xFFFF00E6, 11, "hue 305.9 at brightness 1.0: the twin at 0.6"},
        {0xFF4D0045, 13, "hue 306.2 at brightness 0.3: the first twin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Toolkit::nksColourIndex(c.argb), c.index) << c.why;
}

} // namespace
