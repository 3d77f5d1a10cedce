// Pop-up menus built from arrays of strings, opened, navigated with keys and the mouse, chosen and
// closed; the menu bar; combo boxes bound to the stage core's enumerated parameters; the hosts on which
// menus go without a shadow.

#include "tests/gui_widgets_controls/ControlsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace controls_test;

// Adds helpers that open the global ::menu and drive it through the GUI entry points. openMenu
// returns the menu's window id, and hover, click and openSubMenu send their pointer events to that
// id. key always sends to window 0; the menu still gets those keys while it holds the keyboard.
class Menus : public ControlsTest {
protected:
    // Opens ::menu at screen (x, y) over the entries (script text of an array), logging its signals.
    int openMenu(const std::string& entries, int x = 300, int y = 200)
    {
        // The trailing takeLog() empties the log of anything written while the menu was built, so
        // a case's first takeLog sees only what its own events caused.
        h.run("::menu := logSignals(Menu(" + std::to_string(x) + ", " + std::to_string(y) + ", " + entries +
              ", mainWindow), [\"on_click\", \"on_check\", \"on_close\"]); takeLog()");
        // Mouse events must go to this window id, not to the main window's 0.
        return integer("menu.windowId");
    }

    // The middle of item i of a menu without separators, in the menu's own coordinates.
    static int itemY(int i) { return 1 + 20 * i + 10; }

    // Moves the screen cursor (so that the menu sees a first move) and the pointer over a menu window; a
    // move to the pointer's last position is dropped by the window.
    void hover(int windowId, int x, int y)
    {
        // Without this shift, the test TheReleaseOfTheOpeningClickSelectsNothing shows that the
        // menu ignores the move.
        h.os.cursorX += 3;
        h.gui().mouseMove(windowId, x, y);
    }
    void click(int windowId, int x, int y)
    {
        // Hovering first makes the press and release land on an item the menu has already taken as
        // hovered.
        hover(windowId, x, y);
        h.gui().mouseDown(windowId, x, y, 1);
        h.gui().mouseUp(windowId, x, y, 1);
    }
    void key(int code) { h.gui().keyDown(0, code); }

    // Highlights item i of ::menu (in window id) and waits the 15 ticks until its submenu opens.
    bool openSubMenu(int id, int i)
    {
        // Hovering near the left edge highlights item i, which starts the submenu delay.
        hover(id, 20, itemY(i));
        h.tick(15);
        return flag("menu.subMenu != null");
    }

};

TEST_F(Menus, EntryStringsAreReadForTheirMarkers)
{
    // Classifies each built item and reports its text, enabled state, checked state (null if it
    // cannot be checked) and current flag.
    const nlohmann::json items = h.run(R"(
        var out = [];
        foreach (i in SubMenuItem("", ["_?Word", "!#Word", "#Now", "A_b", ["_Sub", ["x", "y"]], null,
                                       MenuItem("kept", false)]).items) {
            if (i == null) { out.append(null); continue; }
            out.append([i instanceof CheckableMenuItem ? "check" : i instanceof SubMenuItem ? "sub" : "item",
                        i.text, i.enabled, ("checked" in i) ? i.checked : null, i.current]);
        }
        return out)");
    // Read from the expected rows: a leading "_" disables an item, "?" makes it checkable and
    // unchecked, "!" checks it, "#" marks it current, and a marker after the first character stays
    // in the text ("A_b"). A null entry stays a separator, and a ready MenuItem keeps its own
    // disabled state.
    const nlohmann::json expected = nlohmann::json::parse(R"([
        ["check", "Word", false, false, false],
        ["check", "Word", true, true, true],
        ["item", "Now", true, null, true],
        ["item", "A_b", true, null, false],
        ["sub", "Sub", false, null, false],
        null,
        ["item", "kept", false, null, false]])");
    EXPECT_EQ(items, expected);
    // Nested arrays become submenu items, with the separator and the "?y" entry both counted: 3
    // items.
    EXPECT_EQ(h.run("return SubMenuItem(\"\", [[\"Sub\", [\"x\", null, \"?y\"]]]).items[0].items.len()"), 3);
    // A plain number is not an accepted entry, so the script reports "Invalid menu entry".
    EXPECT_TRUE(h.run("SubMenuItem(\"\", [42])", true).get<std::string>().find("Invalid menu entry") !=
                std::string::npos);
    // The error above is expected; its output is dropped before the fixture's TearDown inspects
    // the output.
    h.clearOutput();
}

