// The widget base and windows through the host's entry points: geometry and anchors, dirty regions and
// painting, mouse routing (grabs, modal widgets, double clicks, hover), keys, drag and drop, screenshots.
// The test script (test_widgets.nut) opens window 0 as `mainWindow`, 100 x 80 units.
#include "tests/gui_harness/GuiHarness.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using gui_harness::Harness;
using nlohmann::json;

struct WidgetBase : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(h.open()); }
    void TearDown() override { EXPECT_FALSE(h.hasScriptErrors()) << h.output(); }
    json events(const std::string& widget, bool hover = false)
    {
        return h.run("return takeEvents(" + widget + (hover ? ", true)" : ")"));
    }
    Harness h;
};

TEST_F(WidgetBase, GeometryIsIntegerClampedAndSignalledOnlyOnChange)
{
    h.run("::a := TestBox(null, 10, 10, 30, 20); a.geometrySignals = 0");
    const struct {
        const char* code;
        const char* expected; // [x, y, width, height, geometry signals]
    } cases[] = {
        {"a.setGeometry(0.4, 10.9, 30, 20)", "[0, 10, 30, 20, 1]"},
        {"a.setGeometry(0, 10, 30, 20)", "[0, 10, 30, 20, 1]"}, // unchanged: no signal
        {"a.minWidth = 50", "[0, 10, 50, 20, 2]"},              // widened at once
        {"a.maxHeight = 12", "[0, 10, 50, 12, 3]"},
        {"a.setSize(500, 5)", "[0, 10, 500, 5, 4]"},
        {"a.setFixedSize(7, 8)", "[0, 10, 7, 8, 5]"},
        {"a.setSize(70, 80)", "[0, 10, 7, 8, 5]"},
    };
    for (const auto& c : cases) {
        h.run(c.code);
        EXPECT_EQ(h.run("return [a.x, a.y, a.width, a.height, a.geometrySignals]"), json::parse(c.expected)) << c.code;
    }
    h.run("a.maxWidth = 65535; a.minWidth = 0");
    // Unchanged geometry repaints nothing either.
    h.paint(0);
    h.os.calls.clear();
    h.run("a.setGeometry(0, 10, 7, 8)");
    EXPECT_TRUE(h.os.callsStartingWith("updateWindow").empty());
}

TEST_F(WidgetBase, AnchorsFollowTheirMasters)
{
    h.run("::m := TestBox(null, 20, 10, 100, 40); ::a := TestBox(null, 0, 0, 10, 10)");
    const struct {
        const char* code;
        const char* expected; // a: [x, y, width, height]
    } cases[] = {
        {"a.anchorLeft(m, 2, 5)", "[125, 0, 10, 10]"},
        {"m.setX(30)", "[135, 0, 10, 10]"},
        {"a.anchorTop(m, 4, 2)", "[135, 12, 10, 10]"},
        // Right target (master's left = 30) left of the left target (135): positive width, x moves left.
        {"a.anchorRight(m, 1)", "[30, 12, 105, 10]"},
        {"a.anchorLeft(null); a.anchorRight(null); a.anchorHCenter(m)", "[27, 12, 105, 10]"},
        {"a.anchorLeft(m, 1, 1)", "[31, 12, 105, 10]"}, // replaces the centre anchor
        {"a.anchorCenter(m, 4)", "[34, 14, 92, 32]"},   // fills the master inset by the margin
        {"m.setGeometry(0, 0, 50, 20)", "[4, 4, 42, 12]"},
        {"a.anchorAll(m, 0, null, null, null, null); a.setX(1)", "[1, 4, 42, 12]"},
        {"a.anchorHCenter(m, 1)", "[-21, 4, 42, 12]"}, // centred on the master's left edge
        {"a.anchorVCenter(m, 8, 1)", "[-21, 15, 42, 12]"},
    };
    for (const auto& c : cases) {
        h.run(c.code);
        EXPECT_EQ(h.run("return [a.x, a.y, a.width, a.height]"), json::parse(c.expected)) << c.code;
    }
    // Anchors inside another widget are computed in window coordinates; a chain follows its first master.
    h.run("::inner := TestBox(m, 0, 0, 10, 10); inner.anchorLeft(a, 2, 1)");
    EXPECT_EQ(h.run("return [inner.x, inner.globalX()]"), json::parse("[22, 22]"));
    h.run("m.setX(7)");
    EXPECT_EQ(h.run("return [a.x, inner.x, inner.globalX()]"), json::parse("[-14, 22, 29]"));
}

TEST_F(WidgetBase, RecursiveAnchorsAreRefused)
{
    h.run("::a := TestBox(null, 0, 0, 10, 10); ::b := TestBox(null, 0, 0, 10, 10); ::c := TestBox(null, 0, 0, 10, 10)");
    h.run("a.anchorLeft(b); b.anchorTop(c)");
    for (const char* code : {"b.anchorLeft(a)", "c.anchorRight(a)"})
        EXPECT_NE(h.run(std::string(code), true).get<std::string>().find("Recursive anchors are not allowed!"),
                  std::string::npos)
            << code;
    EXPECT_EQ(h.run("return [b.anchorSources.len(), c.anchorSources.len()]"), json::parse("[1, 0]"));
    h.clearOutput();
}

