/*
 * Records a path as a list of verbs alongside a flat list of x, y coordinates, and replays it into
 * Cairo. Each builder refuses non-finite input and ends in push, which appends one verb and its
 * coordinates and updates the last point. moveTo also records the contour start, and close moves
 * the last point back to it. ensureStart runs before each segment, so an empty path begins at (0,
 * 0) and a segment after a close reopens at the start. Quadratics, arcs, ovals and rounded corners
 * are all turned into cubics, so replay handles just four verbs.
 */
#include "toolkit_multiwindow/gui/PathRecord.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Toolkit {

namespace {

bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

} // namespace

void PathRecord::reset()
{
    // Swapping with an empty vector releases the capacity; rewind's clear keeps it for reuse.
    std::vector<Verb>().swap(verbs);
    std::vector<double>().swap(points);
    hasLast = false;
    closed = false;
    fill = kWinding;
}

void PathRecord::rewind()
{
    verbs.clear();
    points.clear();
    hasLast = false;
    closed = false;
    fill = kWinding;
}

void PathRecord::offset(double dx, double dy)
{
    if (!finite({dx, dy}))
        return;
    // push always adds whole pairs, so points has an even size and this loop steps one pair at a
    // time.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        points[i] += dx;
        points[i + 1] += dy;
    }
    // The last and start points move with the path, so relative calls and ensureStart after a
    // close keep matching the shifted coordinates.
    lastX += dx;
    lastY += dy;
    startX += dx;
    startY += dy;
}

void PathRecord::reserve(int count)
{
    // count is a number of points, two doubles each; zero, negative or huge counts reserve
    // nothing. Verbs are not reserved.
    if (count > 0 && count < (1 << 24))
        points.reserve(points.size() + 2 * static_cast<std::size_t>(count));
}

void PathRecord::push(Verb verb, std::initializer_list<double> coordinates)
{
    verbs.push_back(verb);
    points.insert(points.end(), coordinates);
    if (coordinates.size() >= 2) {
        lastX = *(coordinates.end() - 2);
        lastY = *(coordinates.end() - 1);
        hasLast = true;
    }
}

void PathRecord::ensureStart()
{
    // An empty path gets an implicit move to the origin. After a close, the new contour opens with
    // one move back to the start, and clearing closed keeps it to one such move.
    if (!hasLast) {
        moveTo(0, 0);
    } else if (closed) {
        closed = false;
        push(kMove, {startX, startY});
    }
}

void PathRecord::moveTo(double x, double y)
{
    if (!finite({x, y}))
        return;
    push(kMove, {x, y});
    startX = x;
    startY = y;
    closed = false;
}

void PathRecord::lineTo(double x, double y)
{
    if (!finite({x, y}))
        return;
    ensureStart();
    push(kLine, {x, y});
}

void PathRecord::cubicTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!finite({x1, y1, x2, y2, x3, y3}))
        return;
    ensureStart();
    push(kCubic, {x1, y1, x2, y2, x3, y3});
}

void PathRecord::quadTo(double x1, double y1, double x2, double y2)
{
    if (!finite({x1, y1, x2, y2}))
        return;
    ensureStart();
    const double x0 = lastX, y0 = lastY;
    // Degree elevation puts each cubic handle two thirds of the way to the quadratic control. For
    // example, (0,0) with control (3,3) and end (6,0) gives handles (2,2) and (4,2).
    cubicTo(x0 + 2.0 / 3.0 * (x1 - x0), y0 + 2.0 / 3.0 * (y1 - y0), x2 + 2.0 / 3.0 * (x1 - x2), y2 + 2.0 / 3.0 * (y1 - y2), x2, y2);
}

void PathRecord::close()
{
    // An empty path, or a contour that is already closed, gets no second close. The last point
    // returns to the start so that relative calls measure from there.
    if (!verbs.empty() && verbs.back() != kClose && !closed) {
        verbs.push_back(kClose);
        closed = true;
        lastX = startX;
        lastY = startY;
    }
}

// With no last point, relative offsets are taken from the origin.
void PathRecord::rMoveTo(double dx, double dy) { moveTo((hasLast ? lastX : 0) + dx, (hasLast ? lastY : 0) + dy); }
void PathRecord::rLineTo(double dx, double dy) { lineTo((hasLast ? lastX : 0) + dx, (hasLast ? lastY : 0) + dy); }

void PathRecord::rQuadTo(double dx1, double dy1, double dx2, double dy2)
{
    const double x = hasLast ? lastX : 0, y = hasLast ? lastY : 0;
    quadTo(x + dx1, y + dy1, x + dx2, y + dy2);
}

void PathRecord::rCubicTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3)
{
    const double x = hasLast ? lastX : 0, y = hasLast ? lastY : 0;
    cubicTo(x + dx1, y + dy1, x + dx2, y + dy2, x + dx3, y + dy3);
}

