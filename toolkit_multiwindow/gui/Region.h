#pragma once
// Toolkit::Region (script class "Region"): a set of integer pixels made of rectangles, over a
// cairo_region_t. Script members: reset, op (region and rectangle forms), addRect, addRegion, translate,
// intersects, contains, boundsX, boundsY, boundsWidth, boundsHeight and the OP_ constants.
//
// A rectangle (x, y, w, h) has the edges x, y, x + w, y + h, the sums saturated to
// -2147483647 .. 2147483647; a rectangle whose width or height is 0 or negative is empty (and one that
// would not fit in 32 bits would be too). An unknown op number changes nothing and answers whether the region is non-empty.
// Main thread.

#include <cairo.h>

namespace Toolkit {

class Region {
public:
    static constexpr int OP_Difference = 0;
    static constexpr int OP_Intersect = 1;
    static constexpr int OP_Union = 2;
    static constexpr int OP_Xor = 3;
    static constexpr int OP_ReverseDifference = 4;
    static constexpr int OP_Replace = 5;

    Region();
    Region(const Region& other);
    Region& operator=(const Region& other);
    virtual ~Region();

    void reset();
    bool op(const Region& other, int operation);
    bool op(int x, int y, int w, int h, int operation);
    bool addRect(int x, int y, int w, int h) { return op(x, y, w, h, OP_Union); }
    bool addRegion(const Region& other) { return op(other, OP_Union); }
    void translate(int dx, int dy);
    bool intersects(int x, int y, int w, int h) const;
    bool contains(int x, int y) const;
    int boundsX() const { return bounds().x; }
    int boundsY() const { return bounds().y; }
    int boundsWidth() const { return bounds().width; }
    int boundsHeight() const { return bounds().height; }
    // The bounding rectangle; all 0 for an empty region.
    cairo_rectangle_int_t bounds() const;

    bool isEmpty() const;
    const cairo_region_t* native() const { return region; }

    // The rectangle of (x, y, w, h) by the rule above; false when it is empty.
    static bool rectangleOf(int x, int y, int w, int h, cairo_rectangle_int_t& out);

private:
    cairo_region_t* region;
};

} // namespace Toolkit