TEST_F(WidgetBase, DirtyRectanglesAtScaleOnePointFive)
{
    h.gui().setScaleFactor(1.5f);
    EXPECT_EQ(h.run("return [getWidth(0), getHeight(0), getBytesPerRow(0)]"), json::parse("[150, 120, 600]"));
    h.run("::a := TestBox(null, 3, 2, 5, 4, 0xFF0000FF)");
    h.paint(0);
    EXPECT_EQ(h.run("return mainWindow.paintRegion.boundsWidth()"), 0);
    h.os.calls.clear();
    h.run("a.update()");
    // x 3 .. 8 units covers device columns floor(4.5) = 4 to ceil(12) = 12; y 2 .. 6 covers rows 3 to 9.
    EXPECT_EQ(h.run("var r = mainWindow.paintRegion; return [r.boundsX(), r.boundsY(), r.boundsWidth(), r.boundsHeight()]"),
              json::parse("[4, 3, 8, 6]"));
    EXPECT_EQ(h.os.callsStartingWith("updateWindow"), std::vector<std::string>{"updateWindow 0 4 3 8 6"});

    const auto picture = h.paint(0);
    EXPECT_EQ(picture.at(5, 3), 0xFF0000FFu);
    EXPECT_EQ(picture.at(11, 8), 0xFF0000FFu);
    EXPECT_EQ(picture.at(12, 5), 0xFFE0E0E0u);
    EXPECT_EQ(picture.at(5, 9), 0xFFE0E0E0u);
    const std::uint32_t edge = picture.at(4, 5); // x 4.5 covers half of column 4
    EXPECT_NE(edge, 0xFF0000FFu);
    EXPECT_NE(edge, 0xFFE0E0E0u);

    // A move repaints the old and the new place.
    h.os.calls.clear();
    h.run("a.setX(20)");
    EXPECT_EQ(h.os.callsStartingWith("updateWindow"),
              (std::vector<std::string>{"updateWindow 0 4 3 8 6", "updateWindow 0 30 3 8 6"}));
    EXPECT_EQ(h.paint(0).at(6, 5), 0xFFE0E0E0u);
}

TEST_F(WidgetBase, DoubleClickByTicksDistanceAndButton)
{
    h.run("::a := TestBox(null, 10, 10, 50, 50)");
    const struct {
        int ticks, dx, button;
        const char* expected;
    } presses[] = {
        {0, 0, 1, "down 10 10 1"},
        {20, 3, 1, "double 13 10 1"}, // 20 ticks, 3 units: double click
        {1, 0, 1, "down 13 10 1"},    // a third press starts a new pair
        {25, 0, 1, "down 13 10 1"},   // 25 ticks: single
        {2, 6, 1, "down 19 10 1"},    // 6 units away: single
        {2, 0, 2, "down 19 10 2"},    // another button: single
        {24, 0, 2, "double 19 10 2"}, // 24 ticks is the limit
    };
    int x = 20;
    for (const auto& p : presses) {
        h.tick(p.ticks);
        x += p.dx;
        EXPECT_TRUE(h.gui().mouseDown(0, x, 20, p.button));
        EXPECT_TRUE(h.gui().mouseUp(0, x, 20, p.button));
        const json got = events("a");
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got.front(), p.expected) << "after " << p.ticks << " ticks";
    }
}

TEST_F(WidgetBase, GrabsAndModalWidgetsTakeThePress)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40); ::b := TestBox(null, 50, 0, 40, 40); "
          "::modal := TestBox(null, 0, 50, 20, 20, 0xFF000000, 256)");
    // A press over a goes to the modal widget, in its own coordinates.
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_EQ(events("modal"), json::parse(R"(["down 5 -45 1"])"));
    EXPECT_EQ(events("a"), json::parse("[]"));
    // The press grabbed the mouse for the modal widget; its release goes there too.
    EXPECT_EQ(h.run("return [mouseGrabber.len(), modal.hasMouseGrab()]"), json::parse("[1, true]"));
    EXPECT_TRUE(h.gui().mouseUp(0, 55, 5, 1));
    EXPECT_EQ(events("modal"), json::parse(R"(["lost", "up 55 -45 1"])"));
    EXPECT_EQ(h.os.callsStartingWith("grabMouse"), std::vector<std::string>{"grabMouse 0"});
    EXPECT_EQ(h.os.callsStartingWith("releaseMouse"), std::vector<std::string>{"releaseMouse 0"});

    // A mouse grabber comes before the modal widget.
    h.run("b.grabMouse()");
    h.tick(30);
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_EQ(events("b"), json::parse(R"(["down -45 5 1"])"));
    EXPECT_EQ(events("modal"), json::parse("[]"));
    h.gui().mouseUp(0, 5, 5, 1);
    h.run("b.releaseMouse(); modal.destroy()");
    EXPECT_EQ(h.run("return [mouseGrabber.len(), modalWidget.len()]"), json::parse("[0, 0]"));
    h.tick(30);
    events("a");
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_EQ(events("a"), json::parse(R"(["down 5 5 1"])"));
    h.gui().mouseUp(0, 5, 5, 1);

    // A grabber in another window gets the point moved by the difference of the windows' screen places.
    h.os.windowScreenPositions[1] = {300, 200};
    h.run("::popup := TestBox(null, 0, 0, 80, 80, 0xFF00FF00, 1); popup.grabMouse()");
    h.tick(30);
    EXPECT_TRUE(h.gui().mouseDown(0, 250, 150, 1));
    EXPECT_EQ(events("popup"), json::parse(R"(["down 50 50 1"])"));
}

