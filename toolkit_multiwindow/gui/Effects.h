#pragma once
// Path effects and image filters of the paint, written for our path record and pixel blocks.
//
// Path effects reshape the path before it is drawn, in the order they were added: corner rounding
// replaces each corner between two straight segments by a quadratic arc cutting back the radius (at
// most half of either segment), dashes cut every contour into on/off pieces from the phase (the
// pattern restarts on each contour). Image filters run over the drawn shape in a layer, each on the
// result of the one before: Gaussian blur (three box passes per direction), drop shadow (the source over
// its blurred, tinted and offset alpha) and magnifier (a lens zooming the source rectangle into the
// drawn bounds, blending back to the unzoomed picture over the inset).

#include "toolkit_multiwindow/gui/PathRecord.h"

#include <cstdint>
#include <vector>

namespace Toolkit {

struct PathEffect {
    enum Kind : int { kCorner, kDash };
    Kind kind = kCorner;
    double radius = 0;              // corner
    double on = 0, off = 0, phase = 0; // dash

    // Null-like effects are refused: false for a radius that is not positive and finite, or for dash
    // intervals that are negative, not finite or sum to nothing.
    static bool corner(double radius, PathEffect& made);
    static bool dash(double on, double off, double phase, PathEffect& made);
};

// The path reshaped by the effects in order (the path itself when there are none).
PathRecord applyPathEffects(const PathRecord& path, const std::vector<PathEffect>& effects);

struct ImageFilter {
    enum Kind : int { kBlur, kDropShadow, kMagnifier };
    Kind kind = kBlur;
    double sigmaX = 0, sigmaY = 0;     // blur and shadow (canvas units, scaled by the matrix)
    double dx = 0, dy = 0;             // shadow offset (canvas units)
    std::uint32_t color = 0;           // shadow colour, unpremultiplied ARGB
    double x = 0, y = 0, w = 0, h = 0; // magnifier source rectangle (canvas units)
    double inset = 0;                  // magnifier inset (canvas units)
};

// Pixels of a layer (32-bit premultiplied, rows of stride pixels) for the filters.
struct LayerPixels {
    std::uint32_t* data = nullptr;
    int width = 0, height = 0, stride = 0;
};

// Gaussian blur in place, with deviations in pixels; pixels outside the layer count as transparent.
void gaussianBlur(LayerPixels pixels, double sigmaX, double sigmaY);
// The layer over a shadow of itself: its alpha blurred, tinted with the colour and moved by (dx, dy).
void dropShadow(LayerPixels pixels, double sigmaX, double sigmaY, double dx, double dy, std::uint32_t color);
// Zooms the source rectangle (pixels) into the bounds (pixels), easing to the picture over the inset.
void magnify(LayerPixels pixels, const double (&bounds)[4], const double (&source)[4], double inset);

} // namespace Toolkit
