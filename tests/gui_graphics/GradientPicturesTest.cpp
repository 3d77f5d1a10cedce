// Gradient pictures kept by a canvas: drawn again from the kept pixels they are byte for byte what a
// canvas computing them afresh draws, a changed gradient, alpha, matrix or area is never served stale,
// and the cache keeps to its bounds.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/GradientImageCache.h"
#include "toolkit_multiwindow/gui/GradientRaster.h"
#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Toolkit;
using gui_test::makeBitmap;

namespace {

// Compares only the first width 32-bit pixels of each row, taking height and width from a alone,
// so any bytes a row holds past its pixels play no part; b is expected to be at least as large as
// a.
bool sameBytes(const Bitmap& a, const Bitmap& b)
{
    for (int y = 0; y < a.block()->height(); ++y)
        if (std::memcmp(a.block()->row32(y), b.block()->row32(y), 4u * static_cast<unsigned>(a.block()->width())) != 0)
            return false;
    return true;
}

// A gradient drawing: the shader it builds and what it does with the painter around the fill.
struct Drawing {
    // Printed with each failed expectation so the drawing at fault can be told apart.
    std::string name;
    // Called after paintOnce has already added its three colour stops, so it only has to choose
    // the gradient's kind, geometry and tile mode; a build that calls reset() first drops those
    // stops and supplies its own.
    std::function<void(Shader&)> build;
    // Runs between the painter's save and restore, so its matrix, alpha, transfer mode or clip
    // applies to this one fill only.
    std::function<void(Painter&)> setUp;
};

// Leaves the painter as it found it: save before setUp and restore after the fill undo any
// rotation, alpha or clip. A second call on the same painter therefore asks for the same picture
// instead of one with the transform applied twice, and that is what lets the later rounds be
// served from the cache.
void paintOnce(Painter& painter, const Drawing& d)
{
    Shader shader; // a new shader each time, as scripts do in their paint handlers
    shader.addColor(0.0f, 0xffff0000u);
    shader.addColor(0.4f, 0x8000ff00u);
    shader.addColor(1.0f, 0xff0000ffu);
    // Must follow the addColor calls so that the create call sees the stops.
    d.build(shader);
    painter.save();
    d.setUp(painter);
    painter.setShader(&shader);
    // Before any set-up transform the rectangle spans x 2 to 38 and y 3 to 33 of the 40 x 36
    // target, so a margin of background stays untouched around it.
    painter.rect(2, 3, 36, 30);
    painter.fill();
    painter.restore();
}

// A function-local static, built on the first call and shared afterwards; the second test copies
// entry 3 by index, so reordering the entries changes what that test checks.
const std::vector<Drawing>& drawings()
{
    // No-op set-up for drawings that fill with the painter's own defaults.
    auto none = [](Painter&) {};
    static const std::vector<Drawing> table = {
        {"linear", [](Shader& s) { s.createLinear(4, 0, 30, 10); }, none},
        {"linear repeated, rotated", [](Shader& s) { s.createLinear(4, 4, 12, 8, Shader::TILEMODE_Repeat); },
         [](Painter& p) { p.rotate(17); }},
        {"linear mirrored, half alpha", [](Shader& s) { s.createLinear(0, 0, 0, 9, Shader::TILEMODE_Mirror); },
         [](Painter& p) { p.setAlpha(128); }},
        {"radial, scaled and moved by a fraction", [](Shader& s) { s.createRadial(12, 14, 11); },
         [](Painter& p) { p.translate(0.3f, 0.6f); p.scale(1.5f, 1.25f); }},
        {"radial modulated with alpha", [](Shader& s) { s.createRadial(20, 16, 25); },
         [](Painter& p) { p.setAlpha(216); p.setXferMode(Painter::XFERMODE_Modulate); }},
        {"conical, skewed", [](Shader& s) { s.createTwoPointConical(8, 16, 2, 24, 16, 9); },
         [](Painter& p) { p.skew(0.2f, 0.1f); }},
        {"sweep through a clip", [](Shader& s) { s.createSweep(20, 18); },
         [](Painter& p) { p.clipRect(5, 5, 20, 17); }},
        {"sweep src-in", [](Shader& s) { s.createSweep(10, 10); },
         [](Painter& p) { p.setXferMode(Painter::XFERMODE_SrcIn); }},
    };
    return table;
}

// Each byte of a times the same byte of b, / 255 rounded: what modulate makes of a destination and a source.
std::uint32_t multiplied(std::uint32_t a, std::uint32_t b)
{
    // Works one byte at a time over all four bytes of the pixel, alpha included, and rounds x /
    // 255 by adding 128 and then t >> 8. Example: bytes 0xc0 and 0x80 give t = 192 * 128 + 128 =
    // 24704, t >> 8 = 96, (24704 + 96) >> 8 = 96, and 192 * 128 / 255 = 96.4 also rounds to 96.
    // For 255 and 255 the result is (65153 + 254) >> 8 = 255.
    std::uint32_t product = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned t = ((a >> shift) & 255u) * ((b >> shift) & 255u) + 128;
        product |= ((t + (t >> 8)) >> 8) << shift;
    }
    return product;
}