TEST_F(WidgetBase, SecondButtonWhileTheFirstIsHeldStaysWithTheWidget)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40)");
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_TRUE(h.gui().mouseDown(0, 6, 5, 2)); // taken without a new mouseDown
    EXPECT_TRUE(h.gui().mouseUp(0, 6, 5, 2));   // taken without mouseUp; the press grab stays
    EXPECT_EQ(h.run("return [a.pressed, a.hasMouseGrab()]"), json::parse("[1, true]"));
    // The first button is let go outside the widget: the grab still brings it the release.
    EXPECT_TRUE(h.gui().mouseUp(0, 60, 50, 1));
    EXPECT_EQ(events("a"), json::parse(R"(["down 5 5 1", "lost", "up 60 50 1"])"));
    EXPECT_EQ(h.run("return [a.pressed, a.hasMouseGrab(), mouseGrabber.len()]"), json::parse("[0, false, 0]"));
}

TEST_F(WidgetBase, HandlerResultsAndDestroyGivesGrabsBack)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40)");
    const struct {
        const char* answer;
        bool blocks, taken;
    } cases[] = {{"true", false, true}, {"false", true, false}, {"0", false, false},
                 {"0", true, true},     {"null", true, true}};
    for (const auto& c : cases) {
        h.tick(30);
        h.run(std::string("a.answer = ") + c.answer + "; a.blocksMouse = " + (c.blocks ? "true" : "false"));
        EXPECT_EQ(h.gui().mouseDown(0, 5, 5, 1), c.taken) << c.answer;
        h.gui().mouseUp(0, 5, 5, 1);
    }
    // The wheel goes down the tree like a press, without the double-click rule.
    h.run("a.blocksMouse = true");
    EXPECT_TRUE(h.gui().mouseWheel(0, 5, 5, 0.0f, 1.0f));
    EXPECT_TRUE(h.gui().mouseWheel(0, 5, 5, 0.0f, 1.0f));
    EXPECT_FALSE(h.gui().mouseWheel(0, 60, 60, 0.0f, 1.0f));
    h.run("a.grabMouse(); a.grabMouse(); a.grabKeyboard()");
    h.os.calls.clear();
    h.run("a.destroy()");
    EXPECT_EQ(h.os.callsStartingWith("releaseMouse"), std::vector<std::string>{"releaseMouse 0"});
    EXPECT_EQ(h.os.callsStartingWith("releaseKeyboard"), std::vector<std::string>{"releaseKeyboard 0"});
    EXPECT_EQ(h.run("return [mouseGrabber.len(), keyGrabber.len(), mainWindow.windowHasMouseGrab, "
                    "mainWindow.childWidgets.len()]"),
              json::parse("[0, 0, 0, 0]"));
    // Without a window a grab is refused with a warning.
    h.run("::orphan := TestBox(null, 0, 0, 5, 5); orphan.setParentWidget(null); orphan.grabMouse()");
    EXPECT_NE(h.output().find("grabMouse() called with window == null."), std::string::npos);
    EXPECT_EQ(h.run("return mouseGrabber.len()"), 0);
}

TEST_F(WidgetBase, MovesHoverAndTheirAnswers)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40); ::b := TestBox(a, 10, 10, 10, 10); "
          "::popup := TestBox(null, 0, 0, 30, 30, 0xFF00FF00, 1); a.answer = false; b.answer = false; "
          "popup.answer = false");
    EXPECT_TRUE(h.gui().mouseMove(0, 5, 5));
    EXPECT_EQ(events("a", true), json::parse(R"(["enter", "move 5 5"])"));
    // The same place again: false, and no handler runs.
    EXPECT_FALSE(h.gui().mouseMove(0, 5, 5));
    EXPECT_EQ(events("a"), json::parse("[]"));
    // Window 0 answers true even when nobody takes the move; other windows answer whether one did.
    EXPECT_TRUE(h.gui().mouseMove(0, 12, 12));
    EXPECT_EQ(events("b", true), json::parse(R"(["enter", "move 2 2"])"));
    EXPECT_EQ(events("a", true), json::parse(R"(["move 12 12"])")); // still entered: no leave
    EXPECT_EQ(h.run("return [a.hovered, a.entered, b.hovered, b.entered]"), json::parse("[false, true, true, true]"));
    EXPECT_FALSE(h.gui().mouseMove(1, 5, 5));
    h.run("popup.answer = true");
    EXPECT_TRUE(h.gui().mouseMove(1, 6, 5));
    // Leaving goes from the deepest widget up.
    h.gui().mouseLeave(0);
    EXPECT_EQ(events("b", true), json::parse(R"(["leave"])"));
    EXPECT_EQ(events("a", true), json::parse(R"(["leave"])"));
    EXPECT_EQ(h.run("return [getParentWindowId(1), getParentWindowId(0), getWindowTitle(1)]"),
              json::parse(R"([0, -1, "Window 1"])"));
}

