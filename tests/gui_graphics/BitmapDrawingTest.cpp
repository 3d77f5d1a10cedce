// Drawing bitmaps: logical size and sampling by scale, source rectangles in logical units, sprites, the
// fitted and gradient-masked picture, and empty bitmaps.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

using namespace Toolkit;

namespace {

// A picture of the given pixel size: left half red, right half blue, opaque.
Bitmap halves(int width, int height, float scale)
{
    Bitmap b = gui_test::makeBitmap(width, height, scale);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.block()->row32(y)[x] = x < width / 2 ? 0xffff0000u : 0xff0000ffu;
    b.block()->contentChanged();
    return b;
}

} // namespace

TEST(BitmapDrawing, ScaleDecidesSizeAndSampling)
{
    const struct {
        float scale;
        int filter;
        int coveredRight; // x just inside the drawn picture
        bool mixedSeam;   // linear sampling mixes the colours at the seam, nearest does not
    } cases[] = {{1.0f, Painter::FILTERMODE_Linear, 39, false}, {2.0f, Painter::FILTERMODE_Nearest, 19, true}};
    for (const auto& c : cases) {
        Bitmap target = gui_test::makeBitmap(60, 60);
        Painter p;
        p.init(target);
        p.translate(0.5f, 0); // half a pixel off, so that sampling shows
        p.drawBitmap(halves(40, 40, c.scale), 0, 0, c.filter);
        EXPECT_NE(gui_test::rawPixel(target, c.coveredRight, 10), 0u) << c.scale;
        EXPECT_EQ(gui_test::rawPixel(target, c.coveredRight + 2, 10), 0u) << c.scale;
        bool mixed = false;
        for (int x = 0; x < c.coveredRight; ++x) {
            const std::uint32_t px = gui_test::rawPixel(target, x, 10);
            mixed |= gui_test::channel(px, 1) > 20 && gui_test::channel(px, 3) > 20;
        }
        EXPECT_EQ(mixed, c.mixedSeam) << c.scale;
    }
}

TEST(BitmapDrawing, SourceRectanglesSpritesAndFittedPictures)
{
    // Integer source (0, 0, 10, 10) on a bitmap of scale 2 reads its 20 x 20 top-left pixels: all red.
    Bitmap picture = halves(40, 40, 2.0f);
    Bitmap target = gui_test::makeBitmap(60, 60);
    Painter p;
    p.init(target);
    p.drawBitmapRect(picture, 0, 0, 10, 10, 0.0f, 0.0f, 30.0f, 30.0f);
    EXPECT_EQ(gui_test::rawPixel(target, 29, 29), 0xffff0000u);
    // The float form takes pixels: (20, 0, 20, 20) is the blue half.
    p.drawBitmapRectToRect(picture, 20, 0, 20, 20, 30, 30, 30, 30);
    EXPECT_EQ(gui_test::rawPixel(target, 31, 31), 0xff0000ffu);

    // A sprite of scale 2 covers its pixel size, twice its logical size.
    Bitmap sprites = gui_test::makeBitmap(60, 60);
    Painter s;
    s.init(sprites);
    s.drawSprite(picture, 0, 0);
    EXPECT_NE(gui_test::rawPixel(sprites, 39, 39), 0u);
    EXPECT_EQ(gui_test::rawPixel(sprites, 41, 41), 0u);

    // 100 x 50 pixels fitted into (0, 0, 100, 100): scale 1 between y 25 and 75; then masked by a gradient
    // fading from opaque at the top of the box to transparent at its bottom.
    Bitmap wide = halves(100, 50, 1.0f);
    Bitmap fitted = gui_test::makeBitmap(100, 100);
    Painter f;
    f.init(fitted);
    f.drawCenteredAndScaledBitmapWithShader(wide, 0, 0, 100, 100, nullptr);
    EXPECT_EQ(gui_test::rawPixel(fitted, 10, 24), 0u);
    EXPECT_EQ(gui_test::rawPixel(fitted, 10, 25), 0xffff0000u);
    EXPECT_EQ(gui_test::rawPixel(fitted, 10, 74), 0xffff0000u);
    EXPECT_EQ(gui_test::rawPixel(fitted, 10, 75), 0u);
    Shader fade;
    fade.addColor(0, 0xff000000u);
    fade.addColor(1, 0x00000000u);
    fade.createLinear(0, 0, 0, 100);
    Bitmap masked = gui_test::makeBitmap(100, 100);
    Painter m;
    m.init(masked);
    m.drawCenteredAndScaledBitmapWithShader(wide, 0, 0, 100, 100, &fade);
    EXPECT_NEAR(static_cast<int>(gui_test::rawPixel(masked, 10, 30) >> 24), 255 * 70 / 100, 6);
    EXPECT_NEAR(static_cast<int>(gui_test::rawPixel(masked, 10, 70) >> 24), 255 * 30 / 100, 6);

    // Empty bitmaps draw nothing and divide by nothing.
    Bitmap empty;
    f.drawBitmap(empty, 0, 0);
    f.drawCenteredAndScaledBitmapWithShader(empty, 0, 0, 10, 10, &fade);
    f.drawSprite(empty, 0, 0);
    EXPECT_EQ(f.canvas()->status(), CAIRO_STATUS_SUCCESS);
}

