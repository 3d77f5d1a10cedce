// The scroll bar's limits, paging and thumb drag, and the scroll area's layout of its content and bars.

#include "tests/gui_widgets_controls/ControlsFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace controls_test;

using Scrolling = ControlsTest;

TEST_F(Scrolling, ScrollBarKeepsItsValueWithinTheRangeLessOnePage)
{
    struct Case {
        double step, set, expected;
    } cases[] = {
        {25, 90, 75}, {25, -5, 0}, {25, 40, 40}, {100, 40, 0}, {150, 40, 0},
    };
    h.run("::bar := ScrollBar(mainWindow); bar.setGeometry(10, 10, 10, 180); bar.max = 100");
    for (const Case& c : cases) {
        h.run("bar.step = " + std::to_string(c.step) + "; bar.value = " + std::to_string(c.set));
        EXPECT_DOUBLE_EQ(number("bar.value"), c.expected) << "step " << c.step << " set " << c.set;
    }
    // Narrowing the range pulls the value back inside it.
    h.run("bar.step = 25; bar.value = 75; bar.max = 50");
    EXPECT_DOUBLE_EQ(number("bar.value"), 25);
}

TEST_F(Scrolling, ScrollBarPagesBesideTheThumbAndDragsIt)
{
    // A vertical bar of 200 units for 0..100 with a page of 25: the thumb is 49.5 units long.
    h.run("::bar := logSignals(ScrollBar(mainWindow), [\"on_valueChanged\"]);"
          "bar.setGeometry(10, 0, 10, 200); bar.max = 100; bar.step = 25; takeLog()");
    h.gui().mouseDown(0, 15, 150, 1);  // after the thumb
    h.gui().mouseUp(0, 15, 150, 1);
    EXPECT_DOUBLE_EQ(number("bar.value"), 25);
    h.gui().mouseDown(0, 15, 5, 1);  // before it
    h.gui().mouseUp(0, 15, 5, 1);
    EXPECT_DOUBLE_EQ(number("bar.value"), 0);
    EXPECT_EQ(h.run("return takeLog()").size(), 2u);

    h.gui().mouseDown(0, 15, 20, 1);  // on the thumb
    h.gui().mouseMove(0, 15, 60);
    EXPECT_DOUBLE_EQ(number("bar.value"), 20);
    h.gui().mouseMove(0, 15, 400);
    EXPECT_DOUBLE_EQ(number("bar.value"), 75);
    h.gui().mouseUp(0, 15, 400, 1);
    h.gui().mouseMove(0, 15, 30);
    EXPECT_DOUBLE_EQ(number("bar.value"), 75);
}

TEST_F(Scrolling, ScrollBarWhosePageCoversTheRangeRefusesTheMouseAndPaintsNothing)
{
    h.run("::bar := ScrollBar(mainWindow); bar.setGeometry(10, 10, 10, 180); bar.max = 100; bar.step = 100");
    EXPECT_FALSE(h.gui().mouseDown(0, 15, 50, 1));
    h.gui().mouseUp(0, 15, 50, 1);
    EXPECT_DOUBLE_EQ(number("bar.value"), 0);
    EXPECT_FALSE(flag("bar.hasMouseGrab()"));
    const gui_harness::Picture after = h.paint(0);
    for (int y = 10; y < 190; y += 7)
        EXPECT_EQ(after.at(15, y), 0xFF202428u) << "y " << y;
}

TEST_F(Scrolling, ScrollAreaPlacesSmallContentByItsAlignment)
{
    struct Case {
        int align;
        nlohmann::json position;
    } cases[] = {
        {132, {50, 50}},  // centred both ways
        {1 | 32, {7, 3}}, // left and top, after the paddings
        {2 | 64, {100, 100}},
    };
    h.run("::content := Widget(mainWindow); content.setGeometry(0, 0, 100, 50);"
          "::area := ScrollArea(mainWindow); area.setGeometry(0, 0, 200, 150);"
          "area.paddingLeft = 7; area.paddingTop = 3; area.widget = content");
    for (const Case& c : cases) {
        h.run("area.align = " + std::to_string(c.align) + "; area.updateGeometry()");
        EXPECT_EQ(h.run("return [content.x, content.y]"), c.position) << "align " << c.align;
        EXPECT_FALSE(flag("area.horizontalScrollBar.visible || area.verticalScrollBar.visible"));
    }
    EXPECT_TRUE(flag("content.parentWidget == area"));
}

TEST_F(Scrolling, ScrollAreaScrollsLargeContent)
{
    h.run("::content := Widget(); content.setGeometry(0, 0, 400, 300);"
          "::area := ScrollArea(mainWindow, content); area.setGeometry(0, 0, 200, 150)");
    // Both bars show, each shortened by the other's thickness.
    EXPECT_EQ(h.run("var b = area.horizontalScrollBar; return [b.visible, b.x, b.y, b.width, b.height, b.max, b.step]"),
              nlohmann::json({true, 0, 140, 190, 10, 400, 200}));
    EXPECT_EQ(h.run("var b = area.verticalScrollBar; return [b.visible, b.x, b.y, b.width, b.height, b.max, b.step]"),
              nlohmann::json({true, 190, 0, 10, 140, 300, 150}));
    EXPECT_TRUE(flag("area.childWidgets.top() == area.verticalScrollBar"));

    h.run("area.scrollToPosition(1000, 20)");
    EXPECT_EQ(h.run("return [content.x, content.y]"), nlohmann::json({-200, -20}));
    // Only the axis on which the point is hidden scrolls.
    h.run("area.ensureVisible(10, 100)");
    EXPECT_EQ(h.run("return [content.x, content.y]"), nlohmann::json({-10, -20}));
    h.run("area.ensureVisible(50, 190)");
    EXPECT_EQ(h.run("return [content.x, content.y]"), nlohmann::json({-10, -150}));

    // The wheel moves the bars and is passed on.
    h.gui().mouseWheel(0, 50, 50, 0, 2);
    EXPECT_EQ(h.run("return [content.x, content.y]"), nlohmann::json({-10, -120}));

    // Shrinking the content below the area hides the bars and centres it.
    h.run("content.setSize(100, 100)");
    EXPECT_EQ(h.run("return [content.x, content.y, area.horizontalScrollBar.visible]"),
              nlohmann::json({50, 25, false}));
}

} // namespace