TEST_F(Menus, MenuIsMovedIntoTheWorkArea)
{
    // The fake screen is 1920 x 1080 with a work area down to 1040.
    struct Case {
        int x, y;
        const char* check;
    } cases[] = {
        {300, 1030, "menu.windowY == 1040 - menu.height && menu.windowX == 300"},
        {1900, 200, "menu.windowX == 1920 - menu.width && menu.windowY == 200"},
        {-50, -30, "menu.windowX == 0 && menu.windowY == 0"},
        {300, 200, "menu.windowX == 300 && menu.windowY == 200"},
    };
    for (const Case& c : cases) {
        openMenu("[\"one\", \"two\", null, \"three\"]", c.x, c.y);
        // Two items and one more item give three 20-unit rows, the null separator adds 10, and the
        // top and bottom borders add 1 each: 72 units.
        EXPECT_EQ(integer("menu.height"), 3 * 20 + 10 + 2);
        // Worked cases: at y 1030 the bottom (1030 + 72) would pass 1040, so the menu moves up to
        // 968. At x 1900 the right edge would pass 1920. Negative coordinates clamp to 0. The last
        // case already fits.
        EXPECT_TRUE(flag(c.check)) << c.x << ", " << c.y;
        // The shadow window reaches 20 units past each side of the menu.
        EXPECT_TRUE(flag("menu.shadow.windowX == menu.windowX - 20 && menu.shadow.width == menu.width + 40"));
        key(kEscape);
        // Each round builds a new ::menu, so the old one is closed and destroyed first.
        h.run("menu.destroy()");
    }
}

TEST_F(Menus, WorkAreaIsComparedInDevicePixels)
{
    // At scale 2 the 1040 pixels of the work area hold 520 units.
    ASSERT_TRUE(h.open(2.0f));
    openMenu("[\"one\", \"two\", \"three\"]", 100, 500);
    // Three items with borders make 62 units. 500 + 62 passes the 520-unit work area, so the top
    // becomes 520 - 62 = 458.
    EXPECT_EQ(integer("menu.windowY"), 520 - 62);
    EXPECT_EQ(integer("menu.windowX"), 100);
}

TEST_F(Menus, UpAndDownMoveOverEnabledItemsAndWrapAround)
{
    // Indices: a is 0, disabled b is 1, the separator is 2, c is 3. From -1, Down gives 0, then 3
    // (skipping 1 and 2), then wraps to 0. Up wraps to 3, then returns to 0.
    openMenu("[\"a\", \"_b\", null, \"c\"]");
    std::vector<int> seen;
    for (int code : {kDown, kDown, kDown, kUp, kUp}) {
        key(code);
        seen.push_back(integer("menu.itemIndex"));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 3, 0, 3, 0}));
    EXPECT_EQ(h.run("return menu.currentItem.text"), "a");
    key(kEscape);

    openMenu("[\"_a\", \"_b\"]");
    key(kDown);
    // When every item is disabled, Down finds nothing and the index stays -1.
    EXPECT_EQ(integer("menu.itemIndex"), -1);
}

