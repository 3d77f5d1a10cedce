/*
 * Implements the geometry of Rect. The containment and overlap tests first turn each rectangle
 * into ordered edges, so a negative width or height describes the same area as a positive one. The
 * remove, union and grow operations work on the stored values as they are.
 */
#include "toolkit_multiwindow/gui/Rect.h"

#include <algorithm>

namespace Toolkit {

namespace {

// The ordered bounds of a rectangle. It counts as empty when it has no area in either direction,
// and also when any comparison fails, as it does with a NaN.
struct Edges {
    float left, top, right, bottom;
    bool isEmpty() const { return !(left < right && top < bottom); }
};

Edges ordered(float x, float y, float w, float h)
{
    // Orders the edges; for example, x = 10 with w = -4 gives left 6 and right 10.
    return {std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
}

} // namespace

bool Rect::contains(float px, float py) const
{
    const Edges e = ordered(x, y, width, height);
    // The test is half-open, so (0, 0, 10, 10) contains (0, 0) but not (10, 5).
    return e.left <= px && px < e.right && e.top <= py && py < e.bottom;
}

bool Rect::contains(float ox, float oy, float ow, float oh) const
{
    const Edges a = ordered(x, y, width, height);
    const Edges b = ordered(ox, oy, ow, oh);
    // An empty rectangle never contains another rectangle and is never contained by one.
    return !a.isEmpty() && !b.isEmpty() && a.left <= b.left && a.top <= b.top && a.right >= b.right && a.bottom >= b.bottom;
}

bool Rect::intersects(float ox, float oy, float ow, float oh) const
{
    const Edges a = ordered(x, y, width, height);
    const Edges b = ordered(ox, oy, ow, oh);
    // The test is strict, so (0, 0, 10, 10) and (10, 0, 5, 5), which only share an edge, do not
    // intersect.
    return std::min(a.right, b.right) > std::max(a.left, b.left) && std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

Rect Rect::removeFromLeft(float amount)
{
    // The amount is clamped to the width, so width 30 with removeFromLeft(50) removes 30 and
    // leaves width 0.
    const float a = amount > width ? width : amount;
    const Rect removed{x, y, a, height};
    x += a;
    width -= a;
    return removed;
}

Rect Rect::removeFromRight(float amount)
{
    const float a = amount > width ? width : amount;
    width -= a;
    // The strip is placed after shrinking: width 30 with amount 10 leaves width 20, and the strip
    // starts at x + 20 with width 10.
    return {x + width, y, a, height};
}

Rect Rect::removeFromTop(float amount)
{
    const float a = amount > height ? height : amount;
    const Rect removed{x, y, width, a};
    y += a;
    height -= a;
    return removed;
}

Rect Rect::removeFromBottom(float amount)
{
    const float a = amount > height ? height : amount;
    height -= a;
    return {x, y + height, width, a};
}

Rect Rect::getUnion(const Rect& other) const
{
    const float left = std::min(x, other.x);
    const float top = std::min(y, other.y);
    // (0, 0, 10, 10) joined with (20, 5, 5, 5) gives (0, 0, 25, 10); an empty rectangle's origin
    // still counts.
    return {left, top, std::max(x + width, other.x + other.width) - left, std::max(y + height, other.y + other.height) - top};
}

Rect Rect::expanded(float d) const { return {x - d, y - d, std::max(0.0f, width + 2 * d), std::max(0.0f, height + 2 * d)}; }

Rect Rect::reduced(float d) const { return {x + d, y + d, std::max(0.0f, width - 2 * d), std::max(0.0f, height - 2 * d)}; }

} // namespace Toolkit
