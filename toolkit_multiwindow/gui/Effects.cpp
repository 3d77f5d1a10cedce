/*
 * Reshapes paths and filters layer pixels. applyPathEffects turns the current path into contours
 * of line and cubic segments, gives them to the corner or dash pass for one effect, and feeds the
 * PathRecord that pass writes into the next effect. gaussianBlur runs three box passes per
 * direction, doing the horizontal one as a vertical pass over a transposed copy. dropShadow blurs
 * an alpha-only copy through gaussianBlur and composites the layer over it; magnify resamples from
 * a copy of the layer. Blur and shadow share thread-local scratch buffers, each on slots the other
 * leaves alone while it runs.
 */
#include "toolkit_multiwindow/gui/Effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Toolkit {

namespace {

struct Point {
    double x, y;
};

// A line keeps its start in p[0] and p[1] and its end in p[2] and p[3], so p[0] and p[3] are the
// two ends for either kind.
struct Segment {
    bool cubic;
    Point p[4]; // start, (two controls,) end
};

struct Contour {
    std::vector<Segment> segments;
    bool closed = false;
};

// Splits the verb list into contours, reading two coordinates per move or line and six per cubic
// from the flat point list. A line or cubic before any move opens a contour that starts from (0,
// 0).
std::vector<Contour> contoursOf(const PathRecord& path)
{
    std::vector<Contour> contours;
    const auto& pts = path.pointList();
    std::size_t at = 0;
    Point last{0, 0}, start{0, 0};
    for (PathRecord::Verb verb : path.verbList()) {
        switch (verb) {
        case PathRecord::kMove:
            last = start = {pts[at], pts[at + 1]};
            at += 2;
            contours.emplace_back();
            break;
        case PathRecord::kLine: {
            const Point to{pts[at], pts[at + 1]};
            at += 2;
            if (contours.empty())
                contours.emplace_back();
            contours.back().segments.push_back({false, {last, last, to, to}});
            last = to;
            break;
        }
        case PathRecord::kCubic: {
            const Point c1{pts[at], pts[at + 1]}, c2{pts[at + 2], pts[at + 3]}, to{pts[at + 4], pts[at + 5]};
            at += 6;
            if (contours.empty())
                contours.emplace_back();
            contours.back().segments.push_back({true, {last, c1, c2, to}});
            last = to;
            break;
        }
        case PathRecord::kClose:
            if (!contours.empty()) {
                Contour& c = contours.back();
                // The line back to the start is added only when the pen is elsewhere, so a contour
                // already ending at its start gets no zero-length segment.
                if (!c.segments.empty() && (last.x != start.x || last.y != start.y))
                    c.segments.push_back({false, {last, last, start, start}});
                c.closed = true;
            }
            // After a close the pen returns to the contour's start, which is where a following
            // segment without a move begins.
            last = start;
            break;
        }
    }
    return contours;
}

double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }
// The point d along the line from from to to; a zero-length line gives from itself, so callers
// need no guard against dividing by zero.
Point toward(Point from, Point to, double d)
{
    const double len = distance(from, to);
    return len > 0 ? Point{from.x + (to.x - from.x) * d / len, from.y + (to.y - from.y) * d / len} : from;
}

// Emits the quadratic from, control, to as a cubic with the same curve: each inner control lies
// two thirds of the way from an end to the quadratic control.
void quadAsCubic(PathRecord& out, Point from, Point control, Point to)
{
    out.cubicTo(from.x + 2.0 / 3.0 * (control.x - from.x), from.y + 2.0 / 3.0 * (control.y - from.y),
                to.x + 2.0 / 3.0 * (control.x - to.x), to.y + 2.0 / 3.0 * (control.y - to.y), to.x, to.y);
}

