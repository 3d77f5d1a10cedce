// The tree: entries and sorting, walking in display order, state save and restore, mouse and scrolling.
#include "tests/gui_widgets_lists/ListsFixture.h"

namespace {

using lists_test::ListsFixture;
using nlohmann::json;
using Paths = std::vector<std::string>;

class TreeWidget : public ListsFixture {
protected:
    // Display order: A, A/a1, A/a2, B (collapsed, holds b1), E (expanded, empty), c, d.
    void makeWalkFixture()
    {
        // Entries are given out of order. The display order above comes from autoSort putting
        // folders first.
        h.run(R"(makeTree(["d", {text = "A", expanded = true, items = ["a2", "a1"]}, "c",
                           {text = "E", expanded = true, items = []}, {text = "B", items = ["b1"]}]))");
    }
};

TEST_F(TreeWidget, PathsBecomeLeavesThenFoldersAndHiddenNamesAreSkipped)
{
    // "g/" becomes an empty folder. Names starting with "." are dropped together with everything
    // beneath them, as with ".h/z" and "f/.x/y".
    EXPECT_EQ(h.run(R"(return TreeWidget.pathsToTreeItems(["a", "f/b", "f/c", ".hidden", "g/", "f/.x/y", "f/d/e", ".h/z"]))"),
              json::parse(R"(["a", {"text": "f", "items": ["b", "c", {"text": "d", "items": ["e"]}]},
                              {"text": "g", "items": []}])"));
}

TEST_F(TreeWidget, AutoSortShowsFoldersFirstThenTextsInByteOrder)
{
    h.run(R"(makeTree(["alpha", "beta", {text = "zeta", items = []}, "Beta", {text = "Y", items = []}]))");
    // Folders come first, then plain texts. Byte order puts uppercase before lowercase, so "Beta"
    // precedes "alpha".
    EXPECT_EQ(h.run("return map(testTree.itemsWidget.itemWidgets, function(w) { return w.text })").get<Paths>(),
              (Paths{"Y", "zeta", "Beta", "alpha", "beta"}));
    // Each row is 16 high.
    EXPECT_EQ(h.run("return map(testTree.itemsWidget.itemWidgets, function(w) { return w.y })"), json::parse("[0, 16, 32, 48, 64]"));
    // With autoSort off, rows keep insertion order.
    h.run("testTree.autoSort = false; testTree.clearItems(); testTree.addItems([\"b\", {text = \"f\", items = []}, \"a\"])");
    EXPECT_EQ(h.run("return map(testTree.itemsWidget.itemWidgets, function(w) { return w.text })").get<Paths>(), (Paths{"b", "f", "a"}));
    // Leaves save text and data. Folders also save items and expanded.
    EXPECT_EQ(h.run("return testTree.getItems()"),
              json::parse(R"([{"text": "b", "data": null}, {"text": "f", "items": [], "expanded": false, "data": null},
                              {"text": "a", "data": null}])"));
}

