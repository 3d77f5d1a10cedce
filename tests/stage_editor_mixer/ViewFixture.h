#pragma once
// One GUI over the editor's script and the real stage core, showing one view at a time in window 0 (see
// scripts/views.nut). Script errors fail the test that caused them.

#include "tests/gui_harness/GuiHarness.h"

#include <cmath>
#include <string>
#include <vector>

namespace stage_editor_mixer_test {

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.open()) << h.output(); }
    void TearDown() override { EXPECT_FALSE(h.hasScriptErrors()) << h.output(); }

    // Shows a view ("meter", "eq", "creator", "input") in a window of that size and paints it once.
    void show(const std::string& kind, int width, int height)
    {
        h.run("showView(\"" + kind + "\", " + std::to_string(width) + ", " + std::to_string(height) + ")");
        h.paint(0);
    }
    nlohmann::json run(const std::string& code) { return h.run(code); }
    double number(const std::string& expression) { return h.run("return " + expression).get<double>(); }

    void press(int x, int y, int button = 1) { h.gui().mouseDown(0, x, y, button); }
    void release(int x, int y, int button = 1) { h.gui().mouseUp(0, x, y, button); }
    void move(int x, int y) { h.gui().mouseMove(0, x, y); }
    void modifiers(int state)
    {
        h.os.modifiers = state;
        h.gui().modifiersChanged(0);
    }

    // Types a value into a field: a double click at (x, y) opens the field with the value selected, the
    // text replaces it (typed, or pasted with Control+V) and Return ends the edit.
    void typeValue(int x, int y, const std::string& text, bool paste = false)
    {
        openField(x, y);
        enterText(text, paste);
    }
    void openField(int x, int y)
    {
        h.tick(30); // no double click with earlier presses
        for (int i = 0; i < 2; ++i) {
            press(x, y);
            release(x, y);
        }
    }
    void enterText(const std::string& text, bool paste)
    {
        h.gui().keyDown(0, 0x08); // backspace
        if (paste) {
            h.os.clipboard = text;
            h.os.modifiers = 8;
            h.gui().keyDown(0, 'V');
            h.os.modifiers = 0;
        } else {
            h.gui().textInput(0, text.c_str());
        }
        h.gui().keyDown(0, 0x0D); // return
        h.tick(2);
    }

    gui_harness::Harness h;
};

// A paragraph pasted into a value field: the field keeps its first 40 bytes, which read as no value.
inline constexpr const char* kPastedParagraph =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\nSed do eiusmod tempor 42.";

// Script numbers are 32-bit floats: arrays of them compare within a tolerance.
inline ::testing::AssertionResult nearNumbers(const nlohmann::json& actual, const std::vector<double>& expected,
                                              double tolerance = 1e-6)
{
    if (!actual.is_array() || actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.dump() << " is not an array of " << expected.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!actual[i].is_number() || std::abs(actual[i].get<double>() - expected[i]) > tolerance)
            return ::testing::AssertionFailure() << "element " << i << " of " << actual.dump() << ", expected "
                                                 << expected[i];
    return ::testing::AssertionSuccess();
}

} // namespace stage_editor_mixer_test
