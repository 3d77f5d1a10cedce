/*
 * Wraps exactly one cairo region per Region. Every constructor creates or copies a region,
 * assignment and reset free the old region only after the new one exists, and the destructor frees
 * it. Rectangle arguments pass through rectangleOf, which saturates the edge sums and rejects
 * empty rectangles and rectangles too wide for 32 bits before cairo sees them. The rectangle form
 * of op builds a temporary region and goes through the same switch as the region form.
 */
#include "toolkit_multiwindow/gui/Region.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace Toolkit {

namespace {

constexpr std::int64_t kLimit = 2147483647;

// The sum is done in 64 bits and clamped, so 2147483000 + 1000 gives 2147483647.
std::int64_t saturatedSum(int a, int b) { return std::clamp<std::int64_t>(std::int64_t{a} + b, -kLimit, kLimit); }

} // namespace

Region::Region() : region(cairo_region_create()) {}

Region::Region(const Region& other) : region(cairo_region_copy(other.region)) {}

Region& Region::operator=(const Region& other)
{
    // A self-assignment would otherwise copy a region and then destroy it; the copy is taken first
    // so the old region is freed only once the new one exists.
    if (this != &other) {
        cairo_region_t* copy = cairo_region_copy(other.region);
        cairo_region_destroy(region);
        region = copy;
    }
    return *this;
}

Region::~Region() { cairo_region_destroy(region); }

bool Region::rectangleOf(int x, int y, int w, int h, cairo_rectangle_int_t& out)
{
    const std::int64_t left = x;
    const std::int64_t top = y;
    // The size is measured against the unclamped left edge, so a rectangle reaching from
    // -2147483648 to 1 spans 2147483649 and is rejected below.
    const std::int64_t width = saturatedSum(x, w) - left;
    const std::int64_t height = saturatedSum(y, h) - top;
    if (width <= 0 || height <= 0 || width > kLimit || height > kLimit)
        return false;
    out = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height)};
    return true;
}

void Region::reset()
{
    cairo_region_t* empty = cairo_region_create();
    cairo_region_destroy(region);
    region = empty;
}

bool Region::op(const Region& other, int operation)
{
    switch (operation) {
    case OP_Difference: cairo_region_subtract(region, other.region); break;
    case OP_Intersect: cairo_region_intersect(region, other.region); break;
    case OP_Union: cairo_region_union(region, other.region); break;
    case OP_Xor: cairo_region_xor(region, other.region); break;
    // Computes other minus this into a copy of other, swaps that copy in, and frees the previous
    // region.
    case OP_ReverseDifference: {
        cairo_region_t* result = cairo_region_copy(other.region);
        cairo_region_subtract(result, region);
        std::swap(result, region);
        cairo_region_destroy(result);
        break;
    }
    case OP_Replace: *this = other; break;
    // An unknown number leaves the region as it is.
    default: break;
    }
    return !isEmpty();
}

bool Region::op(int x, int y, int w, int h, int operation)
{
    Region rectangle;
    cairo_rectangle_int_t r;
    // An empty rectangle leaves the temporary region empty: Union then adds nothing, while
    // Intersect and Replace empty this region.
    if (rectangleOf(x, y, w, h, r))
        cairo_region_union_rectangle(rectangle.region, &r);
    return op(rectangle, operation);
}

void Region::translate(int dx, int dy) { cairo_region_translate(region, dx, dy); }

bool Region::intersects(int x, int y, int w, int h) const
{
    cairo_rectangle_int_t r;
    // An empty rectangle never intersects. Otherwise, any overlap counts, whether the rectangle
    // lies wholly inside the region or only partly.
    return rectangleOf(x, y, w, h, r) && cairo_region_contains_rectangle(region, &r) != CAIRO_REGION_OVERLAP_OUT;
}

bool Region::contains(int x, int y) const { return cairo_region_contains_point(region, x, y); }

bool Region::isEmpty() const { return cairo_region_is_empty(region); }

cairo_rectangle_int_t Region::bounds() const
{
    cairo_rectangle_int_t e{0, 0, 0, 0};
    // The extents are read only for a non-empty region, so an empty region reports all zeros.
    if (!isEmpty())
        cairo_region_get_extents(region, &e);
    return e;
}

} // namespace Toolkit
