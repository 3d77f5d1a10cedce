// The stage controls on the headless bench: the pan knob with its source width handles, the shelf knob's
// two halves, and the dry/wet knob that edits every instance of the process while Alt is held.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_editor_stage/StageScriptErrors.h"
#include "tests/stage_plugin/PluginFixture.h"

#include <string>

namespace {

using gui_harness::Harness;
using nlohmann::json;

constexpr int kShift = 1, kAlt = 2, kControl = 8;

struct Controls {
    Harness h;

    Controls()
    {
        EXPECT_TRUE(h.open());
        h.tick(2);
    }

    int index(const char* id) { return h.core()->getParameterIndex(id); }
    float value(const char* id) { return h.core()->getParameterValue(index(id)); }
    float defaultValue(const char* id) { return h.core()->getParameterDefaultValue(index(id)); }
    void set(const char* id, float v) { h.core()->setParameterValue(index(id), v); }

    // [x, y, width, height] of a control in window units.
    json rect(const std::string& control)
    {
        return h.run("var k = ::stageControls()." + control + "; return [k.globalX(), k.globalY(), k.width, k.height]");
    }

    // Another instance of the plug-in in this process, and the dry/wet of this one and of it.
    std::unique_ptr<stage_plugin_test::StagePlugin> linkedInstance(float ownDryWet, float otherDryWet)
    {
        auto other = stage_plugin_test::makePlugin();
        set("dryWet", ownDryWet);
        other->setParameterValue(index("dryWet"), otherDryWet);
        return other;
    }

    void press(int x, int y, int modifiers = 0)
    {
        h.os.modifiers = modifiers;
        h.gui().mouseMove(0, x, y);
        h.gui().mouseDown(0, x, y, 1);
    }

