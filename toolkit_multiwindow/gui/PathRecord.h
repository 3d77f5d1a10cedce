#pragma once
// Toolkit::PathRecord: the painter's current path as a list of moves, lines, cubic segments and closes in
// the coordinates they were given, with a fill type. It outlives transforms and saves and is replayed
// into a Cairo context under the matrix current at drawing time. Quadratic segments and arcs are stored
// as the cubics that draw them.
//
// Points that are not finite are refused: the call that brings one changes nothing, so the path never
// carries a value Cairo cannot take. A segment on an empty path starts at (0, 0); a segment after a
// close starts a new contour at the closed contour's start.

#include <cairo.h>

#include <vector>

namespace Toolkit {

class PathRecord {
public:
    enum FillType : int { kWinding = 0, kEvenOdd = 1, kInverseWinding = 2, kInverseEvenOdd = 3 };
    enum Direction : int { kCW = 0, kCCW = 1 };

    void setFillType(int type) { fill = type & 3; }
    int fillType() const { return fill; }
    bool isInverse() const { return (fill & 2) != 0; }
    bool isEmpty() const { return verbs.empty(); }

    // Both empty the path and set the winding fill type; reset frees the storage, rewind keeps it.
    void reset();
    void rewind();
    void offset(double dx, double dy);
    void reserve(int count);

    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void quadTo(double x1, double y1, double x2, double y2);
    void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void close();
    void rMoveTo(double dx, double dy);
    void rLineTo(double dx, double dy);
    void rQuadTo(double dx1, double dy1, double dx2, double dy2);
    void rCubicTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3);
    // Tangent arc: the arc of the radius touching the lines (last point, p1) and (p1, p2).
    void arcTo(double x1, double y1, double x2, double y2, double radius);
    // The arc of the oval inscribed in the rectangle, joined to the last point by a line.
    void arcTo(double x, double y, double w, double h, double startDegrees, double sweepDegrees);

    void addRect(double left, double top, double right, double bottom, int direction = kCW);
    void addOval(double left, double top, double right, double bottom, int direction = kCW);
    void addCircle(double cx, double cy, double radius, int direction = kCW);
    void addArc(double x, double y, double w, double h, double startDegrees, double sweepDegrees);
    // radii: x, y pairs for top-left, top-right, bottom-right, bottom-left.
    void addRoundRect(double left, double top, double right, double bottom, const double (&radii)[8], int direction = kCW);

    // Replays the path into the context's current path (replacing it), under its current matrix.
    void replay(cairo_t* context) const;

    enum Verb : unsigned char { kMove, kLine, kCubic, kClose };
    const std::vector<Verb>& verbList() const { return verbs; }
    const std::vector<double>& pointList() const { return points; }

private:
    void ensureStart();
    void appendArc(double cx, double cy, double rx, double ry, double startRadians, double sweepRadians);
    void push(Verb verb, std::initializer_list<double> coordinates);

    std::vector<Verb> verbs;
    std::vector<double> points; // x, y pairs
    int fill = kWinding;
    bool hasLast = false;
    bool closed = false;
    double lastX = 0, lastY = 0;
    double startX = 0, startY = 0;
};

} // namespace Toolkit
