#pragma once
// Section shapes of the stage layouts as Cairo paths, and the named colours of the layout tables.

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace hqz::stagepictures {

// Adds the outline of one section picture's shapes (its "shapes" array, in the picture's own units)
// to the current path. Shapes: rrect [x, y, w, h, radius], ellipse [x, y, w, h], circle [cx, cy, r],
// sector [cx, cy, inner radius, outer radius, start, end] (degrees clockwise from straight up),
// poly [x0, y0, x1, y1, ...]. Throws std::runtime_error for anything else.
void addShapesPath(cairo_t* cr, const nlohmann::json& shapes);

// A colour value of the tables: a number, or a bare name of the editor's palette.
std::uint32_t tableColour(const nlohmann::json& value);

void setSourceArgb(cairo_t* cr, std::uint32_t argb, double alphaFactor = 1.0);

} // namespace hqz::stagepictures