TEST_F(WidgetBase, KeysGoToTheTopmostKeyboardGrabber)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40); ::popup := TestBox(null, 0, 0, 30, 30, 0xFF00FF00, 1)");
    EXPECT_FALSE(h.gui().keyDown(0, 0x0D));
    EXPECT_FALSE(h.gui().textInput(0, "x"));
    h.run("a.grabKeyboard()");
    EXPECT_TRUE(h.gui().keyDown(1, 0x0D)); // whatever the window
    EXPECT_EQ(events("a"), json::parse(R"(["key return"])"));
    h.run("popup.grabKeyboardExclusive()");
    EXPECT_EQ(h.run("return [keyGrabber.len(), a.hasKeyboardGrab(), popup.hasKeyboardGrab()]"),
              json::parse("[1, false, true]"));
    EXPECT_EQ(h.os.callsStartingWith("grabKeyboard"), (std::vector<std::string>{"grabKeyboard 0", "grabKeyboard 1"}));

    // A press on a widget that grabs the keyboard on presses takes it from the current holder.
    h.run("a.autoGrabKeyboard = true; a.answer = false");
    h.gui().mouseDown(0, 5, 5, 1);
    EXPECT_EQ(h.run("return [keyGrabber.len(), a.hasKeyboardGrab(), popup.keyboardGrabCounter]"),
              json::parse("[1, true, 0]"));
    EXPECT_TRUE(h.gui().keyDown(0, 'A'));
    EXPECT_EQ(events("a"), json::parse(R"(["down 5 5 1", "key A"])"));
}

TEST_F(WidgetBase, DropsFromOutsideTheGui)
{
    h.run("::t := DropBox(null, 10, 10, 40, 40); mainWindow.setDragDropEnabled(true, true)");
    h.tick();
    EXPECT_EQ(h.os.callsStartingWith("setDragDropEnabled"),
              (std::vector<std::string>{"setDragDropEnabled 0 0", "setDragDropEnabled 0 1"}));
    EXPECT_TRUE(h.gui().getDragDropEnabled(0));
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain words, not JSON", R"({"type": "text", "data": "plain words, not JSON"})"},
        {"", R"({"type": "text", "data": ""})"},
        {"{}", R"({"type": "text", "data": "{}"})"},
        {"42", R"({"type": "text", "data": "42"})"},
        {R"({"id": "eq", "data": [1, 2]})", R"({"id": "eq", "data": [1, 2]})"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(h.gui().dragEnter(0, 20, 20, 1, c.text));
        EXPECT_TRUE(h.gui().dragMove(0, 21, 20));
        EXPECT_TRUE(h.gui().dragDrop(0, 22, 20, 1, c.text));
        EXPECT_EQ(h.run("return t.dropped"), json::parse(c.expected)) << c.text;
        EXPECT_EQ(h.run("return mainWindow.dragData"), nullptr);
    }
    EXPECT_EQ(events("t").front(), "dragEnter");
    // Outside the target nothing takes the drop; a drag that leaves tells the widgets under it.
    EXPECT_TRUE(h.gui().dragEnter(0, 20, 20, 1, "x"));
    EXPECT_FALSE(h.gui().dragMove(0, 80, 70));
    EXPECT_TRUE(h.gui().dragLeave(0));
    EXPECT_FALSE(h.gui().dragDrop(0, 90, 70, 1, "x"));
    const json got = events("t");
    EXPECT_NE(std::find(got.begin(), got.end(), "dragLeave"), got.end()) << got;
    // A leave without a drag leaves the mouse grabs alone.
    h.run("t.grabMouse()");
    h.os.calls.clear();
    EXPECT_TRUE(h.gui().dragLeave(0));
    EXPECT_TRUE(h.os.callsStartingWith("releaseMouse").empty());
    EXPECT_EQ(h.run("return t.hasMouseGrab()"), true);
}

