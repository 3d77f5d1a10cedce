#pragma once
// The pixels of a gradient over an area, computed pixel by pixel at the pixel centres through the
// gradient's colour table (premultiplied with the paint's alpha): what the canvas draws gradients from.

#include "toolkit_multiwindow/gui/Gradient.h"

#include <cairo.h>

#include <memory>

namespace Toolkit {

// How radial gradients find each pixel's distance from the centre. kFast takes a plain square root and
// turns to the exact distance (hypot) for the pixels where the two could pick different colours, so both
// give the same pixels; kExact takes hypot for every pixel.
enum class RadialDistance { kFast, kExact };

// The gradient's pixels over the area (x0, y0, width, height) of a context whose matrix (user space to
// pixels) is userToPixels, which must be invertible; an ARGB32 image surface of the area's size, or null
// when Cairo has no memory for it. Linear gradients must have two distinct points.
std::shared_ptr<cairo_surface_t> gradientImage(const Gradient& gradient, float alpha, const cairo_matrix_t& userToPixels,
                                               int x0, int y0, int width, int height,
                                               RadialDistance distance = RadialDistance::kFast);

} // namespace Toolkit
