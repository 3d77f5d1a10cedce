// Knobs, spin values and sliders driven through the GUI object's host entry points, bound to the real
// stage core's parameters: drags measured from the screen cursor, fine mode from the OS modifiers, the
// wheel, Control-click and text entry.

#include "tests/gui_widgets_controls/ControlsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace controls_test;

class ValueControls : public ControlsTest {
protected:
    // Sets dryWet inside an edit gesture, as a host automation would.
    void setDryWet(double v)
    {
        h.run("params.dryWet.editing = true; params.dryWet.value = " + std::to_string(v) +
              "; params.dryWet.editing = false;");
    }

    // Replaces the text of the open field (all selected) with text, typed or pasted with Control+V.
    void replaceFieldText(const std::string& text, bool paste)
    {
        h.gui().keyDown(0, kBackspace);
        if (paste) {
            h.os.clipboard = text;
            h.os.modifiers = kControl;
            h.gui().keyDown(0, 'V');
            h.os.modifiers = 0;
        } else {
            h.gui().textInput(0, text.c_str());
        }
    }

    // A press at (x, y) with the screen cursor at (cx, cy).
    void press(int x, int y, int cx, int cy)
    {
        h.os.cursorX = cx;
        h.os.cursorY = cy;
        h.gui().mouseDown(0, x, y, 1);
    }
    void moveTo(int x, int y, int cx, int cy)
    {
        h.os.cursorX = cx;
        h.os.cursorY = cy;
        h.gui().mouseMove(0, x, y);
    }

};

struct KnobDrag {
    const char* widget;
    int modifiers;
    bool reversed;
    bool horizontal;
    int cursorTravel;  // up (or right for a horizontal knob), in screen units
    double expected;
};

