#include "toolkit_multiwindow/gui/PictureCodec.h"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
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

// ---- the packed form ----
// Header (little-endian): the signature, width and height (u32 each), the alpha type (u8: opaque or
// premultiplied) and three zero bytes, the length of the run stream (u32); then the run stream
// compressed with zlib. The run stream covers the pixels row after row, each run a header, a number of
// base-128 digits (lowest first) of count * 4 + kind, and for the kinds that carry them, pixels of 4
// bytes (the 32-bit value, lowest byte first).

constexpr char kPackedSignature[] = "\x89HQZRUN\n";
constexpr std::size_t kPackedHeader = 24;

enum RunKind : std::uint32_t { kRepeated = 0, kAsTheyAre = 1, kAsAbove = 2 };

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t getU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

struct PackedHeader {
    std::uint32_t width = 0, height = 0, runBytes = 0;
    int alphaType = PixelBlock::kAlphaUnknown;
};

// The header, checked: a size within the budget, a known alpha type, and a run stream no longer than
// the longest the pixels can need (each run at least one pixel: 5 header bytes and 4 bytes of pixel)
// nor than the compressed bytes can hold (zlib packs at most about 1032 bytes into one), so a small
// file declaring a long stream is refused before memory is taken for it.
bool readPackedHeader(std::span<const std::uint8_t> bytes, PackedHeader& header)
{
    if (bytes.size() < kPackedHeader || std::memcmp(bytes.data(), kPackedSignature, 8) != 0)
        return false;
    header.width = getU32(bytes.data() + 8);
    header.height = getU32(bytes.data() + 12);
    header.alphaType = bytes[16];
    header.runBytes = getU32(bytes.data() + 20);
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    return withinBudget(header.width, header.height) &&
           (header.alphaType == PixelBlock::kOpaque || header.alphaType == PixelBlock::kPremul) && bytes[17] == 0 &&
           bytes[18] == 0 && bytes[19] == 0 && header.runBytes >= 2 && header.runBytes <= pixels * 9 &&
           header.runBytes <= (bytes.size() - kPackedHeader) * 1032 + 64;
}

// Lays the runs into zeroed pixels (width x height, rows back to back); false unless they cover every
// pixel exactly. Runs of zero pixels are not written: the memory is zero already.
bool layRuns(const std::uint8_t* at, const std::uint8_t* end, std::uint32_t* pixels, std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t total = std::uint64_t{width} * height;
    std::uint64_t done = 0;
    while (at < end) {
        std::uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (at == end || shift > 35)
                return false;
            const std::uint8_t digit = *at++;
            value |= std::uint64_t{digit & 0x7fu} << shift;
            if ((digit & 0x80u) == 0)
                break;
        }
        const std::uint64_t count = value >> 2;
        if (count == 0 || count > total - done)
            return false;
        std::uint32_t* out = pixels + done;
        switch (value & 3) {
        case kRepeated: {
            if (end - at < 4)
                return false;
            const std::uint32_t pixel = getU32(at);
            at += 4;
            if (pixel != 0)
                std::fill_n(out, count, pixel);
            break;
        }
        case kAsTheyAre:
            if (static_cast<std::uint64_t>(end - at) / 4 < count)
                return false;
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(out, at, 4 * count);
            else
                for (std::uint64_t i = 0; i < count; ++i)
                    out[i] = getU32(at + 4 * i);
            at += 4 * count;
            break;
        case kAsAbove:
            if (done < width)
                return false;
            // In pieces of at most a row, so that the source never overlaps what is written.
            for (std::uint64_t left = count; left > 0;) {
                const std::uint64_t n = std::min<std::uint64_t>(left, width);
                std::memcpy(out, out - width, n * 4);
                out += n;
                left -= n;
            }
            break;
        default: return false;
        }
        done += count;
    }
    return done == total;
}

// Inflates the run stream of packed bytes and lays it into zeroed pixels of the header's size.
bool unpack(std::span<const std::uint8_t> bytes, std::uint8_t* pixels, int rowBytes)
{
    PackedHeader header;
    if (!readPackedHeader(bytes, header) || rowBytes != static_cast<int>(header.width) * 4)
        return false;
    std::unique_ptr<std::uint8_t[]> runs(new (std::nothrow) std::uint8_t[header.runBytes]);
    if (!runs)
        return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    const std::size_t compressed = bytes.size() - kPackedHeader;
    stream.next_in = const_cast<Bytef*>(bytes.data() + kPackedHeader);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(compressed, UINT32_MAX));
    stream.next_out = runs.get();
    stream.avail_out = header.runBytes;
    const int status = inflate(&stream, Z_FINISH);
    const bool whole = status == Z_STREAM_END && stream.total_out == header.runBytes && stream.avail_in == 0 &&
                       compressed <= UINT32_MAX;
    inflateEnd(&stream);
    return whole && layRuns(runs.get(), runs.get() + header.runBytes, reinterpret_cast<std::uint32_t*>(pixels),
                            header.width, header.height);
}

