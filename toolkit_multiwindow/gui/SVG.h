#pragma once
// Toolkit::SVG (script class "SVG"): a parsed SVG document shared by every copy. Script members:
// initFromFile, initFromData, initFromString (each with a trailing scale that is accepted and not used),
// width, height (-1 without a document).
//
// The document itself (SvgDocument) comes from our parser of the subset our icons use (SvgParser.cpp):
// svg, g, path (every command, arcs included), rect, circle, ellipse, line, polyline, polygon,
// transforms, presentation attributes and the style attribute, colours, viewBox and units, linear and
// radial gradients. Other elements are skipped with their content; malformed or over-large input gives
// no document. initFromData reads only handed-out memory.

#include "toolkit_multiwindow/gui/SharedPtr.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

// How a shape is filled or stroked. Gradient geometry is in document pixels (every transform applied):
// linear from (x0, y0) to (x1, y1), radial around (x0, y0) with radius r.
struct SvgPaint {
    enum Kind : int { kNone, kColor, kLinear, kRadial };
    Kind kind = kNone;
    std::uint32_t color = 0; // ARGB, the paint's own opacity folded into its alpha
    struct Stop {
        float offset;
        std::uint32_t color; // ARGB
    };
    std::vector<Stop> stops;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0, r = 0;
};

// One drawable element: its outlines in document pixels, each a start point followed by groups of three
// points (the controls and end of a cubic segment), as x, y pairs.
struct SvgShape {
    std::vector<std::vector<float>> paths;
    SvgPaint fill, stroke;
    float opacity = 1.0f;
    float strokeWidth = 1.0f;
    int cap = 0;  // 0 butt, 1 round, 2 square
    int join = 0; // 0 miter, 1 round, 2 bevel
};

// A parsed document: its size in pixels at 96 dots per inch and its shapes in document order.
struct SvgDocument {
    float width = 0.0f;
    float height = 0.0f;
    std::vector<SvgShape> shapes;

    // Limits that keep any input bounded in time and memory; beyond them parsing fails.
    static constexpr std::size_t kMaxBytes = 8u << 20;
    static constexpr int kMaxDepth = 128;
    static constexpr std::size_t kMaxPoints = 4u << 20;

    // The document of the text; null when it holds none.
    static std::shared_ptr<const SvgDocument> parse(const std::string& text);
};

class SVG : public Shared {
public:
    // A regular file of at most 64 MB, as Bitmap::initFromFile reads it.
    bool initFromFile(const std::string& path, float scale = 1.0f);
    bool initFromData(const void* data, int size, float scale = 1.0f);
    bool initFromString(const std::string& text, float scale = 1.0f);
    float width() const { return document ? document->width : -1.0f; }
    float height() const { return document ? document->height : -1.0f; }

    const std::shared_ptr<const SvgDocument>& parsed() const { return document; }

private:
    bool load(const std::string& text);

    std::shared_ptr<const SvgDocument> document;
};

} // namespace Toolkit