namespace {

// A picture of varied see-through colours, premultiplied, decoded on first use like the built-in ones
// (deferred) or made at once; or, opaque, of varied colours (with alpha bytes that mean nothing).
std::shared_ptr<PixelBlock> speckled(bool deferred, bool opaque = false, std::uint32_t seed = 1)
{
    const int w = 60, h = 45;
    auto fill = [seed, opaque](std::uint8_t* pixels, int rowBytes) {
        std::uint32_t state = seed * 2654435761u;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * rowBytes);
            for (int x = 0; x < w; ++x) {
                state = state * 1664525u + 1013904223u;
                row[x] = opaque ? state : premultiplyArgb(state | (x % 7 == 0 ? 0xff000000u : 0u));
            }
        }
        return true;
    };
    const int alphaType = opaque ? PixelBlock::kOpaque : PixelBlock::kPremul;
    if (deferred)
        return PixelBlock::deferred(w, h, PixelBlock::kARGB32, alphaType, fill);
    auto block = PixelBlock::allocate(w, h, PixelBlock::kARGB32, alphaType);
    fill(block->data(), block->rowBytes());
    block->contentChanged();
    return block;
}

// The target's pixels after drawing the picture once over a grey ground.
std::vector<std::uint32_t> drawnOnce(PixelBlock& picture, double deviceScale, double offset, double srcX, double srcW,
                                     double dstX, double dstW, int filter, float alpha)
{
    auto target = PixelBlock::allocate(200, 160, PixelBlock::kARGB32, PixelBlock::kPremul);
    target->erase(0xff808080u);
    auto canvas = Canvas::create(target, 1.0f);
    canvas->translate(offset, offset / 2);
    canvas->scale(deviceScale, deviceScale);
    Paint paint;
    paint.alpha = alpha;
    canvas->drawImage(picture, srcX, 2, srcW, 40, dstX, 3, dstW, 40, filter, paint);
    canvas->flush();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < target->height(); ++y)
        pixels.insert(pixels.end(), target->row32(y), target->row32(y) + target->width());
    return pixels;
}

} // namespace

