// The reference scene rendered to a PNG in the test folder (for looking at) and checked by analysis:
// Cairo stays healthy, the background, a gradient rectangle and a picture are where the scene puts them.

#include "PixelTestUtil.h"

#include "bench/gui_graphics/ReferenceScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(ReferenceScene, DrawsWhereTheSceneSaysAtScaleOneAndTwo)
{
    // HQZ_TEST_TMP, when set, picks the folder for the images, and the system temp directory is
    // used otherwise. The gui_graphics subfolder is created if missing so that saveToFile has
    // somewhere to write.
    const char* base = std::getenv("HQZ_TEST_TMP");
    const auto folder = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "gui_graphics";
    std::filesystem::create_directories(folder);
    gui_scene::ReferenceScene scene;
    // Each scale makes a bitmap of 1000x650 scene units times the scale, with that device scale,
    // so every probe coordinate is multiplied by the scale to hit the same scene point. At scale 2
    // the background probe (5,5) reads pixel (10,10).
    for (int scale : {1, 2}) {
        Toolkit::Bitmap target = gui_test::makeBitmap(1000 * scale, 650 * scale, static_cast<float>(scale));
        Toolkit::Painter painter;
        painter.init(target);
        scene.draw(painter);
        // The status is read once, after the whole scene is drawn. It is the only check here on
        // Cairo's own health.
        EXPECT_EQ(painter.canvas()->status(), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(gui_test::rawPixel(target, 5 * scale, 5 * scale), 0xff1c1f24u); // background
        EXPECT_NE(gui_test::rawPixel(target, 30 * scale, 12 * scale), 0xff1c1f24u); // first rectangle, top
        // Comparing the rectangle's top with a point 28 units lower shows that its colour changes
        // down the rectangle, not just that something was painted there.
        EXPECT_NE(gui_test::rawPixel(target, 30 * scale, 12 * scale), gui_test::rawPixel(target, 30 * scale, 40 * scale)); // its gradient
        EXPECT_NE(gui_test::rawPixel(target, 54 * scale, 453 * scale), 0xff1c1f24u); // first picture's centre
        EXPECT_TRUE(target.saveToFile((folder / ("reference_scene_x" + std::to_string(scale) + ".png")).string()));
    }
}

TEST(ReferenceScene, ShadowsIconAndLabelsDrawOverTheScene)
{
    const char* base = std::getenv("HQZ_TEST_TMP");
    const auto folder = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "gui_graphics";
    std::filesystem::create_directories(folder);
    gui_scene::ReferenceScene scene;
    // 2000x1300 pixels at device scale 2 is the same 1000x650 unit scene, which is why each probe
    // is written as 2 times a unit coordinate.
    Toolkit::Bitmap target = gui_test::makeBitmap(2000, 1300, 2.0f);
    Toolkit::Painter painter;
    painter.init(target);
    scene.draw(painter);
    // The shadows and labels are drawn with the same painter after draw, so they land over the
    // finished scene.
    scene.drawShadowsAndLabels(painter);
    EXPECT_EQ(painter.canvas()->status(), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(gui_test::rawPixel(target, 2 * 400, 2 * 320), 0xff2e343cu);                    // a panel
    // The pixel 13 units below the probe row at the same x must differ from it, which the test
    // takes as the panel's shadow.
    EXPECT_NE(gui_test::rawPixel(target, 2 * 300, 2 * 333), gui_test::rawPixel(target, 2 * 300, 2 * 320)); // its shadow below
    EXPECT_NE(gui_test::rawPixel(target, 2 * 164, 2 * 194), 0xff2e343cu);                   // the icon
    EXPECT_TRUE(target.saveToFile((folder / "scene_with_shadows_and_labels_x2.png").string()));
}

TEST(ReferenceScene, EffectsAndIconSampleForLooking)
{
    const char* base = std::getenv("HQZ_TEST_TMP");
    const auto folder = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "gui_graphics";
    std::filesystem::create_directories(folder);
    Toolkit::Bitmap target = gui_test::makeBitmap(400, 200);
    Toolkit::Painter p;
    p.init(target);
    p.setColor(0xfff4f1eau);
    p.rect(0, 0, 400, 200);
    p.fill();
    Toolkit::SVG icon;
    ASSERT_TRUE(icon.initFromFile(std::string(HQZ_SVG_SEEDS) + "/shapes.svg"));
    p.drawSVGRect(icon, 10, 10, 120, 120);
    p.setColor(0xff3a7bd5u);
    // Path effects stay on the painter until resetPathEffects, so each one is reset before the
    // next shape. That keeps the corner effect for the triangle apart from the dash for the
    // circle.
    p.addCornerPathEffect(14);
    p.moveTo(150, 20);
    p.lineTo(260, 20);
    p.lineTo(200, 120);
    p.closePath();
    p.fill();
    p.resetPathEffects();
    p.addDashPathEffect(12, 6, 0);
    p.setStrokeWidth(3);
    p.setColor(0xffd53a3au);
    p.circle(330, 70, 50);
    p.stroke();
    p.resetPathEffects();
    // The shadow is set only after the shapes have been drawn, so here it is applied to the text
    // alone.
    p.setShadow(4, 3, 4, 0x80000000u);
    p.setColor(0xff202020u);
    p.setTextSize(22);
    p.drawText("Hall \xe2\x80\x94 Early \xff", 150, 170);
    // Beyond Cairo's status nothing is checked, because the saved picture is for looking at.
    EXPECT_EQ(p.canvas()->status(), CAIRO_STATUS_SUCCESS);
    EXPECT_TRUE(target.saveToFile((folder / "effects_and_icon.png").string()));
}