// The target before each drawing: something for the blend modes to work on.
Bitmap background()
{
    // Only rows 0 to 17 are painted, in a half-transparent colour, so the blend modes meet both a
    // painted and an unpainted destination; the lower half stays as makeBitmap leaves it.
    Bitmap b = makeBitmap(40, 36);
    Painter p;
    p.init(b);
    p.setColor(0xc0406080u);
    p.rect(0, 0, 40, 18);
    p.fill();
    return b;
}

// Copies a new background into the existing pixels instead of making a new Bitmap. The painter
// stays bound to the same canvas, so the gradient cache that canvas holds survives between rounds;
// both bitmaps are 40 x 36, so the row copies match in size.
void restoreBackground(Bitmap& target)
{
    const Bitmap fresh = background();
    for (int y = 0; y < target.block()->height(); ++y)
        std::memcpy(target.block()->row32(y), fresh.block()->row32(y), 4u * static_cast<unsigned>(target.block()->width()));
}

} // namespace

TEST(GradientPictures, DrawnAgainFromTheCacheTheyAreByteForByteTheComputedOnes)
{
    for (const Drawing& d : drawings()) {
        // The reference is drawn once on a painter of its own, so its gradient pixels are computed
        // and cannot come from the other painter's cache.
        Bitmap computed = background();
        Painter fresh;
        fresh.init(computed);
        paintOnce(fresh, d);

        Bitmap target = background();
        Painter painter;
        painter.init(target);
        // The first paint on this painter computes the picture and, as the hit count below shows,
        // keeps it.
        paintOnce(painter, d);
        EXPECT_TRUE(sameBytes(target, computed)) << d.name;
        // Taken after the first paint, so lookups made while computing and storing the picture do
        // not count toward the two hits expected below.
        const auto hitsBefore = painter.canvas()->gradientImageCache().hits();
        for (int round = 0; round < 2; ++round) {
            restoreBackground(target);
            paintOnce(painter, d);
            EXPECT_TRUE(sameBytes(target, computed)) << d.name << ", drawn again";
        }
        // One hit per round: each repeat paint finds the kept picture exactly once.
        EXPECT_EQ(painter.canvas()->gradientImageCache().hits(), hitsBefore + 2) << d.name;
    }
}