TEST_F(TreeWidget, WalksInDisplayOrderAndWrapsAround)
{
    makeWalkFixture();
    // With true, the walk leaves out the expanded folders A and E but keeps the collapsed B. The
    // b1 inside B never appears.
    EXPECT_EQ(h.run("return walkForward(testTree, true)").get<Paths>(), (Paths{"A/a1", "A/a2", "B", "c", "d"}));
    EXPECT_EQ(h.run("return walkForward(testTree, false)").get<Paths>(),
              (Paths{"A", "A/a1", "A/a2", "B", "E", "c", "d"}));
    // The same set in reverse, ending at A/a1.
    EXPECT_EQ(h.run("return walkBackward(testTree)").get<Paths>(), (Paths{"d", "c", "B", "A/a2", "A/a1"}));
    // Stepping past the last entry wraps to the first.
    EXPECT_EQ(h.run("var last = testTree.getLast(); return pathOf(last.getNext())"), "A/a1");
    EXPECT_EQ(h.run("return [testTree.getLast(false), testTree.getFirst().getPrevious(false)]"), json::parse("[null, null]"));
    EXPECT_EQ(h.run("return pathOf(testTree.getFirstLeafItem())"), "A/a1");
    // Folders are listed in display order, collapsed and empty ones included.
    EXPECT_EQ(h.run("return map(testTree.getFolders(), function(f) { return f.text })").get<Paths>(), (Paths{"A", "B", "E"}));

    // Only an expanded empty folder: nothing to return when folders are skipped.
    h.run("testTree.setItems([{text = \"E\", expanded = true, items = []}])");
    // With only an expanded empty folder, the plain calls find nothing, while the false variant
    // returns E.
    EXPECT_EQ(h.run("return [testTree.getFirst(), testTree.getLast(), pathOf(testTree.getFirst(false))]"),
              json::parse(R"([null, null, "E"])"));
    // The sole entry's next entry is itself.
    EXPECT_EQ(h.run("return pathOf(testTree.getFirst(false).getNext(false))"), "E");
    // With no leaf, the first folder is returned.
    EXPECT_EQ(h.run("return pathOf(testTree.getFirstLeafItem())"), "E");
    h.run("testTree.clearItems()");
    EXPECT_EQ(h.run("return [testTree.getFirst(), testTree.getFirstLeafItem()]"), json::parse("[null, null]"));
}

TEST_F(TreeWidget, SaveListsTheFoldersTheWalkMeetsAndLoadRestoresThem)
{
    makeWalkFixture();
    h.run("testTree.currentItem = testTree.getItemFromPath(\"A/a2\")");
    const json saved = h.run("return testTree.save()");
    // Only folders are saved, each by path with its expanded flag, plus the current path.
    EXPECT_EQ(saved, json::parse(R"({"currentPath": "A/a2", "items": [{"path": "A", "expanded": true},
                                     {"path": "B", "expanded": false}, {"path": "E", "expanded": true}]})"));

    // A refresh with the state kept: the expanded folder stays open, the current item stays current.
    h.run(R"(testTree.getItemFromPath("B").expanded = true;
             testTree.setItems(["d", {text = "A", items = ["a1", "a2", "a3"]}, {text = "B", items = ["b1"]}], true))");
    // Passing true keeps state: A stays expanded, B opens because it was expanded before the call,
    // and the sorted leaf d follows the folders.
    EXPECT_EQ(h.run("return walkForward(testTree, false)").get<Paths>(),
              (Paths{"A", "A/a1", "A/a2", "A/a3", "B", "B/b1", "d"}));
    // The current item is found again by its path.
    EXPECT_EQ(h.run("return pathOf(testTree.currentItem)"), "A/a2");

    // Loading: a path that no longer exists is skipped; the current path follows.
    h.run(R"(testTree.load({currentPath = "B/b1", items = [{path = "A", expanded = false}, {path = "Gone", expanded = true},
                                                           {path = "d", expanded = true}]}))");
    // A is closed, "Gone" is ignored, and the expanded flag given for the leaf d opens nothing.
    EXPECT_EQ(h.run("return walkForward(testTree, false)").get<Paths>(), (Paths{"A", "B", "B/b1", "d"}));
    EXPECT_EQ(h.run("return pathOf(testTree.currentItem)"), "B/b1");
    // A path that is not found clears the current item.
    h.run("testTree.load({currentPath = \"Nowhere/x\"})");
    EXPECT_EQ(h.run("return testTree.currentItem"), nullptr);
    // An unknown path raises no script error.
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

