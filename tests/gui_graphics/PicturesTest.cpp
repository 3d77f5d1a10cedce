// Pictures from bytes: PNG, JPEG and WebP told apart by their bytes, alpha types, the premultiplied
// drawing copy, PNG writing, and truncated or corrupt data refused (run under AddressSanitizer too).

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/HandedOutMemory.h"
#include "toolkit_multiwindow/gui/PictureCodec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Toolkit;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A 16 x 8 picture: left half opaque red, right half half-transparent blue (unpremultiplied BGRA bytes).
Bytes testPixels(bool withAlpha)
{
    // Each pixel takes four bytes in blue, green, red, alpha order, so a row is 16 * 4 = 64 bytes;
    // column i % 16 below 8 is the left half.
    Bytes bgra(16 * 8 * 4);
    for (int i = 0; i < 16 * 8; ++i) {
        const bool left = (i % 16) < 8;
        std::uint8_t* p = &bgra[4 * i];
        p[0] = left ? 0 : 255;
        p[1] = 0;
        p[2] = left ? 255 : 0;
        // Without alpha the right half is also opaque, which lets the same pattern stand in for
        // opaque PNG, JPEG and WebP.
        p[3] = left || !withAlpha ? 255 : 128;
    }
    return bgra;
}

Bytes pngBytes(bool withAlpha)
{
    // The bitmap is given unpremultiplied alpha only when the pattern has transparent pixels, so
    // the encoder writes an opaque PNG for the other case.
    Bitmap b;
    b.init(16, 8, Bitmap::ColorType_ARGB32, withAlpha ? Bitmap::AlphaType_Unpremul : Bitmap::AlphaType_Opaque);
    const Bytes pixels = testPixels(withAlpha);
    // The 512 pattern bytes are copied straight over the bitmap's pixels in the same BGRA order.
    std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(b.pixels()));
    return PictureCodec::encodePng(*b.block());
}

