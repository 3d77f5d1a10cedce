/*
 * Keeps recent gradient pictures in a vector ordered by use, the least recent at the front. find
 * scans for an equal key and rotates the hit to the back. insert drops any equal entry, then
 * evicts from the front until the count and byte bounds allow the new picture.
 */
#include "toolkit_multiwindow/gui/GradientImageCache.h"

#include <algorithm>

namespace Toolkit {

bool GradientImageCache::Key::operator==(const Key& other) const
{
    const cairo_matrix_t& a = matrix;
    const cairo_matrix_t& b = other.matrix;
    // Matching needs exactly equal floats and gradients equal in content through sameAs. A null
    // gradient on either side never matches.
    return alpha == other.alpha && x0 == other.x0 && y0 == other.y0 && width == other.width && height == other.height &&
           a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0 && gradient &&
           other.gradient && gradient->sameAs(*other.gradient);
}

std::shared_ptr<cairo_surface_t> GradientImageCache::find(const Key& key)
{
    auto found = std::find_if(entries.begin(), entries.end(), [&key](const Entry& e) { return e.key == key; });
    if (found == entries.end())
        return nullptr;
    ++hitCount;
    // Moves the hit to the back, the most recently used place, keeping the others in order.
    std::rotate(found, found + 1, entries.end());
    return entries.back().image;
}

void GradientImageCache::insert(Key key, std::shared_ptr<cairo_surface_t> image)
{
    if (!image || !key.gradient || key.width <= 0 || key.height <= 0)
        return;
    // Bytes are counted as stride times height, so row padding counts toward kMaxBytes.
    const std::size_t size = static_cast<std::size_t>(cairo_image_surface_get_stride(image.get())) *
                             static_cast<std::size_t>(cairo_image_surface_get_height(image.get()));
    if (size > kMaxBytes / 4)
        return;
    auto same = std::find_if(entries.begin(), entries.end(), [&key](const Entry& e) { return e.key == key; });
    if (same != entries.end()) {
        heldBytes -= same->bytes;
        entries.erase(same);
    }
    // Evicts from the front, the least recently used. The size check above guarantees that the new
    // picture fits once the list is empty.
    while (!entries.empty() && (entries.size() >= kMaxEntries || heldBytes + size > kMaxBytes)) {
        heldBytes -= entries.front().bytes;
        entries.erase(entries.begin());
    }
    entries.push_back({std::move(key), std::move(image), size});
    heldBytes += size;
}

} // namespace Toolkit