TEST(GradientPictures, AChangedGradientAlphaMatrixOrAreaIsComputedAfresh)
{
    // A copy, so the lambdas below can capture base by reference while the changes are built from
    // it.
    const Drawing base = drawings()[3]; // radial, scaled and moved
    struct Change { std::string name; Drawing drawing; };
    // Keeps base's set-up and swaps only the shader build, so shader changes leave the matrix
    // (translate 0.3, 0.6, then scale 1.5, 1.25) as it was.
    auto withShader = [&base](std::function<void(Shader&)> build) { return Drawing{base.name, std::move(build), base.setUp}; };
    // Runs base's set-up first and the change after it, so the change works in the already scaled
    // space. translate(0.01, 0) moves the gradient 0.01 * 1.5 = 0.015 device pixel, and
    // clipRect(0, 0, 20, 20) covers device x 0.3 to 30.3 and y 0.6 to 25.6.
    auto withSetUp = [&base](std::function<void(Painter&)> setUp) {
        return Drawing{base.name, base.build, [setUp, first = base.setUp](Painter& p) { first(p); setUp(p); }};
    };
    // Each change is as small as the key must still tell apart: one unit in the low byte of the
    // middle stop, 0.01 in its position, half a unit in the centre, 254 against the default 255.
    // The conical goes from a zero circle to radius 11 about the same centre, so only the kind
    // separates it from the radial.
    const std::vector<Change> changes = {
        {"stop colour", withShader([](Shader& s) { s.reset(); s.addColor(0, 0xffff0000u); s.addColor(0.4f, 0x8000ff01u); s.addColor(1, 0xff0000ffu); s.createRadial(12, 14, 11); })},
        {"stop position", withShader([](Shader& s) { s.reset(); s.addColor(0, 0xffff0000u); s.addColor(0.41f, 0x8000ff00u); s.addColor(1, 0xff0000ffu); s.createRadial(12, 14, 11); })},
        {"centre", withShader([](Shader& s) { s.createRadial(12.5f, 14, 11); })},
        {"tile mode", withShader([](Shader& s) { s.createRadial(12, 14, 11, Shader::TILEMODE_Repeat); })},
        {"kind", withShader([](Shader& s) { s.createTwoPointConical(12, 14, 0, 12, 14, 11); })},
        {"alpha", withSetUp([](Painter& p) { p.setAlpha(254); })},
        {"matrix moved by a fraction", withSetUp([](Painter& p) { p.translate(0.01f, 0); })},
        {"area (clip)", withSetUp([](Painter& p) { p.clipRect(0, 0, 20, 20); })},
    };
    // Each change gets a new painter, so its cache holds only base's picture when the changed
    // drawing is painted.
    for (const Change& c : changes) {
        Bitmap target = background();
        Painter painter;
        painter.init(target);
        // Puts base's picture in the cache, so a key that ignored the change would hit here and
        // draw base's pixels.
        paintOnce(painter, base);
        restoreBackground(target);
        paintOnce(painter, c.drawing);

        Bitmap computed = background();
        Painter fresh;
        fresh.init(computed);
        paintOnce(fresh, c.drawing);
        EXPECT_TRUE(sameBytes(target, computed)) << c.name;
        // Zero hits means the changed drawing was computed and not served from base's entry; the
        // byte comparison above checks the computed result itself.
        EXPECT_EQ(painter.canvas()->gradientImageCache().hits(), 0u) << c.name;
    }
}

