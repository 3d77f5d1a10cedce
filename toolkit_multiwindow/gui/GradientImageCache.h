#pragma once
// Toolkit::GradientImageCache: the gradient pictures a canvas computed lately, pixel by pixel, so that a
// gradient drawn again over the same device area, under the same matrix and with the same alpha is laid
// down from the kept pixels (an editor repaints the same gradients frame after frame). Entries are found
// by the gradient's content, not by the object: scripts build a new Shader for each paint.
//
// Bounded: at most kMaxEntries pictures and kMaxBytes of pixels; the least recently used goes first, and
// a picture larger than kMaxBytes / 4 is never kept. Owned by one canvas; main thread only.

#include "toolkit_multiwindow/gui/Gradient.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

class GradientImageCache {
public:
    static constexpr std::size_t kMaxEntries = 16;
    static constexpr std::size_t kMaxBytes = 4u << 20;

    // What a gradient picture is made from: the gradient, the paint's alpha, the drawing context's matrix
    // (user space to the picture's pixels) and the picture's area in those pixels.
    struct Key {
        std::shared_ptr<const Gradient> gradient;
        float alpha = 1.0f;
        cairo_matrix_t matrix{};
        int x0 = 0, y0 = 0, width = 0, height = 0;
        bool operator==(const Key& other) const;
    };

    // The kept picture made from an equal key (it becomes the most recently used), or null.
    std::shared_ptr<cairo_surface_t> find(const Key& key);
    // Keeps the picture (an ARGB32 image surface of the key's size) for the key, dropping the least
    // recently used pictures beyond the bounds.
    void insert(Key key, std::shared_ptr<cairo_surface_t> image);
    void clear() { entries.clear(); heldBytes = 0; }

    std::size_t size() const { return entries.size(); }
    std::size_t bytes() const { return heldBytes; }
    std::uint64_t hits() const { return hitCount; }

private:
    struct Entry {
        Key key;
        std::shared_ptr<cairo_surface_t> image;
        std::size_t bytes = 0;
    };
    std::vector<Entry> entries; // most recently used last
    std::size_t heldBytes = 0;
    std::uint64_t hitCount = 0;
};

} // namespace Toolkit