TEST_F(TreeWidget, PressingAFolderRowAnimatesItOpenAndClosed)
{
    h.run(R"(makeTree([{text = "F", items = ["x", "y"]}, "z"], true))");
    const auto [x, y] = centreOf("testTree.getItemFromPath(\"F\")");
    // The press on the folder row is taken.
    EXPECT_TRUE(click(x, y));
    h.tick(5);
    const int halfway = h.run("return testTree.getItemFromPath(\"F\", false).height").get<int>();
    EXPECT_GT(halfway, 16);
    // After 5 ticks, the height lies between one row (16) and three rows (48).
    EXPECT_LT(halfway, 48);
    h.tick(6);
    EXPECT_EQ(h.run("var f = testTree.getFolders()[0]; return [f.height, f.arrowAngle, testTree.getItemFromPath(\"z\").y]"),
              json::parse("[48, 0, 48]"));

    click(x, y);
    h.tick(11);
    // Closing animates back to 16, sets the arrow to -45 and drops the children's widget.
    EXPECT_EQ(h.run("var f = testTree.getFolders()[0]; return [f.height, f.arrowAngle, f.itemsWidget]"),
              json::parse("[16, -45, null]"));
    // The child entries themselves are kept.
    EXPECT_EQ(h.run("return testTree.getItems()[0].items"),
              json::parse(R"([{"text": "x", "data": null}, {"text": "y", "data": null}])"));
    // Toggling the folder notes no events.
    EXPECT_EQ(events(), Paths{});

    // Without animation the end state applies at once; only the folder's own switch drops its list.
    struct Case {
        std::string setup;
        json state; // [height, arrowAngle, has a list] after collapsing
    };
    // Turning animation off on the tree keeps the child list. Turning it off on the folder drops
    // the list.
    for (const Case& c : {Case{"testTree.animate = false", json::parse("[16, -45, true]")},
                          Case{"f.animateExpand = false", json::parse("[16, -45, false]")}}) {
        // Flags are reset to true before each setup. The folder then opens and closes with no
        // ticks in between.
        h.run("var f = testTree.getFolders()[0]; testTree.animate = true; f.animateExpand = true; " + c.setup +
              "; f.expanded = true; f.expanded = false");
        EXPECT_EQ(h.run("var f = testTree.getFolders()[0]; return [f.height, f.arrowAngle, f.itemsWidget != null]"),
                  c.state)
            << c.setup;
        // In both cases the children are hidden.
        EXPECT_EQ(h.run("return walkForward(testTree, false)").get<Paths>(), (Paths{"F", "z"})) << c.setup;
    }
}

TEST_F(TreeWidget, MouseReachesTheHooks)
{
    h.run(R"(makeTree([{text = "F", expanded = true, items = ["x"]}, "leaf"]))");
    // 8 down lies inside the folder's own 16-high row, not among its children.
    const auto folderRow = h.run("var f = testTree.getItemFromPath(\"F\"); return [f.globalX() + 50, f.globalY() + 8]");
    const int fx = folderRow[0].get<int>(), fy = folderRow[1].get<int>();
    const auto [lx, ly] = centreOf("testTree.getItemFromPath(\"leaf\")");
    const auto [xx, xy] = centreOf("testTree.getItemFromPath(\"F/x\")");

    click(lx, ly);
    click(xx, xy, 2);
    click(fx, fy, 2); // secondary button on a folder row: no toggle
    EXPECT_EQ(events(), (Paths{"down leaf 1", "down F/x 2", "down F 2"}));
    // The secondary-button click left the folder expanded.
    EXPECT_EQ(h.run("return testTree.getItemFromPath(\"F\").expanded"), true);

    // The wait keeps the next pair of presses from joining earlier clicks into a double click.
    h.tick(30);
    click(lx, ly);
    click(lx, ly); // the second press of a pair is a double click
    EXPECT_EQ(events(), (Paths{"down leaf 1", "double leaf 1"}));

    h.tick(30);
    press(lx, ly);
    move(lx + 2, ly);
    move(lx + 6, ly);
    move(lx + 20, ly);
    release(lx + 20, ly);
    // The three moves yield one drag note after the down, and the release adds nothing.
    EXPECT_EQ(events(), (Paths{"down leaf 1", "drag leaf"}));

    // A press below the entries is reported as background, with its button.
    press(100, 150); // below the entries
    release(100, 150);
    EXPECT_EQ(events(), (Paths{"background 1"}));
}