TEST(GradientPictures, TheCacheKeepsToItsBoundsAndDropsTheLeastRecentlyUsed)
{
    const double geometry[6] = {0, 0, 10, 0, 0, 0};
    auto gradient = Gradient::make(Gradient::Kind::Linear, geometry, 0, {0xff000000u, 0xffffffffu}, {0.0f, 1.0f});
    // Keys share one gradient, alpha 1 and the identity matrix, and differ only in the x0 passed
    // in and in the side used for both width and height, so each i is a separate entry.
    auto key = [&gradient](int x0, int side) {
        GradientImageCache::Key k{gradient, 1.0f, {}, x0, 0, side, side};
        // The matrix is set after construction because the {} in the initialiser leaves it zeroed.
        cairo_matrix_init_identity(&k.matrix);
        return k;
    };
    // Each picture is an ARGB32 Cairo surface of side x side, released by cairo_surface_destroy
    // when the last shared_ptr copy goes.
    auto image = [](int side) {
        return std::shared_ptr<cairo_surface_t>(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), cairo_surface_destroy);
    };
    GradientImageCache cache;
    // kMaxEntries + 5 inserts of 8 x 8 pictures are expected to drop the five oldest, keys 0 to 4.
    for (int i = 0; i < static_cast<int>(GradientImageCache::kMaxEntries) + 5; ++i)
        cache.insert(key(i, 8), image(8));
    EXPECT_EQ(cache.size(), GradientImageCache::kMaxEntries);
    EXPECT_FALSE(cache.find(key(4, 8))); // among the first: dropped
    // Index of the last key inserted above, which must still be there at the end.
    const int kept = static_cast<int>(GradientImageCache::kMaxEntries) + 4;
    EXPECT_TRUE(cache.find(key(5, 8)));   // the oldest kept, now the most recently used
    cache.insert(key(100, 8), image(8));   // drops the next oldest, not 5
    EXPECT_TRUE(cache.find(key(5, 8)));
    // Key 6 became the oldest once find had refreshed 5, so the insert of 100 dropped it: a find
    // updates recency, not only an insert.
    EXPECT_FALSE(cache.find(key(6, 8)));
    EXPECT_TRUE(cache.find(key(kept, 8)));

    // Large pictures: the bytes stay within the bound; one above a quarter of it is never kept.
    cache.clear();
    // Ten of them come to 6 400 000 bytes; whatever is dropped to stay within kMaxBytes, the last
    // one inserted, 9, must stay.
    const int large = 400; // 640 000 bytes each
    for (int i = 0; i < 10; ++i)
        cache.insert(key(i, large), image(large));
    EXPECT_LE(cache.bytes(), GradientImageCache::kMaxBytes);
    EXPECT_TRUE(cache.find(key(9, large)));
    // 1100 x 1100 x 4 = 4 840 000 bytes, which the test expects to be more than a quarter of
    // kMaxBytes, so the picture is refused outright.
    cache.insert(key(50, 1100), image(1100));
    EXPECT_FALSE(cache.find(key(50, 1100)));
    // The refused insert drops nothing: key 9 is still found.
    EXPECT_TRUE(cache.find(key(9, large)));
}