// Writes one contour with each corner between two lines shortened on both sides and joined by a
// quadratic whose control is the original corner; corners touching a cubic stay sharp.
void roundCorners(const Contour& contour, double radius, PathRecord& out)
{
    std::vector<Segment> segs;
    // Zero-length lines are dropped first, so a repeated point does not make a corner with no
    // direction; a contour left with no segments writes nothing.
    for (const Segment& s : contour.segments)
        if (s.cubic || distance(s.p[0], s.p[3]) > 0)
            segs.push_back(s);
    if (segs.empty())
        return;
    const std::size_t n = segs.size();
    std::vector<double> cutStart(n, 0), cutEnd(n, 0);
    // Each cut is at most half its line, so the two cuts on one line never cross. With radius 3,
    // (0,0)-(10,0) then (10,0)-(10,4): the first line loses 3 at its end, the second min(3, 2) = 2
    // at its start, and the arc runs from (7,0) to (10,2) with control (10,0).
    auto corner = [&](std::size_t a, std::size_t b) { // segment a ends where segment b starts
        if (segs[a].cubic || segs[b].cubic)
            return false;
        cutEnd[a] = std::min(radius, distance(segs[a].p[0], segs[a].p[3]) / 2);
        cutStart[b] = std::min(radius, distance(segs[b].p[0], segs[b].p[3]) / 2);
        return true;
    };
    std::vector<bool> roundedAfter(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i)
        roundedAfter[i] = corner(i, i + 1);
    // A closed contour also rounds the corner where its last segment meets its first, which moves
    // the first segment's start and so the point the contour opens at.
    if (contour.closed && n > 1)
        roundedAfter[n - 1] = corner(n - 1, 0);
    auto startOf = [&](std::size_t i) { return segs[i].cubic ? segs[i].p[0] : toward(segs[i].p[0], segs[i].p[3], cutStart[i]); };
    auto endOf = [&](std::size_t i) { return segs[i].cubic ? segs[i].p[3] : toward(segs[i].p[3], segs[i].p[0], cutEnd[i]); };
    Point pen = startOf(0);
    out.moveTo(pen.x, pen.y);
    for (std::size_t i = 0; i < n; ++i) {
        const Segment& s = segs[i];
        // Each segment emits only its end: the pen already stands at its start, where the previous
        // segment or the previous arc ended.
        const Point end = endOf(i);
        if (s.cubic)
            out.cubicTo(s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, end.x, end.y);
        else
            out.lineTo(end.x, end.y);
        if (roundedAfter[i]) {
            const Point next = startOf((i + 1) % n);
            quadAsCubic(out, end, s.p[3], next);
        }
    }
    // The closing line returns to startOf(0), which the arc after the last segment has already
    // reached when that corner is rounded.
    if (contour.closed)
        out.close();
}

// Bernstein form of the cubic at t in [0, 1]; t = 0 gives p[0] and t = 1 gives p[3].
Point cubicAt(const Segment& s, double t)
{
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * s.p[0].x + b * s.p[1].x + c * s.p[2].x + d * s.p[3].x, a * s.p[0].y + b * s.p[1].y + c * s.p[2].y + d * s.p[3].y};
}

constexpr double kMaxDashes = 1000000; // beyond this the path is drawn undashed

