/*
 * Builds and evaluates gradients. make validates the geometry and normalises the stops into a
 * non-decreasing list from 0 to 1. tiled folds any parameter into 0..1 by the tile mode.
 * interpolate blends the two stops around t into premultiplied ARGB, starting from a segment index
 * the caller keeps. colorTable walks that index forward once to fill a whole table and keeps the
 * table for the next equal request. colorAt starts from the first segment for each single t.
 */
#include "toolkit_multiwindow/gui/Gradient.h"

#include <algorithm>
#include <cmath>

namespace Toolkit {

std::shared_ptr<const Gradient> Gradient::make(Kind kind, const double (&geometry)[6], int tileMode,
                                               const std::vector<std::uint32_t>& colors,
                                               const std::vector<float>& positions)
{
    // Each colour needs one position, and an empty list has no first or last colour to extend to 0
    // and 1.
    if (colors.empty() || colors.size() != positions.size())
        return nullptr;
    for (double value : geometry)
        if (!std::isfinite(value))
            return nullptr;
    // Written as !(r > 0) so zero and negative radii are refused; NaN has already been refused
    // above.
    if (kind == Kind::Radial && !(geometry[2] > 0.0))
        return nullptr;
    if (kind == Kind::TwoPointConical) {
        if (geometry[2] < 0.0 || geometry[5] < 0.0)
            return nullptr;
        // Two identical circles give no direction to interpolate along, so no gradient is built.
        if (geometry[0] == geometry[3] && geometry[1] == geometry[4] && geometry[2] == geometry[5])
            return nullptr;
    }

    std::shared_ptr<Gradient> gradient(new Gradient());
    gradient->gradientKind = kind;
    std::copy(std::begin(geometry), std::end(geometry), gradient->coordinates);
    // Any tile mode other than repeat or mirror falls back to clamp.
    gradient->tile = (tileMode == kRepeat || tileMode == kMirror) ? tileMode : kClamp;

    auto& stops = gradient->stopList;
    float previous = 0.0f;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        float position = positions[i];
        if (std::isnan(position))
            position = previous;
        // Each position is clamped between the previous one and 1, keeping the list
        // non-decreasing. Example: positions 0.5, 0.3, NaN, 2 become 0.5, 0.5, 0.5, 1.
        position = std::clamp(position, previous, 1.0f);
        stops.push_back({position, colors[i]});
        previous = position;
    }
    // Example: a single stop at 0.4 gains a copy at 0 and another at 1, giving three stops of one
    // colour. This is what guarantees that stops() starts at 0 and ends at 1.
    if (stops.front().position > 0.0f)
        stops.insert(stops.begin(), GradientStop{0.0f, stops.front().color});
    if (stops.back().position < 1.0f)
        stops.push_back({1.0f, stops.back().color});
    return gradient;
}

bool Gradient::sameAs(const Gradient& other) const
{
    if (this == &other)
        return true;
    return gradientKind == other.gradientKind && tile == other.tile && std::equal(std::begin(coordinates), std::end(coordinates), std::begin(other.coordinates)) &&
           std::equal(stopList.begin(), stopList.end(), other.stopList.begin(), other.stopList.end(),
                      [](const GradientStop& a, const GradientStop& b) { return a.position == b.position && a.color == b.color; });
}

double Gradient::tiled(double t) const
{
    if (std::isnan(t))
        return 0.0;
    switch (tile) {
    // Repeat keeps the fractional part, so -0.25 becomes 0.75; infinities have none and give 0.
    case kRepeat: return std::isfinite(t) ? t - std::floor(t) : 0.0;
    case kMirror: {
        if (!std::isfinite(t))
            return 0.0;
        // Mirror folds with period 2. Example: 1.3 gives m 1.3 and returns 0.7, while -0.4 gives
        // 0.4.
        const double m = std::fmod(std::fabs(t), 2.0);
        return m > 1.0 ? 2.0 - m : m;
    }
    default: return std::clamp(t, 0.0, 1.0);
    }
}

std::uint32_t Gradient::interpolate(std::size_t& segment, float t, float alpha) const
{
    // The index only moves forward, and stops at the last pair, while the next stop is at or
    // before t. A caller with growing t therefore walks the stops once.
    while (segment + 2 < stopList.size() && stopList[segment + 1].position <= t)
        ++segment;
    const GradientStop& from = stopList[segment];
    const GradientStop& to = stopList[std::min(segment + 1, stopList.size() - 1)];
    const float span = to.position - from.position;
    // For two stops at the same position the span is 0, and f jumps from 0 to 1 once t reaches
    // them. This gives a hard colour edge instead of a division by zero.
    const float f = span > 0.0f ? std::clamp((t - from.position) / span, 0.0f, 1.0f) : (t >= to.position ? 1.0f : 0.0f);
    auto channel = [&](int shift) {
        const float ca = static_cast<float>((from.color >> shift) & 255);
        return ca + (static_cast<float>((to.color >> shift) & 255) - ca) * f;
    };
    // Alpha is interpolated, then scaled by the clamped paint alpha, and each colour channel is
    // multiplied by that alpha's fraction, which premultiplies it. Example: alpha 255 and red 200
    // at paint alpha 0.5 give outAlpha 127.5, stored as 128, and red 100.
    const float outAlpha = channel(24) * std::clamp(alpha, 0.0f, 1.0f); // 0..255
    const float scale = outAlpha / 255.0f;
    auto byte = [](float v) { return static_cast<std::uint32_t>(v + 0.5f); };
    return (byte(outAlpha) << 24) | (byte(channel(16) * scale) << 16) | (byte(channel(8) * scale) << 8) |
           byte(channel(0) * scale);
}

const std::uint32_t* Gradient::colorTable(float alpha, int size) const
{
    size = std::clamp(size, 2, kMaxTableSize);
    // The table is reused only when both the size and the alpha match. The empty initial table
    // never matches a size of 2 or more, so the first call builds.
    if (static_cast<int>(table.size()) == size && tableAlpha == alpha)
        return table.data();
    table.resize(size);
    tableAlpha = alpha;
    // One walk over the stops: t only grows.
    std::size_t segment = 0;
    for (int i = 0; i < size; ++i)
        table[i] = interpolate(segment, static_cast<float>(i) / (size - 1), alpha);
    return table.data();
}

std::uint32_t Gradient::colorAt(double t, float alpha) const
{
    // A single t has no earlier position to continue from, so the walk starts at the first
    // segment.
    std::size_t segment = 0;
    return interpolate(segment, static_cast<float>(tiled(t)), alpha);
}

} // namespace Toolkit