TEST_F(TreeWidget, HoverSelectsAndLeavingTheTreeClearsTheSelection)
{
    h.run(R"(makeTree(["a", "b"]); testTree.on_selectedItemChanged += function() { note("selected " + (testTree.selectedItem != null ? testTree.selectedItem.getPath() : "null")) })");
    const auto [ax, ay] = centreOf("testTree.getItemFromPath(\"a\")");
    const auto [bx, by] = centreOf("testTree.getItemFromPath(\"b\")");
    move(ax, ay);
    move(bx, by);
    // Moving outside the tree clears the selection.
    move(300, 300);
    EXPECT_EQ(events(), (Paths{"selected a", "selected b", "selected null"}));

    // A destroyed item stops being current.
    h.run("testTree.currentItem = testTree.getItemFromPath(\"a\"); testTree.setItems([\"c\"])");
    // Replacing the items notes the current item becoming null.
    EXPECT_EQ(events(), (Paths{"current a", "current null"}));
}

TEST_F(TreeWidget, TallTreesScrollWithTheWheelAndToEnsureAnItemIsVisible)
{
    h.run(R"(var items = []; for (var i = 0; i < 30; i++) items.push(format("%02d", i));
             makeTree([{text = "F", items = items}, "top"]))");
    // Collapsed, the tree fits: no scroll bar, and the items take the full 200.
    EXPECT_EQ(h.run("return [testTree.scrollBar.width, testTree.itemsWidget.width]"), json::parse("[0, 200]"));
    h.run("testTree.expandAll()");
    // Expanded, 32 rows × 16 = 512. The 10-wide bar leaves 190 for the items.
    EXPECT_EQ(h.run("return [testTree.scrollBar.width, testTree.itemsWidget.width, testTree.itemsWidget.height]"),
              json::parse("[10, 190, 512]"));
    // Two units scroll 30, so one unit is 15.
    h.gui().mouseWheel(0, 100, 100, 0, -2);
    EXPECT_EQ(h.run("return testTree.itemsWidget.y"), -30);
    h.gui().mouseWheel(0, 100, 100, 0, -100);
    // Scrolling clamps at content height minus the 160-high view.
    EXPECT_EQ(h.run("return testTree.itemsWidget.y"), -(512 - 160));
    h.run("testTree.ensureVisible(testTree.getItemFromPath(\"F/03\"))");
    // F/03 is row 4, at y 64, and is scrolled to the top.
    EXPECT_EQ(h.run("return testTree.itemsWidget.y"), -64);
    // The false argument finds F/29 while F is collapsed, and ensureVisible opens F again.
    h.run("testTree.getItemFromPath(\"F\").expanded = false; testTree.ensureVisible(testTree.getItemFromPath(\"F/29\", false))");
    EXPECT_EQ(h.run("return [testTree.getItemFromPath(\"F\", false).expanded, testTree.itemsWidget.y]"),
              json::parse("[true, -336]"));
}

TEST_F(TreeWidget, ListAndTreeLookAsDrawn)
{
    // Row shading, the current row's gradient and the header's edges; folder arrows open and closed, the
    // current leaf in bold, the hovered one lighter, a disabled one in italics.
    h.run(R"(makeList(5); testList.setColumnWidth(0, 120); testList.content.currentIndex = 2;
             testList.content.currentItem = testList.content.items[2];
             makeTree([{text = "Open", expanded = true, items = ["current", "hovered", {text = "Closed", items = ["x"]}]},
                       {text = "off", enabled = false}]);
             testTree.setGeometry(320, 10, 150, 120);
             testTree.currentItem = testTree.getItemFromPath("Open/current");
             testTree.selectedItem = testTree.getItemFromPath("Open/hovered"))");
    const gui_harness::Picture window = h.paint(0);
    // Each crop is compared with a stored reference picture. The tree's crop matches its
    // setGeometry call.
    EXPECT_TRUE(gui_harness::matchesReference(window.crop(10, 10, 300, 120), "tests/gui_widgets_lists/ref/list.png"));
    EXPECT_TRUE(gui_harness::matchesReference(window.crop(320, 10, 150, 120), "tests/gui_widgets_lists/ref/tree.png"));
}

} // namespace