TEST(GradientPictures, RadialPixelsFromTheSquareRootAreThoseOfTheExactDistance)
{
    struct Case {
        std::string name;
        double cx, cy, radius;
        int tile;
        cairo_matrix_t matrix;
    };
    auto matrix = [](double xx, double yx, double xy, double yy, double x0, double y0) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, xx, yx, xy, yy, x0, y0);
        return m;
    };
    const cairo_matrix_t identity = matrix(1, 0, 0, 1, 0, 0);
    const double turn = 0.3;
    // For "far from the origin" the matrix moves the centre (100000.25, -50000.5) to device
    // (20.25, 11.5), inside the 45 x 29 area from (-3, -2). For "shrunk a million times" it takes
    // (3, 4) to device (17, 11), with a device radius of 5 000 000.
    const std::vector<Case> cases = {
        // Pixel centres on row 0 at distances n + 1/8 from the centre: exactly where entries change.
        {"on entry boundaries", 0.375, 0.5, 10, Shader::TILEMODE_Clamp, identity},
        {"on entry boundaries, repeated", 0.375, 0.5, 10, Shader::TILEMODE_Repeat, identity},
        // Pixels on entry boundaries where the square root's t and the exact t round apart.
        {"on boundaries where the two round apart", 1, 0.875, 1.75, Shader::TILEMODE_Clamp, identity},
        {"on boundaries where the two round apart, mirrored", 1, 0.875, 1.75, Shader::TILEMODE_Mirror, identity},
        {"centre on a pixel centre", 20.5, 12.5, 7, Shader::TILEMODE_Mirror, identity},
        {"scale 2, fractional centre", 13.37, 9.11, 31.3, Shader::TILEMODE_Clamp, matrix(2, 0, 0, 2, 0, 0)},
        {"rotated and skewed", 18, 15, 12.5, Shader::TILEMODE_Mirror,
         matrix(std::cos(turn), std::sin(turn), -std::sin(turn) + 0.2, std::cos(turn), 3.5, -2.25)},
        {"far from the origin", 100000.25, -50000.5, 9, Shader::TILEMODE_Repeat, matrix(1, 0, 0, 1, -99980, 50012)},
        {"tiny radius", 20, 20, 1e-3, Shader::TILEMODE_Repeat, identity},
        {"huge radius", 20, 20, 1e6, Shader::TILEMODE_Clamp, identity},
        {"shrunk a million times", 3, 4, 5, Shader::TILEMODE_Clamp, matrix(1e6, 0, 0, 1e6, -3e6 + 17, -4e6 + 11)},
    };
    for (const Case& c : cases) {
        // The radial's centre and radius fill the first three places; the rest stay zero.
        const double geometry[6] = {c.cx, c.cy, c.radius, 0, 0, 0};
        auto gradient = Gradient::make(Gradient::Kind::Radial, geometry, c.tile, {0xffff0000u, 0x8000ff00u, 0xff0000ffu},
                                       {0.0f, 0.37f, 1.0f});
        ASSERT_TRUE(gradient) << c.name;
        for (float alpha : {1.0f, 0.5f}) {
            // Both pictures cover device x -3 to 42 and y -2 to 27 under the same matrix and
            // alpha. They differ only in how the distance from the centre is computed.
            auto fast = gradientImage(*gradient, alpha, c.matrix, -3, -2, 45, 29, RadialDistance::kFast);
            auto exact = gradientImage(*gradient, alpha, c.matrix, -3, -2, 45, 29, RadialDistance::kExact);
            ASSERT_TRUE(fast && exact);
            // At 45 pixels a row is 180 bytes. Both surfaces have the same width and format, so
            // one memcmp over stride * 29 bytes compares every pixel of both.
            const int stride = cairo_image_surface_get_stride(fast.get());
            EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(fast.get()), cairo_image_surface_get_data(exact.get()),
                                  static_cast<std::size_t>(stride) * 29),
                      0)
                << c.name << ", alpha " << alpha;
        }
    }
}

