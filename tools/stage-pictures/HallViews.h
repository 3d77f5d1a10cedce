#pragma once
// The gallery's views of the synthetic scoring stage: the hall, risers, chairs, podium and microphone
// stands of the stage-pack generator's geometry, drawn in perspective from ten camera places.

#include <cairo.h>

namespace hqz::stagepictures {

inline constexpr int hallViewCount = 10;

// Draws view `index` (0 .. hallViewCount - 1) over the whole of an image surface.
void drawHallView(cairo_t* cr, int width, int height, int index);

} // namespace hqz::stagepictures