Bytes jpegBytes()
{
    const Bytes pixels = testPixels(false);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Width 16, row pitch 64, height 8, full-resolution chroma (4:4:4) and quality 95; the result
    // is still lossy, which is why the JPEG cases allow a tolerance.
    EXPECT_EQ(tjCompress2(h, pixels.data(), 16, 64, 8, TJPF_BGRA, &out, &size, TJSAMP_444, 95, 0), 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
}

Bytes webpBytes(bool withAlpha)
{
    const Bytes pixels = testPixels(withAlpha);
    std::uint8_t* out = nullptr;
    // Lossless WebP with a stride of 64 bytes, so decoded colours must match exactly.
    const std::size_t size = WebPEncodeLosslessBGRA(pixels.data(), 16, 8, 64, &out);
    Bytes bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// An all-black grey PNG of one bit per pixel: a few kilobytes for millions of pixels.
Bytes blackPng(std::uint32_t width, std::uint32_t height)
{
    // PNG stores its lengths and sizes as big-endian 32-bit values.
    auto bigEndian = [](Bytes& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        bigEndian(out, static_cast<std::uint32_t>(data.size()));
        // The CRC covers the chunk type and its data but not the length, so the start is taken
        // after the length is written.
        const std::size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        bigEndian(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    Bytes header;
    bigEndian(header, width);
    bigEndian(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0}); // 1 bit, grey, deflate, basic filters, not interlaced
    // Each row is one filter byte plus ceil(width / 8) bytes of one-bit pixels, all zero: for
    // width 5352 that is 669 + 1 = 670 bytes per row, which deflate shrinks to almost nothing.
    const Bytes rows(static_cast<std::size_t>((width + 7) / 8 + 1) * height, 0);
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    Bytes data(size);
    EXPECT_EQ(compress2(data.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
    data.resize(size);
    // The standard eight-byte PNG signature, followed by the three chunks a minimal PNG needs.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", data);
    chunk(png, "IEND", {});
    return png;
}

Bytes greyJpeg(int width, int height)
{
    const Bytes grey(static_cast<std::size_t>(width) * height, 128);
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // One grey channel at quality 10 keeps even a 6000 x 4000 picture small.
    EXPECT_EQ(tjCompress2(h, grey.data(), width, width, height, TJPF_GRAY, &out, &size, TJSAMP_GRAY, 10, 0), 0);
    Bytes bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    return bytes;
}

// A small JPEG whose frame header declares 32767 x 32767 pixels, cut short after its tables.
Bytes jpegDeclaringTheLargestSize()
{
    Bytes bytes = jpegBytes();
    const std::uint8_t frame[] = {0xff, 0xc0};
    // 0xFF 0xC0 is the baseline start-of-frame marker; its header follows as length (2 bytes),
    // precision (1), height (2) and width (2).
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(frame), std::end(frame));
    EXPECT_NE(at, bytes.end());
    // Offsets 5 and 7 from the marker are the high bytes of height and width; writing 0x7F 0xFF
    // into each makes both 32767.
    for (int i : {5, 7}) { // height, then width, big-endian
        at[i] = 0x7f;
        at[i + 1] = 0xff;
    }
    // Cutting to at most 639 bytes drops the scan data, so only a decoder that reads the header
    // first can refuse it without trying to decode.
    bytes.resize(std::min<std::size_t>(bytes.size(), 639));
    return bytes;
}

Bytes fixture(const char* name)
{
    // A missing fixture yields an empty vector rather than an error.
    std::ifstream file(std::string(HQZ_PICTURE_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Pictures, DecodedFromBytesWithTheirAlphaType)
{
    struct Case { const char* name; Bytes bytes; PictureCodec::Format format; int alphaType; int tolerance; };
    const Case cases[] = {
        {"png with alpha", pngBytes(true), PictureCodec::Format::Png, Bitmap::AlphaType_Unpremul, 0},
        {"opaque png", pngBytes(false), PictureCodec::Format::Png, Bitmap::AlphaType_Opaque, 0},
        {"jpeg", jpegBytes(), PictureCodec::Format::Jpeg, Bitmap::AlphaType_Opaque, 12},
        {"webp with alpha", webpBytes(true), PictureCodec::Format::WebP, Bitmap::AlphaType_Unpremul, 0},
        {"opaque webp", webpBytes(false), PictureCodec::Format::WebP, Bitmap::AlphaType_Opaque, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each sample must be recognised by its content alone before it is decoded.
        EXPECT_EQ(PictureCodec::sniff(c.bytes), c.format);
        Bitmap b;
        // A scale of 2 halves the logical size: the 16-pixel-wide picture reports a width of 8.0.
        ASSERT_TRUE(b.initFromBytes(c.bytes, 2.0f));
        EXPECT_EQ(b.alphaType(), c.alphaType);
        EXPECT_EQ(b.colorType(), Bitmap::ColorType_ARGB32);
        EXPECT_EQ(b.width(), 8.0f);
        EXPECT_EQ(b.scale(), 2.0f);
        // Pixel (2, 2) lies in the red left half; the tolerance is 0 for the lossless formats and
        // 12 for JPEG.
        EXPECT_TRUE(gui_test::near(b.color(2, 2), 0xffff0000u, c.tolerance));
        const bool alpha = c.alphaType == Bitmap::AlphaType_Unpremul;
        // Pixel (12, 5) lies in the blue right half, half-transparent (alpha 0x80) only in the
        // alpha cases.
        EXPECT_TRUE(gui_test::near(b.color(12, 5), alpha ? 0x800000ffu : 0xff0000ffu, c.tolerance));
        // Unpremultiplied pixels draw from a premultiplied copy.
        if (alpha) {
            cairo_surface_t* drawn = b.block()->sourceSurface();
            ASSERT_NE(drawn, nullptr);
            const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                                      5 * cairo_image_surface_get_stride(drawn));
            // Premultiplying blue 255 by alpha 128 gives 255 * 128 / 255 = 128, so the drawing
            // copy holds 0x80000080; a tolerance of 1 allows for rounding.
            EXPECT_TRUE(gui_test::near(row[12], 0x80000080u, 1));
        }
    }
}

TEST(Pictures, DataFromHandedOutMemoryDecodes)
{
    const Bytes png = pngBytes(true);
    // initFromData accepts only memory inside a registered range, so the PNG bytes are registered
    // for the scope of this test.
    HandedOutMemory::Registration literal(png.data(), png.size());
    Bitmap b;
    EXPECT_TRUE(b.initFromData(png.data(), static_cast<int>(png.size())));
    EXPECT_EQ(b.alphaType(), Bitmap::AlphaType_Unpremul);
}

TEST(Pictures, EmbeddedPicturesDecodeWhenFirstUsedIntoTheirDrawingFormOnly)
{
    struct Case { const char* name; Bytes bytes; int alphaType; std::uint32_t drawnRight; bool deferred; };
    const Case cases[] = {
        {"png with alpha", pngBytes(true), Bitmap::AlphaType_Premul, 0x80000080u, true},
        {"opaque png", pngBytes(false), Bitmap::AlphaType_Opaque, 0xff0000ffu, true},
        {"jpeg: decoded at once", jpegBytes(), Bitmap::AlphaType_Opaque, 0xff0000ffu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Embedded bytes, like data bytes, must lie in a registered range or initFromEmbedded
        // refuses them.
        HandedOutMemory::Registration literal(c.bytes.data(), c.bytes.size());
        Bitmap b;
        ASSERT_TRUE(b.initFromEmbedded(c.bytes.data(), static_cast<int>(c.bytes.size()), 2.0f));
        EXPECT_EQ(b.width(), 8.0f);
        // The 16 x 8 picture at scale 2 is 8 x 4 logical units; the size comes from the header
        // even before decoding.
        EXPECT_EQ(b.height(), 4.0f);
        // A PNG with alpha reports premultiplied here, because embedded pictures are kept only in
        // the form they are drawn in.
        EXPECT_EQ(b.alphaType(), c.alphaType);
        // PNGs have no pixels yet after init and are decoded on first use; the JPEG is decoded at
        // once.
        EXPECT_EQ(b.block()->hasPixels(), !c.deferred);
        const Bitmap copy = b; // copies share the one block: it is decoded once for all of them
        // Asking the copy for its drawing surface triggers the decode, and the original then sees
        // the pixels too because both share one block.
        cairo_surface_t* drawn = copy.block()->sourceSurface();
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(b.block()->hasPixels());
        // The drawing surface lies over the pixels themselves: no second copy of the picture.
        EXPECT_EQ(cairo_image_surface_get_data(drawn), static_cast<unsigned char*>(b.pixels()));
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                                  5 * cairo_image_surface_get_stride(drawn));
        // For opaque pictures the alpha byte is forced to 0xFF so only the colour channels are
        // compared; deferred PNGs must match exactly, JPEG within 12.
        EXPECT_TRUE(gui_test::near(row[2] | (c.alphaType == Bitmap::AlphaType_Opaque ? 0xff000000u : 0u), 0xffff0000u,
                                   c.deferred ? 0 : 12));
        // The right half comes out as 0x80000080 premultiplied for the alpha PNG (tolerance 1 for
        // rounding) and opaque blue otherwise.
        EXPECT_TRUE(gui_test::near(row[12] | (c.alphaType == Bitmap::AlphaType_Opaque ? 0xff000000u : 0u),
                                   c.drawnRight, c.deferred ? 1 : 12));
    }
}

TEST(Pictures, EmbeddedPicturesRefuseWhatTheyCannotReadAndStayTransparentWhenDamagedLater)
{
    const Bytes png = pngBytes(true);
    // Twenty bytes end inside the PNG header, while the damaged copy keeps an intact header and
    // has eight bytes of its compressed data flipped.
    Bytes cut(png.begin(), png.begin() + 20), damaged = png;
    for (std::size_t i = damaged.size() - 30; i < damaged.size() - 22; ++i)
        damaged[i] ^= 0x5a;
    HandedOutMemory::Registration a(cut.data(), cut.size()), b(damaged.data(), damaged.size());
    Bitmap refused;
    // Bytes that cannot give a size are refused up front and leave the bitmap empty.
    EXPECT_FALSE(refused.initFromEmbedded(cut.data(), static_cast<int>(cut.size()), 1.0f));
    EXPECT_TRUE(refused.isEmpty());
    const Bytes outside = png; // not handed out
    // A complete PNG outside any registered range is refused all the same.
    EXPECT_FALSE(refused.initFromEmbedded(outside.data(), static_cast<int>(outside.size()), 1.0f));

    Bitmap late;
    // The damaged PNG is accepted because its header reads; the failure only shows when its pixels
    // are decoded.
    ASSERT_TRUE(late.initFromEmbedded(damaged.data(), static_cast<int>(damaged.size()), 1.0f));
    // After the failed decode every pixel reads as 0, fully transparent, and a drawing surface is
    // still handed out.
    EXPECT_EQ(late.color(2, 2), 0u);
    EXPECT_EQ(late.color(12, 5), 0u);
    ASSERT_NE(late.block()->sourceSurface(), nullptr);

    // A deferred picture that is painted over first is never decoded, and takes the colour.
    HandedOutMemory::Registration c(png.data(), png.size());
    Bitmap erased;
    ASSERT_TRUE(erased.initFromEmbedded(png.data(), static_cast<int>(png.size()), 1.0f));
    // Filling before first use replaces the picture, so the damaged or intact data behind it never
    // has to be decoded; the colour reads back within 1 after the premultiplied round trip.
    erased.fillColor(0x80204060u);
    EXPECT_TRUE(gui_test::near(erased.color(2, 2), 0x80204060u, 1));
}

TEST(Pictures, TruncatedCorruptAndUnknownBytesFail)
{
    // Taking the bytes by value lets each case build its own copy from the shared sample.
    auto truncated = [](Bytes b, std::size_t keep) {
        b.resize(std::min(keep, b.size()));
        return b;
    };
    auto overwritten = [](Bytes b, std::size_t at, std::size_t count) {
        // XOR with 0x5A changes every targeted byte; the bound on b.size() keeps damage within the
        // data.
        for (std::size_t i = at; i < at + count && i < b.size(); ++i)
            b[i] ^= 0x5a;
        return b;
    };
    const Bytes png = pngBytes(true), jpeg = jpegBytes(), webp = webpBytes(true);
    struct Case { const char* name; Bytes bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"unknown", Bytes(64, 0x42)},
        {"png signature only", truncated(png, 8)},
        {"png header cut", truncated(png, 20)},
        {"png half", truncated(png, png.size() / 2)},
        {"png cut in its data", truncated(png, png.size() - 20)},
        {"png header damaged", overwritten(png, 16, 4)},
        {"png data damaged", overwritten(png, png.size() - 30, 8)},
        {"jpeg marker only", truncated(jpeg, 3)},
        {"jpeg header cut", truncated(jpeg, 40)},
        {"jpeg half", truncated(jpeg, jpeg.size() / 2)},
        {"jpeg without its end", truncated(jpeg, jpeg.size() - 2)},
        {"jpeg tables damaged", overwritten(jpeg, 20, 200)},
        {"webp signature only", truncated(webp, 12)},
        {"webp half", truncated(webp, webp.size() / 2)},
        {"webp without its end", truncated(webp, webp.size() - 4)},
        {"webp header damaged", overwritten(webp, 20, 6)},
    };
    for (const Case& c : cases) {
        Bitmap b;
        // A 4 x 4 bitmap is set up first so each case shows that a failed decode empties it rather
        // than leaving the old pixels.
        b.init(4, 4);
        EXPECT_FALSE(b.initFromBytes(c.bytes, 1.5f)) << c.name;
        EXPECT_TRUE(b.isEmpty()) << c.name;
        // The requested scale is kept even though the decode failed.
        EXPECT_EQ(b.scale(), 1.5f) << c.name;
    }
}

TEST(Pictures, PicturesAboveThePixelBudgetAreRefusedFromTheirHeader)
{
    // The budget itself decodes; one row more is refused in every format, as is a small file declaring a
    // huge picture (refused from its header, before any pixel memory is taken).
    const int width = 5352, height = 3736;
    // 5352 * 3736 = 19,995,072 pixels; the test depends on this being exactly the budget.
    ASSERT_EQ(std::int64_t{width} * height, PictureCodec::kMaxPixels);
    const auto atBudget = PictureCodec::decode(blackPng(width, height));
    ASSERT_TRUE(atBudget);
    EXPECT_EQ(atBudget->width(), width);
    EXPECT_EQ(atBudget->height(), height);
    struct Case { const char* name; Bytes bytes; };
    const Case cases[] = {
        {"png, one row over", blackPng(width, height + 1)},
        {"png, one column over", blackPng(width + 1, height)},
        {"jpeg 6000 x 4000", greyJpeg(6000, 4000)},
        {"jpeg of 639 bytes declaring 32767 x 32767", jpegDeclaringTheLargestSize()},
        {"webp 6000 x 4000", fixture("over-budget-6000x4000.webp")},
    };
    for (const Case& c : cases) {
        // The bytes must be recognised, so a refusal below comes from the declared size and not
        // from an unknown format.
        ASSERT_NE(PictureCodec::sniff(c.bytes), PictureCodec::Format::Unknown) << c.name;
        EXPECT_FALSE(PictureCodec::decode(c.bytes)) << c.name;
        // The deferred path checks the size from the header too, rather than accepting and failing
        // only when drawn.
        EXPECT_FALSE(PictureCodec::decodeWhenDrawn(c.bytes)) << c.name << ", decoded when drawn";
    }
    EXPECT_TRUE(PictureCodec::decodeWhenDrawn(blackPng(width, height))) << "the budget, decoded when drawn";
}

TEST(Pictures, SavedPngReadsBackTheSamePixels)
{
    const char* base = std::getenv("HQZ_TEST_TMP");
    // HQZ_TEST_TMP, when set, replaces the system temporary directory as the place for written
    // files.
    const std::filesystem::path folder = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "gui_graphics";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "saved.png").string();

    Bitmap b;
    ASSERT_TRUE(b.init(5, 3));
    // 0x80204060 is half-transparent, so the written PNG has to carry alpha.
    b.fillColor(0x80204060u);
    ASSERT_TRUE(b.saveToFile(path));
    Bitmap back;
    ASSERT_TRUE(back.initFromFile(path));
    // Reading the saved PNG back gives unpremultiplied pixels, as for any PNG with alpha.
    EXPECT_EQ(back.alphaType(), Bitmap::AlphaType_Unpremul);
    // The colour read back must equal what the saved bitmap reports, with no rounding allowed.
    EXPECT_TRUE(gui_test::near(back.color(4, 2), b.color(4, 2), 0));
    // Saving fails when the target folder does not exist; no folders are created.
    EXPECT_FALSE(b.saveToFile((folder / "no such folder" / "x.png").string()));
    EXPECT_FALSE(back.initFromFile((folder / "missing.png").string()));
}

namespace {

// Pixels with every kind of run: a flat area across row ends, rows repeating the one above, a few rows
// of noise, and an edge of partly transparent pixels.
std::shared_ptr<PixelBlock> variedBlock(int width, int height, int alphaType)
{
    // The block starts at the requested alpha type, and every pixel is then written explicitly.
    auto block = PixelBlock::allocate(width, height, PixelBlock::kARGB32, alphaType);
    // A linear congruential generator seeded with 12345; it advances once per pixel, so the noise
    // rows repeat the same way on every run.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            std::uint32_t pixel = 0;
            // Three rows from the middle (rows 5, 6 and 7 for height 11) are opaque noise and take
            // precedence over the column areas.
            if (y >= height / 2 && y < height / 2 + 3)
                pixel = 0xff000000u | (noise >> 8);
            else if (x < width / 3)
                pixel = 0xff2040a0u;
            else if (x == width / 3)
                pixel = premultiplyArgb(0x80ffffffu);
            else if (y > 2)
                pixel = 0xff000000u | static_cast<std::uint32_t>(x * 3);
            // For opaque blocks the alpha byte is forced to 0xFF, so the transparent area of the
            // first three rows becomes opaque black.
            block->row32(y)[x] = alphaType == PixelBlock::kOpaque ? (pixel | 0xff000000u) : pixel;
        }
    return block;
}

bool samePixels(PixelBlock& a, PixelBlock& b)
{
    // The comparison covers the whole byteSize of both blocks, row padding included, along with
    // width, height and alpha type.
    return a.width() == b.width() && a.height() == b.height() && a.alphaType() == b.alphaType() &&
           std::equal(a.data(), a.data() + a.byteSize(), b.data());
}

// Packed bytes around a run stream of our own making: header fields as given, then the runs compressed.
Bytes packedAround(const Bytes& runs, std::uint32_t width, std::uint32_t height, std::uint32_t alphaType = 2,
                   std::uint32_t declaredRunBytes = 0)
{
    // An eight-byte signature precedes four little-endian 32-bit header fields: width, height,
    // alpha type and the run stream's byte count.
    Bytes out = {0x89, 'H', 'Q', 'Z', 'R', 'U', 'N', '\n'};
    // A declared run byte count of 0 means the true size of the runs, so tests can lie about it
    // only by passing a nonzero value.
    for (std::uint32_t v : {width, height, alphaType, declaredRunBytes ? declaredRunBytes : static_cast<std::uint32_t>(runs.size())})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    uLongf size = compressBound(static_cast<uLong>(runs.size()));
    Bytes data(size);
    EXPECT_EQ(compress2(data.data(), &size, runs.data(), static_cast<uLong>(runs.size()), 9), Z_OK);
    // Only the size bytes compress2 actually wrote are appended, so the data ends where the
    // compressed stream ends.
    out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

} // namespace

TEST(Pictures, PackedPicturesGiveBackTheVeryPixelsThatWerePacked)
{
    struct Case { const char* name; std::shared_ptr<PixelBlock> block; };
    const Case cases[] = {
        {"premultiplied, every kind of run", variedBlock(37, 11, PixelBlock::kPremul)},
        {"opaque, every kind of run", variedBlock(40, 9, PixelBlock::kOpaque)},
        {"one pixel", variedBlock(1, 1, PixelBlock::kPremul)},
        {"one column", variedBlock(1, 30, PixelBlock::kPremul)},
        {"png with alpha as drawn", PictureCodec::decodeWhenDrawn(pngBytes(true))},
        {"opaque png as drawn", PictureCodec::decodeWhenDrawn(pngBytes(false))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.block);
        // encodePacked returns an empty vector for forms it does not pack, so non-empty output is
        // checked first.
        const Bytes packed = PictureCodec::encodePacked(*c.block);
        ASSERT_FALSE(packed.empty());
        EXPECT_EQ(PictureCodec::sniff(packed), PictureCodec::Format::Packed);
        const auto now = PictureCodec::decode(packed);
        ASSERT_TRUE(now);
        EXPECT_TRUE(samePixels(*c.block, *now));
        // The deferred decode keeps only the packed bytes at first, yet reading its pixels still
        // gives exactly the packed ones.
        const auto later = PictureCodec::decodeWhenDrawn(packed);
        ASSERT_TRUE(later);
        EXPECT_FALSE(later->hasPixels());
        EXPECT_TRUE(samePixels(*c.block, *later));
    }

    // A large flat picture packs into little, and is drawn from its own pixels (no second copy).
    auto flat = PixelBlock::allocate(1200, 900, PixelBlock::kARGB32, PixelBlock::kPremul);
    flat->erase(0x80336699u);
    const Bytes packed = PictureCodec::encodePacked(*flat);
    // One repeated colour over 1,080,000 pixels packs into under 200 bytes.
    EXPECT_LT(packed.size(), 200u);
    HandedOutMemory::Registration literal(packed.data(), packed.size());
    Bitmap b;
    // At scale 2 the 1200-pixel-wide block reports a logical width of 600.
    ASSERT_TRUE(b.initFromEmbedded(packed.data(), static_cast<int>(packed.size()), 2.0f));
    EXPECT_EQ(b.width(), 600.0f);
    EXPECT_EQ(b.alphaType(), Bitmap::AlphaType_Premul);
    // The drawing surface's data is the block's own pixel buffer, not a copy of it.
    EXPECT_EQ(cairo_image_surface_get_data(b.block()->sourceSurface()), static_cast<unsigned char*>(b.pixels()));
    EXPECT_TRUE(samePixels(*flat, *b.block()));

    // Only the forms the painter draws are packed.
    EXPECT_TRUE(PictureCodec::encodePacked(*variedBlock(4, 4, PixelBlock::kUnpremul)).empty());
    EXPECT_TRUE(PictureCodec::encodePacked(*PixelBlock::allocate(4, 4, PixelBlock::kAlpha8, PixelBlock::kPremul)).empty());
}

TEST(Pictures, DamagedPackedPicturesAreRefusedOrStayTransparent)
{
    const Bytes good = PictureCodec::encodePacked(*variedBlock(37, 11, PixelBlock::kPremul));
    // The lambdas copy the good stream rather than change it, so each case damages a fresh copy.
    auto truncated = [&](std::size_t keep) { return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep)); };
    auto overwritten = [&](std::size_t at, std::size_t count) {
        Bytes b = good;
        for (std::size_t i = at; i < at + count; ++i)
            b[i] ^= 0x5a;
        return b;
    };
    // Bytes in B, G, R, A order, which make opaque red.
    const std::uint8_t red[] = {0, 0, 255, 255};
    auto run = [](std::uint64_t count, int kind, std::initializer_list<std::uint8_t> pixels = {}) {
        Bytes out;
        // Each run starts with count << 2 | kind written seven bits at a time, low bits first,
        // with the top bit set on every byte but the last: run(16, 0) is the single byte 0x40.
        for (std::uint64_t v = count << 2 | static_cast<std::uint64_t>(kind);; v >>= 7) {
            out.push_back(static_cast<std::uint8_t>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
            if (v < 0x80)
                break;
        }
        out.insert(out.end(), pixels);
        return out;
    };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Sixteen pixels of a repeated colour cover a whole 4 x 4 picture exactly.
    const Bytes redRun = run(16, 0, {red[0], red[1], red[2], red[3]});
    // The hand-made stream must decode when intact, so the failures below come from the one change
    // in each case.
    ASSERT_TRUE(PictureCodec::decode(packedAround(redRun, 4, 4))) << "the hand-made form reads";
    // Refused from the header: never a block.
    struct Case { const char* name; Bytes bytes; };
    // Each case here is caught from the header alone, so neither path hands out a block.
    const Case fromHeader[] = {
        {"signature only", truncated(8)},
        {"header cut", truncated(20)},
        {"width zero", packedAround(redRun, 0, 4)},
        {"over the pixel budget", packedAround(redRun, 6000, 4000)},
        {"unpremultiplied", packedAround(redRun, 4, 4, 3)},
        {"runs longer than any picture of its size needs", packedAround(redRun, 4, 4, 2, 4 * 4 * 9 + 1)},
        {"runs longer than the compressed bytes can hold", packedAround(redRun, 5000, 3000, 2, 100000000)},
    };
    for (const Case& c : fromHeader) {
        EXPECT_FALSE(PictureCodec::decode(c.bytes)) << c.name;
        EXPECT_FALSE(PictureCodec::decodeWhenDrawn(c.bytes)) << c.name;
    }
    // Refused when decoded; decoded when drawn they leave the picture transparent.
    const Case inTheData[] = {
        {"compressed data cut", truncated(good.size() - 6)},
        {"compressed data damaged", overwritten(good.size() - 12, 4)},
        {"run stream longer than declared", packedAround(join({redRun, run(1, 0, {1, 2, 3, 4})}), 4, 4, 2, static_cast<std::uint32_t>(redRun.size()))},
        {"runs short of the pixels", packedAround(run(15, 0, {1, 2, 3, 4}), 4, 4)},
        {"runs past the pixels", packedAround(join({redRun, run(1, 0, {1, 2, 3, 4})}), 4, 4)},
        {"pixels as they are, cut", packedAround(run(16, 1, {1, 2, 3, 4}), 4, 4)},
        {"repeated colour, cut", packedAround(run(16, 0, {1, 2}), 4, 4)},
        {"row above, in the first row", packedAround(join({run(2, 0, {1, 2, 3, 4}), run(14, 2)}), 4, 4)},
        {"an unknown kind of run", packedAround(run(16, 3, {1, 2, 3, 4}), 4, 4)},
        {"a run of no pixels", packedAround(join({run(0, 0, {1, 2, 3, 4}), redRun}), 4, 4)},
        {"a count of more digits than any", packedAround(join({Bytes(6, 0x80), Bytes{0x01, 1, 2, 3, 4}}), 4, 4)},
    };
    for (const Case& c : inTheData) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PictureCodec::decode(c.bytes));
        HandedOutMemory::Registration literal(c.bytes.data(), c.bytes.size());
        Bitmap late;
        // These cases have sound headers, so the embedded path accepts them and only fails when
        // decoding.
        ASSERT_TRUE(late.initFromEmbedded(c.bytes.data(), static_cast<int>(c.bytes.size()), 1.0f));
        ASSERT_NE(late.block()->sourceSurface(), nullptr);
        const auto* pixels = static_cast<const std::uint32_t*>(late.pixels());
        // A failed deferred decode leaves every pixel 0 rather than part of a picture.
        EXPECT_TRUE(std::all_of(pixels, pixels + late.block()->byteSize() / 4, [](std::uint32_t p) { return p == 0; }));
    }
}