TEST_F(Menus, KeysChooseToggleAndClose)
{
    const int id = openMenu("[\"a\", \"?b\", \"c\"]");
    EXPECT_FALSE(h.os.callsStartingWith("grabMouse " + std::to_string(id)).empty());
    key(kDown);
    key(kDown);
    // Two Downs reach the checkable b. Space toggles it, emits only on_check, and leaves the menu
    // open.
    key(kSpace);
    EXPECT_TRUE(flag("menu.items[1].checked"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_check"}));
    EXPECT_FALSE(flag("menu.isClosed"));
    key(kDown);
    // Return on c chooses it, which emits on_click and then on_close.
    key(kReturn);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_click", "on_close"}));
    EXPECT_EQ(h.run("return menu.currentItem.text"), "c");
    EXPECT_TRUE(flag("menu.isClosed"));
    EXPECT_FALSE(h.os.callsStartingWith("releaseMouse " + std::to_string(id)).empty());
    EXPECT_FALSE(h.os.callsStartingWith("releaseKeyboard " + std::to_string(id)).empty());
    // keyDown returning false shows that the keyboard grab ended when the menu closed.
    EXPECT_FALSE(h.gui().keyDown(0, kDown));  // nobody holds the keyboard any more

    openMenu("[\"a\"]");
    key(kEscape);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_close"}));
}

TEST_F(Menus, TheReleaseOfTheOpeningClickSelectsNothing)
{
    h.os.cursorX = 500;
    h.os.cursorY = 500;
    const int id = openMenu("[\"a\", \"b\"]");
    // The pointer moves inside the window, but the screen cursor stays at 500, 500, so this does
    // not count as a first move. The release that follows is treated as the end of the opening
    // click.
    h.gui().mouseMove(id, 20, itemY(1));  // the screen cursor has not moved
    h.gui().mouseUp(id, 20, itemY(1), 1);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_FALSE(flag("menu.isClosed"));
    // Moving the cursor and the pointer makes a real move, so the next release chooses b.
    hover(id, 21, itemY(1));
    h.gui().mouseUp(id, 21, itemY(1), 1);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_click", "on_close"}));
    EXPECT_EQ(h.run("return menu.currentItem.text"), "b");
}

TEST_F(Menus, ClicksOnCheckableItemsToggleThemOnce)
{
    const int id = openMenu("[\"?a\", \"b\"]");
    // Keeping the menu open lets repeated clicks on the same item be checked.
    h.run("menu.closeOnSelect = false");
    // A click in the check column only toggles; a click on the text also chooses.
    click(id, 5, itemY(0));
    EXPECT_TRUE(flag("menu.items[0].checked"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_check"}));
    click(id, 30, itemY(0));
    EXPECT_FALSE(flag("menu.items[0].checked"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_check", "on_click"}));
    EXPECT_FALSE(flag("menu.isClosed"));
    // A button pressed elsewhere and released over the item toggles it on the release.
    hover(id, 31, itemY(0));
    // A release with no press before it still toggles once, so the log shows one on_check and the
    // item is checked again.
    h.gui().mouseUp(id, 31, itemY(0), 1);
    EXPECT_TRUE(flag("menu.items[0].checked"));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_check", "on_click"}));
}

TEST_F(Menus, SubmenuOpensFifteenTicksAfterItsItemIsHighlighted)
{
    const int id = openMenu("[\"a\", [\"more\", [\"x\", \"y\"]], \"c\"]");
    hover(id, 20, itemY(1));
    // One tick short of 15: no submenu yet.
    h.tick(14);
    EXPECT_TRUE(flag("menu.subMenu == null"));
    h.tick(1);
    ASSERT_TRUE(flag("menu.subMenu != null"));
    // The submenu overlaps the menu's right edge by 2. Its top is 20 below the menu's top, so with
    // its own one-unit border its first row lines up with item 1 at 21.
    EXPECT_TRUE(flag("menu.subMenu.windowX == menu.windowX + menu.width - 2 && menu.subMenu.windowY == menu.windowY + 20"));

    // Moving to another item first closes it and cancels the next one.
    hover(id, 20, itemY(0));
    h.tick(1);
    EXPECT_TRUE(flag("menu.subMenu == null"));
    hover(id, 20, itemY(1));
    h.tick(10);
    hover(id, 20, itemY(2));
    // Item 1's pending delay was cancelled by the move to item 2, and item 2 has no submenu, so 20
    // ticks open nothing.
    h.tick(20);
    EXPECT_TRUE(flag("menu.subMenu == null"));
}

TEST_F(Menus, AClickInASubmenuIsAClickOfTheWholeMenu)
{
    const int id = openMenu("[\"a\", [\"more\", [\"x\", \"y\"]]]");
    ASSERT_TRUE(openSubMenu(id, 1));
    h.run("::sub := menu.subMenu");
    // The offsets turn submenu coordinates into the top menu's window coordinates, because the
    // click below is sent to the top menu's id.
    const int dx = integer("sub.windowX - menu.windowX");
    const int dy = integer("sub.windowY - menu.windowY");
    // The top menu holds the mouse and passes moves and releases outside itself to the submenu.
    click(id, dx + 20, dy + itemY(1));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_click", "on_close"}));
    EXPECT_EQ(h.run("return menu.currentItem.text"), "y");
    EXPECT_TRUE(flag("menu.isClosed && sub.isClosed"));
}

TEST_F(Menus, KeysReachAnOpenSubmenuThroughRight)
{
    openMenu("[[\"more\", [\"_x\", \"y\"]], \"b\"]");
    key(kDown);
    h.tick(15);
    ASSERT_TRUE(flag("menu.subMenu != null"));
    // Down highlighted "more" (index 0). Right enters its submenu, where the first enabled item is
    // y at index 1, since "_x" is disabled.
    key(kRight);
    EXPECT_EQ(integer("menu.subMenu.itemIndex"), 1);
    key(kReturn);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_click", "on_close"}));
    EXPECT_EQ(h.run("return menu.currentItem.text"), "y");
}

TEST_F(Menus, ARightClickAPressOutsideOrEscapeClosesAllMenus)
{
    enum Way { kRightClick, kPressOutside, kEscapeInSubmenu };
    for (Way way : {kRightClick, kPressOutside, kEscapeInSubmenu}) {
        const int id = openMenu("[\"a\", [\"more\", [\"x\"]]]");
        ASSERT_TRUE(openSubMenu(id, 1));
        h.run("::sub := menu.subMenu");
        if (way == kEscapeInSubmenu) {
            key(kRight);
            key(kEscape);
        } else {
            // A right press lands inside the menu at x 20; a left press lands outside it at x -40.
            // Both close the menus.
            const int button = way == kRightClick ? 2 : 1;
            const int x = way == kRightClick ? 20 : -40;
            // The press returns false in both cases.
            EXPECT_FALSE(h.gui().mouseDown(id, x, 10, button));
            h.gui().mouseUp(id, x, 10, button);
        }
        EXPECT_TRUE(flag("menu.isClosed && sub.isClosed")) << "way " << way;
        EXPECT_EQ(takeLog(), (std::vector<std::string>{"on_close"}));
        h.run("menu.destroy()");
        // The tick lets the destroyed menu settle before the next round builds another.
        h.tick(1);
    }
}

TEST_F(Menus, SomeHostsGetSquareMenusWithoutAShadow)
{
    struct Case {
        const char* host;
        const char* format;
        bool plain;
    } cases[] = {
        {"Reaper", "VST3", false},
        {"AUHostingServiceXPC", "AU", true},
        {"AUHostingServiceXPC_arrow", "AU", true},
        {"Logic Pro", "AU3", true},
    };
    h.run("::opener := Widget(mainWindow); opener.setGeometry(0, 0, 50, 50)");
    for (const Case& c : cases) {
        // These override the script's host and format queries for this round only.
        h.run(std::string("::getHostName = function() { return \"") + c.host +
              "\"; }; ::getPluginFormat = function() { return \"" + c.format + "\"; }");
        h.run("::menu := Menu(100, 100, [\"a\", [\"more\", [\"x\"]]], opener)");
        EXPECT_FALSE(flag("opener.autoGrabMouse"));
        EXPECT_EQ(flag("menu.shadow == null && menu.style == menuStyleSquare"), c.plain) << c.host;
        EXPECT_EQ(flag("menu.shadow != null && menu.style == menuStyle"), !c.plain) << c.host;
        // Two Downs highlight "more", so the 15 ticks open its submenu, which must share the
        // parent's style.
        h.run("menu.keyDown(\"down\"); menu.keyDown(\"down\")");
        h.tick(15);
        EXPECT_TRUE(flag("menu.subMenu.style == menu.style"));
        h.run("menu.close(); menu.destroy()");
        EXPECT_TRUE(flag("opener.autoGrabMouse"));
    }
}

TEST_F(Menus, MenuBarOpensTheMenuOfAPressedLabelAndReportsTheChoice)
{
    h.run("::bar := MenuBar(mainWindow, [[\"FILE\", [\"Open\", \"Save\"]], [\"EDIT\", [\"Undo\", \"Redo\"]]]);"
          "bar.setGeometry(0, 0, 300, 24); bar.onSelect = function(text) { ::log.append(text); };"
          "::second := bar.labels[1]");
    // Labels start 10 units in and are separated by 10-unit gaps.
    EXPECT_EQ(integer("bar.labels[0].x"), 10);
    EXPECT_EQ(integer("second.x"), integer("bar.labels[0].x + bar.labels[0].width + 10"));
    EXPECT_EQ(integer("second.height"), 24);

    const int x = integer("second.x + 3");
    h.gui().mouseMove(0, x, 5);
    // The underline needs these ticks to slide onto the hovered second label.
    h.tick(15);
    EXPECT_EQ(integer("bar.currentPos.tointeger()"), integer("second.x"));
    EXPECT_EQ(integer("bar.currentWidth.tointeger()"), integer("second.width"));

    h.gui().mouseDown(0, x, 5, 1);
    ASSERT_TRUE(flag("bar.menu != null"));
    EXPECT_TRUE(flag("bar.menu.windowX == second.screenX() && bar.menu.windowY == second.screenY() + 23"));
    const int id = integer("bar.menu.windowId");
    // This releases the opening press above the menu (y -5), so it chooses nothing.
    h.gui().mouseUp(id, x, -5, 1);
    // Item 1 of the EDIT menu is "Redo", which onSelect appends to the log.
    click(id, 20, itemY(1));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"Redo"}));
    h.tick(1);
    EXPECT_TRUE(flag("bar.menu == null"));

    // Leaving the bar slides the underline out on the nearer side.
    h.gui().mouseMove(0, 150, 150);
    h.tick(15);
    // After 15 ticks the underline's right end is within half a unit of 0.
    EXPECT_LT(number("bar.currentPos + bar.currentWidth"), 0.5);
}

class Combo : public Menus {
protected:
    void SetUp() override
    {
        Menus::SetUp();
        // The parameter is set to 1 inside an edit gesture, so the combo starts on entry 1,
        // "Lowshelf".
        h.run("params.eq0type.editing = true; params.eq0type.mappedValue = 1.0; params.eq0type.editing = false;"
              "::combo := ParamCombo(mainWindow, params.eq0type); combo.setGeometry(20, 20, 100, 20)");
    }
};

TEST_F(Combo, ShowsTheParameterAndOpensItsChoicesWithTheCurrentOneTicked)
{
    EXPECT_EQ(h.run("return combo.text"), "Lowshelf");
    // (50, 30) lies inside the combo's rectangle from 20,20 to 120,40.
    h.gui().mouseDown(0, 50, 30, 1);
    ASSERT_TRUE(flag("combo.menu != null"));
    EXPECT_EQ(integer("combo.menu.items.len()"), 7);
    EXPECT_TRUE(flag("combo.menu.items[1].current && !combo.menu.items[0].current"));
    EXPECT_EQ(h.run("return combo.menu.items[1].text"), "Lowshelf");
    // The menu is at least as wide as the combo and opens at screenY + 19, one unit over the
    // 20-tall combo's bottom edge.
    EXPECT_TRUE(flag("combo.menu.width >= 100 && combo.menu.windowY == combo.screenY() + 19"));
    const int id = integer("combo.menu.windowId");
    // The opening press is released off the menu, so nothing is chosen yet.
    h.gui().mouseUp(id, 50, -5, 1);

    click(id, 40, itemY(3));
    EXPECT_DOUBLE_EQ(number("params.eq0type.mappedValue"), 3);
    EXPECT_FALSE(flag("params.eq0type.editing"));
    EXPECT_EQ(h.run("return combo.text"), "HighCut");
    // Choosing an entry also clears the combo's pressed state.
    EXPECT_EQ(integer("combo.pressed"), 0);
    h.tick(1);
    EXPECT_TRUE(flag("combo.menu == null"));
}

TEST_F(Combo, ChoosingTheCurrentEntryKeepsTheValue)
{
    h.gui().mouseDown(0, 50, 30, 1);
    const int id = integer("combo.menu.windowId");
    click(id, 40, itemY(1));
    EXPECT_DOUBLE_EQ(number("params.eq0type.mappedValue"), 1);
}

TEST_F(Combo, WheelStepsThroughTheEntriesWithinTheirRange)
{
    struct Case {
        double from;
        float dy;
        double expected;
    } cases[] = {
        {6, 1, 6}, {6, -1, 5}, {0, -1, 0}, {0, 1, 1}, {3, 0.05f, 3},
    };
    for (const Case& c : cases) {
        h.run("params.eq0type.editing = true; params.eq0type.mappedValue = " + std::to_string(c.from) +
              "; params.eq0type.editing = false");
        EXPECT_TRUE(h.gui().mouseWheel(0, 50, 30, 0, c.dy));
        EXPECT_DOUBLE_EQ(number("params.eq0type.mappedValue"), c.expected) << c.from << " by " << c.dy;
        EXPECT_FALSE(flag("params.eq0type.editing"));
    }
}

TEST_F(Combo, UnboundComboAsksItsHooks)
{
    h.run("::loose := ParamCombo(mainWindow); loose.setGeometry(20, 60, 100, 20);"
          "loose.onGetItems = function() { return [\"x\", \"y\", \"z\"]; };"
          "loose.onGetCurrentItem = function() { return 2; };"
          "loose.onSetCurrentItem = function(i) { ::log.append(\"set \" + i); };"
          "loose.onClose = function() { ::log.append(\"close\"); }");
    h.gui().mouseWheel(0, 50, 70, 0, 1);
    h.gui().mouseWheel(0, 50, 70, 0, -1);
    // onGetCurrentItem always answers 2, the last index. Wheel up therefore makes no set call, and
    // wheel down calls set 1.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"set 1"}));
    h.gui().mouseDown(0, 50, 70, 1);
    const int id = integer("loose.menu.windowId");
    click(id, 40, itemY(0));
    // A click on item 0 calls onSetCurrentItem before onClose.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"set 0", "close"}));

    h.run("loose.onGetItems = function() { return []; }");
    h.gui().mouseDown(0, 50, 70, 1);
    // With no items, a press opens no menu.
    EXPECT_TRUE(flag("loose.menu == null"));
}

} // namespace