// Flattens every contour into a polyline, sums the lengths, then walks each polyline with the
// on/off pattern, writing each dash as an open subpath of lines; the closed flag does not survive
// dashing.
void dashContours(const std::vector<Contour>& contours, const PathEffect& e, PathRecord& out)
{
    // Flatten every contour, then walk it with the pattern.
    std::vector<std::vector<Point>> lines;
    double total = 0;
    for (const Contour& c : contours) {
        if (c.segments.empty())
            continue;
        std::vector<Point>& poly = lines.emplace_back();
        poly.push_back(c.segments.front().p[0]);
        for (const Segment& s : c.segments) {
            if (!s.cubic) {
                poly.push_back(s.p[3]);
                continue;
            }
            const double hull = distance(s.p[0], s.p[1]) + distance(s.p[1], s.p[2]) + distance(s.p[2], s.p[3]);
            // Pieces per cubic grow with the square root of its control hull: a hull of 25 gives
            // ceil(sqrt(100)) = 10 lines; 1 to 64 are allowed.
            const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(hull * 4))), 1, 64);
            for (int k = 1; k <= steps; ++k)
                poly.push_back(cubicAt(s, static_cast<double>(k) / steps));
        }
        for (std::size_t i = 1; i < poly.size(); ++i)
            total += distance(poly[i - 1], poly[i]);
    }
    const double period = e.on + e.off;
    // Written as a negated less-than so that a NaN ratio also falls back to the undashed path,
    // rebuilt from the same segments.
    if (!(total / period < kMaxDashes)) {
        for (const Contour& c : contours) {
            if (c.segments.empty())
                continue;
            out.moveTo(c.segments.front().p[0].x, c.segments.front().p[0].y);
            for (const Segment& s : c.segments)
                s.cubic ? out.cubicTo(s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y) : out.lineTo(s.p[3].x, s.p[3].y);
            if (c.closed)
                out.close();
        }
        return;
    }
    // Brings the phase into [0, period): with on 4, off 2 and phase -1, fmod gives -1 and the walk
    // starts at 5, one unit before the next dash.
    double phase = std::fmod(e.phase, period);
    if (phase < 0)
        phase += period;
    for (const std::vector<Point>& poly : lines) {
        // Position inside the pattern: [0, on) draws, [on, period) skips.
        double inPattern = phase;
        bool drawing = false;
        // drawing stays true across polyline vertices, so a dash that turns a corner stays one
        // subpath instead of starting again with a move.
        for (std::size_t i = 1; i < poly.size(); ++i) {
            const Point a = poly[i - 1], b = poly[i];
            const double len = distance(a, b);
            double done = 0;
            while (done < len) {
                const bool on = inPattern < e.on;
                // left is how far the current on or off part still runs; step is that or the rest
                // of this piece, whichever is shorter.
                const double left = (on ? e.on : period) - inPattern;
                const double step = std::min(left, len - done);
                const Point from = toward(a, b, done), to = toward(a, b, done + step);
                if (on && step > 0) {
                    if (!drawing)
                        out.moveTo(from.x, from.y);
                    out.lineTo(to.x, to.y);
                    drawing = true;
                } else {
                    drawing = false;
                }
                done += step;
                inPattern += step;
                // A running sum that rounding leaves within 1e-12 of the period still wraps to 0;
                // an on part that has run out ends the subpath, so the next dash opens with a
                // move.
                if (inPattern >= period - 1e-12)
                    inPattern = 0, drawing = false;
                else if (inPattern >= e.on && on)
                    drawing = false;
                // A step of zero makes no progress, so the walk of this piece stops instead of
                // looping.
                if (step <= 0)
                    break;
            }
        }
    }
}

} // namespace

bool PathEffect::corner(double radius, PathEffect& made)
{
    // Written as !(radius > 0) so that a NaN radius is refused along with zero and negative ones.
    if (!(radius > 0) || !std::isfinite(radius))
        return false;
    made = {};
    made.kind = kCorner;
    made.radius = radius;
    return true;
}

bool PathEffect::dash(double on, double off, double phase, PathEffect& made)
{
    // On 0 with off 0 would give a zero period that dashContours divides by; on 0 with off above 0
    // passes and draws no dashes.
    if (!std::isfinite(on) || !std::isfinite(off) || !std::isfinite(phase) || on < 0 || off < 0 || on + off <= 0)
        return false;
    made = {};
    made.kind = kDash;
    made.on = on;
    made.off = off;
    made.phase = phase;
    return true;
}

// Each effect reads the contours of the path the previous effect wrote; with no effects the result
// is a copy of the input.
PathRecord applyPathEffects(const PathRecord& path, const std::vector<PathEffect>& effects)
{
    PathRecord current = path;
    for (const PathEffect& e : effects) {
        PathRecord out;
        // Only the fill type carries over; every verb and point is rebuilt by the effect.
        out.setFillType(current.fillType());
        const std::vector<Contour> contours = contoursOf(current);
        if (e.kind == PathEffect::kCorner) {
            for (const Contour& c : contours)
                roundCorners(c, e.radius, out);
        } else {
            dashContours(contours, e, out);
        }
        current = std::move(out);
    }
    return current;
}

