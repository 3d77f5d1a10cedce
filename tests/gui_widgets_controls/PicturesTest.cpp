// What the controls look like: knobs, spin values, sliders, a scroll bar and a combo box in the main
// window, and an open menu in its own window, compared with small reference pictures.

#include "tests/gui_harness/GuiHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlPictures, ValueControlsAndComboBox)
{
    gui_harness::Harness h;
    ASSERT_TRUE(h.open());
    h.run(R"(
        var k = ParamKnob(mainWindow); k.setGeometry(10, 10, 60, 60); k.value = 0.3;
        var b = ParamKnob(mainWindow); b.setGeometry(80, 10, 60, 60); b.bipolar = true; b.value = 0.75;
        var s = ParamSpin(mainWindow); s.setGeometry(150, 12, 100, 22); s.value = 0.425;
        var l = ParamLabel(mainWindow); l.setGeometry(150, 44, 100, 22); l.value = 0.5;
        var v = Slider(mainWindow); v.setGeometry(10, 80, 40, 110); v.value = 0.25;
        var hs = Slider(mainWindow); hs.setGeometry(60, 90, 150, 30); hs.value = 0.7; hs.bipolar = true;
        var bar = ScrollBar(mainWindow); bar.setGeometry(280, 10, 10, 180); bar.max = 100; bar.step = 30;
        bar.value = 40;
        var c = ParamCombo(mainWindow); c.setGeometry(60, 140, 120, 22); c.text = "Lowshelf";)");
    h.tick(2);
    const gui_harness::Picture picture = h.paint(0);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_widgets_controls/ref/controls.png"));
}

TEST(ControlPictures, OpenMenu)
{
    gui_harness::Harness h;
    ASSERT_TRUE(h.open());
    h.run(R"(
        ::menu := Menu(200, 150, ["Open", "#Current", "_Disabled", null, "!Checked", "?Unchecked",
                                  ["More", ["x"]]], mainWindow);
        menu.keyDown("down"); menu.keyDown("down"))");
    const int id = h.run("return menu.windowId").get<int>();
    const gui_harness::Picture picture = h.paint(id);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_widgets_controls/ref/menu.png"));

    // The shadow window is clear where the menu lies and darkened below it.
    const gui_harness::Picture shadow = h.paint(h.run("return menu.shadow.windowId").get<int>());
    EXPECT_EQ(shadow.width(), picture.width() + 40);
    EXPECT_EQ(shadow.at(shadow.width() / 2, shadow.height() / 2) >> 24, 0u);
    EXPECT_GT(shadow.at(shadow.width() / 2, shadow.height() - 14) >> 24, 0u);
    EXPECT_EQ(shadow.at(2, 2) >> 24, 0u);
}

} // namespace
