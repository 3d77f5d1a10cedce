#pragma once
// Helpers of the graphics tests: premultiplied pixels of a bitmap, channel access and counts.

#include "toolkit_multiwindow/gui/Bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace gui_test {

// The stored (premultiplied) 32-bit pixel.
inline std::uint32_t rawPixel(const Toolkit::Bitmap& bitmap, int x, int y) { return bitmap.block()->row32(y)[x]; }

inline int channel(std::uint32_t argb, int index) // 0 alpha, 1 red, 2 green, 3 blue
{
    return static_cast<int>((argb >> (24 - 8 * index)) & 255);
}

inline bool near(std::uint32_t a, std::uint32_t b, int tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(channel(a, i) - channel(b, i)) > tolerance)
            return false;
    return true;
}

inline int countPixels(const Toolkit::Bitmap& bitmap, const std::function<bool(std::uint32_t)>& test)
{
    int count = 0;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            count += test(rawPixel(bitmap, x, y)) ? 1 : 0;
    return count;
}

inline Toolkit::Bitmap makeBitmap(int width, int height, float scale = 1.0f)
{
    Toolkit::Bitmap bitmap;
    bitmap.init(width, height, Toolkit::Bitmap::ColorType_ARGB32, Toolkit::Bitmap::AlphaType_Premul, scale);
    return bitmap;
}

} // namespace gui_test