namespace {

// Box sizes (odd) of three passes whose sum approximates a Gaussian of the deviation.
void boxSizes(double sigma, int (&sizes)[3])
{
    // Widths follow sqrt(12 sigma^2 / 3 + 1) taken down to odd; m passes use that width, the rest
    // the next odd one. Sigma 2: sqrt(17) = 4.12, lower 3, upper 5, m = round(-24 / -16) = 2,
    // giving 3, 3, 5. Sigma 0.5 gives 1, 1, 1, which leaves the pixels unchanged.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    for (int i = 0; i < 3; ++i)
        sizes[i] = i < m ? lower : upper;
}

// Box passes work on the bytes of premultiplied pixels with 32-bit sums; the mean is sum x reciprocal
// >> 16 (a sum of at most 255 x 1023 times 2^16 / size stays below 2^32).
constexpr int kMaxBox = 1023;

// For size 3 the reciprocal is 21845, and three rows of 255 give (765 * 21845 + 32768) >> 16 =
// 255.
std::uint32_t reciprocalOf(int size) { return static_cast<std::uint32_t>(std::lround(65536.0 / size)); }

// Transposes a width x height block of pixels (rows of the given strides) in tiles.
void transpose(const std::uint32_t* __restrict src, std::size_t srcStride, std::uint32_t* __restrict dst,
               std::size_t dstStride, int width, int height)
{
    // Tiles of 32 by 32 keep both the rows read and the rows written within a small working set,
    // since one side of a transpose always strides across rows.
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < height; y0 += kTile)
        for (int x0 = 0; x0 < width; x0 += kTile)
            for (int y = y0; y < std::min(height, y0 + kTile); ++y)
                for (int x = x0; x < std::min(width, x0 + kTile); ++x)
                    dst[static_cast<std::size_t>(x) * dstStride + y] = src[static_cast<std::size_t>(y) * srcStride + x];
}

// One vertical pass of the box, row by row with a running sum per byte column (cache friendly). Boxes
// of up to 255 rows sum in 16 bits (twice the lanes per vector).
template <typename Sum>
[[gnu::always_inline]] inline void boxColumnsWith(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t rowBytes, int width,
                    int height, int size, std::vector<std::uint32_t>& storage)
{
    // With an odd size, the window from y - r to y + r holds exactly size rows.
    const int r = size / 2;
    const std::size_t n = static_cast<std::size_t>(width) * 4;
    // storage holds 32-bit words, so the Sum values are rounded up to whole words: 10 pixels of
    // uint16_t sums need (40 * 2 + 3) / 4 = 20 words.
    storage.assign((n * sizeof(Sum) + 3) / 4, 0);
    Sum* __restrict sum = reinterpret_cast<Sum*>(storage.data());
    // The first window covers rows 0 to r; rows above the top add nothing, so edges blur towards
    // transparent.
    for (int y = 0; y <= std::min(r, height - 1); ++y) {
        const std::uint8_t* in = src + y * rowBytes;
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = static_cast<Sum>(sum[i] + in[i]);
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = dst + y * rowBytes;
        const std::uint32_t reciprocal = reciprocalOf(size);
        // Every output divides by the full size, even where the window runs past an edge; the min
        // caps at 255 a mean whose reciprocal was rounded up.
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (std::uint32_t{sum[i]} * reciprocal + 32768) >> 16));
        // The window slides down: the row at y + r + 1 enters and row y - r, added earlier,
        // leaves, so a sum never goes below zero.
        if (y + r + 1 < height) {
            const std::uint8_t* in = src + (y + r + 1) * rowBytes;
            for (std::size_t i = 0; i < n; ++i)
                sum[i] = static_cast<Sum>(sum[i] + in[i]);
        }
        if (y - r >= 0) {
            const std::uint8_t* old = src + (y - r) * rowBytes;
            for (std::size_t i = 0; i < n; ++i)
                sum[i] = static_cast<Sum>(sum[i] - old[i]);
        }
    }
}

// The common case, also built for AVX2 and chosen at run time when the processor has it. A plain check
// rather than an ifunc: ifunc resolvers run while the program is relocated, before the sanitizers'
// run-time is ready to see instrumented code.
using BoxColumns16 = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t, int, int, int, std::vector<std::uint32_t>&);