TEST_F(WidgetBase, DragInsideTheGuiEndsInADrop)
{
    h.run("::src := DragSource(null, 0, 0, 20, 20); ::dst := DropBox(null, 50, 0, 30, 30)");
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_EQ(h.run("return [mainWindow.dragData, mainWindow.dragWidget != null]"), json::parse(R"([{"id": "x"}, true])"));
    EXPECT_FALSE(h.gui().mouseMove(0, 30, 40));
    EXPECT_TRUE(h.gui().mouseMove(0, 60, 10));
    EXPECT_EQ(h.run("return [mainWindow.dragWidget.x, mainWindow.dragWidget.y]"), json::parse("[58, 8]"));
    EXPECT_TRUE(h.gui().mouseUp(0, 61, 10, 1));
    EXPECT_EQ(h.run("return [dst.dropped, mainWindow.dragData, mainWindow.dragWidget, mouseGrabber.len()]"),
              json::parse(R"([{"id": "x"}, null, null, 0])"));
    const json got = events("dst");
    EXPECT_NE(std::find(got.begin(), got.end(), "drop 11 10"), got.end()) << got;
    // The window held the system grab for the drag and gave it back.
    EXPECT_EQ(h.os.callsStartingWith("releaseMouse").size(), h.os.callsStartingWith("grabMouse").size());
    // A drag started from a widget that allows system drags goes to the system as compact JSON.
    h.run("src.allowSystemDragDrop = true");
    h.tick(30);
    EXPECT_TRUE(h.gui().mouseDown(0, 5, 5, 1));
    EXPECT_EQ(h.os.callsStartingWith("startDrag"), std::vector<std::string>{R"(startDrag 0 1 {"id":"x"} image 4 4 2 2)"});
    EXPECT_EQ(h.run("return mainWindow.dragData"), nullptr);
}

TEST_F(WidgetBase, SmallTreeMatchesItsPicture)
{
    h.run("mainWindow.setSize(64, 48); "
          "::panel := TestBox(null, 4, 4, 40, 30, 0xFF3060A0); "
          "::button := TestBox(panel, 6, 6, 20, 10, 0xFFF0C020); "
          "::faded := TestBox(null, 30, 20, 30, 24, 0xFFC02020); faded.alpha = 0.5; "
          "::uncached := TestBox(faded, 4, 4, 8, 8, 0xFF20A040); uncached.isCached = false; "
          "::hidden := TestBox(null, 0, 0, 10, 10, 0xFF000000); hidden.visible = false; "
          "::margins := MarginBox(null, 50, 4, 8, 8, 0xFF8020C0); margins.paintMargins = [2, 2, 2, 2]; margins.update()");
    const auto picture = h.paint(0);
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_widget_base/ref/tree.png"));
    EXPECT_EQ(picture.at(2, 2), 0xFFE0E0E0u); // the hidden widget is not drawn
    EXPECT_EQ(picture.at(48, 2), 0xFF8020C0u); // paint margins widen the painted area
    // Repainting without changes gives the same picture from the caches.
    h.run("mainWindow.updateRecursive(false)");
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/gui_widget_base/ref/tree.png"));
}