void PathRecord::appendArc(double cx, double cy, double rx, double ry, double start, double sweep)
{
    // Cubic pieces of at most a quarter turn each.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    // The pieces are equal steps. A sweep of 3π/2 gives ceil(3 − 1e-9) = 3 pieces of π/2; the
    // small bias stops rounding error from adding a fourth.
    const double step = sweep / pieces;
    // This is the handle length for a circular arc of angle step. For a quarter turn it is about
    // 0.5523 of the radius.
    const double k = 4.0 / 3.0 * std::tan(step / 4.0);
    double a = start;
    for (int i = 0; i < pieces; ++i) {
        const double b = a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // Only the handles and the end are pushed. The piece's start must already be the current
        // point at angle a.
        push(kCubic, {cx + rx * (ca - k * sa), cy + ry * (sa + k * ca), cx + rx * (cb + k * sb), cy + ry * (sb - k * cb),
                      cx + rx * cb, cy + ry * sb});
        a = b;
    }
}

void PathRecord::arcTo(double x1, double y1, double x2, double y2, double radius)
{
    if (!finite({x1, y1, x2, y2, radius}))
        return;
    ensureStart();
    double bx = x1 - lastX, by = y1 - lastY; // before
    double ax = x2 - x1, ay = y2 - y1;       // after
    const double bl = std::hypot(bx, by), al = std::hypot(ax, ay);
    // A zero or negative radius, or coincident points, leaves no turn to round, so the path just
    // runs to the corner.
    if (radius <= 0 || bl == 0 || al == 0) {
        lineTo(x1, y1);
        return;
    }
    bx /= bl, by /= bl, ax /= al, ay /= al;
    // These are the cosine and sine of the turn between the incoming and outgoing directions. A
    // near-zero sine means the points are collinear.
    const double cosh = bx * ax + by * ay;
    const double sinh = bx * ay - by * ax;
    if (std::fabs(sinh) <= 1e-9) {
        lineTo(x1, y1);
        return;
    }
    // This is the distance from the corner to each tangent point, radius · tan(turn / 2). A
    // right-angle turn with radius 10 gives cosh 0, sinh ±1, dist 10.
    const double dist = std::fabs(radius * (1 - cosh) / sinh);
    const double sx = x1 - dist * bx, sy = y1 - dist * by;
    const double ex = x1 + dist * ax, ey = y1 + dist * ay;
    lineTo(sx, sy);
    // The circular arc as one cubic: handles along the tangents, 4w / (3 (1 + w)) of the way to the corner.
    const double w = std::sqrt(0.5 + cosh * 0.5);
    // w is the cosine of half the turn. For a right angle, w ≈ 0.7071 and k ≈ 0.5523, matching the
    // quarter-circle handle in appendArc.
    const double k = 4.0 * w / (3.0 * (1.0 + w));
    push(kCubic, {sx + k * (x1 - sx), sy + k * (y1 - sy), ex + k * (x1 - ex), ey + k * (y1 - ey), ex, ey});
}

void PathRecord::arcTo(double x, double y, double w, double h, double startDegrees, double sweepDegrees)
{
    if (!finite({x, y, w, h, startDegrees, sweepDegrees}) || w < 0 || h < 0)
        return;
    const double cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
    const double start = radians(startDegrees);
    // The sweep is clamped to at most one full turn either way.
    const double sweep = radians(std::clamp(sweepDegrees, -360.0, 360.0));
    const double px = cx + rx * std::cos(start), py = cy + ry * std::sin(start);
    // On an empty path the arc opens a contour; otherwise a line joins the last point to the arc's
    // start.
    if (verbs.empty())
        moveTo(px, py);
    else
        lineTo(px, py);
    if (sweep != 0)
        appendArc(cx, cy, rx, ry, start, sweep);
}

void PathRecord::addRect(double l, double t, double r, double b, int direction)
{
    if (!finite({l, t, r, b}))
        return;
    moveTo(l, t);
    // Clockwise runs top-left, top-right, bottom-right, bottom-left; counter-clockwise goes down
    // the left side first. Direct pushes are used because the coordinates were already checked.
    if (direction == kCCW) {
        push(kLine, {l, b});
        push(kLine, {r, b});
        push(kLine, {r, t});
    } else {
        push(kLine, {r, t});
        push(kLine, {r, b});
        push(kLine, {l, b});
    }
    close();
}

void PathRecord::addOval(double l, double t, double r, double b, int direction)
{
    if (!finite({l, t, r, b}))
        return;
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    moveTo(cx + rx, cy);
    // The oval starts at angle 0, the middle of the right side, and sweeps a full turn in four
    // quarter pieces.
    appendArc(cx, cy, rx, ry, 0, direction == kCCW ? -2 * std::numbers::pi : 2 * std::numbers::pi);
    close();
}

