#pragma once
// Toolkit::Bitmap: a raster picture shared between the plug-in core and the GUI: 32-bit pixels, row by row,
// with the scale factor it was decoded for. This is the minimal form the picture loader needs; the
// graphics toolkit supplies the decoding (see BitMapLoader::setDecoder).
//
// Shared through Toolkit::SharedPtr / WeakPtr; a bitmap is written only by the thread that decodes it,
// before it is handed on.

#include "toolkit_multiwindow/gui/SharedPtr.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <cstdint>
#include <vector>

namespace Toolkit {

class Bitmap : public Shared {
public:
    bool isEmpty() const { return width <= 0 || height <= 0; }

    int width = 0;
    int height = 0;
    float scale = 1.0f;
    std::vector<std::uint32_t> pixels; // width * height, premultiplied ARGB
};

} // namespace Toolkit