// Big layers, and flat widgets painted without a layer, are laid down only where no opaque descendant
// paints over them afterwards. Two GUIs take the same steps, one looking for such covers on every layer and
// painting flat widgets straight where it can, the other never doing either; their pixels must agree byte
// for byte at every scale, fractional ones included (their clips cut pixels in parts).
TEST(WidgetLayers, PartsCoveredByOpaqueDescendantsAreLeftOutWithTheSamePixels)
{
    const std::string tree =
        "::back := TestBox(null, 5, 5, 80, 60, 0xFF3060A0); back.isOpaque = true; "
        "::front := TestBox(back, 10, 10, 50, 30, 0xFFF0C020); front.isOpaque = true; "
        "::group := Widget(back); group.setGeometry(40, 20, 30, 30); "
        "::inner := TestBox(group, -5, 5, 50, 10, 0xFF20A040); inner.isOpaque = true; "
        "::innerLid := TestBox(inner, 0, 0, 50, 10, 0xFF40C0C0); innerLid.isOpaque = true; "
        "::faded := TestBox(back, 2, 45, 20, 10, 0xFFC02020); faded.isOpaque = true; faded.alpha = 0.5; "
        "::drawn := TestBox(back, 60, 2, 15, 15, 0xFF8020C0); drawn.isCached = false; drawn.isOpaque = true; "
        "::margins := MarginBox(back, 30, 48, 8, 8, 0xFF102030); margins.isOpaque = true; "
        "margins.paintMargins = [1, 1, 1, 1]; "
        "::whole := TestBox(null, 88, 60, 10, 10, 0xFF0000FF); whole.isOpaque = true; "
        "::lid := TestBox(whole, 0, 0, 10, 10, 0xFF00FFFF); lid.isOpaque = true; "
        "::flat := TestBox(null, 2, 66, 90, 12, 0xFF506070); flat.isOpaque = true; flat.isFlat = true; "
        "::flatLid := TestBox(flat, 4, 2, 30, 8, 0xFFA0A0A0); flatLid.isOpaque = true; "
        "::flatHalf := TestBox(flat, 50, 1.5, 20, 8, 0xFF60A030); flatHalf.isFlat = true";
    const char* const steps[] = {
        "",                                       // the first paint
        "front.setPosition(12, 14)",              // a cover moves: what it uncovers is laid down from the layer
        "faded.alpha = 1.0",                      // a translucent child becomes a cover
        "front.visible = false",                  // a cover goes
        "inner.setX(-20); back.updateRecursive()", // a grandchild reaching out of its parent's clip
        "whole.alpha = 0.5; lid.update()",        // a translucent layer under a cover of its own
        "flatLid.setX(40); flat.update()",       // a cover moves over a flat widget painted without a layer
        "flatHalf.setY(2)",                       // a flat widget off the half pixel: no layer at scale 1 either
        "flatHalf.alpha = 0.5",                   // a flat widget at part alpha: laid over through its layer
        "flatHalf.alpha = 1.0",
    };
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f, 0.75f}) {
        SCOPED_TRACE(scale);
        Harness withCovers, without;
        ASSERT_TRUE(withCovers.open());
        ASSERT_TRUE(without.open());
        withCovers.run("::minCoveredLayerArea = 0");
        without.run("::minCoveredLayerArea = 0x7fffffff");
        for (Harness* h : {&withCovers, &without}) {
            h->gui().setScaleFactor(scale);
            h->run(tree);
        }
        without.run("flat.isFlat = false; flatHalf.isFlat = false");
        EXPECT_EQ(withCovers.run("var s = mainWindow.deviceScale(); "
                                 "return mainWindow.layerPartShown(s, 0, 0, getWidth(0), getHeight(0)) != null"),
                  true);
        for (const char* step : steps) {
            SCOPED_TRACE(step);
            withCovers.run(step);
            without.run(step);
            EXPECT_TRUE(gui_harness::samePixels(withCovers.paint(0), without.paint(0)));
        }
        // Only at a whole scale is a flat widget on whole units painted without a layer.
        EXPECT_EQ(withCovers.run("return [flat.cacheBitmap == null, flatHalf.cacheBitmap == null]"),
                  json::array({scale == 1.0f || scale == 2.0f, scale == 1.0f || scale == 2.0f}));
        EXPECT_EQ(without.run("return flat.cacheBitmap == null"), false);
        EXPECT_FALSE(withCovers.hasScriptErrors()) << withCovers.output();
        EXPECT_FALSE(without.hasScriptErrors()) << without.output();
    }
}

TEST_F(WidgetBase, ScaleChangesRemakeTheWindowBitmap)
{
    h.run("::a := TestBox(null, 10, 10, 10, 10, 0xFF0000FF)");
    h.os.calls.clear();
    h.gui().setWindowScale(0, 2.0f);
    EXPECT_EQ(h.run("return [getWidth(0), getHeight(0), a._scale, getMinWidth(0), getMaxWidth(0)]"),
              json::parse("[200, 160, 2.0, 0.0, 131070.0]"));
    EXPECT_EQ(h.os.callsStartingWith("windowGeometryChanged"), std::vector<std::string>{"windowGeometryChanged 0"});
    const auto picture = h.paint(0);
    EXPECT_EQ(picture.at(21, 21), 0xFF0000FFu);
    EXPECT_EQ(picture.at(19, 21), 0xFFE0E0E0u);
    // The host's window geometry is in pixels of the scale factor.
    h.gui().setScaleFactor(2.0f);
    h.gui().setWindowGeometry(0, 40, 60, 300, 200);
    EXPECT_EQ(h.run("return [mainWindow.windowX, mainWindow.width, getWindowX(0), getWidth(0)]"),
              json::parse("[20, 150, 40, 600]"));
}

TEST_F(WidgetBase, TransparentWindowsStartEachRepaintClear)
{
    // A window with per-pixel transparency painted in half-transparent red, repainted twice: the alpha must
    // not build up, and what is outside the window's own drawing stays transparent.
    h.run("::glass := TestBox(null, 0, 0, 20, 20, 0x80FF0000, 1 | 64); glass.isCached = false; "
          "::dot := TestBox(glass, 10, 10, 4, 4, 0xFF00FF00)");
    for (int round = 0; round < 2; ++round) {
        h.run("glass.updateRecursive()");
        const auto picture = h.paint(1);
        ASSERT_EQ(picture.width(), 20);
        EXPECT_EQ(picture.at(2, 2) >> 24, 0x80u) << round;
        EXPECT_EQ(picture.at(11, 11), 0xFF00FF00u) << round;
    }
}

