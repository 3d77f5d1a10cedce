// The painter's state machine, shapes, clips, strokes, gradients and its refusal of values Cairo cannot
// take, checked by pixel analysis.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Toolkit;
using gui_test::channel;
using gui_test::countPixels;
using gui_test::makeBitmap;
using gui_test::near;
using gui_test::rawPixel;

namespace {

// Channel 0 must be exactly 255, so partly covered edge pixels do not count.
bool opaqueAt(const Bitmap& b, int x, int y) { return channel(rawPixel(b, x, y), 0) == 255; }
// Counts pixels whose top byte is over 127, about half covered or more. The default paint is
// opaque black, so a fully drawn w x h rectangle counts w * h.
int coveredPixels(const Bitmap& b) { return countPixels(b, [](std::uint32_t p) { return (p >> 24) > 127; }); }

// Each TEST_F gets its own fixture: a new 32 x 32 target and a new painter bound to it in the
// constructor.
struct PainterFixture : ::testing::Test {
    Bitmap target = makeBitmap(32, 32);
    Painter painter;
    PainterFixture() { painter.init(target); }
    // Fills the target with 0 so pixel counts restart from nothing, while the painter keeps its
    // state.
    void clearTarget() { target.fillColor(0); }
};

using PainterState = PainterFixture;
using PainterShapes = PainterFixture;
using PainterStrokes = PainterFixture;
using PainterGradients = PainterFixture;
using PainterSafety = PainterFixture;

} // namespace

// rgb 0 with alpha 255 is opaque black, which is why fills in these tests that never call setColor
// leave 0xff000000.
TEST_F(PainterState, ANewPainterHasTheDefaultPaint)
{
    EXPECT_EQ(painter.alpha(), 255);
    EXPECT_EQ(painter.xferMode(), Painter::XFERMODE_SrcOver);
    EXPECT_TRUE(painter.paint().antiAlias);
    EXPECT_TRUE(painter.paint().dither);
    EXPECT_EQ(painter.paint().style, Painter::STYLE_Fill);
    EXPECT_EQ(painter.paint().strokeWidth, 0.0f);
    EXPECT_EQ(painter.paint().rgb, 0u);
    EXPECT_EQ(painter.fontCache(), FontCache::getInstance());
}

// init rebinds the fixture's painter to a 40 x 40 bitmap of scale 2, so a 10 x 10 rectangle covers
// 20 x 20 = 400 pixels. resetMatrix drops that scale along with any transform, leaving 10 x 10 =
// 100.
TEST_F(PainterState, ScaleOfTheBitmapAppliesUntilResetMatrix)
{
    Bitmap twice = makeBitmap(40, 40, 2.0f);
    painter.init(twice);
    painter.rect(0, 0, 10, 10);
    painter.fill();
    EXPECT_EQ(coveredPixels(twice), 400);
    twice.fillColor(0);
    painter.resetMatrix();
    painter.rect(0, 0, 10, 10);
    painter.fill();
    EXPECT_EQ(coveredPixels(twice), 100);
}

TEST_F(PainterState, SaveAndRestoreFollowTheFlags)
{
    painter.setColor(0xffff0000u);
    painter.save(Painter::SAVE_Paint);
    painter.setColor(0xff00ff00u);
    painter.setTextAlignment(Painter::ALIGN_Right); // bit 8 not saved
    // Brings back red while the alignment set after the save survives, since SAVE_Paint alone does
    // not cover it.
    painter.restore();
    EXPECT_EQ(painter.paint().rgb, 0xff0000u);
    EXPECT_EQ(painter.textAlignment(), Painter::ALIGN_Right);

    painter.restore(); // nothing open: nothing changes
    EXPECT_EQ(painter.paint().rgb, 0xff0000u);

    // The save covers path and canvas, so restore drops the lineTo, leaving only the moveTo verb,
    // and undoes the translate, putting the matrix offset back to 0.
    painter.moveTo(1, 1);
    painter.save(Painter::SAVE_Path | Painter::SAVE_Canvas);
    painter.lineTo(5, 5);
    painter.translate(100, 100);
    painter.restore();
    EXPECT_EQ(painter.path().verbList().size(), 1u);
    EXPECT_EQ(painter.canvas()->matrix().x0, 0.0);

    // A save taken before init does not restore the new canvas.
    Painter fresh;
    // Trace: a save before init, then init, save, translate 3, restore, which undoes the 3; then
    // translate 5. The last restore finds no save taken on this canvas, so x0 stays 5.
    fresh.save();
    fresh.init(target);
    fresh.save();
    fresh.translate(3, 0);
    fresh.restore();
    fresh.translate(5, 0);
    fresh.restore();
    EXPECT_EQ(fresh.canvas()->matrix().x0, 5.0);
}