TEST(BitmapDrawing, RepeatedResampledPicturesKeepTheirPixels)
{
    // Resamplings drawn again and again (the second draw on keeps a resampled copy where the pixels allow
    // it) give exactly the pixels of a picture drawn fresh each time, wherever they land. The copy of an
    // opaque picture is opaque (laid down as a copy of rows, not blended).
    const struct {
        double deviceScale, offset, srcX, srcW, dstX, dstW;
        int filter;
        float alpha;
        bool copyKept; // whole device pixels and a mapping exact in fixed point
        bool opaque = false;
    } cases[] = {
        {2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f, true},    {2.0, -44, 0, 60, 30, 40, Canvas::kLinear, 0.5f, true},
        {2.0, 10, 0, 60, 0, 80, Canvas::kNearest, 1.0f, true},  {1.0, 7, 4, 48, 2, 96, Canvas::kLinear, 1.0f, false},
        {1.0, 3, 0, 60, 1, 30, Canvas::kLinear, 1.0f, false},   {1.5, 5, 0, 60, 2, 20, Canvas::kLinear, 1.0f, false},
        {1.0, 0.5, 0, 60, 0, 90, Canvas::kLinear, 1.0f, false}, {1.0, 2, 0, 60, 0, 60, Canvas::kLinear, 1.0f, false},
        {2.0, -44, 0, 60, 30, 40, Canvas::kLinear, 1.0f, true, true},
        {2.0, 10, 0, 60, 0, 80, Canvas::kNearest, 0.5f, true, true},
        {1.0, 3, 0, 60, 1, 30, Canvas::kLinear, 1.0f, false, true},
    };
    for (const auto& c : cases) {
        auto fresh = speckled(false, c.opaque);
        const auto expected = drawnOnce(*fresh, c.deviceScale, c.offset, c.srcX, c.srcW, c.dstX, c.dstW, c.filter, c.alpha);
        auto kept = speckled(true, c.opaque);
        for (int round = 0; round < 4; ++round)
            for (double shift : {0.0, 4.0}) {
                const auto drawn = drawnOnce(*kept, c.deviceScale, c.offset + shift, c.srcX, c.srcW, c.dstX, c.dstW,
                                             c.filter, c.alpha);
                const auto again = drawnOnce(*fresh, c.deviceScale, c.offset + shift, c.srcX, c.srcW, c.dstX, c.dstW,
                                             c.filter, c.alpha);
                ASSERT_EQ(drawn, again) << c.deviceScale << " " << c.offset << " round " << round << " shift " << shift;
            }
        EXPECT_EQ(drawnOnce(*kept, c.deviceScale, c.offset, c.srcX, c.srcW, c.dstX, c.dstW, c.filter, c.alpha), expected);
        EXPECT_EQ(kept->resampled().copy != nullptr, c.copyKept) << c.deviceScale << " " << c.offset;
        if (kept->resampled().copy) {
            EXPECT_EQ(kept->resampled().copy->alphaType(), c.opaque ? PixelBlock::kOpaque : PixelBlock::kPremul);
        }
    }
}

TEST(BitmapDrawing, ResampledPictureFollowsChangesToIt)
{
    // Pixels written after a resampled copy was kept show in the next draw: an erase, and drawing into
    // the picture with a canvas.
    auto picture = speckled(true);
    for (int round = 0; round < 3; ++round)
        drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f);
    picture->erase(0xff00ff00u);
    EXPECT_EQ(drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f)[20 * 200 + 20], 0xff00ff00u);
    for (int round = 0; round < 3; ++round)
        drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f);
    auto into = Canvas::create(picture, 1.0f);
    PathRecord all;
    all.addRect(0, 0, 60, 45);
    Paint blue;
    blue.rgb = 0x0000ff;
    into->drawPath(all, blue);
    into->flush();
    EXPECT_EQ(drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f)[20 * 200 + 20], 0xff0000ffu);
    for (int round = 0; round < 3; ++round)
        drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f);
    Paint red;
    red.rgb = 0xff0000;
    into->drawPath(all, red);
    into->flush();
    EXPECT_EQ(drawnOnce(*picture, 2.0, 0, 0, 60, 0, 40, Canvas::kLinear, 1.0f)[20 * 200 + 20], 0xffff0000u);
}
