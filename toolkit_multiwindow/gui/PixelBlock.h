#pragma once
// Toolkit::PixelBlock: one block of pixel memory with its layout, shared by every Bitmap copy and every
// canvas that draws into it (std::shared_ptr), so the memory lives as long as its last user.
//
// Layouts: colour type 6 (32-bit, blue in the lowest byte, alpha in the highest: Cairo's ARGB32 in
// memory) and colour type 1 (8-bit alpha: Cairo's A8). Alpha type 1 opaque, 2 premultiplied, 3
// unpremultiplied. Row bytes follow Cairo's stride rule, which for 32-bit pixels is 4 x width.
//
// While a block lives its bytes are registered as handed-out memory (HandedOutMemory), because a script
// sees their address through Bitmap::pixels.
//
// Drawing from a block (as a picture or a pattern) goes through cairoSurface(); an unpremultiplied block
// draws from its premultiplied copy, made when the picture is decoded or on first use, and dropped by
// contentChanged(). Threads: a block is filled by one thread (a decoder on the picture pool) before it
// is handed on; after that it is used on the main thread only.
//
// A deferred block knows its size and layout but makes its pixels only when they are first asked for
// (data(), a drawing surface, a pixel read): the editor's built-in pictures are decoded when they are
// first drawn, so pictures of layouts and views never shown cost no time and no memory.

#include "toolkit_multiwindow/gui/HandedOutMemory.h"

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace Toolkit {

class PixelBlock {
public:
    enum ColorType : int { kUnknown = 0, kAlpha8 = 1, kARGB32 = 6 };
    enum AlphaType : int { kAlphaUnknown = 0, kOpaque = 1, kPremul = 2, kUnpremul = 3 };
    // Cairo's limit on either side of an image surface.
    static constexpr int kMaxSide = 32767;

    // Allocates width x height zeroed pixels; null when the types or sizes are not supported or the
    // memory cannot be had. Sizes must be 1 .. kMaxSide.
    static std::shared_ptr<PixelBlock> allocate(int width, int height, int colorType, int alphaType);
    // Writes a deferred block's pixels into zeroed memory of the block's layout (rowBytes apart); false
    // when it could not, which leaves the pixels transparent.
    using Fill = std::function<bool(std::uint8_t* pixels, int rowBytes)>;
    // A block whose pixels are made by fill on first use (on the thread that uses the block). Null on the
    // same terms as allocate().
    static std::shared_ptr<PixelBlock> deferred(int width, int height, int colorType, int alphaType, Fill fill);

    ~PixelBlock();
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    int width() const { return w; }
    int height() const { return h; }
    int colorType() const { return type; }
    int alphaType() const { return alpha; }
    int bytesPerPixel() const { return type == kARGB32 ? 4 : 1; }
    int rowBytes() const { return stride; }
    // The pixels (made now for a deferred block); null only when their memory could not be had.
    std::uint8_t* data() const { return bytes ? bytes : materialize(); }
    std::size_t byteSize() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(h); }
    std::uint32_t* row32(int y) const { return reinterpret_cast<std::uint32_t*>(data() + static_cast<std::size_t>(y) * stride); }
    // False while a deferred block has not made its pixels yet.
    bool hasPixels() const { return bytes != nullptr; }

    // The pixel at (x, y) as unpremultiplied ARGB; 0 outside the block.
    std::uint32_t colorAt(int x, int y) const;
    // Sets every pixel to the unpremultiplied ARGB colour, in the block's own alpha type.
    void erase(std::uint32_t argb);

    // A Cairo surface over the pixels for drawing from them (premultiplied copy for unpremultiplied
    // blocks, RGB24 for opaque ones). Owned by the block; valid until contentChanged() or destruction.
    cairo_surface_t* sourceSurface();
    // Builds the premultiplied copy of an unpremultiplied block now (the decoder calls it off the main
    // thread). Does nothing for other blocks.
    void preparePremultiplied();
    // Tells the block that its pixels were written: drawing copies are rebuilt on next use.
    void contentChanged();

    // A block a canvas draws into: its pixels change without contentChanged(), so no resampled copy of
    // it is kept.
    void markDrawnInto() { drawnInto = true; scaled = {}; }
    // A picture decoded on first use and not drawn into: its pixels stay as they are until
    // contentChanged(), so a canvas may keep a resampled copy of it.
    bool keepsResampledCopies() const { return fromDeferred && !drawnInto; }
    // The last resampling of the picture a canvas asked for (key: what decides the resampled pixels),
    // how many times in a row it was asked for, and the copy once made.
    struct Resampled {
        std::array<double, 7> key{};
        int asked = 0;
        std::shared_ptr<PixelBlock> copy;
    };
    Resampled& resampled() { return scaled; }

private:
    PixelBlock() = default;
    static std::shared_ptr<PixelBlock> make(int width, int height, int colorType, int alphaType, bool zeroed);
    std::uint8_t* materialize() const;

    int w = 0;
    int h = 0;
    int type = kUnknown;
    int alpha = kAlphaUnknown;
    int stride = 0;
    mutable std::uint8_t* bytes = nullptr;
    mutable std::size_t mappedBytes = 0; // bytes has a mapping of its own of this length (0: from calloc)
    mutable HandedOutMemory::Registration registration;
    mutable Fill pendingFill;
    std::shared_ptr<PixelBlock> premultiplied;
    cairo_surface_t* surface = nullptr;
    bool fromDeferred = false;
    bool drawnInto = false;
    Resampled scaled;
};

// Colour arithmetic shared by the bitmap, the encoder and the painter.
std::uint32_t premultiplyArgb(std::uint32_t argb);
std::uint32_t unpremultiplyArgb(std::uint32_t premultiplied);

} // namespace Toolkit