TEST_F(ValueControls, KnobDragFollowsTheScreenCursorInsideOneGesture)
{
    const KnobDrag cases[] = {
        {"ParamKnob", 0, false, false, 50, 0.6},
        {"ParamKnob", kShift, false, false, 50, 0.5 + 0.1 / 3.6},
        {"ParamKnob", 0, true, false, 50, 0.4},
        {"ParamKnob", 0, false, true, 50, 0.6},
        {"ParamKnob", 0, false, false, 400, 1.0},
        {"ParamKnob", 0, false, false, -400, 0.0},
        {"ParamSpin", kShift, false, false, -50, 0.5 - 0.1 / 3.6},
        {"ParamLabel", 0, false, false, 25, 0.55},
    };
    for (const KnobDrag& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widget << " modifiers " << c.modifiers << " reversed " << c.reversed << " horizontal "
                                        << c.horizontal << " travel " << c.cursorTravel);
        h.tick(30);  // no double click with the previous case's press
        setDryWet(0.5);
        h.run(std::string("::knob := ") + c.widget + "(mainWindow, params.dryWet); knob.setGeometry(20, 20, 60, 60);"
              "knob.reversed = " + std::string(c.reversed ? "true" : "false") +
              "; knob.isHorizontal = " + std::string(c.horizontal ? "true" : "false"));
        EXPECT_DOUBLE_EQ(number("knob.value"), 0.5);
        h.os.modifiers = c.modifiers;
        press(50, 50, 500, 500);
        EXPECT_TRUE(flag("params.dryWet.editing"));
        // The knob measures the screen cursor, not the pointer inside the widget.
        if (c.horizontal)
            moveTo(51, 50, 500 + c.cursorTravel, 500);
        else
            moveTo(51, 50, 500, 500 - c.cursorTravel);
        EXPECT_NEAR(number("params.dryWet.value"), c.expected, 1e-5);
        h.gui().mouseUp(0, 51, 50, 1);
        EXPECT_FALSE(flag("params.dryWet.editing"));
        EXPECT_NEAR(number("knob.value"), c.expected, 1e-5);
        h.os.modifiers = 0;
        h.run("knob.destroy()");
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

TEST_F(ValueControls, KnobShowsAHandAndFadesItsHoverRing)
{
    h.run("::knob := ParamKnob(mainWindow); knob.setGeometry(20, 20, 60, 60)");
    h.os.calls.clear();
    h.gui().mouseMove(0, 50, 50);
    h.tick(1);
    EXPECT_DOUBLE_EQ(number("knob.hoverAlpha"), 1.0);
    h.gui().mouseDown(0, 50, 50, 1);
    h.gui().mouseUp(0, 50, 50, 1);
    h.gui().mouseMove(0, 150, 150);
    h.tick(5);
    EXPECT_GT(number("knob.hoverAlpha"), 0.0);
    h.tick(5);
    EXPECT_DOUBLE_EQ(number("knob.hoverAlpha"), 0.0);
    EXPECT_EQ(h.os.callsStartingWith("setCursor 0"),
              (std::vector<std::string>{"setCursor 0 18", "setCursor 0 19", "setCursor 0 18", "setCursor 0 0"}));

    // A knob destroyed while its ring fades leaves no running fade behind.
    h.gui().mouseMove(0, 50, 50);
    h.tick(1);
    h.gui().mouseMove(0, 150, 150);
    h.tick(2);
    h.run("knob.destroy()");
    const double fading = number("knob.hoverAlpha");
    EXPECT_GT(fading, 0.0);
    h.tick(12);
    EXPECT_DOUBLE_EQ(number("knob.hoverAlpha"), fading);
}

TEST_F(ValueControls, ShiftPressedDuringAKnobDragDoesNotMakeTheValueJump)
{
    setDryWet(0.5);
    h.run("::knob := ParamKnob(mainWindow, params.dryWet); knob.setGeometry(20, 20, 60, 60)");
    press(50, 50, 500, 500);
    moveTo(51, 50, 500, 450);
    EXPECT_NEAR(number("knob.value"), 0.6, 1e-5);
    h.os.modifiers = kShift;
    h.gui().modifiersChanged(0);
    EXPECT_NEAR(number("knob.value"), 0.6, 1e-5);
    moveTo(52, 50, 500, 414);  // 36 more units up, in fine mode
    EXPECT_NEAR(number("knob.value"), 0.6 + 36.0 / 500.0 / 3.6, 1e-5);
    h.gui().mouseUp(0, 52, 50, 1);
}

TEST_F(ValueControls, ControlClickWritesTheDefaultInsideOneGesture)
{
    setDryWet(0.9);
    h.run("::knob := ParamKnob(mainWindow, params.dryWet); knob.setGeometry(20, 20, 60, 60)");
    const double defaultValue = number("params.dryWet.defaultValue");
    ASSERT_NE(defaultValue, 0.9);
    h.os.modifiers = kControl;
    press(50, 50, 500, 500);
    EXPECT_TRUE(flag("params.dryWet.editing"));
    EXPECT_NEAR(number("params.dryWet.value"), defaultValue, 1e-6);
    moveTo(51, 50, 500, 300);  // no drag follows a reset
    EXPECT_NEAR(number("params.dryWet.value"), defaultValue, 1e-6);
    h.gui().mouseUp(0, 51, 50, 1);
    EXPECT_FALSE(flag("params.dryWet.editing"));
}

TEST_F(ValueControls, KnobFollowsItsParameterAndUnbindingRestoresTheUnboundHooks)
{
    h.run("::knob := ParamKnob(mainWindow, params.dryWet); knob.setGeometry(20, 20, 60, 60)");
    setDryWet(0.25);
    EXPECT_NEAR(number("knob.value"), 0.25, 1e-6);
    h.run("knob.param = null; knob.value = 0.5");
    EXPECT_EQ(h.run("return knob.onDisplayStringFromValue(0.5)"), "50.0%");
    h.run("knob.suffix = \" wet\"");
    EXPECT_EQ(h.run("return knob.onDisplayStringFromValue(0.123)"), "12.3% wet");
    setDryWet(0.75);
    EXPECT_NEAR(number("knob.value"), 0.5, 1e-6);
}

TEST_F(ValueControls, ControlsBindToStandInsForParameters)
{
    h.run("::stand := TestValue(); stand.value = 0.5;"
          "::spin := ParamSpin(mainWindow, stand); spin.setGeometry(20, 20, 100, 20);"
          "::slider := Slider(mainWindow, stand); slider.setGeometry(20, 50, 100, 20)");
    EXPECT_DOUBLE_EQ(number("spin.defaultValue"), 0.25);
    EXPECT_EQ(h.run("return spin.onDisplayStringFromValue(spin.value)"), "v0.50");
    h.gui().mouseWheel(0, 30, 30, 0, 1);
    EXPECT_NEAR(number("stand.value"), 0.55, 1e-6);
    EXPECT_FALSE(flag("stand.editing"));
    h.os.modifiers = kControl;
    h.gui().mouseDown(0, 30, 60, 1);
    EXPECT_TRUE(flag("stand.editing"));
    h.gui().mouseUp(0, 30, 60, 1);
    EXPECT_NEAR(number("stand.value"), 0.25, 1e-6);
    EXPECT_FALSE(flag("stand.editing"));
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

struct WheelStep {
    double start;
    float dx;
    float dy;
    int modifiers;
    double expected;
    bool edits;
};

TEST_F(ValueControls, WheelMovesKnobsAndSlidersOnlyWhenTheValueChanges)
{
    const WheelStep knobSteps[] = {
        {0.5, 0, 1, 0, 0.55, true},
        {0.5, 0, -1, kShift, 0.49, true},
        {1.0, 0, 1, 0, 1.0, false},
        {0.0, 0, -2, 0, 0.0, false},
    };
    // The slider takes the length of (dx, dy) with the sign of the larger component.
    const WheelStep sliderSteps[] = {
        {0.5, 3, -4, 0, 0.25, true},
        {0.5, -4, 3, kShift, 0.45, true},
        {1.0, 0, 1, 0, 1.0, false},
    };
    for (const char* widget : {"BaseKnob", "Slider"}) {
        const bool isKnob = std::string(widget) == "BaseKnob";
        for (const WheelStep& s : isKnob ? std::vector<WheelStep>(std::begin(knobSteps), std::end(knobSteps))
                                         : std::vector<WheelStep>(std::begin(sliderSteps), std::end(sliderSteps))) {
            SCOPED_TRACE(testing::Message() << widget << " from " << s.start << " by " << s.dx << ", " << s.dy);
            h.run(std::string("::control := logEdits(") + widget + "(mainWindow)); control.setGeometry(20, 20, 60, 60);"
                  "control.value = " + std::to_string(s.start));
            takeLog();
            h.os.modifiers = s.modifiers;
            EXPECT_TRUE(h.gui().mouseWheel(0, 50, 50, s.dx, s.dy));
            EXPECT_NEAR(number("control.value"), s.expected, 1e-5);
            const std::vector<std::string> log = takeLog();
            if (s.edits)
                EXPECT_EQ(log.size(), 3u);
            else
                EXPECT_TRUE(log.empty());
            h.os.modifiers = 0;
            h.run("control.destroy()");
        }
    }
}

// A paragraph pasted into a value field: the field keeps its first 40 bytes, which read as no number.
constexpr const char* kParagraph = "The hall sounds best a little drier here.\nTry 40 % first, then listen again.";

struct TextEntry {
    const char* text;
    bool paste;      // pasted with Control+V, else typed
    int key;         // ends the edit
    double expected; // the value after it; kUnchanged: no edit is made at all
};
constexpr double kUnchanged = -1.0;

TEST_F(ValueControls, DoubleClickEditsTheValueAsText)
{
    const TextEntry cases[] = {
        {"25", false, kReturn, 0.25},
        {"250", false, kReturn, 1.0},  // clamped
        {"-3", false, kReturn, 0.0},
        {"50%", false, kReturn, 0.5},
        // Text that reads as no number changes nothing: no edit, the value stays.
        {"abc", false, kReturn, kUnchanged},
        {"", false, kReturn, kUnchanged},
        {kParagraph, true, kReturn, kUnchanged},
        {"nan.0", false, kReturn, kUnchanged},
        {"inf.0", false, kReturn, kUnchanged},
        {"25", false, kEscape, kUnchanged},  // rejected
    };
    for (const TextEntry& c : cases) {
        SCOPED_TRACE(c.text);
        h.run("::spin := logEdits(ParamSpin(mainWindow)); spin.setGeometry(20, 20, 100, 20); spin.value = 0.4");
        h.gui().mouseDown(0, 30, 30, 1);
        h.gui().mouseUp(0, 30, 30, 1);
        h.tick(2);
        h.gui().mouseDown(0, 30, 30, 1);
        h.gui().mouseUp(0, 30, 30, 1);
        ASSERT_TRUE(flag("spin.editBox != null"));
        EXPECT_EQ(h.run("return spin.editBox.text"), "40.0");
        // The box covers the text, not the handle at the right end.
        EXPECT_EQ(number("spin.editBox.width"), 75);
        takeLog();
        replaceFieldText(c.text, c.paste);
        h.gui().keyDown(0, c.key);
        h.tick(2);
        EXPECT_TRUE(flag("spin.editBox == null"));
        if (c.expected == kUnchanged) {
            EXPECT_EQ(number("spin.value"), number("0.4"));
            EXPECT_EQ(takeLog(), std::vector<std::string>{});
        } else {
            EXPECT_NEAR(number("spin.value"), c.expected, 1e-5);
            const std::vector<std::string> log = takeLog();
            ASSERT_EQ(log.size(), 3u);
            EXPECT_EQ(log.front(), "begin");
            EXPECT_EQ(log.back(), "end");
        }
        h.run("spin.destroy()");
    }
}

// Fields bound to a parameter read the typed text with the parameter's format, unit and all; a text the
// format cannot read changes nothing: no edit gesture, and the parameter and the field keep their value.
TEST_F(ValueControls, BoundFieldsChangeNothingForTextThatReadsAsNoValue)
{
    const TextEntry cases[] = {
        {"50", false, kReturn, 0.5},
        {"50%", false, kReturn, 0.5},
        {"1e9", false, kReturn, 1.0},  // clamped
        {"-5 %", false, kReturn, 0.0},
        {"abc", false, kReturn, kUnchanged},
        {"", false, kReturn, kUnchanged},
        {kParagraph, true, kReturn, kUnchanged},
        {"50 dB", false, kReturn, kUnchanged},  // not its unit
    };
    h.run("::gestures := 0;"
          "mainWindow.connectParameterEditingChanged(params.dryWet.index,"
          "                                          function() { if (::params.dryWet.editing) ::gestures++ })");
    for (const char* widget : {"ParamKnob", "ParamSpin", "ParamLabel"})
        for (const TextEntry& c : cases) {
            SCOPED_TRACE(testing::Message() << widget << " \"" << c.text << '"');
            setDryWet(0.77);
            h.tick(30);  // no double click with the previous case's presses
            h.run("::field := " + std::string(widget) +
                  "(mainWindow, params.dryWet); field.setGeometry(20, 20, 100, 20)");
            for (int i = 0; i < 2; ++i) {
                h.gui().mouseDown(0, 30, 30, 1);
                h.gui().mouseUp(0, 30, 30, 1);
            }
            ASSERT_TRUE(flag("field.editBox != null"));
            h.run("::gestures = 0");  // the presses of the double click made one
            replaceFieldText(c.text, c.paste);
            h.gui().keyDown(0, c.key);
            h.tick(2);
            EXPECT_TRUE(flag("field.editBox == null"));
            EXPECT_FALSE(flag("params.dryWet.editing"));
            if (c.expected == kUnchanged) {
                EXPECT_EQ(number("params.dryWet.value"), number("0.77"));
                EXPECT_EQ(integer("::gestures"), 0);
            } else {
                EXPECT_NEAR(number("params.dryWet.value"), c.expected, 1e-6);
                EXPECT_EQ(integer("::gestures"), 1);
            }
            EXPECT_DOUBLE_EQ(number("field.value"), number("params.dryWet.value"));
            h.run("field.destroy()");
        }
    // The script binding of the formats answers null for such a text, a value for any other.
    EXPECT_EQ(h.run("var f = params.dryWet.format; return [f.fromEditString(\"abc\"), f.fromEditString(\"\"),"
                    "f.fromEditString(\"50%\")]"),
              nlohmann::json::parse("[null, null, 0.5]"));
}

TEST_F(ValueControls, BoundKnobTextEntryUsesTheParameterFormat)
{
    setDryWet(0.5);
    h.run("::knob := ParamKnob(mainWindow, params.dryWet); knob.setGeometry(20, 20, 60, 60)");
    const std::string shown = h.run("return params.dryWet.editString").get<std::string>();
    h.gui().mouseDown(0, 50, 50, 1);
    h.gui().mouseUp(0, 50, 50, 1);
    h.gui().mouseDown(0, 50, 50, 1);
    h.gui().mouseUp(0, 50, 50, 1);
    ASSERT_TRUE(flag("knob.editBox != null"));
    EXPECT_EQ(h.run("return knob.editBox.text"), shown);
    // A round knob's box is its width and at most 22 units tall, centred.
    EXPECT_EQ(h.run("return [knob.editBox.x, knob.editBox.y, knob.editBox.width, knob.editBox.height]"),
              nlohmann::json({0, 19, 60, 22}));
    h.gui().textInput(0, "20");
    h.gui().keyDown(0, kReturn);
    h.tick(2);
    EXPECT_NEAR(number("params.dryWet.value"), number("params.dryWet.format.fromEditString(\"20\")"), 1e-6);
    EXPECT_FALSE(flag("params.dryWet.editing"));
}

// After a double click opened its edit box under the pointer (the release lands on the box), a knob gives
// back every grab once the edit ends, however it ends: the wheel and clicks reach the widgets under the
// pointer again, and the window holds no mouse or keyboard grab.
TEST_F(ValueControls, EndingATextEditReleasesEveryGrabOfTheKnob)
{
    enum class End { Return, Escape, ClickElsewhere, KeyboardTakenElsewhere };
    const std::pair<End, const char*> ends[] = {
        {End::Return, "Return"},
        {End::Escape, "Escape"},
        {End::ClickElsewhere, "a click on the other knob"},
        {End::KeyboardTakenElsewhere, "another field takes the keyboard"},
    };
    for (const auto& [end, name] : ends) {
        SCOPED_TRACE(name);
        h.run("::knob := ParamKnob(mainWindow, TestValue()); knob.setGeometry(20, 20, 60, 60); knob.value = 0.5;"
              "::other := ParamKnob(mainWindow, TestValue()); other.setGeometry(150, 20, 60, 60); other.value = 0.5;"
              "::field := EditBox(mainWindow); field.setGeometry(20, 150, 100, 20)");
        h.tick(30);
        for (int i = 0; i < 2; ++i) {
            h.gui().mouseDown(0, 50, 50, 1);
            h.gui().mouseUp(0, 50, 50, 1);
        }
        ASSERT_TRUE(flag("knob.editBox != null"));
        h.tick(2);
        h.gui().textInput(0, "0.25");
        switch (end) {
        case End::Return: h.gui().keyDown(0, kReturn); break;
        case End::Escape: h.gui().keyDown(0, kEscape); break;
        case End::ClickElsewhere:
            h.gui().mouseDown(0, 180, 50, 1);
            h.gui().mouseUp(0, 180, 50, 1);
            break;
        case End::KeyboardTakenElsewhere: h.run("field.grabKeyboardExclusive(); field.releaseKeyboard()"); break;
        }
        h.tick(30);
        EXPECT_TRUE(flag("knob.editBox == null"));
        EXPECT_NEAR(number("knob.value"), end == End::Escape ? 0.5 : 0.25, 1e-6);
        EXPECT_EQ(integer("::mouseGrabber.len()"), 0);
        EXPECT_EQ(integer("::keyGrabber.len()"), 0);
        EXPECT_EQ(h.os.callsStartingWith("grabMouse").size(), h.os.callsStartingWith("releaseMouse").size());

        // The wheel over the other knob moves that knob only; its double click opens its own box.
        h.gui().mouseWheel(0, 180, 50, 0, 1);
        EXPECT_NEAR(number("other.value"), 0.55, 1e-6);
        EXPECT_NEAR(number("knob.value"), end == End::Escape ? 0.5 : 0.25, 1e-6);
        h.tick(30);
        for (int i = 0; i < 2; ++i) {
            h.gui().mouseDown(0, 180, 50, 1);
            h.gui().mouseUp(0, 180, 50, 1);
        }
        EXPECT_TRUE(flag("other.editBox != null && knob.editBox == null"));
        h.gui().keyDown(0, kEscape);
        h.tick(2);
        // Destroying the hovered knob stops its hover fade for good: the GUI goes on ticking.
        h.run("knob.destroy(); other.destroy(); field.destroy(); ::knob = null; ::other = null; ::ticksBefore := ::tickCounter");
        h.tick(12);
        EXPECT_EQ(integer("::tickCounter - ::ticksBefore"), 12);
        h.os.calls.clear();
    }
}

TEST_F(ValueControls, ParamLabelEditsAtItsFullSizeWithItsOwnAlignment)
{
    h.run("::label := ParamLabel(mainWindow); label.setGeometry(20, 20, 100, 20); label.value = 0.5;"
          "label.editTextAlign = Painter.ALIGN_Right");
    for (int i = 0; i < 2; ++i) {
        h.gui().mouseDown(0, 30, 30, 1);
        h.gui().mouseUp(0, 30, 30, 1);
    }
    ASSERT_TRUE(flag("label.editBox != null"));
    EXPECT_EQ(h.run("var b = label.editBox; return [b.x, b.y, b.width, b.height, b.textAlign == Painter.ALIGN_Right]"),
              nlohmann::json({0, 0, 100, 20, true}));
    h.gui().textInput(0, "75");
    h.gui().keyDown(0, kReturn);
    EXPECT_NEAR(number("label.value"), 0.75, 1e-6);
}

TEST_F(ValueControls, SliderSharesItsStatusTextWithTheHandle)
{
    h.run("::slider := Slider(mainWindow); slider.setGeometry(10, 10, 30, 150); slider.statusText = \"Volume\"");
    EXPECT_EQ(h.run("return slider.handle.statusText"), "Volume");
}

TEST_F(ValueControls, SliderHandleRectangle)
{
    struct Case {
        int width, height;
        double value;
        nlohmann::json rect;
    } cases[] = {
        {30, 253, 0.25, {2, 150, 26, 53}},
        {30, 253, 1.0, {2, 0, 26, 53}},
        {20, 253, 0.0, {0, 200, 20, 53}},
        {253, 30, 0.25, {50, 2, 53, 26}},
    };
    h.run("::slider := Slider(mainWindow)");
    for (const Case& c : cases) {
        const nlohmann::json r = h.run("var r = slider.getHandleRect(" + std::to_string(c.width) + ", " +
                                       std::to_string(c.height) + ", " + std::to_string(c.value) +
                                       "); return [r.x, r.y, r.width, r.height]");
        EXPECT_EQ(r, c.rect) << c.width << " x " << c.height << " at " << c.value;
    }
    h.run("slider.setGeometry(10, 10, 30, 253); slider.value = 0.25");
    EXPECT_EQ(h.run("return [slider.handle.x, slider.handle.y]"), nlohmann::json({2, 150}));
}

TEST_F(ValueControls, SliderDragKeepsTheGrabOffsetAndMovesAThirdAsFastWithShift)
{
    setDryWet(0.25);
    h.run("mainWindow.setGeometry(0, 0, 300, 300);"
          "::slider := Slider(mainWindow, params.dryWet); slider.setGeometry(10, 10, 30, 253)");
    // The handle spans y 160..213 in the window; press 10 units below its centre.
    h.gui().mouseDown(0, 25, 196, 1);
    EXPECT_TRUE(flag("params.dryWet.editing"));
    EXPECT_NEAR(number("params.dryWet.value"), 0.25, 1e-6);
    h.gui().mouseMove(0, 25, 166);  // 30 up
    EXPECT_NEAR(number("params.dryWet.value"), 0.25 + 30.0 / 200.0, 1e-5);
    h.os.modifiers = kShift;
    h.gui().modifiersChanged(0);
    EXPECT_NEAR(number("params.dryWet.value"), 0.4, 1e-5);
    h.gui().mouseMove(0, 25, 106);  // 60 up in fine mode
    EXPECT_NEAR(number("params.dryWet.value"), 0.4 + 60.0 / 600.0, 1e-5);
    h.gui().mouseUp(0, 25, 106, 1);
    EXPECT_FALSE(flag("params.dryWet.editing"));
    EXPECT_NEAR(number("slider.value"), 0.5, 1e-5);
}

TEST_F(ValueControls, ControlClickOnASliderResetsIt)
{
    setDryWet(0.9);
    h.run("::slider := logEdits(Slider(mainWindow)); slider.setGeometry(10, 10, 253, 30);"
          "slider.defaultValue = 0.3; slider.value = 0.9");
    h.os.modifiers = kControl;
    h.gui().mouseDown(0, 100, 25, 1);
    h.gui().mouseMove(0, 20, 25);
    h.gui().mouseUp(0, 20, 25, 1);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"begin", "edit 0.3000", "end"}));
}

} // namespace
