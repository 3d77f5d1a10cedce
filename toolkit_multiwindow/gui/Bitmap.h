#pragma once
// Toolkit::Bitmap (script class "Bitmap"): a raster picture: a shared pixel block and the scale it was
// made for (device pixels per logical unit). Copying a Bitmap shares the pixels. Strong references
// (SharedPtr) travel between the picture-loading threads and the main thread; a Bitmap object itself is
// used by one thread at a time.
//
// Script members, named as the script sees them: init, initFromFile, initFromData, initFromEmbedded,
// saveToFile, fillColor, pixels, width, height, colorType, alphaType, bytesPerPixel, rowBytes, color,
// scale, and the constants below. The native-only members (initFromBytes, block, pixelWidth, ...) serve
// the painter, the caches and the picture loader.
//
// Sound where the script hands in raw values: initFromData reads only memory that was handed to the
// script (HandedOutMemory); color reads only inside the pixels; a scale that is not finite and above 0
// is refused (false, the bitmap keeps its scale and is left empty).

#include "toolkit_multiwindow/gui/PixelBlock.h"
#include "toolkit_multiwindow/gui/SharedPtr.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Toolkit {

class Bitmap : public Shared {
public:
    static constexpr int ColorType_Unknown = 0;
    static constexpr int ColorType_Alpha8 = 1;
    static constexpr int ColorType_ARGB32 = 6;
    static constexpr int AlphaType_Unknown = 0;
    static constexpr int AlphaType_Opaque = 1;
    static constexpr int AlphaType_Premul = 2;
    static constexpr int AlphaType_Unpremul = 3;

    Bitmap() = default;

    // Allocates width x height transparent pixels. A size of 0 gives an empty bitmap and true; negative
    // or over-large sizes, unknown types and a bad scale give false and an empty bitmap.
    bool init(int width, int height, int colorType = ColorType_ARGB32, int alphaType = AlphaType_Premul, float scale = 1.0f);
    // Decodes a PNG, JPEG or WebP file (format told by its bytes): a regular file of at most 64 MB, else
    // false (a FIFO or a device is never waited for; the refusal goes to hqz::utils::reportRefusedFile).
    bool initFromFile(const std::string& path, float scale = 1.0f);
    // Decodes a copy of size bytes at data; false unless the bytes lie in handed-out memory.
    bool initFromData(const void* data, int size, float scale = 1.0f);
    // Native form of the decoders, for bytes the caller vouches for.
    bool initFromBytes(std::span<const std::uint8_t> bytes, float scale = 1.0f);
    // A picture that is only drawn (the editor's built-in ones, script member initFromEmbedded): as
    // initFromData, but a PNG is decoded when it is first drawn or read, and held premultiplied only
    // (PictureCodec::decodeWhenDrawn). False when its header does not read.
    bool initFromEmbedded(const void* data, int size, float scale = 1.0f);
    // Writes the pixels as a PNG file; false for an empty bitmap or when the file cannot be written. With
    // exclusive the file must not exist yet (no file, no link of that name): it is created new, never
    // written through a planted link, and false is the answer when the name is taken.
    bool saveToFile(const std::string& path, bool exclusive = false) const;

    void fillColor(std::uint32_t argb);
    void* pixels() const { return pixelBlock ? pixelBlock->data() : nullptr; }
    float width() const { return pixelBlock ? static_cast<float>(pixelBlock->width()) / bitmapScale : 0.0f; }
    float height() const { return pixelBlock ? static_cast<float>(pixelBlock->height()) / bitmapScale : 0.0f; }
    int colorType() const { return pixelBlock ? pixelBlock->colorType() : ColorType_Unknown; }
    int alphaType() const { return pixelBlock ? pixelBlock->alphaType() : AlphaType_Unknown; }
    int bytesPerPixel() const { return pixelBlock ? pixelBlock->bytesPerPixel() : 0; }
    int rowBytes() const { return pixelBlock ? pixelBlock->rowBytes() : 0; }
    // The pixel (device pixels) as unpremultiplied ARGB; 0 outside the pixels or for an empty bitmap.
    std::uint32_t color(int x, int y) const { return pixelBlock ? pixelBlock->colorAt(x, y) : 0; }
    float scale() const { return bitmapScale; }

    bool isEmpty() const { return !pixelBlock; }
    int pixelWidth() const { return pixelBlock ? pixelBlock->width() : 0; }
    int pixelHeight() const { return pixelBlock ? pixelBlock->height() : 0; }
    const std::shared_ptr<PixelBlock>& block() const { return pixelBlock; }

    static bool isValidScale(float scale) { return std::isfinite(scale) && scale > 0.0f; }

private:
    bool setScaleAndRelease(float scale);

    std::shared_ptr<PixelBlock> pixelBlock;
    float bitmapScale = 1.0f;
};

} // namespace Toolkit