[[gnu::target("avx2")]] void boxColumns16Avx2(const std::uint8_t* src, std::uint8_t* dst, std::size_t rowBytes, int width,
                                              int height, int size, std::vector<std::uint32_t>& storage)
{
    boxColumnsWith<std::uint16_t>(src, dst, rowBytes, width, height, size, storage);
}

void boxColumns16Portable(const std::uint8_t* src, std::uint8_t* dst, std::size_t rowBytes, int width, int height,
                          int size, std::vector<std::uint32_t>& storage)
{
    boxColumnsWith<std::uint16_t>(src, dst, rowBytes, width, height, size, storage);
}

void boxColumns16(const std::uint8_t* src, std::uint8_t* dst, std::size_t rowBytes, int width, int height, int size,
                  std::vector<std::uint32_t>& storage)
{
    // Chosen once, on the first call, and kept for the life of the process.
    static const BoxColumns16 chosen = __builtin_cpu_supports("avx2") ? &boxColumns16Avx2 : &boxColumns16Portable;
    chosen(src, dst, rowBytes, width, height, size, storage);
}

void boxColumns(const std::uint8_t* src, std::uint8_t* dst, std::size_t rowBytes, int width, int height, int size,
                std::vector<std::uint32_t>& storage)
{
    // Size 1 is the identity, so rows are only copied; the stride padding past the width is not
    // written.
    if (size <= 1) {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + y * rowBytes, src + y * rowBytes, static_cast<std::size_t>(width) * 4);
    } else if (size <= 255) {
        // Up to 255 rows the largest sum, 255 * 255 = 65025, fits in 16 bits; larger boxes sum in
        // 32.
        boxColumns16(src, dst, rowBytes, width, height, size, storage);
    } else {
        boxColumnsWith<std::uint32_t>(src, dst, rowBytes, width, height, size, storage);
    }
}