TEST_F(PainterState, ColorShaderAndAlpha)
{
    Shader shader;
    shader.addColor(0, 0xffff0000u);
    shader.addColor(1, 0xff0000ffu);
    shader.createLinear(0, 0, 32, 0);
    painter.setShader(&shader);
    painter.setAlpha(128);
    EXPECT_TRUE(painter.paint().gradient);
    EXPECT_EQ(painter.alpha(), 128);
    // A plain colour drops the shader, so gradient goes false again.
    painter.setColor(0xff00ff00u);
    EXPECT_FALSE(painter.paint().gradient);

    // The first argument overrides the colour's own alpha byte, and rgb keeps only the low 24
    // bits, 0x0000ff.
    painter.setColor(128, 0xff0000ffu);
    EXPECT_EQ(painter.alpha(), 128);
    EXPECT_EQ(painter.paint().rgb, 0x0000ffu);
    painter.setAlpha(-1); // read as unsigned: clamped to opaque
    EXPECT_EQ(painter.alpha(), 255);
    // The three components pack into rgb as 10, 20, 30 = 0x0a, 0x14, 0x1e.
    painter.setColor(10, 20, 30);
    EXPECT_EQ(painter.paint().rgb, 0x0a141eu);
    painter.setShader(nullptr);
    EXPECT_FALSE(painter.paint().gradient);

    // Screen is mode 14. An unknown mode such as 99 is ignored and the previous mode stays;
    // resetXferMode gives 3.
    painter.setXferMode(Painter::XFERMODE_Screen);
    EXPECT_EQ(painter.xferMode(), 14);
    painter.setXferMode(99);
    EXPECT_EQ(painter.xferMode(), 14);
    painter.resetXferMode();
    EXPECT_EQ(painter.xferMode(), 3);
}

TEST_F(PainterShapes, RoundRectOverloadsAgree)
{
    painter.setStrokeWidth(2);
    // Each copy takes the stroke width of 2 and builds its own path, so the points of each
    // overload can be compared one against another.
    Painter twelve = painter, twelveI = painter, thirteen = painter, eight = painter;
    twelve.roundRect(0, 0, 20, 10, 1, 1, 2, 2, 3, 3, 4, 4);
    twelveI.roundRecti(0, 0, 20, 10, 1, 1, 2, 2, 3, 3, 4, 4);
    EXPECT_EQ(twelve.path().pointList(), twelveI.path().pointList());
    // The eight-argument form takes one value per corner and gives the same points as twelve
    // arguments repeating that value for both radii: (1, 1), (2, 2), (3, 3), (4, 4).
    eight.roundRect(0, 0, 20, 10, 1, 2, 3, 4);
    EXPECT_EQ(eight.path().pointList(), twelveI.path().pointList());

    // Thirteen arguments: the plain rectangle, third pair on the bottom-left corner.
    Painter expected = painter;
    thirteen.roundRect(0, 0, 20, 10, 1, 1, 2, 2, 3, 3, 4, 4, Painter::DIRECTION_CW);
    // (-1, -1, 22, 12) is (0, 0, 20, 10) grown by 1 on every side, half the stroke width of 2. Its
    // last two pairs are the thirteen-argument call's in swapped order.
    expected.roundRecti(-1, -1, 22, 12, 1, 1, 2, 2, 4, 4, 3, 3);
    EXPECT_EQ(thirteen.path().pointList(), expected.path().pointList());
}

