// Path effects and image filters: corners and dashes on the path record, the blur's mass and reach,
// the shadow's offset and tint, the magnifier and the chaining rules of the paint.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

using namespace Toolkit;

namespace {

double totalAlpha(const Bitmap& b)
{
    double sum = 0;
    for (int y = 0; y < b.pixelHeight(); ++y)
        for (int x = 0; x < b.pixelWidth(); ++x)
            sum += gui_test::rawPixel(b, x, y) >> 24;
    return sum;
}

} // namespace

TEST(PathEffects, CornersRoundFillsAndDashesCutStrokes)
{
    Bitmap target = gui_test::makeBitmap(100, 100);
    Painter p;
    p.init(target);
    p.addCornerPathEffect(0); // refused
    EXPECT_TRUE(p.paint().pathEffects.empty());
    p.addCornerPathEffect(20);
    p.rect(10, 10, 80, 80);
    p.fill();
    EXPECT_EQ(gui_test::rawPixel(target, 11, 11), 0u);          // the corner is cut
    EXPECT_EQ(gui_test::rawPixel(target, 50, 50) >> 24, 255u);   // the inside is filled
    EXPECT_EQ(gui_test::rawPixel(target, 50, 11) >> 24, 255u);   // the straight edge stays

    // Dashes 10 on, 10 off along a horizontal line: half of it is drawn.
    Bitmap dashed = gui_test::makeBitmap(100, 10);
    Painter d;
    d.init(dashed);
    d.addDashPathEffect(10, 10, 0);
    d.addDashPathEffect(-1, 1, 0); // refused, the first dash stays
    ASSERT_EQ(d.paint().pathEffects.size(), 1u);
    d.setStrokeWidth(4);
    d.line(0, 5, 100, 5);
    d.stroke();
    EXPECT_EQ(gui_test::rawPixel(dashed, 5, 5) >> 24, 255u);
    EXPECT_EQ(gui_test::rawPixel(dashed, 15, 5), 0u);
    EXPECT_EQ(gui_test::rawPixel(dashed, 25, 5) >> 24, 255u);
    EXPECT_NEAR(totalAlpha(dashed), 0.5 * 100 * 4 * 255, 0.02 * 100 * 4 * 255);
    // Path effects compose: a corner effect after a dash keeps the dash.
    d.addCornerPathEffect(0);
    EXPECT_EQ(d.paint().pathEffects.size(), 1u);
    // An absurd number of dashes draws the path undashed instead of hanging.
    d.resetPathEffects();
    d.addDashPathEffect(1e-6f, 1e-6f, 0);
    d.line(0, 5, 100, 5);
    d.stroke();
    EXPECT_EQ(d.canvas()->status(), CAIRO_STATUS_SUCCESS);
}

TEST(ImageFilters, BlurKeepsTheMassAndFollowsTheScale)
{
    for (float scale : {1.0f, 2.0f}) {
        const int size = static_cast<int>(120 * scale);
        Bitmap sharp = gui_test::makeBitmap(size, size, scale), blurred = gui_test::makeBitmap(size, size, scale);
        Painter a, b;
        a.init(sharp);
        b.init(blurred);
        for (Painter* p : {&a, &b}) {
            if (p == &b)
                b.addBlurFilter(6, 6);
            p->rect(40, 40, 40, 40);
            p->fill();
        }
        EXPECT_NEAR(totalAlpha(blurred), totalAlpha(sharp), 0.01 * totalAlpha(sharp)) << scale;
        // At the edge the blur gives about half; 2 sigma outside (12 units) little remains.
        EXPECT_NEAR(static_cast<int>(gui_test::rawPixel(blurred, static_cast<int>(40 * scale), static_cast<int>(60 * scale)) >> 24), 128, 20);
        EXPECT_LT(gui_test::rawPixel(blurred, static_cast<int>(28 * scale), static_cast<int>(60 * scale)) >> 24, 15u);
        EXPECT_GT(gui_test::rawPixel(blurred, static_cast<int>(34 * scale), static_cast<int>(60 * scale)) >> 24, 15u);
    }
}

TEST(ImageFilters, ShadowIsOffsetAndTintedAndReplacesTheChain)
{
    Bitmap target = gui_test::makeBitmap(100, 100);
    Painter p;
    p.init(target);
    p.addBlurFilter(2, 2);
    p.addBlurFilter(2, 2);
    EXPECT_EQ(p.paint().imageFilters.size(), 2u);
    p.setShadow(1, 20, 10, 0x8000ff00u);
    ASSERT_EQ(p.paint().imageFilters.size(), 1u);
    p.setColor(0xffff0000u);
    p.rect(10, 10, 30, 30);
    p.fill();
    EXPECT_EQ(gui_test::rawPixel(target, 20, 20), 0xffff0000u);                  // the shape, on top
    EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 55, 35), 0x80008000u, 2)); // shadow: green at half alpha
    EXPECT_EQ(gui_test::rawPixel(target, 55, 15), 0u);                           // not above the offset
    EXPECT_EQ(gui_test::rawPixel(target, 5, 5), 0u);
    p.resetShadow();
    EXPECT_TRUE(p.paint().imageFilters.empty());
}

TEST(ImageFilters, MagnifierZoomsAndRefusedArgumentsDropTheChain)
{
    Bitmap target = gui_test::makeBitmap(100, 100);
    Painter p;
    p.init(target);
    p.addBlurFilter(1, 1);
    p.addMagnifierFilter(-1, 0, 10, 10, 0);
    EXPECT_TRUE(p.paint().imageFilters.empty());
    // A striped shape (left half red, right half blue) magnified around its left quarter: all red.
    Shader stripes;
    stripes.addColor(0, 0xffff0000u);
    stripes.addColor(0.5f, 0xffff0000u);
    stripes.addColor(0.5f, 0xff0000ffu);
    stripes.addColor(1, 0xff0000ffu);
    stripes.createLinear(0, 0, 100, 0);
    p.setShader(&stripes);
    p.addMagnifierFilter(0, 0, 25, 100, 0);
    p.rect(0, 0, 100, 100);
    p.fill();
    EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 80, 50), 0xffff0000u, 2));
}

TEST(ImageFilters, OpaqueAreasStayOpaqueForEveryBoxSize)
{
    // A wide opaque block blurred by deviations from tiny to the largest box: its middle stays 255 (the
    // box means never wrap round).
    for (double sigma : {0.3, 2.0, 40.0, 73.0, 150.0}) {
        std::vector<std::uint32_t> pixels(1200 * 3, 0xffffffffu);
        gaussianBlur({pixels.data(), 1200, 3, 1200}, sigma, 0);
        EXPECT_EQ(pixels[1200 + 600], 0xffffffffu) << sigma;
    }
}

TEST(ImageFilters, PicturesCastShadowsToo)
{
    Bitmap picture = gui_test::makeBitmap(20, 20);
    picture.fillColor(0xffff0000u);
    Bitmap target = gui_test::makeBitmap(60, 60);
    Painter p;
    p.init(target);
    p.setShadow(0.5f, 15, 15, 0xff0000ffu);
    p.drawBitmap(picture, 5, 5);
    EXPECT_EQ(gui_test::rawPixel(target, 10, 10), 0xffff0000u);
    EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 35, 35), 0xff0000ffu, 2));
    EXPECT_EQ(gui_test::rawPixel(target, 50, 10), 0u);
}