void PathRecord::addCircle(double cx, double cy, double radius, int direction)
{
    if (finite({cx, cy, radius}) && radius >= 0)
        addOval(cx - radius, cy - radius, cx + radius, cy + radius, direction);
}

void PathRecord::addArc(double x, double y, double w, double h, double startDegrees, double sweepDegrees)
{
    if (!finite({x, y, w, h, startDegrees, sweepDegrees}) || w < 0 || h < 0)
        return;
    // A sweep of a full turn or more becomes a closed oval whose direction follows the sign.
    // Shorter arcs stay open.
    if (std::fabs(sweepDegrees) >= 360) {
        addOval(x, y, x + w, y + h, sweepDegrees > 0 ? kCW : kCCW);
        return;
    }
    const double cx = x + w / 2, cy = y + h / 2, rx = w / 2, ry = h / 2;
    const double start = radians(startDegrees);
    moveTo(cx + rx * std::cos(start), cy + ry * std::sin(start));
    if (sweepDegrees != 0)
        appendArc(cx, cy, rx, ry, start, radians(sweepDegrees));
}

void PathRecord::addRoundRect(double l, double t, double r, double b, const double (&radii)[8], int direction)
{
    if (!finite({l, t, r, b}))
        return;
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    // Corners top-left, top-right, bottom-right, bottom-left; a corner with one radius at 0 is square.
    double rx[4], ry[4];
    for (int i = 0; i < 4; ++i) {
        rx[i] = std::isfinite(radii[2 * i]) ? std::max(0.0, radii[2 * i]) : 0.0;
        ry[i] = std::isfinite(radii[2 * i + 1]) ? std::max(0.0, radii[2 * i + 1]) : 0.0;
        // A corner with either radius at zero (or negative or non-finite) is made fully square.
        if (rx[i] == 0 || ry[i] == 0)
            rx[i] = ry[i] = 0;
    }
    const double width = r - l, height = b - t;
    // A zero-width or zero-height box falls back to a flat rectangle.
    if (width <= 0 || height <= 0) {
        addRect(l, t, r, b, direction);
        return;
    }
    // Radii that do not fit along a side shrink together, all by the same factor.
    double scale = 1.0;
    // For example, width 100 with corner radii 80 and 40 gives a scale of 100/120 ≈ 0.833. Every
    // radius shrinks by that factor, so the corners keep their proportions.
    auto fit = [&scale](double length, double a, double c) {
        if (a + c > length)
            scale = std::min(scale, length / (a + c));
    };
    fit(width, rx[0], rx[1]);
    fit(height, ry[1], ry[2]);
    fit(width, rx[2], rx[3]);
    fit(height, ry[3], ry[0]);
    for (int i = 0; i < 4; ++i) {
        rx[i] *= scale;
        ry[i] *= scale;
    }
    const double q = std::numbers::pi / 2;
    // Square corners draw no arc, and the side lines already end at the corner point.
    auto corner = [&](int i, double cx, double cy, double start, double sweep) {
        if (rx[i] > 0)
            appendArc(cx, cy, rx[i], ry[i], start, sweep);
    };
    if (direction == kCCW) {
        // Counter-clockwise starts on the top edge just right of the top-left corner and goes
        // round it with negative sweeps.
        moveTo(l + rx[0], t);
        corner(0, l + rx[0], t + ry[0], 3 * q, -q);
        push(kLine, {l, b - ry[3]});
        corner(3, l + rx[3], b - ry[3], 2 * q, -q);
        push(kLine, {r - rx[2], b});
        corner(2, r - rx[2], b - ry[2], q, -q);
        push(kLine, {r, t + ry[1]});
        corner(1, r - rx[1], t + ry[1], 0, -q);
    } else {
        moveTo(l + rx[0], t);
        push(kLine, {r - rx[1], t});
        corner(1, r - rx[1], t + ry[1], 3 * q, q);
        push(kLine, {r, b - ry[2]});
        corner(2, r - rx[2], b - ry[2], 0, q);
        push(kLine, {l + rx[3], b});
        corner(3, l + rx[3], b - ry[3], q, q);
        push(kLine, {l, t + ry[0]});
        corner(0, l + rx[0], t + ry[0], 2 * q, q);
    }
    close();
}

void PathRecord::replay(cairo_t* context) const
{
    // cairo_new_path discards the context's existing path before the replay.
    cairo_new_path(context);
    const double* p = points.data();
    // p advances by the coordinates each verb uses: two for move and line, six for cubic, none for
    // close.
    for (Verb verb : verbs) {
        switch (verb) {
        case kMove: cairo_move_to(context, p[0], p[1]); p += 2; break;
        case kLine: cairo_line_to(context, p[0], p[1]); p += 2; break;
        case kCubic: cairo_curve_to(context, p[0], p[1], p[2], p[3], p[4], p[5]); p += 6; break;
        case kClose: cairo_close_path(context); break;
        }
    }
}

} // namespace Toolkit