TEST_F(PainterShapes, InsetRectanglesKeepTheStrokeInside)
{
    painter.setStrokeWidth(2);
    // With stroke width 2, recti insets by half of it. The 10 x 10 square's first corners land on
    // (1, 1), (9, 1) and (9, 9), so a stroke on it stays within 0 to 10.
    painter.recti(0, 0, 10, 10);
    const auto& p = painter.path().pointList();
    ASSERT_GE(p.size(), 8u);
    EXPECT_EQ((std::vector<double>(p.begin(), p.begin() + 6)), (std::vector<double>{1, 1, 9, 1, 9, 9}));

    painter.resetPath();
    // clipRecti insets the same way while the width is 2, so the clip is 8 x 8 from (1, 1): 64
    // pixels, with (1, 1) inside and (0, 0) outside.
    painter.clipRecti(0, 0, 10, 10);
    painter.rect(0, 0, 32, 32);
    painter.fill();
    EXPECT_EQ(coveredPixels(target), 64);
    EXPECT_TRUE(opaqueAt(target, 1, 1));
    EXPECT_FALSE(opaqueAt(target, 0, 0));
}

TEST_F(PainterShapes, FillTypesAndInverseFills)
{
    painter.rect(4, 4, 20, 20);
    // The outer rectangle runs in the default direction and the inner one counter-clockwise. Under
    // winding they cancel inside, leaving 400 - 100.
    painter.rect(8, 8, 10, 10, Painter::DIRECTION_CCW);
    painter.fillPreserve();
    EXPECT_EQ(coveredPixels(target), 400 - 100);
    clearTarget();
    painter.resetPath();
    painter.rect(4, 4, 20, 20);
    // Both run the same way this time, so only even-odd makes the hole; the count is again 300.
    painter.rect(8, 8, 10, 10);
    painter.setFillType(Painter::FILLTYPE_EvenOdd);
    painter.fill();
    EXPECT_EQ(coveredPixels(target), 300);

    // An inverse fill covers everything but the shape and leaves the shape's pixels as they were.
    clearTarget();
    // The fill reset the path, fill type included, so inverse winding must be set again.
    painter.setFillType(Painter::FILLTYPE_InverseWinding);
    painter.rect(4, 4, 10, 10);
    painter.fill();
    EXPECT_EQ(coveredPixels(target), 32 * 32 - 100);
    EXPECT_EQ(rawPixel(target, 6, 6), 0u);
    EXPECT_EQ(painter.path().fillType(), Painter::FILLTYPE_Winding); // fill resets the path
}

TEST_F(PainterShapes, ClipsIntersectAndCutOut)
{
    painter.clipRect(0, 0, 16, 32);
    painter.circle(16, 16, 6);
    painter.clip(Painter::CLIP_Difference);
    painter.rect(0, 0, 32, 32);
    painter.fill();
    // Probes: (2, 2) is inside the rectangle and outside the circle; (20, 2) is past x = 16; (14,
    // 16) is 2 from the centre, inside the radius 6 cut-out; (14, 4) is about 12 away, outside it.
    EXPECT_TRUE(opaqueAt(target, 2, 2));
    EXPECT_FALSE(opaqueAt(target, 20, 2)); // outside the rectangle
    EXPECT_FALSE(opaqueAt(target, 14, 16)); // inside the cut-out circle
    EXPECT_TRUE(opaqueAt(target, 14, 4));

    // A region clips in device pixels whatever the matrix; restore drops every clip.
    clearTarget();
    Painter regionPainter;
    regionPainter.init(target);
    regionPainter.save();
    Region region;
    region.addRect(0, 0, 8, 8);
    // The translate moves user space by 4, yet the region still clips device pixels 0 to 7, so the
    // fill from user (-4, -4) covers only those 64.
    regionPainter.translate(4, 4);
    regionPainter.clipRegion(region);
    regionPainter.rect(-4, -4, 32, 32);
    regionPainter.fill();
    EXPECT_EQ(coveredPixels(target), 64);
    // Drops the region clip and the translate, so the next region clip starts from a fresh state.
    // With CLIP_Difference it keeps everything but the 8 x 8 corner.
    regionPainter.restore();
    regionPainter.clipRegion(region, Painter::CLIP_Difference);
    regionPainter.rect(0, 0, 32, 32);
    regionPainter.setColor(0xff0000ffu);
    regionPainter.fill();
    EXPECT_EQ(rawPixel(target, 3, 3), 0xff000000u); // kept from the first fill
    EXPECT_EQ(rawPixel(target, 20, 20), 0xff0000ffu);
}

