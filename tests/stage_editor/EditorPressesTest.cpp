// Presses on the product editor that must land on one widget only: the mouse after a value typed into a
// knob, the press that switches views through a hidden corner square, and the right click that opens the
// preset browser's context menu at its row; what a value typed into a knob does; and the presses after a
// position's title typed in the preset-creation view.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_plugin/PluginFixture.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gui_harness::Harness;
using nlohmann::json;

constexpr int kShift = 1;

// The Shift-press that switches to the other view goes nowhere else: the new view's first position button
// lies under the corner square and must not take it (nor its release), so the current position stays.
TEST(EditorPresses, ThePressThatSwitchesViewsReachesNoOtherWidget)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    const json vp = h.run("var v = ::pluginWidget.viewport; return [v.width, v.y + v.height]");
    struct Switch {
        int x, y;
        int view;
    };
    const Switch switches[] = {{20, 95, 0}, {vp[0].get<int>() - 10, vp[1].get<int>() - 10, 1}};
    for (const Switch& s : switches) {
        SCOPED_TRACE(s.view);
        h.run("::impulse_vm.setCurrentPositionIndex(5)");
        h.tick(2);
        h.os.modifiers = kShift;
        for (int i = 0; i < 10; ++i) {
            h.gui().mouseDown(0, s.x, s.y, 1);
            h.gui().mouseUp(0, s.x, s.y, 1);
            h.tick(5);
        }
        h.os.modifiers = 0;
        h.tick(2);
        EXPECT_EQ(h.run("return ::widget.currentIndex"), s.view);
        EXPECT_EQ(h.run("return ::impulse_vm.getCurrentPositionIndex()"), 5);
        EXPECT_EQ(h.run("return ::mouseGrabber.len()"), 0);
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// The user's way through a typed value: double click Amount, type 50, Return; then the wheel over Wide Mics
// moves Wide Mics, not Amount.
TEST(EditorPresses, AfterTypingIntoAmountTheMouseReachesTheOtherControls)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    auto centre = [&](const std::string& widget) {
        const json g = h.run("var w = " + widget + "; return [w.globalX() + w.width / 2, w.globalY() + w.height / 2]");
        return std::pair<int, int>(g[0].get<int>(), g[1].get<int>());
    };
    const auto amount = centre("::widget.controls.amount");
    const auto wideMics = centre("::widget.controls.wideMics");
    for (int i = 0; i < 2; ++i) {
        h.gui().mouseDown(0, amount.first, amount.second, 1);
        h.gui().mouseUp(0, amount.first, amount.second, 1);
    }
    ASSERT_EQ(h.run("return ::widget.controls.amount.editBox != null"), true);
    h.tick(2);
    h.gui().textInput(0, "50");
    h.gui().keyDown(0, 0x0D);
    h.tick(2);
    EXPECT_EQ(h.run("return ::widget.controls.amount.editBox == null && ::mouseGrabber.len() == 0"), true);
    const double amountValue = h.run("return ::widget.controls.amount.value").get<double>();
    EXPECT_NEAR(amountValue, 0.5, 1e-3);
    const double wideBefore = h.run("return ::widget.controls.wideMics.value").get<double>();
    h.gui().mouseMove(0, wideMics.first, wideMics.second);
    h.gui().mouseWheel(0, wideMics.first, wideMics.second, 0, -1);
    EXPECT_NE(h.run("return ::widget.controls.wideMics.value").get<double>(), wideBefore);
    EXPECT_EQ(h.run("return ::widget.controls.amount.value").get<double>(), amountValue);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// A typo in a value field changes nothing. Amount at 77 % and Reverb Time at 1.80 s keep their values, with
// no edit gesture, after "abc", an emptied field, a pasted paragraph or a unit that is not theirs and
// Return, and show them again; a number sets them (with its unit or without, "1e9" clamped to the top).
TEST(EditorPresses, TextThatReadsAsNoValueLeavesAKnobAsItWas)
{
    struct Entry {
        const char* text;
        bool paste;
        double expected; // the plain value; NAN: unchanged
    };
    struct Field {
        const char* knob;
        const char* param;
        double start;
        std::vector<Entry> entries;
    };
    const char* paragraph = "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\nSed do eiusmod tempor 42.";
    const Field fields[] = {
        {"amount", "dryWet", 0.77,
         {{"abc", false, NAN}, {"", false, NAN}, {paragraph, true, NAN}, {"50 s", false, NAN},
          {"50", false, 0.5}, {"50%", false, 0.5}, {"1e9", false, 1.0}}},
        {"reverbTime", "reverbTime", 1.8,
         {{"xyz", false, NAN}, {"", false, NAN}, {paragraph, true, NAN}, {"50%", false, NAN},
          {"2.5", false, 2.5}, {"2.5 s", false, 2.5}, {"1e9", false, 3.6}}},
    };
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    for (const Field& f : fields) {
        const std::string knob = std::string("::widget.controls.") + f.knob;
        const std::string param = std::string("::params.") + f.param;
        const json g = h.run("var w = " + knob + "; return [w.globalX() + w.width / 2, w.globalY() + w.height / 2]");
        const int x = g[0].get<int>(), y = g[1].get<int>();
        h.run("::gestures := 0; ::pluginWidget.connectParameterEditingChanged(" + param +
              ".index, function() { if (" + param + ".editing) ::gestures++ })");
        for (const Entry& e : f.entries) {
            SCOPED_TRACE(testing::Message() << f.knob << " \"" << e.text << '"');
            h.run("var p = " + param + "; p.editing = true; p.mappedValue = " + std::to_string(f.start) +
                  "; p.editing = false");
            const double before = h.run("return " + param + ".value").get<double>();
            h.tick(30); // no double click with the previous entry's presses
            for (int i = 0; i < 2; ++i) {
                h.gui().mouseDown(0, x, y, 1);
                h.gui().mouseUp(0, x, y, 1);
            }
            ASSERT_EQ(h.run("return " + knob + ".editBox != null"), true);
            h.run("::gestures = 0"); // the presses of the double click made one
            h.gui().keyDown(0, 0x08); // backspace: the selected value goes
            if (e.paste) {
                h.os.clipboard = e.text;
                h.os.modifiers = 8;
                h.gui().keyDown(0, 'V');
                h.os.modifiers = 0;
            } else {
                h.gui().textInput(0, e.text);
            }
            h.gui().keyDown(0, 0x0D);
            h.tick(2);
            EXPECT_EQ(h.run("return " + knob + ".editBox == null && !" + param + ".editing"), true);
            if (std::isnan(e.expected)) {
                EXPECT_EQ(h.run("return " + param + ".value").get<double>(), before);
                EXPECT_EQ(h.run("return ::gestures"), 0);
            } else {
                EXPECT_NEAR(h.run("return " + param + ".mappedValue").get<double>(), e.expected, 1e-4);
                EXPECT_EQ(h.run("return ::gestures"), 1);
            }
            // The knob shows the parameter's value.
            EXPECT_EQ(h.run("var k = " + knob + "; return k.value == " + param + ".value"), true);
        }
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// A paste of 20,000 or 100,000 characters is cut at what the field holds: the Amount knob's value at 40
// bytes, a preset's name at the longest name a preset is saved under.
TEST(EditorPresses, ALongPasteIsCutAtTheFieldsLimit)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.tick(2);
    const json amount = h.run("var w = ::widget.controls.amount; return [w.globalX() + w.width / 2, w.globalY() + w.height / 2]");
    const int x = amount[0].get<int>(), y = amount[1].get<int>();
    auto pasteWithControlV = [&] {
        h.os.modifiers = 8;
        h.gui().keyDown(0, 0x56);
        h.os.modifiers = 0;
    };
    for (std::size_t n : {20000u, 100000u}) {
        SCOPED_TRACE(n);
        h.os.clipboard = std::string(n, '5');
        for (int i = 0; i < 2; ++i) {
            h.gui().mouseDown(0, x, y, 1);
            h.gui().mouseUp(0, x, y, 1);
        }
        ASSERT_EQ(h.run("return ::widget.controls.amount.editBox != null"), true);
        pasteWithControlV();
        EXPECT_EQ(h.run("return ::widget.controls.amount.editBox.text"), std::string(40, '5'));
        h.gui().keyDown(0, 0x1B);
        h.tick(30);

        h.run("::dialog := ::pluginWidget.presetController.askName(\"Name:\", \"Another name:\", \"\","
              "                                                   function(d, name) { return true })");
        pasteWithControlV();
        EXPECT_EQ(h.run("return ::dialog.getInputText()"), std::string(247, '5'));
        h.run("::dialog.destroy()");
        h.tick(2);
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

// The preset-creation view of an open editor, and presses on it as a person makes them: a press and its
// release at once (as xdotool clicks), with no tick between.
class CreationView {
public:
    CreationView() { open(); }

    void open()
    {
        ASSERT_TRUE(h.open());
        h.run("::widget.setCurrentWidget(0)");
        h.tick(2);
    }

    std::pair<int, int> at(const std::string& widget, double fx = 0.5, double fy = 0.5)
    {
        const json g = h.run("var w = " + widget + "; return [w.globalX() + w.width * " + std::to_string(fx) +
                             ", w.globalY() + w.height * " + std::to_string(fy) + "]");
        return {static_cast<int>(g[0].get<double>()), static_cast<int>(g[1].get<double>())};
    }

    void click(std::pair<int, int> p)
    {
        h.gui().mouseDown(0, p.first, p.second, 1);
        h.gui().mouseUp(0, p.first, p.second, 1);
    }

    static std::string button(int i) { return "::widget.currentWidget.impulseButtons[" + std::to_string(i) + "]"; }

    std::string title(int i)
    {
        return h.run("return ::impulse_vm.getPositionDTO(" + std::to_string(i) + ").impulseTitle").get<std::string>();
    }

    // Clicks into position i's title, selects all of it and types text.
    void typeTitle(int i, const std::string& text)
    {
        click(at(button(i) + ".notes"));
        h.tick(2);
        h.os.modifiers = 8;
        h.gui().keyDown(0, 0x41);
        h.os.modifiers = 0;
        h.gui().textInput(0, text.c_str());
    }

    Harness h;
};

// A title being typed is stored whatever the next press does: one that changes the model (ADD, another
// position, the remove button of another one) rebuilds the buttons at once, before the title box hears of
// the press on its next tick; one that takes the view away (the stage view chosen, the editor closed)
// destroys the box. Presses that change nothing (another title box, the Edit button) end the edit as well.
TEST(EditorPresses, ATitleBeingTypedIsStoredWhateverThePressAfterIt)
{
    const std::string typed = "Back Right edit1 xyz";
    struct Case {
        const char* next;
        std::function<void(CreationView&)> press;
    };
    const Case cases[] = {
        {"ADD", [](CreationView& v) { v.click(v.at("::widget.currentWidget.addButton")); }},
        {"another position", [](CreationView& v) { v.click(v.at(CreationView::button(4), 0.2, 0.1)); }},
        {"another position's remove button", [](CreationView& v) { v.click(v.at(CreationView::button(5) + ".btRemove")); }},
        {"another title box", [](CreationView& v) { v.click(v.at(CreationView::button(3) + ".notes")); }},
        {"its Edit button", [](CreationView& v) { v.click(v.at(CreationView::button(2) + ".btEdit")); }},
        {"the stage view chosen", [](CreationView& v) { v.h.run("::widget.setCurrentWidget(1)"); }},
        {"the editor closed", [](CreationView& v) {
             v.h.close();
             v.open();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        CreationView v;
        v.typeTitle(2, typed);
        c.press(v);
        v.h.tick(3);
        EXPECT_EQ(v.title(2), typed);
        if (v.h.run("return ::widget.currentIndex") == 0)
            EXPECT_EQ(v.h.run("return " + CreationView::button(2) + ".notes.text"), typed) << "the box shows it";
        EXPECT_FALSE(v.h.hasScriptErrors()) << v.h.output();
    }
}

// The position's model changing while its title is typed (an edit in its editor window, a state from the
// host) leaves the typed text in the box, and leaving the box stores it with the new description.
TEST(EditorPresses, ATitleBeingTypedStaysWhenTheModelChangesUnderIt)
{
    CreationView v;
    v.typeTitle(2, "Harp");
    v.h.run("var d = ::impulse_vm.getPositionDTO(2); d.gain = 0.5; ::impulse_vm.setPositionDTO(2, d)");
    EXPECT_EQ(v.h.run("var n = " + CreationView::button(2) + ".notes; return [n.text, n.isEditing]"), json({"Harp", true}));
    v.h.gui().textInput(0, "s");
    v.h.gui().keyDown(0, 0x1B); // Escape leaves the box
    v.h.tick(2);
    EXPECT_EQ(v.title(2), "Harps");
    EXPECT_NEAR(v.h.run("return ::impulse_vm.getPositionDTO(2).gain").get<double>(), 0.5, 1e-6);
    EXPECT_FALSE(v.h.hasScriptErrors()) << v.h.output();
}

// The view keeps the keys for its arrows: also after a value typed into a knob (whose field takes the
// keyboard for itself) and after a title edit.
TEST(EditorPresses, TheArrowKeysMoveThePositionAfterAnEditEnds)
{
    CreationView v;
    auto right = [&] {
        const int before = v.h.run("return ::impulse_vm.getCurrentPositionIndex()").get<int>();
        v.h.gui().keyDown(0, 0x27);
        v.h.tick(2);
        return v.h.run("return ::impulse_vm.getCurrentPositionIndex()").get<int>() == before + 1;
    };
    v.h.run("::impulse_vm.setCurrentPositionIndex(1)");
    EXPECT_TRUE(right());
    const auto amount = v.at("::widget.controls.amount");
    v.click(amount);
    v.click(amount);
    ASSERT_EQ(v.h.run("return ::widget.controls.amount.editBox != null"), true);
    v.h.gui().textInput(0, "50");
    v.h.gui().keyDown(0, 0x0D);
    v.h.tick(3);
    EXPECT_TRUE(right()) << "after the knob's value";
    v.typeTitle(2, "Oboe");
    v.h.gui().keyDown(0, 0x1B);
    v.h.tick(2);
    EXPECT_TRUE(right()) << "after the title";
    EXPECT_FALSE(v.h.hasScriptErrors()) << v.h.output();
}

fs::path userPresetFolder()
{
    return stage_plugin_test::testRoot() / "documents" / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
}

void writePreset(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("{}", file);
    std::fclose(file);
}

// A right click on a row opens the context menu at the row's lower left corner, also on an open folder
// whose presets are listed below it (the folder widget's height holds them).
TEST(EditorPresses, ContextMenuOpensBelowTheClickedRow)
{
    fs::remove_all(userPresetFolder());
    for (int i = 0; i < 40; ++i)
        writePreset(userPresetFolder() / "Strings" / ("Preset " + std::to_string(100 + i)));
    writePreset(userPresetFolder() / "Warm");

    Harness h;
    h.core()->setGuiData({{"gui", {{"showPresetBrowser", true}}}});
    ASSERT_TRUE(h.open());
    h.tick(2);
    h.run("::pluginWidget.presetController.refresh();"
          "::pluginWidget.presetBrowser.getItemFromPath(\"User Presets/Strings\", true).expanded = true");
    h.tick(60);
    for (const char* path : {"User Presets/Strings", "User Presets/Strings/Preset 101", "User Presets"}) {
        SCOPED_TRACE(path);
        h.run("::testItem := ::pluginWidget.presetBrowser.getItemFromPath(" + json(path).dump() + ", true)");
        const json row = h.run("var i = ::testItem; return [i.globalX(), i.globalY(), i.screenX(), i.screenY(),"
                               "i.width, i.treeWidget.itemHeight]");
        const int rowHeight = row[5].get<int>();
        h.gui().mouseDown(0, row[0].get<int>() + 30, row[1].get<int>() + rowHeight / 2, 2);
        h.gui().mouseUp(0, row[0].get<int>() + 30, row[1].get<int>() + rowHeight / 2, 2);
        h.tick(2);
        const json menu = h.run("foreach (id, w in ::windows) if (w instanceof ::Menu && w.visible) {"
                                "  ::testMenu := w; return [w.targetX, w.targetY, w.minWidth]; }"
                                "\nreturn null");
        ASSERT_FALSE(menu.is_null());
        EXPECT_EQ(menu, json({row[2], row[3].get<double>() + rowHeight, row[4]}));
        // The menu's corner is inside the editor window.
        EXPECT_LT(menu[1].get<double>(), h.run("return ::pluginWidget.screenY() + ::pluginWidget.height").get<double>());
        h.run("::testMenu.close(true)");
        h.tick(3);
    }
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
    fs::remove_all(userPresetFolder());
}

} // namespace
