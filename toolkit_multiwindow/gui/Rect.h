#pragma once
// Toolkit::Rect (script class "Rect"): x, y, width, height as 32-bit floats, all 0 when new. Operations
// use the values as they stand unless they say they order the edges (contains, intersects). Script
// members: the four variables, create, x2, y2, contains (point and rectangle), intersects, copy, move,
// moved, scale, scaled, removeFromLeft/Right/Top/Bottom, getUnion, expanded, reduced.

namespace Toolkit {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    static Rect create(float x, float y, float width, float height) { return {x, y, width, height}; }

    float x2() const { return x + width; }
    float y2() const { return y + height; }
    bool contains(float px, float py) const;
    bool contains(float ox, float oy, float ow, float oh) const;
    bool intersects(float ox, float oy, float ow, float oh) const;
    Rect copy() const { return *this; }
    void move(float dx, float dy) { x += dx; y += dy; }
    Rect moved(float dx, float dy) const { return {x + dx, y + dy, width, height}; }
    void scale(float factorX, float factorY) { width *= factorX; height *= factorY; }
    Rect scaled(float factorX, float factorY) const { return {x, y, width * factorX, height * factorY}; }
    Rect removeFromLeft(float amount);
    Rect removeFromRight(float amount);
    Rect removeFromTop(float amount);
    Rect removeFromBottom(float amount);
    Rect getUnion(const Rect& other) const;
    Rect expanded(float d) const;
    Rect reduced(float d) const;
};

} // namespace Toolkit