TEST_F(WidgetBase, FadeOutFadesAndGoes)
{
    h.run("::a := TestBox(null, 10, 10, 20, 20, 0xFF0000FF)");
    h.paint(0);
    h.run("a.visible = false; ::fade := FadeOut(null, 5, 5, 30, 30)");
    auto picture = h.paint(0);
    EXPECT_EQ(picture.at(15, 15), 0xFF0000FFu); // the copy of what was shown
    h.tick();
    picture = h.paint(0);
    EXPECT_NE(picture.at(15, 15), 0xFF0000FFu);
    EXPECT_NE(picture.at(15, 15), 0xFFE0E0E0u);
    h.tick(20); // 0.7^16 < 1/256
    EXPECT_EQ(h.run("return [fade.widgetDestroyed, mainWindow.childWidgets.len()]"), json::parse("[true, 1]"));
    EXPECT_EQ(h.paint(0).at(15, 15), 0xFFE0E0E0u);
    // A zero-area request is gone at the next tick.
    h.run("::empty := FadeOut(null, 5, 5, 0, 30)");
    h.tick();
    EXPECT_EQ(h.run("return empty.widgetDestroyed"), true);
}

TEST_F(WidgetBase, ScreenshotsNeverWriteThroughAPlantedLink)
{
    namespace fs = std::filesystem;
    h.run("::a := TestBox(null, 10, 10, 20, 20, 0xFF0000FF); a.setIncludedInScreenshot(true)");
    // The default name's first two random numbers, planted as links: one to a file that must stay
    // untouched, one dangling (a plain open for writing would create its target).
    const json numbers = h.run("srand(4242); var n = [rand(), rand()]; srand(4242); return n");
    const fs::path folder = fs::temp_directory_path() / ("widget_base_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path victim = folder / "victim", absent = folder / "absent";
    std::ofstream(victim) << "keep";
    std::vector<fs::path> planted;
    for (const auto& [n, target] : {std::pair{numbers[0].get<int>(), victim}, std::pair{numbers[1].get<int>(), absent}}) {
        planted.push_back("/tmp/screenshot_squirrel_" + std::to_string(n) + ".png");
        fs::remove(planted.back());
        fs::create_symlink(target, planted.back());
    }

    const json written = h.run("return mainWindow.takeScreenshot()");
    ASSERT_TRUE(written.is_string());
    EXPECT_TRUE(std::find(planted.begin(), planted.end(), fs::path(written.get<std::string>())) == planted.end())
        << written;
    std::ifstream kept(victim);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_FALSE(fs::exists(absent));

    // Only the widgets included in screenshots are in the file, on a transparent background.
    const auto shot = gui_harness::Picture::loadPng(written.get<std::string>());
    EXPECT_EQ(shot.width(), 100);
    EXPECT_EQ(shot.at(15, 15), 0xFF0000FFu);
    EXPECT_EQ(shot.at(5, 5) >> 24, 0u);
    // The window paints normally again afterwards; a given path is written as asked.
    EXPECT_EQ(h.paint(0).at(5, 5), 0xFFE0E0E0u);
    const fs::path chosen = folder / "chosen.png";
    EXPECT_EQ(h.run("return mainWindow.takeScreenshot(\"" + chosen.string() + "\")"), chosen.string());
    EXPECT_EQ(gui_harness::Picture::loadPng(chosen.string()).at(15, 15), 0xFF0000FFu);
    fs::remove(written.get<std::string>());
    for (const auto& p : planted)
        fs::remove(p);
    fs::remove_all(folder);
}

TEST_F(WidgetBase, TreeOrderCentringAndStatusTexts)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40); ::top := TestBox(null, 0, 0, 10, 10); top.topLevel = true; "
          "::b := TestBox(null, 50, 0, 20, 20)");
    // A child that stays on top stays last; raise moves a widget to the end of the others.
    EXPECT_EQ(h.run("return [indexOfChild(a), indexOfChild(b), indexOfChild(top)]"), json::parse("[0, 1, 2]"));
    h.run("a.raise()");
    EXPECT_EQ(h.run("return mainWindow.childWidgets.top() == a"), true);
    h.run("b.setParentWidget(a)");
    EXPECT_EQ(h.run("return [b.window == mainWindow, a.childWidgets.len(), b.globalX(), b.widgetStack().len()]"),
              json::parse("[true, 1, 50, 3]"));
    h.run("b.centerOn(a)");
    EXPECT_EQ(h.run("return [b.x, b.y, b.globalVisible()]"), json::parse("[10, 10, true]"));
    h.run("a.visible = false");
    EXPECT_EQ(h.run("return [b.globalVisible(), mainWindow.widgetAt(15, 15) == mainWindow]"), json::parse("[false, true]"));
    h.run("a.visible = true");
    EXPECT_EQ(h.run("return mainWindow.widgetAt(15, 15) == b"), true);

    // The status label shows a hovered widget's text and is emptied when the pointer goes.
    h.run("::status = {text = \"\"}; b.statusText = [\"\", \"Set the gain\"]; a.statusText = \"\"");
    h.gui().mouseMove(0, 15, 15);
    EXPECT_EQ(h.run("return status.text"), json::parse(R"(["", "Set the gain"])"));
    h.run("b.statusText = \"Gain\"");
    EXPECT_EQ(h.run("return status.text"), "Gain");
    h.gui().mouseMove(0, 5, 5);
    EXPECT_EQ(h.run("return status.text"), "");
    h.run("::status = null");

    // A widget with a style is in the style's list until it is destroyed.
    h.run("::style := Style(); a.style = style; b.style = style");
    EXPECT_EQ(h.run("return style.widgets.len()"), 2);
    h.run("b.destroy()");
    EXPECT_EQ(h.run("return [style.widgets.len(), style.widgets[0] == a]"), json::parse("[1, true]"));
}