    void release(int x, int y)
    {
        h.gui().mouseUp(0, x, y, 1);
        h.os.modifiers = 0;
        h.tick(1);
    }
};

TEST(StageKnobs, ControlClickResetsPanAndSourceWidth)
{
    Controls c;
    c.set("sourceCenter", 0.2f);
    c.set("sourceWidth", 0.1f);
    c.set("lowShelf", 0.2f);
    c.set("highShelf", 0.8f);
    const json pan = c.rect("pan");
    const int x = pan[0].get<int>() + pan[2].get<int>() / 2, y = pan[1].get<int>() + pan[3].get<int>() / 2;
    c.press(x, y, kControl);
    c.release(x, y);
    EXPECT_FLOAT_EQ(c.value("sourceCenter"), c.defaultValue("sourceCenter"));
    EXPECT_FLOAT_EQ(c.value("sourceWidth"), c.defaultValue("sourceWidth"));
    EXPECT_FALSE(c.h.core()->isParameterEditing(c.index("sourceCenter")));

    // On the shelf knob only the half under the pointer returns to its default.
    const json color = c.rect("color");
    const int rx = color[0].get<int>() + color[2].get<int>() * 3 / 4, ry = color[1].get<int>() + color[3].get<int>() / 2;
    c.press(rx, ry, kControl);
    c.release(rx, ry);
    EXPECT_FLOAT_EQ(c.value("highShelf"), c.defaultValue("highShelf"));
    EXPECT_FLOAT_EQ(c.value("lowShelf"), 0.2f);
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// The host asks which parameter lies under the mouse: the pan knob answers with the source width on its
// handles, the shelf knob with the parameter of each half.
TEST(StageKnobs, ParameterUnderTheMouse)
{
    Controls c;
    c.set("sourceCenter", 0.5f);
    c.set("sourceWidth", 0.4f);
    c.h.tick(1);
    const json pan = c.rect("pan"), color = c.rect("color");
    const json left = c.h.run("return ::panHandle(-1)"), right = c.h.run("return ::panHandle(1)");
    struct Case {
        const char* what;
        int x, y;
        const char* parameter;
    };
    const Case cases[] = {
        {"pan body", pan[0].get<int>() + pan[2].get<int>() / 2, pan[1].get<int>() + pan[3].get<int>() / 2, "sourceCenter"},
        {"left width handle", int(left[0].get<double>()), int(left[1].get<double>()), "sourceWidth"},
        {"right width handle", int(right[0].get<double>()), int(right[1].get<double>()), "sourceWidth"},
        {"shelf knob, left half", color[0].get<int>() + color[2].get<int>() / 4, color[1].get<int>() + color[3].get<int>() / 2, "lowShelf"},
        {"shelf knob, right half", color[0].get<int>() + color[2].get<int>() * 3 / 4, color[1].get<int>() + color[3].get<int>() / 2, "highShelf"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(c.h.gui().getParameterIndexAt(0, k.x, k.y), c.index(k.parameter));
    }
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// A double click on a half of the shelf knob edits that half's value as text.
TEST(StageKnobs, DoubleClickEditsAShelfAsText)
{
    Controls c;
    c.set("highShelf", 0.5f);
    const json color = c.rect("color");
    const int x = color[0].get<int>() + color[2].get<int>() * 3 / 4, y = color[1].get<int>() + color[3].get<int>() / 2;
    const auto doubleClick = [&] {
        for (int i = 0; i < 2; ++i) {
            c.press(x, y);
            c.h.gui().mouseUp(0, x, y, 1);
        }
        c.h.tick(1);
    };
    doubleClick();
    ASSERT_EQ(c.h.run("return ::stageControls().color.editBox != null"), true);
    EXPECT_EQ(c.h.run("return ::stageControls().color.editBox.text"), c.h.run("return ::params[\"highShelf\"].editString"));
    EXPECT_TRUE(c.h.gui().keyDown(0, 0x1B)); // escape: nothing changes
    c.h.tick(2);
    EXPECT_EQ(c.h.run("return ::stageControls().color.editBox == null"), true);
    EXPECT_FLOAT_EQ(c.value("highShelf"), 0.5f);

    c.h.tick(30);
    doubleClick();
    const std::string typed = c.h.run("return ::params[\"highShelf\"].format.toEditString(0.75)").get<std::string>();
    c.h.gui().keyDown(0, 0x2E); // delete the selected text
    c.h.gui().textInput(0, typed.c_str());
    EXPECT_TRUE(c.h.gui().keyDown(0, 0x0D)); // return
    c.h.tick(2);
    EXPECT_NEAR(c.value("highShelf"), 0.75f, 0.01f);
    EXPECT_FALSE(c.h.core()->isParameterEditing(c.index("highShelf")));
    EXPECT_EQ(c.h.run("return ::stageControls().color.editBox == null"), true);
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// One wheel step on the pan knob changes the source width (and, over a half, moves that edge only).
TEST(StageKnobs, WheelOnThePanKnobMovesTheSourceEdges)
{
    struct Case {
        const char* what;
        float pan, width;
        double where; // fraction of the knob's width, at half its height
        float dy;
        int modifiers;
        float expectedPan, expectedWidth;
    };
    const Case cases[] = {
        {"near the centre: narrower", 0.5f, 0.6f, 0.5, 1, 0, 0.5f, 0.4f},
        {"near the centre: not below 0", 0.5f, 0.1f, 0.55, 1, 0, 0.5f, 0.0f},
        {"near the centre: wider, at most twice the nearer end", 0.2f, 0.3f, 0.5, -1, 0, 0.2f, 0.4f},
        {"left half: the left edge moves in", 0.5f, 0.6f, 0.1, 1, 0, 0.6f, 0.4f},
        {"right half: the right edge moves in", 0.5f, 0.6f, 0.9, 1, 0, 0.4f, 0.4f},
        {"Shift: half the step", 0.5f, 0.6f, 0.5, 1, kShift, 0.5f, 0.5f},
    };
    Controls c;
    const json pan = c.rect("pan");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.set("sourceCenter", k.pan);
        c.set("sourceWidth", k.width);
        c.h.tick(1);
        c.h.os.modifiers = k.modifiers;
        const int x = pan[0].get<int>() + int(pan[2].get<double>() * k.where), y = pan[1].get<int>() + pan[3].get<int>() / 2;
        c.h.gui().mouseMove(0, x, y);
        c.h.gui().mouseWheel(0, x, y, 0, k.dy);
        c.h.os.modifiers = 0;
        EXPECT_NEAR(c.value("sourceCenter"), k.expectedPan, 1e-4);
        EXPECT_NEAR(c.value("sourceWidth"), k.expectedWidth, 1e-4);
        EXPECT_FALSE(c.h.core()->isParameterEditing(c.index("sourceWidth")));
    }
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// Dragging the left width handle far out: the centre stays at least half way to the right edge, and the
// width never passes twice the distance to the nearer end.
TEST(StageKnobs, TheLeftWidthHandleCannotPushTheSourceOffTheStage)
{
    Controls c;
    c.set("sourceCenter", 0.5f);
    c.set("sourceWidth", 0.4f);
    c.h.tick(1);
    const json handle = c.h.run("return ::panHandle(-1)");
    const json pan = c.rect("pan");
    const int hx = int(handle[0].get<double>()), hy = int(handle[1].get<double>());
    c.press(hx, hy);
    EXPECT_TRUE(c.h.core()->isParameterEditing(c.index("sourceWidth")));
    // Round to the far left, then below the knob.
    for (int step = 1; step <= 4; ++step) {
        c.h.os.cursorX -= 10;
        c.h.gui().mouseMove(0, pan[0].get<int>() - 40 * step, pan[1].get<int>() + pan[3].get<int>() / 2 + 10 * step);
        const float centre = c.value("sourceCenter"), width = c.value("sourceWidth");
        EXPECT_GE(centre + 1e-5f, (0.5f + 0.2f) / 2) << "step " << step;
        EXPECT_LE(width, 2 * std::min(centre, 1 - centre) + 1e-5f) << "step " << step;
    }
    EXPECT_GT(c.value("sourceWidth"), 0.4f);
    c.release(pan[0].get<int>() - 160, pan[1].get<int>());
    EXPECT_FALSE(c.h.core()->isParameterEditing(c.index("sourceWidth")));
    EXPECT_FALSE(c.h.core()->isParameterEditing(c.index("sourceCenter")));
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// With Alt over the amount knob its arc turns bright and a drag changes the dry/wet of every instance;
// letting Alt go during the drag keeps broadcasting until the release.
TEST(StageKnobs, AltDragOnAmountEditsEveryInstance)
{
    Controls c;
    auto other = c.linkedInstance(0.5f, 0.3f);
    const int dryWet = c.index("dryWet");
    const json amount = c.rect("amount");
    const int x = amount[0].get<int>() + amount[2].get<int>() / 2, y = amount[1].get<int>() + amount[3].get<int>() / 2;

    c.h.gui().mouseMove(0, x, y);
    c.h.tick(1);
    EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), false);
    c.h.os.modifiers = kAlt;
    c.h.gui().modifiersChanged(0);
    c.h.tick(1);
    EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), true);
    // The value arc (left of the centre, a little up, for 0.5) in the bright colour.
    const double r = 0.42 * amount[2].get<double>();
    const int arcX = x - int(r * 0.94), arcY = y - int(r * 0.34);
    EXPECT_EQ(c.h.paint(0).at(arcX, arcY), 0xFFBBDAFFu);

    c.h.os.cursorY = 600;
    c.press(x, y, kAlt);
    c.h.os.cursorY = 550; // 50 up: +0.1
    c.h.gui().mouseMove(0, x, y - 1);
    EXPECT_NEAR(c.value("dryWet"), 0.6f, 1e-3);
    EXPECT_NEAR(other->getParameterValue(dryWet), 0.4f, 1e-3);
    EXPECT_TRUE(other->isParameterEditing(dryWet));

    c.h.os.modifiers = 0;
    c.h.gui().modifiersChanged(0);
    c.h.tick(1);
    EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), true);
    c.h.os.cursorY = 500;
    c.h.gui().mouseMove(0, x, y - 2);
    EXPECT_NEAR(other->getParameterValue(dryWet), 0.5f, 1e-3);
    c.release(x, y - 2);
    EXPECT_FALSE(other->isParameterEditing(dryWet));
    c.h.tick(1);
    EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), false);

    // Without Alt only this instance moves (after the double-click time).
    c.h.tick(30);
    c.h.os.cursorY = 600;
    c.press(x, y);
    c.h.os.cursorY = 650;
    c.h.gui().mouseMove(0, x, y + 1);
    c.release(x, y + 1);
    EXPECT_NEAR(c.value("dryWet"), 0.6f, 1e-3);
    EXPECT_NEAR(other->getParameterValue(dryWet), 0.5f, 1e-3);
    EXPECT_TRUE(noStageScriptErrors(c.h));
}

