// The value fields of the preset-creation view, which read typed numbers themselves rather than through a
// parameter format: a strip's gain (dB), pan and delay (ms), and the position's gain. A text that reads as
// no number changes nothing (no edit reaches the position); a number sets the field.
#include "tests/stage_editor_mixer/ViewFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using stage_editor_mixer_test::ViewTest;

struct Entry {
    const char* text;
    bool paste;
    double expected; // the field's value afterwards; NAN: unchanged, and nothing is set
};

TEST_F(ViewTest, MixerFieldsChangeNothingForTextThatReadsAsNoNumber)
{
    struct Field {
        const char* widget;  // the field, in the dry strip
        const char* shown;   // script expression: what the field holds, in its own units
        std::vector<Entry> entries;
    };
    const char* paragraph = stage_editor_mixer_test::kPastedParagraph;
    const std::vector<Entry> unreadable = {
        {"abc", false, NAN}, {"", false, NAN}, {paragraph, true, NAN}, {"nan.0", false, NAN}};
    auto with = [&](std::vector<Entry> readable) {
        readable.insert(readable.begin(), unreadable.begin(), unreadable.end());
        return readable;
    };
    const Field fields[] = {
        {"gainSpin", "toDb(mapVol(strip.gainSpinWrapper.value, 0, 2))", with({{"-6", false, -6.0}, {"-6 dB", false, -6.0}})},
        {"knPan", "(strip.panWrapper.value - 0.5) * 200", with({{"-50", false, -50.0}, {"50%", false, 50.0}})},
        {"delaySpin", "strip.delayWrapper.value * 1000", with({{"20", false, 20.0}, {"20 ms", false, 20.0}})},
    };
    show("input", 900, 600);
    run("::strip := testView.strips[0]; ::sets := 0; testView.onSet = function(d) { ::sets++ }");
    for (const Field& f : fields) {
        const nlohmann::json g = run(std::string("var w = strip.") + f.widget +
                                     "; return [w.globalX() + w.width / 2, w.globalY() + w.height / 2]");
        for (const Entry& e : f.entries) {
            SCOPED_TRACE(testing::Message() << f.widget << " \"" << e.text << '"');
            const double before = number(f.shown);
            openField(g[0].get<int>(), g[1].get<int>());
            ASSERT_TRUE(run(std::string("return strip.") + f.widget + ".editBox != null"));
            run("::sets = 0"); // the presses of the double click set the position as they are
            enterText(e.text, e.paste);
            EXPECT_TRUE(run(std::string("return strip.") + f.widget + ".editBox == null"));
            if (std::isnan(e.expected)) {
                EXPECT_EQ(number(f.shown), before);
                EXPECT_EQ(number("::sets"), 0);
            } else {
                EXPECT_NEAR(number(f.shown), e.expected, 0.01);
                EXPECT_GE(number("::sets"), 1);
            }
        }
    }
    // The position's gain field of a position's editor reads its text the same way.
    show("creator", 800, 300);
    run("testView.impulseButtons[0].openEditor(); ::gainSpin := testView.impulseButtons[0].editor.spGain");
    EXPECT_EQ(run("return [gainSpin.onValueFromEditString(\"abc\"), gainSpin.onValueFromEditString(\"\"),"
                  "gainSpin.onValueFromEditString(\"nan.0\")]"),
              nlohmann::json::parse("[null, null, null]"));
    EXPECT_NEAR(number("toDb(mapVol(gainSpin.onValueFromEditString(\"-6\"), 0, 2))"), -6.0, 1e-3);
}

} // namespace