TEST_F(PainterStrokes, HairlinesAreOneDevicePixelAtEveryScale)
{
    // Expected rows: a width 0 hairline is one device row at either scale; width 1 at scale 2 is 2
    // device rows; width 3 at scale 2 is 6.
    struct Case { float scale; float width; int rows; };
    for (const Case& c : {Case{1, 0, 1}, Case{2, 0, 1}, Case{1, 1, 1}, Case{2, 1, 2}, Case{2, 3, 6}}) {
        Bitmap b = makeBitmap(64, 64, c.scale);
        Painter p;
        p.init(b);
        p.setStrokeWidth(c.width);
        // On a pixel centre at scale 1; on a device pixel boundary pair at scale 2 for even widths.
        const float y = c.scale == 1 ? 10.5f : (c.width == 0 ? 10.25f : 10.0f);
        p.line(2, y, 28, y);
        p.stroke();
        int rows = 0;
        // Counts down device column 20, which lies inside the line from x 2 to 28 at either scale.
        for (int row = 0; row < b.pixelHeight(); ++row)
            rows += opaqueAt(b, 20, row) ? 1 : 0;
        EXPECT_EQ(rows, c.rows) << "scale " << c.scale << " width " << c.width;
        EXPECT_EQ(countPixels(b, [](std::uint32_t px) { return px != 0 && (px >> 24) != 255; }), 0) << "no partial rows";
    }
}

TEST_F(PainterShapes, AntiAliasingFollowsThePaintForFillsAndClips)
{
    // Partial pixels have alpha strictly between 0 and 255, the edge pixels that anti-aliasing
    // produces.
    auto partial = [](const Bitmap& b) { return countPixels(b, [](std::uint32_t p) { return (p >> 24) != 0 && (p >> 24) != 255; }); };
    painter.circle(16, 16, 9.3f);
    painter.fill();
    EXPECT_GT(partial(target), 0);

    clearTarget();
    painter.setAntiAlias(false);
    painter.circle(16, 16, 9.3f);
    painter.fill();
    EXPECT_EQ(partial(target), 0);
    // pi * 9.3^2 is about 271.7; without anti-aliasing the pixel count should land within 20 of
    // the disc's area.
    EXPECT_NEAR(coveredPixels(target), 3.14159 * 9.3 * 9.3, 20);

    clearTarget();
    painter.save();
    painter.circle(16, 16, 9.3f);
    painter.clip();
    // Anti-aliasing comes back on only after clip(), so the clip keeps the setting in force when
    // it was made. The fill through it has hard edges even though the fill itself is anti-aliased.
    painter.setAntiAlias(true);
    painter.rect(0, 0, 32, 32);
    painter.fill();
    painter.restore();
    EXPECT_EQ(partial(target), 0); // the clip was made without anti-aliasing
}

TEST_F(PainterStrokes, StrokeAndFillBlendsOnce)
{
    // Half-alpha black, so drawing twice would show up: a second src-over pass over 128 gives
    // about 128 + 128 * 127 / 255 = 192.
    painter.setColor(0x80000000u);
    painter.setStyle(Painter::STYLE_StrokeAndFill);
    painter.setStrokeWidth(4);
    // The rectangle spans 8 to 24, and the 4-wide stroke covers 2 on each side of its edges, 6 to
    // 10 and 22 to 26. The probes lie in both, in the stroke only and in the fill only.
    painter.rect(8, 8, 16, 16);
    painter.draw();
    EXPECT_EQ(channel(rawPixel(target, 9, 9), 0), 128);   // fill and stroke overlap: blended once
    EXPECT_EQ(channel(rawPixel(target, 7, 16), 0), 128);  // stroke only
    EXPECT_EQ(channel(rawPixel(target, 16, 16), 0), 128); // fill only
    EXPECT_EQ(rawPixel(target, 2, 2), 0u);
}

