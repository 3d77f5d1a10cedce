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