std::uint32_t premultiplied(std::uint32_t argb, unsigned coverage)
{
    // Alpha is scaled by the coverage, then each colour channel by that alpha, each rounded:
    // 0x80ff0000 at full coverage gives alpha 128 and red (255 * 128 + 127) / 255 = 128.
    const unsigned a = ((argb >> 24) * coverage + 127) / 255;
    auto ch = [&](int shift) { return ((((argb >> shift) & 255u) * a + 127) / 255) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

} // namespace

namespace {

// Scratch pixels for the blur, kept between calls (drawing runs on one thread) so that a blur per frame
// does not fault fresh pages in every time; very large ones are let go after use.
std::uint32_t* scratch(int which, std::size_t count)
{
    // gaussianBlur uses slots 0 and 1, while dropShadow keeps its shadow in 2 as it calls
    // gaussianBlur, so neither overwrites pixels the other still holds.
    thread_local std::vector<std::uint32_t> buffers[3];
    std::vector<std::uint32_t>& b = buffers[which];
    constexpr std::size_t kKept = 4u << 20;
    // Reallocated when too small, or when larger than both the request and 4M pixels (16 MiB); a
    // reallocated buffer is zeroed, a kept one still holds earlier pixels.
    if (b.size() < count || b.size() > std::max(count, kKept))
        std::vector<std::uint32_t>(count).swap(b);
    return b.data();
}

} // namespace

void gaussianBlur(LayerPixels px, double sigmaX, double sigmaY)
{
    if (!px.data || px.width <= 0 || px.height <= 0)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(px.stride) * 4;
    auto* pixels = reinterpret_cast<std::uint8_t*>(px.data);
    // Deviations of 0.1 or less, NaN or infinite ones leave that direction unblurred; widths are
    // capped at kMaxBox so the 32-bit sums stay in range.
    auto boxes = [](double sigma, int (&sizes)[3]) {
        if (!(sigma > 0.1) || !std::isfinite(sigma))
            return false;
        boxSizes(sigma, sizes);
        for (int& size : sizes)
            size = std::min(size, kMaxBox);
        return true;
    };
    int sizes[3];
    if (boxes(sigmaX, sizes)) {
        // Rows become columns: the same cache-friendly pass, on the transposed pixels.
        const std::size_t h = static_cast<std::size_t>(px.height);
        std::uint32_t* turned = scratch(0, h * px.width);
        std::uint32_t* turnedOther = scratch(1, h * px.width);
        std::vector<std::uint32_t> sums;
        // turned holds the layer transposed, width rows of height pixels with no padding, so a
        // vertical pass over it runs along the layer's rows.
        transpose(px.data, static_cast<std::size_t>(px.stride), turned, h, px.width, px.height);
        auto* a = reinterpret_cast<std::uint8_t*>(turned);
        auto* b = reinterpret_cast<std::uint8_t*>(turnedOther);
        // Passes alternate a to b, b to a, a to b, leaving the result in turnedOther, which is
        // transposed back into the layer.
        boxColumns(a, b, h * 4, px.height, px.width, sizes[0], sums);
        boxColumns(b, a, h * 4, px.height, px.width, sizes[1], sums);
        boxColumns(a, b, h * 4, px.height, px.width, sizes[2], sums);
        transpose(turnedOther, h, px.data, static_cast<std::size_t>(px.stride), px.height, px.width);
    }
    if (boxes(sigmaY, sizes)) {
        // Slot 0 is free again once the horizontal pass is done; it is sized to the full stride so
        // both buffers share rowBytes.
        auto* other = reinterpret_cast<std::uint8_t*>(scratch(0, rowBytes / 4 * static_cast<std::size_t>(px.height)));
        std::vector<std::uint32_t> sums;
        boxColumns(pixels, other, rowBytes, px.width, px.height, sizes[0], sums);
        boxColumns(other, pixels, rowBytes, px.width, px.height, sizes[1], sums);
        boxColumns(pixels, other, rowBytes, px.width, px.height, sizes[2], sums);
        // The third pass wrote into other, so its rows are copied back, width pixels each.
        for (int y = 0; y < px.height; ++y)
            std::memcpy(pixels + y * rowBytes, other + y * rowBytes, static_cast<std::size_t>(px.width) * 4);
    }
}

void dropShadow(LayerPixels px, double sigmaX, double sigmaY, double dx, double dy, std::uint32_t color)
{
    if (!px.data || px.width <= 0 || px.height <= 0)
        return;
    const std::size_t w = static_cast<std::size_t>(px.width);
    // An alpha-only, tightly packed copy of the layer, blurred in place; its alpha afterwards is
    // the shadow's coverage.
    std::uint32_t* shadow = scratch(2, w * static_cast<std::size_t>(px.height));
    for (int y = 0; y < px.height; ++y) {
        const std::uint32_t* row = px.data + static_cast<std::size_t>(y) * px.stride;
        std::uint32_t* out = shadow + y * w;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = row[x] & 0xff000000u;
    }
    gaussianBlur({shadow, px.width, px.height, px.width}, sigmaX, sigmaY);
    // The tinted shadow colour for each coverage.
    std::uint32_t tint[256];
    // One tinted, premultiplied pixel per coverage, so the compositing loop only looks values up.
    for (unsigned coverage = 0; coverage < 256; ++coverage)
        tint[coverage] = premultiplied(color, coverage);
    // The offset is rounded to whole pixels; NaN or infinite offsets become 0, and large ones are
    // clamped first so lround stays in range.
    const long ox = std::isfinite(dx) ? std::lround(std::clamp(dx, -1e6, 1e6)) : 0;
    const long oy = std::isfinite(dy) ? std::lround(std::clamp(dy, -1e6, 1e6)) : 0;
    // Columns whose source column x - ox lies in the layer: width 100 and ox 10 give 10 to 100,
    // reading 0 to 89; ox -10 gives 0 to 90, reading 10 to 99.
    const long x0 = std::clamp<long>(ox, 0, px.width), x1 = std::clamp<long>(px.width + ox, 0, px.width);
    for (int y = 0; y < px.height; ++y) {
        const long sy = y - oy;
        if (sy < 0 || sy >= px.height)
            continue;
        std::uint32_t* row = px.data + static_cast<std::size_t>(y) * px.stride;
        const std::uint32_t* from = shadow + static_cast<std::size_t>(sy) * w;
        for (long x = x0; x < x1; ++x) {
            const unsigned coverage = from[x - ox] >> 24;
            if (coverage == 0)
                continue;
            const std::uint32_t over = row[x];
            // keep is the share the layer pixel leaves for what lies under it; an opaque pixel
            // hides the shadow and is skipped.
            const unsigned keep = 255 - (over >> 24);
            if (keep == 0)
                continue;
            const std::uint32_t under = tint[coverage];
            // Source over shadow in premultiplied form, per channel: the pixel plus the tint
            // scaled by keep, capped at 255.
            std::uint32_t out = 0;
            for (int c = 0; c < 32; c += 8)
                out |= std::min(255u, ((over >> c) & 255u) + (((under >> c) & 255u) * keep + 127) / 255) << c;
            row[x] = out;
        }
    }
}

void magnify(LayerPixels px, const double (&bounds)[4], const double (&source)[4], double inset)
{
    // Bounds under one pixel wide or tall, or NaN ones, leave the layer as it is.
    const double bw = bounds[2] - bounds[0], bh = bounds[3] - bounds[1];
    if (!px.data || px.width <= 0 || px.height <= 0 || !(bw >= 1) || !(bh >= 1))
        return;
    // Samples come from this packed copy, so pixels already magnified are never read again.
    const std::vector<std::uint32_t> copy = [&] {
        std::vector<std::uint32_t> c(static_cast<std::size_t>(px.width) * px.height);
        for (int y = 0; y < px.height; ++y)
            std::memcpy(&c[static_cast<std::size_t>(y) * px.width], px.data + static_cast<std::size_t>(y) * px.stride,
                        static_cast<std::size_t>(px.width) * 4);
        return c;
    }();
    // An inset of zero or less falls back to one pixel.
    const double invInset = inset > 0 ? 1.0 / inset : 1.0;
    // Source size over bounds size: a source half as wide as the bounds gives zoomX 0.5, doubling
    // its content.
    const double zoomX = (source[2] - source[0]) / bw, zoomY = (source[3] - source[1]) / bh;
    const int x0 = std::max(0, static_cast<int>(std::floor(bounds[0]))), x1 = std::min(px.width, static_cast<int>(std::ceil(bounds[2])));
    const int y0 = std::max(0, static_cast<int>(std::floor(bounds[1]))), y1 = std::min(px.height, static_cast<int>(std::ceil(bounds[3])));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double lx = x - bounds[0], ly = y - bounds[1];
            // Distance to the nearest edge of the bounds in insets: 0 on the outermost pixel, 1
            // one inset in.
            double xd = std::min(lx, bw - lx - 1) * invInset, yd = std::min(ly, bh - ly - 1) * invInset;
            double weight;
            // Near a corner the blend edge is rounded: at the corner xd = yd = 0 become 2 and 2,
            // length 2.83, so d = 0 and weight 0; one inset in on both sides, d = 2 - 1.41 = 0.59
            // and weight 0.34. Elsewhere the squared distance is used, full from one inset in.
            if (xd < 2 && yd < 2) {
                xd = 2 - xd;
                yd = 2 - yd;
                const double d = std::max(2 - std::sqrt(xd * xd + yd * yd), 0.0);
                weight = std::min(d * d, 1.0);
            } else {
                const double d = std::min(xd, yd);
                weight = std::min(d * d, 1.0);
            }
            // Weight 1 samples the zoomed source, 0 the pixel's own place, and values between a
            // point on the line joining them: inset 10 and 5 pixels from one side give weight
            // 0.25.
            const double sx = weight * (source[0] + lx * zoomX) + (1 - weight) * x;
            const double sy = weight * (source[1] + ly * zoomY) + (1 - weight) * y;
            // Nearest neighbour by truncation, clamped so a sample falling outside the layer takes
            // its edge pixel.
            const int ix = std::clamp(static_cast<int>(sx), 0, px.width - 1), iy = std::clamp(static_cast<int>(sy), 0, px.height - 1);
            px.data[static_cast<std::size_t>(y) * px.stride + x] = copy[static_cast<std::size_t>(iy) * px.width + ix];
        }
    }
}

} // namespace Toolkit
