#pragma once
// Toolkit::Paint: how the painter draws: colour and alpha or a gradient, style, stroke settings,
// anti-aliasing and the blend mode. A plain value, saved and restored whole by the painter. The setters
// ignore values the paint cannot hold (negative or NaN widths and miter limits, unknown styles, caps,
// joins and blend modes), so a paint is always drawable.

#include "toolkit_multiwindow/gui/Effects.h"
#include "toolkit_multiwindow/gui/Gradient.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

struct Paint {
    enum Style : int { kFill = 0, kStroke = 1, kStrokeAndFill = 2 };
    enum Cap : int { kButt = 0, kRound = 1, kSquare = 2 };
    enum Join : int { kMiter = 0, kRoundJoin = 1, kBevel = 2 };
    static constexpr int kSrcOver = 3;
    static constexpr int kLastBlendMode = 28;

    std::uint32_t rgb = 0;  // red, green, blue bytes (0x00RRGGBB)
    float alpha = 1.0f;     // 0..1
    std::shared_ptr<const Gradient> gradient;
    int style = kFill;
    float strokeWidth = 0.0f; // 0: hairline, one device pixel whatever the matrix
    float strokeMiter = 4.0f;
    int cap = kButt;
    int join = kMiter;
    bool antiAlias = true;
    bool dither = true;
    int blendMode = kSrcOver;
    std::vector<PathEffect> pathEffects;    // applied in order before drawing
    std::vector<ImageFilter> imageFilters;  // a chain, each filter on the result of the one before

    void setColor(std::uint32_t argb)
    {
        gradient.reset();
        rgb = argb & 0xffffffu;
        alpha = static_cast<float>(argb >> 24) / 255.0f;
    }
    void setAlpha(float value)
    {
        if (!std::isnan(value))
            alpha = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
    }
    void setStyle(int value) { if (value >= kFill && value <= kStrokeAndFill) style = value; }
    void setStrokeWidth(float value) { if (value >= 0.0f && std::isfinite(value)) strokeWidth = value; }
    void setStrokeMiter(float value) { if (value >= 0.0f && std::isfinite(value)) strokeMiter = value; }
    void setStrokeCap(int value) { if (value >= kButt && value <= kSquare) cap = value; }
    void setStrokeJoin(int value) { if (value >= kMiter && value <= kBevel) join = value; }
    void setBlendMode(int value) { if (value >= 0 && value <= kLastBlendMode) blendMode = value; }
    // Alpha x 255 rounded, 0..255.
    int alphaByte() const { return static_cast<int>(std::lround(alpha * 255.0f)); }
};

} // namespace Toolkit
