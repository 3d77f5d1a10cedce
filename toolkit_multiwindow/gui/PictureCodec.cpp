#include "toolkit_multiwindow/gui/PictureCodec.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>

namespace Toolkit {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, const char* signature, std::size_t length, std::size_t at = 0)
{
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, signature, length) == 0;
}

// True for a picture size that may be decoded, told from the header before anything is allocated.
bool withinBudget(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= PixelBlock::kMaxSide && height <= PixelBlock::kMaxSide &&
           width * height <= PictureCodec::kMaxPixels;
}

// Starts reading a PNG with the simplified reader; on success `image` holds the header and must be
// finished or freed.
bool beginPngRead(png_image& image, std::span<const std::uint8_t> bytes)
{
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    return png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
}

std::shared_ptr<PixelBlock> decodePng(std::span<const std::uint8_t> bytes)
{
    png_image image;
    if (!beginPngRead(image, bytes))
        return nullptr;
    const bool hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_BGRA;
    if (!withinBudget(image.width, image.height)) {
        png_image_free(&image);
        return nullptr;
    }
    auto block = PixelBlock::allocate(static_cast<int>(image.width), static_cast<int>(image.height), PixelBlock::kARGB32,
                                      hasAlpha ? PixelBlock::kUnpremul : PixelBlock::kOpaque);
    if (!block) {
        png_image_free(&image);
        return nullptr;
    }
    if (!png_image_finish_read(&image, nullptr, block->data(), block->rowBytes(), nullptr))
        return nullptr; // the simplified reader frees its own state on failure
    return block;
}

std::shared_ptr<PixelBlock> decodeJpeg(std::span<const std::uint8_t> bytes)
{
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return nullptr;
    std::shared_ptr<PixelBlock> block;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (bytes.size() <= 0xffffffffu &&
        tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height, &subsampling, &colorspace) == 0 &&
        withinBudget(width, height))
        block = PixelBlock::allocate(width, height, PixelBlock::kARGB32, PixelBlock::kOpaque);
    // A warning (a truncated file among them) fails the call too: no partly decoded pictures.
    if (block && tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), block->data(), width,
                               block->rowBytes(), height, TJPF_BGRA, 0) != 0)
        block.reset();
    tjDestroy(handle);
    return block;
}

std::shared_ptr<PixelBlock> decodeWebP(std::span<const std::uint8_t> bytes)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK || features.has_animation ||
        !withinBudget(features.width, features.height))
        return nullptr;
    auto block = PixelBlock::allocate(features.width, features.height, PixelBlock::kARGB32,
                                      features.has_alpha ? PixelBlock::kUnpremul : PixelBlock::kOpaque);
    if (!block)
        return nullptr;
    if (!WebPDecodeBGRAInto(bytes.data(), bytes.size(), block->data(), block->byteSize(), block->rowBytes()))
        return nullptr;
    return block;
}

} // namespace

PictureCodec::Format PictureCodec::sniff(std::span<const std::uint8_t> bytes)
{
    if (startsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        return Format::Png;
    if (startsWith(bytes, "\xff\xd8\xff", 3))
        return Format::Jpeg;
    if (startsWith(bytes, "RIFF", 4) && startsWith(bytes, "WEBP", 4, 8))
        return Format::WebP;
    return Format::Unknown;
}

std::shared_ptr<PixelBlock> PictureCodec::decode(std::span<const std::uint8_t> bytes)
{
    std::shared_ptr<PixelBlock> block;
    switch (sniff(bytes)) {
    case Format::Png: block = decodePng(bytes); break;
    case Format::Jpeg: block = decodeJpeg(bytes); break;
    case Format::WebP: block = decodeWebP(bytes); break;
    case Format::Unknown: break;
    }
    if (block)
        block->preparePremultiplied();
    return block;
}

std::shared_ptr<PixelBlock> PictureCodec::decodeWhenDrawn(std::span<const std::uint8_t> bytes)
{
    if (sniff(bytes) != Format::Png)
        return decode(bytes);
    png_image header;
    if (!beginPngRead(header, bytes))
        return nullptr;
    const bool hasAlpha = (header.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    const png_uint_32 width = header.width, height = header.height;
    png_image_free(&header);
    if (!withinBudget(width, height))
        return nullptr;
    auto encoded = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    auto fill = [encoded, hasAlpha](std::uint8_t* pixels, int rowBytes) {
        png_image image;
        if (!beginPngRead(image, *encoded))
            return false;
        image.format = PNG_FORMAT_BGRA;
        const png_uint_32 rows = image.height, columns = image.width;
        if (!png_image_finish_read(&image, nullptr, pixels, rowBytes, nullptr))
            return false;
        if (hasAlpha)
            for (png_uint_32 y = 0; y < rows; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * rowBytes);
                for (png_uint_32 x = 0; x < columns; ++x)
                    row[x] = premultiplyArgb(row[x]);
            }
        return true;
    };
    return PixelBlock::deferred(static_cast<int>(width), static_cast<int>(height), PixelBlock::kARGB32,
                                hasAlpha ? PixelBlock::kPremul : PixelBlock::kOpaque, std::move(fill));
}

std::vector<std::uint8_t> PictureCodec::encodePng(const PixelBlock& block)
{
    const int width = block.width();
    const int height = block.height();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);

    // Rows in the layout the writer takes: BGR for opaque pictures, grey + alpha for masks, BGRA else.
    int channels = 4;
    if (block.colorType() == PixelBlock::kAlpha8) {
        image.format = PNG_FORMAT_GA;
        channels = 2;
    } else if (block.alphaType() == PixelBlock::kOpaque) {
        image.format = PNG_FORMAT_BGR;
        channels = 3;
    } else {
        image.format = PNG_FORMAT_BGRA;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = rows.data() + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            if (channels == 2) {
                out[2 * x] = 0;
                out[2 * x + 1] = block.data()[static_cast<std::size_t>(y) * block.rowBytes() + x];
                continue;
            }
            const std::uint32_t c = block.colorAt(x, y); // unpremultiplied
            out[channels * x] = static_cast<std::uint8_t>(c);
            out[channels * x + 1] = static_cast<std::uint8_t>(c >> 8);
            out[channels * x + 2] = static_cast<std::uint8_t>(c >> 16);
            if (channels == 4)
                out[channels * x + 3] = static_cast<std::uint8_t>(c >> 24);
        }
    }

    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), static_cast<png_int_32>(rowBytes), nullptr))
        return {};
    std::vector<std::uint8_t> encoded(size);
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, rows.data(), static_cast<png_int_32>(rowBytes), nullptr))
        return {};
    encoded.resize(size);
    return encoded;
}

} // namespace Toolkit