TEST_F(PainterGradients, EndColoursAndTileModes)
{
    // Worked values: pixel centres 8.5 and 23.5 give t = 0.5 / 16 and 15.5 / 16, red 247 and 8.
    // Pixel 4's centre, 4.5, gives t = -0.21875: repeat makes it 0.78125, red 0x38 and blue 0xc7,
    // and mirror uses 0.21875, swapping the two. Pixel 28's centre, 28.5, gives 1.28125: repeat
    // 0.28125 (0xb7, 0x48), mirror 0.71875 (0x48, 0xb7).
    struct Case { int tile; std::uint32_t beforeStart; std::uint32_t pastEnd; };
    // Stops red at x = 8, blue at x = 24; probes at the centres of pixels 4 and 28.
    for (const Case& c : {Case{Shader::TILEMODE_Clamp, 0xffff0000u, 0xff0000ffu}, Case{Shader::TILEMODE_Repeat, 0xff3800c7u, 0xffb70048u},
                          Case{Shader::TILEMODE_Mirror, 0xffc70038u, 0xff4800b7u}}) {
        Bitmap b = makeBitmap(32, 4);
        Painter p;
        p.init(b);
        Shader s;
        s.addColor(0, 0xffff0000u);
        s.addColor(1, 0xff0000ffu);
        s.createLinear(8, 0, 24, 0, c.tile);
        p.setShader(&s);
        p.rect(0, 0, 32, 4);
        p.fill();
        EXPECT_TRUE(near(rawPixel(b, 8, 1), 0xfff70008u, 6)) << "start colour, tile " << c.tile;
        EXPECT_TRUE(near(rawPixel(b, 23, 1), 0xff0800f7u, 6)) << "end colour, tile " << c.tile;
        EXPECT_TRUE(near(rawPixel(b, 4, 1), c.beforeStart, 6)) << "tile " << c.tile;
        EXPECT_TRUE(near(rawPixel(b, 28, 1), c.pastEnd, 6)) << "tile " << c.tile;
    }
}