// Many window managers take an Alt press before the button for moving windows, so Alt often goes down
// after the drag began. From that moment every instance moves by the change since then (the instance at
// 0.3 does not jump to the dragged value), and broadcasting lasts until the release even when Alt goes up
// first. Alt is seen through a modifier event, or only by the next tick when the key went to another
// window (the pointer may then have left the editor).
TEST(StageKnobs, AltPressedDuringADragLinksTheChangeFromThen)
{
    for (const bool modifierEvent : {true, false}) {
        SCOPED_TRACE(modifierEvent ? "modifier event, pointer on the knob" : "tick only, pointer out of the window");
        Controls c;
        auto other = c.linkedInstance(0.5f, 0.3f);
        const int dryWet = c.index("dryWet");
        const json amount = c.rect("amount");
        const int x = amount[0].get<int>() + amount[2].get<int>() / 2;
        const int y = amount[1].get<int>() + amount[3].get<int>() / 2;
        const int dragY = y - 1;
        int step = 0; // the window position changes with each move, as the screen cursor does
        const auto moveTo = [&](int cursorY) {
            c.h.os.cursorY = cursorY;
            c.h.gui().mouseMove(0, x, dragY - ++step);
        };
        const auto altTo = [&](int modifiers) {
            c.h.os.modifiers = modifiers;
            if (modifierEvent)
                c.h.gui().modifiersChanged(0);
            c.h.tick(1);
        };

        // The host sees one gesture on the dragged instance, from the press to the release.
        struct Gestures : Toolkit::PluginObserver {
            int index = -1, edges = 0;
            bool notify(int, void* data) override
            {
                edges += *static_cast<int*>(data) == index;
                return true;
            }
        } gestures;
        gestures.index = dryWet;
        c.h.core()->addObserver(&gestures, Toolkit::kParameterEditing);

        c.h.os.cursorY = 600;
        c.press(x, y);
        moveTo(550);
        if (!modifierEvent)
            c.h.gui().mouseLeave(0);
        EXPECT_NEAR(c.value("dryWet"), 0.6f, 1e-3);
        EXPECT_NEAR(other->getParameterValue(dryWet), 0.3f, 1e-3);
        EXPECT_FALSE(other->isParameterEditing(dryWet));

        altTo(kAlt);
        EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), true);
        EXPECT_TRUE(other->isParameterEditing(dryWet));
        EXPECT_NEAR(other->getParameterValue(dryWet), 0.3f, 1e-3);
        moveTo(500);
        EXPECT_NEAR(c.value("dryWet"), 0.7f, 1e-3);
        EXPECT_NEAR(other->getParameterValue(dryWet), 0.4f, 1e-3);

        altTo(0);
        EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), true);
        moveTo(575);
        EXPECT_NEAR(c.value("dryWet"), 0.55f, 1e-3);
        EXPECT_NEAR(other->getParameterValue(dryWet), 0.25f, 1e-3);
        EXPECT_TRUE(c.h.core()->isParameterEditing(dryWet));

        c.release(x, dragY - step);
        EXPECT_FALSE(c.h.core()->isParameterEditing(dryWet));
        EXPECT_FALSE(other->isParameterEditing(dryWet));
        EXPECT_EQ(c.h.run("return ::stageControls().amount.broadCastMode"), false);
        EXPECT_EQ(gestures.edges, 2);
        c.h.core()->removeObserver(&gestures, Toolkit::kParameterEditing);
        EXPECT_TRUE(noStageScriptErrors(c.h));
    }
}

} // namespace