TEST(GradientPictures, ModulateMultipliesEachChannelByTheGradientsPixel)
{
    // Over the whole target (full coverage): each byte is destination x gradient / 255, rounded, whether
    // the gradient's pixels are computed or kept, under a plain or a scaling matrix.
    for (float scale : {1.0f, 2.0f}) {
        // Same geometry and stops as the shader built in the loop, so expectedSource is the
        // picture the painter should blend.
        const double geometry[6] = {15, 11, 23, 0, 0, 0};
        auto gradient = Gradient::make(Gradient::Kind::Radial, geometry, Gradient::kClamp,
                                       {0xffffffffu, 0x90ffe0c0u, 0x30ffffffu}, {0.0f, 0.5f, 1.0f});
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, scale, scale);
        const int width = static_cast<int>(40 * scale), height = static_cast<int>(36 * scale);
        // 216 / 255 is the painter's setAlpha(216) as a fraction. The exact distance is used here,
        // and the radial test above holds it byte-identical to the fast one.
        auto expectedSource = gradientImage(*gradient, 216 / 255.0f, m, 0, 0, width, height, RadialDistance::kExact);
        ASSERT_TRUE(expectedSource);
        // The bitmap's scale multiplies the painter's user units, so the 40 x 36 rectangles below
        // cover the whole 80 x 72 target at scale 2, matching m.
        Bitmap target = makeBitmap(width, height, scale);
        Painter painter;
        painter.init(target);
        for (int round = 0; round < 2; ++round) { // computed, then kept
            // Cleared and repainted each round so both rounds modulate the same destination:
            // 0xc0406080 above and 0xff20e0a0 below.
            target.fillColor(0);
            painter.setColor(0xc0406080u);
            painter.rect(0, 0, 40, 18);
            painter.fill();
            painter.setColor(0xff20e0a0u);
            painter.rect(0, 18, 40, 18);
            painter.fill();
            // Copy of the destination before the blend, from which the expected value of each
            // pixel is computed.
            Bitmap before = makeBitmap(width, height, scale);
            for (int y = 0; y < height; ++y)
                std::memcpy(before.block()->row32(y), target.block()->row32(y), 4u * static_cast<unsigned>(width));
            Shader shader;
            shader.addColor(0.0f, 0xffffffffu);
            shader.addColor(0.5f, 0x90ffe0c0u);
            shader.addColor(1.0f, 0x30ffffffu);
            shader.createRadial(15, 11, 23);
            painter.save();
            painter.setShader(&shader);
            painter.setAlpha(216);
            painter.setXferMode(Painter::XFERMODE_Modulate);
            // Covers the entire target, so every pixel is fully covered and the plain per-byte
            // product applies everywhere, with no edge blending.
            painter.rect(0, 0, 40, 36);
            painter.fill();
            painter.restore();

            int differing = 0;
            const auto* source = cairo_image_surface_get_data(expectedSource.get());
            const int sourceStride = cairo_image_surface_get_stride(expectedSource.get());
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const auto* sourceRow = reinterpret_cast<const std::uint32_t*>(source + static_cast<std::size_t>(y) * sourceStride);
                    // Counts the mismatches instead of stopping at the first one, so a failure
                    // reports how many pixels differ.
                    differing += target.block()->row32(y)[x] != multiplied(before.block()->row32(y)[x], sourceRow[x]);
                }
            EXPECT_EQ(differing, 0) << "scale " << scale << ", round " << round;
        }
    }
}

TEST(GradientPictures, AModulatedPictureOfTheAreasSizeIsMultipliedWhereItLies)
{
    // A 10 x 10 picture drawn at device (5, 5) through a clip from (6, 6): the area blended is 10 x 10 like
    // the picture, but the picture lies one pixel up and left of it.
    Bitmap picture = makeBitmap(10, 10);
    // Every picture pixel is opaque with blue 0x80, and red and green step by 25 along x and y.
    // Each position has its own value, so a one-pixel shift changes the result.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            picture.block()->row32(y)[x] = 0xff000000u | static_cast<std::uint32_t>(25 * x) << 16 |
                                           static_cast<std::uint32_t>(25 * y) << 8 | 0x80u;
    Bitmap target = makeBitmap(24, 24);
    Painter painter;
    painter.init(target);
    painter.setColor(0xffc0c0c0u);
    painter.rect(0, 0, 24, 24);
    painter.fill();
    // After translate(5, 5) the clip from user (1, 1) starts at device (6, 6) and runs 10 pixels,
    // while the picture at user (0, 0) covers device 5 to 14.
    painter.translate(5, 5);
    painter.clipRect(1, 1, 10, 10);
    painter.setXferMode(Painter::XFERMODE_Modulate);
    painter.drawBitmap(picture, 0, 0);

    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            std::uint32_t expected = 0xffc0c0c0u;
            // Only device 6 to 14 on each axis lies both inside the clip and under the picture;
            // row and column 15 are clipped in but hold no picture pixel and keep 0xffc0c0c0. At
            // device (6, 6) the picture pixel (1, 1) is 0xff191980, and multiplied gives
            // 0xff131360: 0xc0 * 0x19 rounds to 0x13 and 0xc0 * 0x80 to 0x60.
            if (x >= 6 && x < 15 && y >= 6 && y < 15)
                expected = multiplied(expected, picture.block()->row32(y - 5)[x - 5]);
            differing += target.block()->row32(y)[x] != expected;
        }
    EXPECT_EQ(differing, 0);
}
