// The multi-column list: column widths, the current row, dragging column borders, wheel scrolling.
#include "tests/gui_widgets_lists/ListsFixture.h"

namespace {

using lists_test::ListsFixture;
using Widths = std::vector<int>;

// Adds nothing to the shared helpers.
class ListWidget : public ListsFixture {};

TEST_F(ListWidget, ColumnsStartAtHundredUnitsAndTheLastFillsAWiderViewport)
{
    struct Case {
        int listWidth;
        std::string then;
        Widths widths;
    };
    // The viewport is 2 narrower than the list, so a 400-wide list leaves 398. Columns of 50 + 100
    // leave 248 for the last. A last column set to 20 still takes the 198 left over. At 300, 100 +
    // 60 leave 138.
    for (const Case& c : {Case{300, "", {100, 100, 100}}, Case{400, "", {100, 100, 198}},
                          Case{400, "testList.setColumnWidth(0, 50)", {50, 100, 248}},
                          Case{400, "testList.setColumnWidth(2, 20)", {100, 100, 198}},
                          Case{300, "testList.setColumnWidth(1, 60)", {100, 60, 138}}}) {
        h.run("makeList(); testList.setWidth(" + std::to_string(c.listWidth) + "); " + c.then);
        EXPECT_EQ(h.run("return columnWidths(testList)").get<Widths>(), c.widths) << c.listWidth << c.then;
        // Row 2's cells follow the header's widths.
        EXPECT_EQ(h.run("return cellWidths(testList, 2)").get<Widths>(), c.widths) << c.listWidth << c.then;
        EXPECT_EQ(h.run("return testList.header.width == testList.content.width").get<bool>(), true);
        // Destroyed so the next makeList builds a fresh list.
        h.run("testList.destroy()");
    }
}

TEST_F(ListWidget, PressOnARowMakesItCurrentWhateverTheModifiers)
{
    h.run("makeList(4)");
    // -1 until a row is pressed.
    EXPECT_EQ(h.run("return testList.currentIndex()"), -1);
    struct Case {
        int row;
        int modifiers;
        std::vector<std::string> events;
    };
    // Pressing row 1 again notes nothing because the current row does not change. The other cases
    // set different modifier bits and still move the current row.
    for (const Case& c : {Case{1, 0, {"current 1"}}, Case{1, 0, {}}, Case{3, 1, {"current 3"}},
                          Case{0, 8, {"current 0"}}, Case{2, 9, {"current 2"}}}) {
        // Modifiers are read from the host state at press time, so they are set before the click.
        h.os.modifiers = c.modifiers;
        const auto [x, y] = centreOf("testList.content.items[" + std::to_string(c.row) + "]");
        EXPECT_TRUE(click(x, y));
        EXPECT_EQ(events(), c.events) << "row " << c.row;
        EXPECT_EQ(h.run("return testList.currentIndex()"), c.row);
        EXPECT_EQ(h.run("return testList.currentItem() == testList.content.items[" + std::to_string(c.row) + "]"),
                  true);
    }
    // Setting new rows forgets the current one.
    h.run("testList.setItems([[\"x\", \"y\", \"z\"]])");
    EXPECT_EQ(h.run("return [testList.currentIndex(), testList.currentItem()]"), nlohmann::json::parse("[-1, null]"));
    // A row set afterwards gets the default three 100-wide cells.
    EXPECT_EQ(h.run("return cellWidths(testList, 0)").get<Widths>(), (Widths{100, 100, 100}));
}

TEST_F(ListWidget, DraggingAColumnBorderResizesAndTheLastColumnTakesTheRest)
{
    struct Case {
        int column;
        int dx;
        Widths widths;
    };
    // Viewport 398 wide: the last column is never narrower than what the others leave of it.
    for (const Case& c : {Case{0, -200, {15, 100, 283}}, Case{0, 50, {150, 100, 148}}, Case{0, 250, {350, 100, 100}},
                          Case{1, -90, {100, 15, 283}}, Case{2, -150, {100, 100, 198}}}) {
        h.run("makeList(); testList.setWidth(400)");
        const auto border = h.run("var l = testList.header.columnWidgets[" + std::to_string(c.column) +
                                  "]; return [l.globalX() + l.width, l.globalY() + l.height / 2]");
        // One unit left of the column widget's right edge, so the point is inside the column, on
        // its border.
        const int x = border[0].get<int>() - 1, y = border[1].get<int>();
        // The log is cleared so only calls caused by this move are counted.
        h.os.calls.clear();
        move(x, y);
        // Hovering the border issues exactly one setCursor call.
        EXPECT_EQ(h.os.callsStartingWith("setCursor"), (std::vector<std::string>{"setCursor 0 13"}));
        ASSERT_TRUE(press(x, y));
        move(x + c.dx / 2, y);
        move(x + c.dx, y); // only the newest position counts, on the next tick
        // Moves alone change nothing before the tick.
        EXPECT_EQ(h.run("return columnWidths(testList)").get<Widths>(), (Widths{100, 100, 198}));
        h.tick();
        EXPECT_EQ(h.run("return columnWidths(testList)").get<Widths>(), c.widths) << c.column << " " << c.dx;
        EXPECT_EQ(h.run("return cellWidths(testList, 1)").get<Widths>(), c.widths);
        release(x + c.dx, y);
        // Releasing restores the cursor.
        EXPECT_EQ(h.os.callsStartingWith("setCursor").back(), "setCursor 0 0");
        h.run("testList.destroy()");
    }
}

TEST_F(ListWidget, PressesAwayFromABorderAreRefused)
{
    h.run("makeList()");
    const auto [x, y] = centreOf("testList.header.columnWidgets[0]");
    // The header's middle refuses the press. A later move sets no cursor because no drag began.
    EXPECT_FALSE(press(x, y));
    release(x, y);
    h.os.calls.clear();
    move(x, y + 1);
    EXPECT_TRUE(h.os.callsStartingWith("setCursor").empty());
}

TEST_F(ListWidget, WheelScrollsRowsAndColumnsWithinTheContent)
{
    h.run("makeList(20)");
    const auto [x, y] = centreOf("testList.viewport");
    const int overflow = h.run("return testList.content.height - testList.viewport.height").get<int>();
    // Guarantees room for more than two 15-unit wheel steps.
    ASSERT_GT(overflow, 30);
    struct Case {
        float dx, dy;
        int contentX, contentY;
    };
    // The content is 300 wide in a 298-wide viewport: 2 units to scroll sideways.
    for (const Case& c : {Case{0, -1, 0, -15}, Case{0, -100, 0, -overflow}, Case{0, 1, 0, 15 - overflow},
                          Case{0, 100, 0, 0}, Case{1, 0, -2, 0}, Case{-1, 0, 0, 0}}) {
        h.gui().mouseWheel(0, x, y, c.dx, c.dy);
        EXPECT_EQ(h.run("return [testList.content.x, testList.content.y]"),
                  nlohmann::json::array({c.contentX, c.contentY}))
            << c.dx << " " << c.dy;
        // The header scrolls sideways with the content.
        EXPECT_EQ(h.run("return testList.header.x"), c.contentX);
    }
}

} // namespace