TEST_F(PainterGradients, RadialConicalAndSweepReachTheirColours)
{
    Shader s;
    s.addColor(0, 0xffffffffu);
    s.addColor(1, 0xff000000u);
    s.createRadial(16, 16, 10);
    painter.setShader(&s);
    painter.rect(0, 0, 32, 32);
    painter.fillPreserve();
    // Pixel (16, 16) has its centre 0.707 from the gradient's centre, so t = 0.0707 and white
    // fades to 255 * 0.929, about 237 = 0xed. The corner lies past radius 10 and is clamped to
    // exact black.
    EXPECT_TRUE(near(rawPixel(target, 16, 16), 0xffededed, 6));
    EXPECT_EQ(rawPixel(target, 0, 0), 0xff000000u);

    s.createTwoPointConical(16, 16, 0, 16, 16, 12);
    painter.setShader(&s);
    painter.fillPreserve();
    // For the conical from a point to radius 12, (16, 16) gives t of about 0.059, near 0xf0. The
    // centre of (16, 4) is about 11.5 away, t about 0.96, near 0x0a.
    EXPECT_TRUE(near(rawPixel(target, 16, 16), 0xfff0f0f0u, 6));
    EXPECT_TRUE(near(rawPixel(target, 16, 4), 0xff0a0a0au, 6));

    // Circles apart, one inside the other, the start circle larger, extended or repeated: the same pixels
    // as Cairo's own two-point gradient (what no circle reaches stays clear).
    struct Conical { double x0, y0, r0, x1, y1, r1; int tile; };
    // fillPreserve above kept the 32 x 32 rectangle, so each case fills the whole cleared target
    // again. Tile values 0, 1 and 2 map to Cairo's pad, repeat and reflect extends below.
    for (const Conical& k : {Conical{8, 16, 2, 24, 16, 4, 0}, Conical{12, 14, 3, 16, 16, 12, 0}, Conical{20, 16, 10, 8, 12, 2, 0},
                             Conical{8, 8, 2, 20, 20, 5, 1}, Conical{16, 16, 4, 20, 16, 8, 2}}) {
        clearTarget();
        s.createTwoPointConical(k.x0, k.y0, k.r0, k.x1, k.y1, k.r1, k.tile);
        painter.setShader(&s);
        painter.fillPreserve();
        Bitmap reference = makeBitmap(32, 32);
        // Cairo draws the reference straight into the bitmap's pixels, with the bitmap's row bytes
        // as the stride.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(reference.pixels()),
                                                                       CAIRO_FORMAT_ARGB32, 32, 32, reference.rowBytes());
        cairo_t* context = cairo_create(surface);
        cairo_pattern_t* pattern = cairo_pattern_create_radial(k.x0, k.y0, k.r0, k.x1, k.y1, k.r1);
        cairo_pattern_add_color_stop_rgba(pattern, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 0, 1);
        cairo_pattern_set_extend(pattern, k.tile == 1 ? CAIRO_EXTEND_REPEAT : k.tile == 2 ? CAIRO_EXTEND_REFLECT : CAIRO_EXTEND_PAD);
        cairo_set_source(context, pattern);
        cairo_paint(context);
        cairo_pattern_destroy(pattern);
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        // The lambda's own counter turns the call index into x and y, so it relies on countPixels
        // passing the 1024 pixels once each, row by row. Up to 8 pixels may differ by more than 3.
        const int differing = countPixels(target, [&, i = 0](std::uint32_t p) mutable {
            const int x = i % 32, y = i / 32;
            ++i;
            return !near(p, rawPixel(reference, x, y), 3);
        });
        EXPECT_LE(differing, 8) << "circles " << k.x0 << "," << k.y0 << "," << k.r0 << " to " << k.x1 << "," << k.y1 << "," << k.r1;
    }

    Shader sweep;
    sweep.addColor(0, 0xffff0000u);
    sweep.addColor(0.5f, 0xff00ff00u);
    sweep.addColor(1, 0xff0000ffu);
    sweep.createSweep(16, 16);
    painter.setShader(&sweep);
    painter.setAlpha(255);
    painter.fillPreserve();
    // Pixel centres (30.5, 16.5) and (30.5, 15.5) sit half a pixel on either side of the axis from
    // (16, 16), so they fall at the two ends of the turn. At (16, 30), t = 0.25 lies midway
    // between red and green, 0x80 each.
    EXPECT_TRUE(near(rawPixel(target, 30, 16), 0xfff00000u, 24));  // angle 0: first colour
    EXPECT_TRUE(near(rawPixel(target, 30, 15), 0xff0000f0u, 24));  // just before a full turn: last colour
    EXPECT_TRUE(near(rawPixel(target, 2, 16), 0xff00ff00u, 24));   // half a turn
    EXPECT_TRUE(near(rawPixel(target, 16, 30), 0xff808000u, 24));  // a quarter turn, clockwise (downwards)

    // The same through blend by coverage (a cut-out clip elsewhere).
    clearTarget();
    painter.save();
    // Cutting out only pixel (0, 0) leaves the probes fully covered, so they must match the
    // unclipped values.
    painter.clipRect(0, 0, 1, 1, Painter::CLIP_Difference);
    painter.fillPreserve();
    EXPECT_TRUE(near(rawPixel(target, 30, 16), 0xfff00000u, 24));
    EXPECT_TRUE(near(rawPixel(target, 2, 16), 0xff00ff00u, 24));
    EXPECT_TRUE(near(rawPixel(target, 16, 30), 0xff808000u, 24));
    painter.restore();

    // The sweep follows the matrix: rotated a quarter turn, the first colour points down.
    clearTarget();
    // Rotating 90 degrees about (16, 16) maps the centre of pixel (15, 30), device offset (-0.5,
    // 14.5), back to user offset (14.5, 0.5), just past angle 0.
    painter.translate(16, 16);
    painter.rotate(90);
    painter.translate(-16, -16);
    // A plain fill, unlike fillPreserve, ends the rectangle path kept since the radial fill.
    painter.fill();
    EXPECT_TRUE(near(rawPixel(target, 15, 30), 0xfff00000u, 24));
    EXPECT_EQ(painter.canvas()->status(), CAIRO_STATUS_SUCCESS);
}