TEST_F(WidgetBase, WindowsCloseAndUnknownIdsFail)
{
    h.run("::popup := TestBox(null, 0, 0, 30, 30, 0xFF00FF00, 1 | 2 | 8); ::closed := 0; "
          "popup.on_close += function() { ::closed += 1; }");
    EXPECT_EQ(h.run("return [getWindowIds(), getWindowFlags(1), isWindowVisible(1)]"), json::parse("[[0, 1], 11, true]"));
    h.os.calls.clear();
    h.gui().closeWindow(1);
    EXPECT_EQ(h.run("return [closed, isWindowVisible(1), getWindowIds()]"), json::parse("[1, false, [0, 1]]"));
    h.tick();
    EXPECT_EQ(h.run("return [getWindowIds(), popup.widgetDestroyed]"), json::parse("[[0], true]"));
    EXPECT_EQ(h.os.calls, (std::vector<std::string>{"windowVisibleChanged 1", "destroyWindow 1"}));

    // The system destroys a window: the widget goes at once, children and all.
    h.run("::second := TestBox(null, 0, 0, 30, 30, 0xFF00FF00, 1); ::inside := TestBox(second, 1, 1, 5, 5)");
    EXPECT_EQ(h.run("return [second.windowId, inside.window == second]"), json::parse("[2, true]"));
    h.gui().windowDestroyed(2);
    EXPECT_EQ(h.run("return [getWindowIds(), inside.widgetDestroyed]"), json::parse("[[0], true]"));

    // An event for a window that does not exist is a script error: the host reports it and answers false.
    EXPECT_FALSE(h.gui().mouseDown(7, 1, 1, 1));
    EXPECT_TRUE(h.hasScriptErrors());
    h.clearOutput();
}

TEST_F(WidgetBase, ParameterUnderThePointer)
{
    h.run("::a := TestBox(null, 0, 0, 40, 40); ::b := TestBox(null, 50, 0, 20, 20); "
          "::observers[(2 << 16) | 5] := [[a, function() {}]]; ::observers[(1 << 16) | 3] := [[b, function() {}]]");
    const struct {
        int x, y, expected;
    } cases[] = {{10, 10, 5}, {55, 5, -1}, {90, 70, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(h.gui().getParameterIndexAt(0, c.x, c.y), c.expected) << c.x << " " << c.y;
    h.run("::observers[(2 << 16) | 2] := [[a, function() {}]]");
    EXPECT_EQ(h.gui().getParameterIndexAt(0, 10, 10), 2);
}

TEST_F(WidgetBase, ColourEditorOnAPressWithDebugColors)
{
    h.run("::box := ColoredBox(null, 10, 10, 30, 20); ::debugColors = true");
    h.os.modifiers = 1 | 2 | 8;
    EXPECT_TRUE(h.gui().mouseDown(0, 15, 15, 1));
    h.os.modifiers = 0;
    EXPECT_EQ(events("box"), json::parse("[]")); // the press went to the editor, not to the handler
    EXPECT_EQ(h.run("var e = windows[1]; return [e instanceof DebugColorsWidget, e.names, e.flags, e.title, "
                    "e.windowX, e.windowY, e.height, e.spins.len(), e.labels[1].text]"),
              json::parse(R"([true, ["bgColor", "textColor"], 11, "DebugColorsWidget", 140, 130, 44, 2, "textColor"])"));
    // Hue is shown in degrees, alpha in 0..255.
    EXPECT_EQ(h.run("var row = windows[1].spins[1]; return [row[0].onDisplayStringFromValue(0.5), "
                    "row[3].onDisplayStringFromValue(0.5), row[3].onValueFromEditString(\"127.5\"), "
                    "row[3].onValueFromEditString(\"many\") == row[3].value]"),
              json::parse(R"(["180.0", "128", 0.5, true])"));
    // Editing a row writes the colour into the widget's property.
    h.run("windows[1].spins[0][0].value = 240.0 / 360");
    EXPECT_EQ(h.run("return box.bgColor == 0xFF0000FF"), true);
    h.run("windows[1].spins[1][3].value = 1.0");
    EXPECT_EQ(h.run("return box.textColor == 0xFF808080"), true);
    // Closing prints the colours as script.
    h.clearOutput();
    h.gui().closeWindow(1);
    EXPECT_NE(h.output().find("bgColor = ::Hsv(240"), std::string::npos) << h.output();
    EXPECT_NE(h.output().find(").toColor();\ntextColor = ::Hsv(0"), std::string::npos) << h.output();
    h.tick();
    EXPECT_EQ(h.run("return getWindowIds()"), json::parse("[0]"));
}

} // namespace