std::shared_ptr<PixelBlock> decodePacked(std::span<const std::uint8_t> bytes)
{
    PackedHeader header;
    if (!readPackedHeader(bytes, header))
        return nullptr;
    auto block = PixelBlock::allocate(static_cast<int>(header.width), static_cast<int>(header.height),
                                      PixelBlock::kARGB32, header.alphaType);
    if (!block || !unpack(bytes, block->data(), block->rowBytes()))
        return nullptr;
    return block;
}

void putRun(std::vector<std::uint8_t>& out, std::uint64_t count, RunKind kind)
{
    for (std::uint64_t value = count << 2 | kind;; value >>= 7) {
        const auto digit = static_cast<std::uint8_t>(value & 0x7f);
        if (value < 0x80) {
            out.push_back(digit);
            return;
        }
        out.push_back(digit | 0x80);
    }
}

// The runs of pixels (rows back to back), chosen greedily: the pixels of the row above or one colour
// repeated, whichever goes further, where that covers at least two pixels; pixels as they are between.
std::vector<std::uint8_t> runsOf(const std::uint32_t* pixels, std::uint64_t width, std::uint64_t total)
{
    std::vector<std::uint8_t> out;
    std::uint64_t literalStart = 0, at = 0;
    auto flushLiteral = [&] {
        if (at > literalStart) {
            putRun(out, at - literalStart, kAsTheyAre);
            for (std::uint64_t i = literalStart; i < at; ++i)
                putU32(out, pixels[i]);
        }
    };
    while (at < total) {
        std::uint64_t repeated = 1;
        while (at + repeated < total && pixels[at + repeated] == pixels[at])
            ++repeated;
        std::uint64_t above = 0;
        if (at >= width)
            while (at + above < total && pixels[at + above] == pixels[at + above - width])
                ++above;
        const std::uint64_t longest = std::max(repeated, above);
        if (longest < 2) {
            ++at;
            continue;
        }
        flushLiteral();
        if (above >= repeated) {
            putRun(out, above, kAsAbove);
        } else {
            putRun(out, repeated, kRepeated);
            putU32(out, pixels[at]);
        }
        at += longest;
        literalStart = at;
    }
    flushLiteral();
    return out;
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
    if (startsWith(bytes, kPackedSignature, 8))
        return Format::Packed;
    return Format::Unknown;
}

std::shared_ptr<PixelBlock> PictureCodec::decode(std::span<const std::uint8_t> bytes)
{
    std::shared_ptr<PixelBlock> block;
    switch (sniff(bytes)) {
    case Format::Png: block = decodePng(bytes); break;
    case Format::Jpeg: block = decodeJpeg(bytes); break;
    case Format::WebP: block = decodeWebP(bytes); break;
    case Format::Packed: block = decodePacked(bytes); break;
    case Format::Unknown: break;
    }
    if (block)
        block->preparePremultiplied();
    return block;
}

std::shared_ptr<PixelBlock> PictureCodec::decodeWhenDrawn(std::span<const std::uint8_t> bytes)
{
    const Format format = sniff(bytes);
    if (format == Format::Packed) {
        PackedHeader header;
        if (!readPackedHeader(bytes, header))
            return nullptr;
        auto packed = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
        return PixelBlock::deferred(static_cast<int>(header.width), static_cast<int>(header.height), PixelBlock::kARGB32,
                                    header.alphaType,
                                    [packed](std::uint8_t* pixels, int rowBytes) { return unpack(*packed, pixels, rowBytes); });
    }
    if (format != Format::Png)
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

std::vector<std::uint8_t> PictureCodec::encodePacked(PixelBlock& block)
{
    if (block.colorType() != PixelBlock::kARGB32 ||
        (block.alphaType() != PixelBlock::kOpaque && block.alphaType() != PixelBlock::kPremul) || !block.data() ||
        block.rowBytes() != block.width() * 4)
        return {};
    const auto width = static_cast<std::uint32_t>(block.width());
    const auto height = static_cast<std::uint32_t>(block.height());
    const std::vector<std::uint8_t> runs =
        runsOf(reinterpret_cast<const std::uint32_t*>(block.data()), width, std::uint64_t{width} * height);
    uLongf compressedSize = compressBound(static_cast<uLong>(runs.size()));
    std::vector<std::uint8_t> packed(kPackedHeader + compressedSize);
    if (runs.size() > UINT32_MAX ||
        compress2(packed.data() + kPackedHeader, &compressedSize, runs.data(), static_cast<uLong>(runs.size()), 9) != Z_OK)
        return {};
    packed.resize(kPackedHeader + compressedSize);
    std::vector<std::uint8_t> header(kPackedSignature, kPackedSignature + 8);
    putU32(header, width);
    putU32(header, height);
    putU32(header, static_cast<std::uint32_t>(block.alphaType()));
    putU32(header, static_cast<std::uint32_t>(runs.size()));
    std::copy(header.begin(), header.end(), packed.begin());
    return packed;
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