TEST_F(PainterSafety, RefusedValuesLeaveThePainterDrawing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { const char* name; std::function<void(Painter&)> run; };
    const Case cases[] = {
        {"scale 0", [](Painter& p) { p.scale(0, 0); p.rect(0, 0, 8, 8); p.fill(); }},
        {"scale 0 on one axis then clip", [](Painter& p) { p.scale(0, 1); p.clipRect(0, 0, 8, 8); p.rect(0, 0, 8, 8); p.fill(); }},
        {"scale NaN", [=](Painter& p) { p.scale(nan, 1); p.rect(0, 0, 8, 8); p.stroke(); }},
        {"translate infinite", [=](Painter& p) { p.translate(inf, 0); p.circle(4, 4, 3); p.fill(); }},
        {"rotate NaN", [=](Painter& p) { p.rotate(nan); p.rect(0, 0, 4, 4); p.fill(); }},
        {"skew to singular", [](Painter& p) { p.skew(1, 1); p.rect(0, 0, 4, 4); p.fill(); p.clip(); }},
        {"huge scale overflows", [](Painter& p) { p.scale(1e30f, 1e30f); p.scale(1e30f, 1e30f); p.rect(0, 0, 4, 4); p.fill(); }},
        {"NaN path points", [=](Painter& p) { p.moveTo(nan, 0); p.lineTo(4, nan); p.cubicTo(0, 0, inf, 0, 1, 1); p.fill(); }},
        {"NaN shapes", [=](Painter& p) { p.rect(nan, 0, 4, 4); p.oval(0, 0, inf, 4); p.roundRect(0, 0, 8, 8, nan, nan); p.fill(); }},
        {"NaN clip", [=](Painter& p) { p.clipRect(nan, 0, 8, 8); p.rect(0, 0, 8, 8); p.fill(); }},
        {"NaN stroke settings", [=](Painter& p) { p.setStrokeWidth(nan); p.setStrokeWidth(-3); p.setStrokeMiter(nan); p.rect(1, 1, 4, 4); p.stroke(); }},
        {"NaN arcs", [=](Painter& p) { p.moveTo(1, 1); p.arcTo(nan, 0, 4, 4, 2); p.arcTo(Rect{0, 0, 4, 4}, nan, 90); p.arc(0, 0, 4, 4, 0, inf); p.stroke(); }},
        {"degenerate shapes", [](Painter& p) { p.circle(4, 4, -1); p.oval(0, 0, 0, 0); p.roundRect(0, 0, -4, 8, 2, 2); p.arcTo(4, 4, 4, 4, 3); p.fill(); }},
        {"unknown enumerations", [](Painter& p) { p.setStyle(7); p.setStrokeCap(-1); p.setStrokeJoin(9); p.clip(5); p.rect(0, 0, 4, 4); p.draw(); }},
        {"singular inverse fill", [](Painter& p) { p.scale(0, 0); p.setFillType(Painter::FILLTYPE_InverseWinding); p.rect(0, 0, 4, 4); p.setColor(0x01000000u); p.fill(); }},
        {"huge coordinates", [](Painter& p) { p.rect(-1e30f, -1e30f, 2e30f, 2e30f); p.setColor(0x01000000u); p.fill(); }},
        {"huge stroke", [](Painter& p) { p.setStrokeWidth(1e30f); p.setStrokeMiter(1e30f); p.circle(4, 4, 1e30f); p.line(0, 0, 1e30f, 3); p.stroke(); }},
        {"huge clip and transform", [](Painter& p) { p.clipRect(-1e30f, -1e30f, 3e30f, 3e30f); p.translate(1e30f, -1e30f); p.rotate(1e30f); p.rect(0, 0, 4, 4); p.fill(); }},
        {"huge radii", [](Painter& p) { p.roundRect(0, 0, 8, 8, 1e30f, 1e30f); p.arcTo(0, 0, 8, 8, 1e30f); p.fill(); }},
        {"tiny scale", [](Painter& p) { p.scale(1e-30f, 1e-30f); p.rect(0, 0, 4, 4); p.setStrokeWidth(2); p.stroke(); }},
    };
    // Each case runs between save and restore on its own 16 x 16 bitmap and painter. The probe
    // then draws a 4 x 4 green square, and a success status, 16 covered pixels and exact green
    // show that the painter still draws after the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap b = makeBitmap(16, 16);
        Painter p;
        p.init(b);
        p.save();
        c.run(p);
        p.restore();
        b.fillColor(0);
        // Colour, style and fill type are set explicitly so the probe does not depend on what the
        // case changed in the paint or left on the path.
        p.setColor(0xff00ff00u);
        p.setStyle(Painter::STYLE_Fill);
        p.setFillType(Painter::FILLTYPE_Winding);
        p.rect(2, 2, 4, 4);
        p.fill();
        EXPECT_EQ(p.canvas()->status(), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(coveredPixels(b), 16);
        EXPECT_EQ(rawPixel(b, 3, 3), 0xff00ff00u);
    }
}

TEST_F(PainterSafety, ThePainterKeepsItsPixelsAlive)
{
    Bitmap b = makeBitmap(8, 8);
    Painter p;
    p.init(b);
    // A weak_ptr observes the pixel block without keeping it alive, so expired() shows whether
    // anything still holds it.
    std::weak_ptr<PixelBlock> drawnInto = b.block();
    b.init(4, 4); // the bitmap lets go of the pixels the painter draws into
    ASSERT_FALSE(drawnInto.expired());
    p.rect(0, 0, 8, 8);
    p.fill();
    // The fill lands in the old block as opaque black from the default paint, while b's new 4 x 4
    // pixels stay 0.
    EXPECT_EQ(drawnInto.lock()->row32(7)[7], 0xff000000u);
    EXPECT_EQ(b.color(0, 0), 0u);

    Painter copy = p; // copies share the canvas
    // Replacing p drops its hold. The copy still holds the canvas and with it the block, which
    // goes only when the copy is replaced too.
    p = Painter();
    EXPECT_FALSE(drawnInto.expired());
    copy = Painter();
    EXPECT_TRUE(drawnInto.expired());

    // No canvas, or a bitmap that cannot be drawn into: every operation is harmless.
    Painter none;
    none.save();
    none.translate(3, 3);
    none.rect(0, 0, 4, 4);
    none.clipPreserve();
    none.fill();
    none.restore();
    none.flush();
    // An unpremultiplied bitmap is refused as a target, so none still has no canvas after init.
    Bitmap unpremul;
    unpremul.init(4, 4, Bitmap::ColorType_ARGB32, Bitmap::AlphaType_Unpremul);
    none.init(unpremul);
    EXPECT_FALSE(none.canvas());
}

TEST_F(PainterShapes, PicturesDrawScaledIntoARectangle)
{
    Bitmap picture;
    ASSERT_TRUE(picture.init(2, 2, Bitmap::ColorType_ARGB32, Bitmap::AlphaType_Unpremul));
    // The pixels are written by hand in unpremultiplied form; contentChanged follows because they
    // were written directly through pixels().
    auto* px = static_cast<std::uint32_t*>(picture.pixels());
    px[0] = 0xffff0000u;
    px[1] = 0x8000ff00u;
    px[2] = 0xff0000ffu;
    px[3] = 0xffffffffu;
    picture.block()->contentChanged();
    // Each source pixel becomes an 8 x 8 block of the 16 x 16 rectangle: (3, 3) falls in pixel 0,
    // (12, 3) in pixel 1, (12, 12) in pixel 3, and (20, 20) lies outside.
    painter.drawBitmapRect(picture, 0, 0, 16, 16);
    EXPECT_EQ(rawPixel(target, 3, 3), 0xffff0000u);
    EXPECT_TRUE(near(rawPixel(target, 12, 3), 0x80008000u, 1)); // drawn premultiplied
    EXPECT_EQ(rawPixel(target, 12, 12), 0xffffffffu);
    EXPECT_EQ(rawPixel(target, 20, 20), 0u);
    // At alpha 128, red pixel 0 draws at half strength, premultiplied 0x80800000. (18, 18) lies 2
    // pixels into its 8 x 8 block in the second rectangle.
    painter.setAlpha(128);
    painter.drawBitmapRect(picture, 16, 16, 16, 16, Painter::FILTERMODE_Linear);
    EXPECT_TRUE(near(rawPixel(target, 18, 18), 0x80800000u, 2));

    // An alpha mask draws the paint's colour through its alpha.
    Bitmap mask;
    ASSERT_TRUE(mask.init(2, 1, Bitmap::ColorType_Alpha8, Bitmap::AlphaType_Premul));
    static_cast<std::uint8_t*>(mask.pixels())[0] = 255;
    static_cast<std::uint8_t*>(mask.pixels())[1] = 0;
    clearTarget();
    painter.setColor(0xff00ff00u);
    // The 2 x 1 mask stretched to 32 x 16 puts its opaque byte over x 0 to 15 and its clear byte
    // over 16 to 31; y 20 is below the rectangle.
    painter.drawBitmapRect(mask, 0, 0, 32, 16);
    EXPECT_EQ(rawPixel(target, 8, 8), 0xff00ff00u);
    EXPECT_EQ(rawPixel(target, 24, 8), 0u);
    EXPECT_EQ(rawPixel(target, 8, 20), 0u);
}
