// The toolkit's text and button widgets in a 320 x 240 window, driven through the GUI object's host entry
// points (mouse, keys, text input, ticks) over the real stage core and a fake OS.
#include "tests/gui_harness/GuiHarness.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using gui_harness::Harness;
using nlohmann::json;

// Windows virtual-key codes as the host delivers them.
enum Key : int {
    Backspace = 0x08,
    Return = 0x0D,
    Escape = 0x1B,
    End = 0x23,
    Home = 0x24,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
    Insert = 0x2D,
    Delete = 0x2E,
    KeyA = 0x41,
    KeyC = 0x43,
    KeyV = 0x56,
    KeyX = 0x58,
};
constexpr int Shift = 1;
constexpr int Control = 8;

struct Press {
    int key;
    int modifiers = 0;
};

class WidgetsText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.open());
        h.tick();
    }

    void TearDown() override { EXPECT_FALSE(h.hasScriptErrors()) << h.output(); }

    bool key(int code, int modifiers = 0)
    {
        h.os.modifiers = modifiers;
        const bool taken = h.gui().keyDown(0, code);
        h.os.modifiers = 0;
        return taken;
    }

    bool type(const char* text, int modifiers = 0)
    {
        h.os.modifiers = modifiers;
        const bool taken = h.gui().textInput(0, text);
        h.os.modifiers = 0;
        return taken;
    }

    // A press and release at one point, followed by enough ticks that the next press is no double click.
    bool click(int x, int y, int button = 1, int modifiers = 0)
    {
        h.os.modifiers = modifiers;
        const bool taken = h.gui().mouseDown(0, x, y, button);
        h.gui().mouseUp(0, x, y, button);
        h.os.modifiers = 0;
        h.tick(30);
        return taken;
    }

    json events() { return h.run("var e = ::events; ::events = []; return e"); }

    Harness h;
};

// How many pixels of two pictures of one size differ by more than tolerance in a channel.
int pixelsApart(const gui_harness::Picture& a, const gui_harness::Picture& b, int tolerance)
{
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((a.at(x, y) >> shift) & 0xFF) - int((b.at(x, y) >> shift) & 0xFF)) > tolerance) {
                    ++apart;
                    break;
                }
    return apart;
}

// An edit box at (10, 10, 200, 20) holding the keyboard, with the given text and selection.
std::string focusedEditBox(const std::string& text, int anchor, int length)
{
    return "::box := place(EditBox(benchWindow), 10, 10, 200, 20); box.text = " + json(text).dump() +
           "; box.selection = [" + std::to_string(anchor) + ", " + std::to_string(length) +
           "]; box.grabKeyboardExclusive(); box.startEditing()";
}

TEST_F(WidgetsText, LabelSizesItselfToItsText)
{
    const json sizes = h.run("var l = Label(\"Output Gain\", benchWindow); var p = makeTextPainter(\"Open Sans\", 11);"
                             "var m = p.fontMetrics(); var first = [l.width, l.height];"
                             "l.text = \"A much longer text\"; var after = [l.width, l.height];"
                             "l.padding = 5; l.setOptimalWidth();"
                             "return [first, after, l.width, ceil(p.textWidth(\"Output Gain\")), ceil(m.bottom - m.top),"
                             "        ceil(p.textWidth(\"A much longer text\")) + 10]");
    EXPECT_EQ(sizes[0], json({sizes[3], sizes[4]}));
    EXPECT_EQ(sizes[1], sizes[0]); // a text change does not resize the label
    EXPECT_EQ(sizes[2], sizes[5]);
    // A null text shows nothing.
    EXPECT_EQ(h.run("var l = Label(\"x\", benchWindow); l.text = null; var m = MultiLineLabel(benchWindow);"
                    "m.text = null; return [l.text, m.textLines.len()]"),
              json({"", 0}));
    h.paint(0);
}

TEST_F(WidgetsText, EditBoxKeysEditTextSelectionAndClipboard)
{
    struct Case {
        const char* text;
        int anchor, length;
        std::vector<Press> keys;
        const char* clipboardBefore;
        json expected; // [text, anchor, length]
        const char* clipboardAfter;
    };
    const std::vector<Case> cases = {
        {"hello", 5, 0, {{Left}}, "", {"hello", 4, 0}, ""},
        {"hello", 0, 0, {{Left, Shift}}, "", {"hello", 0, 0}, ""},               // nothing left of 0
        {"hello", 1, 3, {{Left}}, "", {"hello", 3, 0}, ""},                      // one before the caret end
        {"hello", 1, 3, {{Right, Shift}}, "", {"hello", 1, 4}, ""},
        {"hello", 0, 0, {{Backspace}}, "", {"hello", 0, 0}, ""},
        {"hello", 1, 3, {{Backspace}}, "", {"ho", 1, 0}, ""},
        {"hello", 2, 0, {{Delete}}, "", {"helo", 2, 0}, ""},
        {"hello", 0, 2, {{Delete, Shift}}, "", {"llo", 0, 0}, "he"},             // Shift+Delete cuts
        {"hello", 5, 0, {{Home, Shift}, {KeyC, Control}}, "", {"hello", 5, -5}, "hello"},
        {"hello", 2, 0, {{End}}, "", {"hello", 5, 0}, ""},
        {"hello", 2, 0, {{KeyA, Control}, {KeyX, Control}}, "", {"", 0, 0}, "hello"},
        {"ab", 1, 0, {{KeyV, Control}}, "XY", {"aXYb", 3, 0}, "XY"},
        {"ab", 0, 1, {{Insert, Control}, {End}, {Insert, Shift}}, "", {"aba", 3, 0}, "a"},
        {"ab", 0, 0, {{KeyC, Control}}, "keep", {"ab", 0, 0}, "keep"},           // empty selection: no copy
        // UTF-8: the caret steps over whole characters; "é" is two bytes.
        {"h\xC3\xA9llo", 3, 0, {{Backspace}}, "", {"hllo", 1, 0}, ""},
        {"h\xC3\xA9llo", 3, 0, {{Left}}, "", {"h\xC3\xA9llo", 1, 0}, ""},
        {"h\xC3\xA9llo", 1, 0, {{Right, Shift}, {KeyC, Control}}, "", {"h\xC3\xA9llo", 1, 2}, "\xC3\xA9"},
        {"h\xC3\xA9llo", 1, 0, {{Delete}}, "", {"hllo", 1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.anchor) + "," + std::to_string(c.length));
        h.os.clipboard = c.clipboardBefore;
        h.run(focusedEditBox(c.text, c.anchor, c.length));
        for (const Press& p : c.keys)
            EXPECT_TRUE(key(p.key, p.modifiers));
        EXPECT_EQ(h.run("return [box.text, box.selection[0], box.selection[1]]"), c.expected);
        EXPECT_EQ(h.os.clipboard, c.clipboardAfter);
        h.run("box.destroy()");
    }
}

TEST_F(WidgetsText, EditBoxTextInputFiltersCharacters)
{
    struct Case {
        const char* setup;
        const char* input;
        int modifiers;
        bool taken;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"", "abc", 0, true, "abc"},
        {"", "a\x01" "b", 0, true, "ab"},                      // control characters are refused
        {"", "ab1", Shift, true, "AB1"},                       // Shift upper-cases a to z
        {"box.disableChars = ['x']", "x", 0, false, ""},
        {"box.disableChars = ['x']", "axb", 0, true, "ab"},
        {"box.enableChars = ['1', '2']", "1a2", 0, true, "12"},
        {"box.enableChars = ['1', '2']", "a", 0, false, ""},
        {"", "\xC3\xA9\xE2\x82\xAC", 0, true, "\xC3\xA9\xE2\x82\xAC"}, // non-ASCII characters are typed whole
        {"box.enableChars = [0xE9]", "\xC3\xA9" "e", 0, true, "\xC3\xA9"}, // listed by code point
        {"box.text = \"abc\"", "a", Control, true, "abc"},     // Control+A selects all, types nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        h.run(focusedEditBox("", 0, 0));
        if (*c.setup)
            h.run(c.setup);
        EXPECT_EQ(type(c.input, c.modifiers), c.taken);
        EXPECT_EQ(h.run("return box.text"), c.text);
        h.run("box.destroy()");
    }
    // Control+A through text input left everything selected.
    h.run(focusedEditBox("abc", 0, 0));
    type("a", Control);
    EXPECT_EQ(h.run("return box.selection"), json({0, 3}));
    EXPECT_FALSE(key(KeyA)); // letters without Control are refused as keys
}

TEST_F(WidgetsText, EditBoxFocusSignalsAndCursor)
{
    h.run("::box := place(EditBox(benchWindow), 10, 10, 200, 20); box.text = \"abc\";"
          "::other := place(Label(\"other\", benchWindow), 10, 100, 100, 20);"
          "foreach (s in [\"accept\", \"reject\", \"leave\", \"click\", \"change\"])"
          "    box[\"on_\" + s] += record(s)");
    // A press places the caret, grabs the keyboard and fires on_click.
    EXPECT_TRUE(click(200, 20));
    EXPECT_EQ(h.run("return box.selection"), json({3, 0}));
    EXPECT_EQ(events(), json({"click"}));
    EXPECT_EQ(h.os.callsStartingWith("grabKeyboard").size(), 1u);
    type("d");
    EXPECT_TRUE(key(Return));
    EXPECT_EQ(events(), json({"change", "accept"}));
    EXPECT_EQ(h.os.callsStartingWith("releaseKeyboard").size(), 1u);

    click(20, 20);
    EXPECT_TRUE(key(Escape));
    EXPECT_EQ(events(), json({"click", "reject"}));

    // Pressing another widget while editing: the field lets the keyboard go and fires on_leave at the next
    // tick; its own presses do not end the editing.
    click(20, 20);
    click(60, 20);
    EXPECT_EQ(events(), json({"click", "click"}));
    click(20, 110);
    EXPECT_EQ(events(), json({"leave"}));
    EXPECT_FALSE(key(Left)); // nobody holds the keyboard any more

    // The text cursor over the field.
    h.os.calls.clear();
    h.gui().mouseMove(0, 50, 15);
    EXPECT_EQ(h.os.callsStartingWith("setCursor 0 5").size(), 1u);
}

TEST_F(WidgetsText, EditBoxScrollsToKeepTheCaretVisible)
{
    h.run(focusedEditBox("a text much longer than the sixty units of the field", 0, 0) + "; box.setSize(60, 20)");
    h.paint(0);
    EXPECT_EQ(h.run("return box.scroll"), 0);
    key(End);
    h.paint(0);
    // The caret sits at the right edge, inside the margin: caret x + margin + scroll = width - margin.
    EXPECT_NEAR(h.run("return box.offsets[box.text.len()] + 3 + box.scroll").get<double>(), 57.0, 1e-3);
    key(Home);
    h.paint(0);
    EXPECT_EQ(h.run("return box.scroll"), 0);
    // A text that fits is never scrolled, whatever the caret.
    h.run("box.text = \"short\"; box.selection = [5, 0]");
    h.paint(0);
    EXPECT_EQ(h.run("return box.scroll"), 0);
}

// The caret positions come from one layout of the whole text; they equal the widths of the prefixes measured
// one by one (a character's inner bytes at its start), for every kind of character, malformed text and a
// zero byte included, in two fonts and sizes.
TEST_F(WidgetsText, CaretOffsetsEqualTheWidthsOfEachPrefix)
{
    h.run("::prefixWidths := function(p, t) { var out = [0.0], last = 0.0;"
          "  for (var i = 1; i <= t.len(); ++i) { if (!utf8IsContinuation(t, i)) last = p.textWidth(t.slice(0, i));"
          "                                       out.append(last) }"
          "  return out };"
          "::bytes := function(list) { var t = \"\"; foreach (b in list) t += b.tochar(); return t }");
    const std::vector<std::string> texts = {
        json("Output Gain -12.5 dB").dump(),
        json("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x8E\xB5!").dump(), // two-, three- and four-byte characters
        json("AVAWAT To Ty Yo LT ff fi").dump(),                    // pairs a kerning font would set closer
        "bytes([97, 0xA9, 98, 0xC3, 0xE2, 0x82, 99, 0xEF, 0xBF, 0xBD, 0xF0, 0x9F])", // malformed sequences
        "bytes([97, 98, 0, 99, 0xA9, 100])",                        // measured as far as the zero byte
        json("").dump(),
    };
    for (const char* font : {"makeTextPainter(\"Open Sans\", 11)", "makeTextPainter(\"Open Sans Italic\", 23.5)"}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(font) + " " + text);
            const json r = h.run(std::string("var p = ") + font + "; var t = " + text +
                                 "; return [p.caretOffsets(t), prefixWidths(p, t)]");
            EXPECT_EQ(r[0], r[1]);
        }
    }
    // The field's caret table is that measure in its own font and size.
    h.run("::box := EditBox(benchWindow); box.textSize = 14; box.text = \"caf\\xC3\\xA9 AV\"");
    EXPECT_EQ(h.run("return box.offsets"), h.run("return prefixWidths(makeTextPainter(\"Open Sans\", 14), box.text)"));
}

// A field with a limit takes no more bytes than it, by typing or pasting, whatever comes: the insertion is
// cut between characters; the bytes of a selection it replaces make room; a full field takes nothing more.
TEST_F(WidgetsText, EditBoxCutsTypingAndPastingAtItsLimit)
{
    enum How { Paste, Type };
    struct Case {
        const char* maxLength;
        const char* text;
        int anchor, length;
        How how;
        std::string input;
        std::string expected;
        int caret;
    };
    const std::string digits(100000, '7');
    const std::vector<Case> cases = {
        {"40", "", 0, 0, Paste, digits.substr(0, 20000), digits.substr(0, 40), 40},
        {"40", "12.5", 0, 4, Paste, digits, digits.substr(0, 40), 40},
        {"40", "", 0, 0, Type, digits.substr(0, 20000), digits.substr(0, 40), 40},
        {"255", "Hall", 4, 0, Paste, digits, "Hall" + digits.substr(0, 251), 255},
        {"5", "", 0, 0, Paste, "ab\xC3\xA9\xC3\xA9", "ab\xC3\xA9", 4}, // never inside a character
        {"6", "abcdef", 2, 2, Type, "XYZ", "abXYef", 4},
        {"6", "abcdef", 6, 0, Type, "z", "abcdef", 6},
        {"null", "", 0, 0, Paste, digits.substr(0, 20000), digits.substr(0, 20000), 20000}, // no limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.maxLength) + " " + c.text + " " + std::to_string(c.input.size()));
        h.run(focusedEditBox(c.text, c.anchor, c.length) + "; box.maxLength = " + c.maxLength +
              "; box.on_change += record(\"change\")");
        events();
        if (c.how == Paste) {
            h.os.clipboard = c.input;
            EXPECT_TRUE(key(KeyV, Control));
        } else {
            EXPECT_TRUE(type(c.input.c_str()));
        }
        EXPECT_EQ(h.run("return box.text"), c.expected);
        EXPECT_EQ(h.run("return [box.selection, box.offsets.len()]"),
                  json({{c.caret, 0}, int(c.expected.size()) + 1}));
        EXPECT_EQ(events().size(), c.expected == c.text ? 0u : 1u) << "one change for the whole insertion";
        h.run("box.destroy()");
    }

    // The multi-line field the same way.
    h.run("::m := place(MultiLineEditBox(benchWindow), 10, 40, 150, 60); m.maxLength = 1024; m.text = \"Solo\";"
          "m.selection = [4, 0]");
    h.os.clipboard = "\n" + digits;
    EXPECT_TRUE(h.run("m.paste(); return m.text.len() == 1024 && m.text.slice(0, 6) == \"Solo\\n7\" && "
                      "m.selection[0] == 1024 && m.offsets2[1].len() == 1020").get<bool>());
}

// Bytes that are not UTF-8 become U+FFFD (three bytes) as the field takes them, before its limit is applied,
// as the core stores text: a bad lead or continuation byte, a sequence cut short, an overlong form, a
// surrogate. Both fields, pasted and typed. (Read back through JSON every text looks valid: the text is
// compared inside the script.)
TEST_F(WidgetsText, FieldsHoldTextThatIsNotUtf8AsItIsStored)
{
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        const char* maxLength;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"1024", std::string(20000, '\xFF'), [&] {
             std::string s;
             for (int i = 0; i < 341; ++i)
                 s += r;
             return s;
         }()},
        {"null", "a\xFF" "b", "a" + r + "b"},
        {"null", "\xC0\xAF\xED\xA0\x80", r + r + r + r + r}, // overlong "/", a surrogate
        {"null", "ok\xE2\x82", "ok" + r + r},                   // cut short at the end
        {"null", "\xF0\x9F\x8E\xBB \xC3\xA9", "\xF0\x9F\x8E\xBB \xC3\xA9"}, // valid stays
        {"5", "ab\xF0\x9F\x8E\xBB", "ab"},   // a whole character that does not fit
        {"5", "ab\xF0\x9F\x8E", "ab" + r},    // its first byte alone, as stored
        {"4", "abc\xFF", "abc"},
    };
    for (const char* field : {"EditBox", "MultiLineEditBox"}) {
        for (const Case& c : cases) {
            for (bool paste : {true, false}) {
                SCOPED_TRACE(std::string(field) + " " + c.maxLength + " " + std::to_string(c.input.size()) +
                             (paste ? " pasted" : " typed"));
                h.run(std::string("::box := place(") + field + "(benchWindow), 10, 10, 200, 20); box.maxLength = " +
                      c.maxLength + "; box.grabKeyboardExclusive()");
                if (paste) {
                    h.os.clipboard = c.input;
                    EXPECT_TRUE(key(KeyV, Control));
                } else {
                    type(c.input.c_str());
                }
                EXPECT_EQ(h.run("return [box.text == " + json(c.expected).dump() +
                                ", box.text.len(), box.selection[0]]"),
                          json({true, c.expected.size(), c.expected.size()}));
                h.run("box.destroy()");
            }
        }
    }
}

// Editing a long text: the caret, the selection and the hit test stand where they stood with the widths
// measured prefix by prefix, and the field shows the end of the text as it shows that end alone.
TEST_F(WidgetsText, EditBoxEditsALongText)
{
    h.run(focusedEditBox("", 0, 0) + "; ::unit := \"Hall caf\\xC3\\xA9 \"; var t = unit;"
          "while (t.len() < 10000) t += unit; box.text = t; box.selection = [0, 0];"
          "::p := makeTextPainter(box.font, box.textSize);"
          // The hit test as a scan of the caret positions, and the width of the text before a position.
          "::scanPos := function(x) { var tx = x - box.textMargin - box.scroll - box.alignPadding();"
          "  for (var i = 0; i < box.offsets.len(); ++i)"
          "    if (box.offsets[i] > tx) return utf8Floor(box.text, max(i - 1, 0));"
          "  return box.text.len() };"
          "::widthBefore := function(pos) { return p.textWidth(box.text.slice(0, pos)) }");
    const int length = h.run("return box.text.len()").get<int>();
    key(End);
    h.paint(0);
    EXPECT_NEAR(h.run("return box.offsets[box.text.len()] + 3 + box.scroll").get<double>(), 197.0, 1e-2);
    // Presses across the field land where the scan puts them; a drag selects back to there.
    for (int x : {14, 60, 111, 170, 209}) {
        SCOPED_TRACE(x);
        const json pos = h.run("return box.findPos(" + std::to_string(x - 10) + ")");
        EXPECT_EQ(pos, h.run("return scanPos(" + std::to_string(x - 10) + ")"));
        EXPECT_EQ(h.run("return box.offsets[" + pos.dump() + "] == widthBefore(" + pos.dump() + ")"), true);
    }
    // Typing in the middle moves the caret past the character; the table follows the new text.
    h.run("box.selection = [5005, 0]");
    type("\xC3\xA9Z");
    EXPECT_EQ(h.run("return [box.selection, box.offsets.len()]"), json({{5008, 0}, length + 4}));
    EXPECT_EQ(h.run("var o = box.offsets, t = box.text; return [o[5005], o[5006], o[5007], o[5008], o[t.len()]]"),
              h.run("return [widthBefore(5005), widthBefore(5005), widthBefore(5007), widthBefore(5008),"
                    "        widthBefore(box.text.len())]"));
    // Shift+Left steps back over the two-byte character; Shift+Home selects back to the start.
    key(Left, Shift);
    key(Left, Shift);
    EXPECT_EQ(h.run("return [box.selection, box.selectedText()]"), json({{5008, -3}, "\xC3\xA9Z"}));
    key(Home, Shift);
    EXPECT_EQ(h.run("return box.selection"), json({5008, -5008}));
    h.gui().mouseDown(0, 100, 20, 1);
    h.gui().mouseMove(0, 40, 20);
    EXPECT_EQ(h.run("return box.caret() == scanPos(30)"), true);
    h.gui().mouseUp(0, 40, 20, 1);

    // The end of the long text, selected in part, looks as it does with every character drawn (the range
    // in view widened to the whole text). Far from the origin the positions carry less precision, so
    // glyph and selection edges may shade a little differently; a glyph left out or misplaced differs by
    // far more.
    h.run("box.selection = [box.text.len() - 40, 40]; box.blinkCounter = 0");
    gui_harness::Picture ends[2];
    ends[0] = h.paint(0).crop(10, 10, 200, 20);
    h.run("::inView := firstOffsetRightOf; ::calls := 0;"
          "::firstOffsetRightOf = function(o, x, shift = 0.0) { return ++::calls % 2 == 1 ? 0 : o.len() };"
          "box.update()");
    ends[1] = h.paint(0).crop(10, 10, 200, 20);
    h.run("::firstOffsetRightOf = inView");
    EXPECT_EQ(pixelsApart(ends[0], ends[1], 48), 0);
}

// A field asked to be lower than a line of its font grows about the middle of the asked rectangle; asking
// again for the same height, through setSize, does not move it; a larger font grows it again.
TEST_F(WidgetsText, EditBoxIsNeverLowerThanALineOfItsFont)
{
    h.run("::box := EditBox(); ::lineOf := function(b) { var m = makeTextPainter(b.font, b.textSize).fontMetrics(); "
          "return m.descent - m.ascent }");
    const double line = h.run("return lineOf(box)").get<double>();
    ASSERT_GT(line, 10.0);
    h.run("box.setGeometry(10, 40, 100, 10)");
    const json grown = h.run("return [box.x, box.y, box.height]");
    EXPECT_GE(grown[2].get<double>() - 2, line);
    EXPECT_NEAR(grown[1].get<double>() + grown[2].get<double>() / 2.0, 45.0, 1.0);
    for (int i = 0; i < 3; ++i)
        h.run("box.setSize(120, 10)");
    EXPECT_EQ(h.run("return [box.x, box.y, box.height]"), grown);
    EXPECT_EQ(h.run("return box.width"), 120);
    h.run("box.textSize = 20");
    EXPECT_GE(h.run("return box.height").get<double>() - 2, h.run("return lineOf(box)").get<double>());
    EXPECT_NEAR(h.run("return box.y + box.height / 2.0").get<double>(), 45.0, 1.0);
    // A field as tall as a line or taller keeps the height it was given.
    h.run("box.setGeometry(0, 0, 100, 40)");
    EXPECT_EQ(h.run("return [box.y, box.height]"), json::parse("[0, 40]"));
}

TEST_F(WidgetsText, EditLabelAcceptsWithReturnAndKeepsTextOnEscape)
{
    h.run("::label := place(EditLabel(\"old\", benchWindow), 10, 10, 120, 20); label.on_accept += record(\"accept\")");
    click(20, 15);
    EXPECT_EQ(h.run("return label.editBox != null && label.editBox.selection[1] == 3"), true);
    type("new");
    key(Return);
    h.tick(2);
    EXPECT_EQ(h.run("return [label.text, label.editBox == null]"), json({"new", true}));
    EXPECT_EQ(events(), json({"accept"}));

    click(20, 15);
    type("other");
    key(Escape);
    h.tick(2);
    EXPECT_EQ(h.run("return [label.text, label.editBox == null]"), json({"new", true}));
    EXPECT_EQ(events(), json::array());
}

TEST_F(WidgetsText, MultiLineEditBoxRowsWordsAndWidth)
{
    h.run("::m := place(MultiLineEditBox(benchWindow), 10, 10, 150, 60); m.text = \"one two\\nthree four\";"
          "::changes := 0; m.changeFunc = function(o) { ::changes++ }");
    // Row height is 15 (12 + 3); the second row starts at y 21 in the box.
    click(40, 40);
    EXPECT_EQ(h.run("return m.isEditing"), true);
    struct Case {
        int caret;
        Press key;
        int expected;
    };
    const std::vector<Case> cases = {
        {2, {Up}, 0},      // above the first row: the start of the text
        {10, {Down}, 18},  // below the last row: the end
        {2, {Down}, 10},   // same column of the next row
        {18, {Up}, 7},     // column clamped to the shorter row
        {10, {Home}, 8},
        {10, {End}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        h.run("m.selection = [" + std::to_string(c.caret) + ", 0]");
        EXPECT_TRUE(key(c.key.key, c.key.modifiers));
        EXPECT_EQ(h.run("return m.selection[0] + m.selection[1]"), c.expected);
    }

    // A double click on "four" selects that word alone, without the line feed before it.
    h.gui().mouseDown(0, 60, 40, 1);
    h.gui().mouseUp(0, 60, 40, 1);
    h.gui().mouseDown(0, 60, 40, 1);
    h.gui().mouseUp(0, 60, 40, 1);
    EXPECT_EQ(h.run("return m.selectedText()"), "four");

    // "return" without multi-line inserts nothing; with it, a line feed.
    h.run("m.allowMultiline = false; m.selection = [3, 0]");
    EXPECT_TRUE(key(Return));
    EXPECT_EQ(h.run("return m.text"), "one two\nthree four");
    h.run("m.allowMultiline = true");
    key(Return);
    EXPECT_EQ(h.run("return [m.text, ::changes]"), json({"one\n two\nthree four", 1}));

    // The owner learns the preferred height at the next paint: 2 x 2 + rows x 15.
    h.run("::heights := []; m.onPreferredHeightChanged = function() { ::heights.append(m.preferredHeight) }");
    h.paint(0);
    EXPECT_EQ(h.run("return ::heights"), json({49}));

    // A press elsewhere ends the editing at the next tick and tells the owner.
    h.run("m.exitFunc = function(o) { ::events.append(\"exit\") }");
    h.tick();
    click(300, 200);
    EXPECT_EQ(h.run("return m.isEditing"), false);
    EXPECT_EQ(events(), json({"exit"}));

    // A line wider than the box widens it; deleting the line does not narrow it.
    h.run("m.text = \"a rather long line that does not fit into the box\"");
    const int widened = h.run("return m.width").get<int>();
    EXPECT_GT(widened, 150);
    h.run("m.text = \"short\"");
    EXPECT_EQ(h.run("return m.width"), widened);
}

TEST_F(WidgetsText, SpinBoxDragsWheelsAndClamps)
{
    h.run("::spin := place(SpinBox(benchWindow), 10, 10, 80, 20); spin.value = 0.5;"
          "foreach (s in [\"press\", \"move\", \"release\"]) spin[\"on_\" + s] += record(s)");
    h.os.cursorX = 500;
    h.os.cursorY = 400;
    h.gui().mouseDown(0, 40, 20, 1);
    EXPECT_EQ(h.os.callsStartingWith("setCursor 0 23").size(), 1u); // hidden while dragging
    h.gui().mouseMove(0, 40, -20);                                   // 40 units up
    EXPECT_NEAR(h.run("return spin.value").get<double>(), 0.6, 1e-5);
    EXPECT_EQ(h.os.callsStartingWith("setCursorPosition 500 400").size(), 1u);
    h.os.modifiers = Shift;
    h.gui().mouseMove(0, 41, -20); // with Shift: a quarter
    h.os.modifiers = 0;
    EXPECT_NEAR(h.run("return spin.value").get<double>(), 0.625, 1e-5);
    h.gui().mouseMove(0, 40, -1000);
    EXPECT_EQ(h.run("return spin.value"), 1.0);
    h.gui().mouseUp(0, 40, -1000, 1);
    EXPECT_EQ(events(), json({"press", "move", "move", "move", "release"}));
    h.tick(30);

    // The wheel at the top changes nothing and fires nothing; downwards it fires the three signals.
    EXPECT_TRUE(h.gui().mouseWheel(0, 40, 20, 0.0f, 1.0f));
    EXPECT_EQ(events(), json::array());
    h.gui().mouseWheel(0, 40, 20, 0.0f, -1.0f);
    EXPECT_NEAR(h.run("return spin.value").get<double>(), 0.95, 1e-5);
    EXPECT_EQ(events(), json({"press", "move", "release"}));

    // A double click opens the text editor instead of dragging.
    h.run("spin.text = \"0.95\"; spin.on_accept += record(\"accept\")");
    h.gui().mouseDown(0, 40, 20, 1);
    h.gui().mouseUp(0, 40, 20, 1);
    h.gui().mouseDown(0, 40, 20, 1);
    h.gui().mouseUp(0, 40, 20, 1);
    EXPECT_EQ(h.run("return spin.editBox != null"), true);
    type("0.3");
    key(Return);
    EXPECT_EQ(h.run("return spin.text"), "0.3");
    EXPECT_EQ(events(), json({"press", "release", "accept"})); // the first press of the pair still drags
}

TEST_F(WidgetsText, MultiLineLabelWrapsWords)
{
    // Widths are measured with the label's font: "w(...)" is the width of that text.
    h.run("::ml := place(MultiLineLabel(benchWindow), 10, 10, 100, 100);"
          "::w := function(t) { var p = makeTextPainter(ml.font, ml.textSize); return p.textWidth(t) }");
    struct Case {
        const char* text;
        const char* width;
        json lines;
    };
    const std::vector<Case> cases = {
        {"a\nb", "100", {"a", "b"}},
        {"a\r\nb", "100", {"a", "", "b"}},
        {"aa bb cc", "w(\"aa bb\") + 1", {"aa bb", "cc"}},                 // the last word moves down
        {"aa bb cc", "w(\"aa bb cc\") + 1", {"aa bb cc"}},
        {"hi incomprehensibilities yo", "w(\"hi yo\")", {"hi", "incomprehensibilities", "yo"}}, // whole and once
        {"incomprehensibilities", "10", {"incomprehensibilities"}},
        {"one two\nthree", "w(\"one\") + 1", {"one", "two", "three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        h.run(std::string("ml.setSize(") + c.width + ", 100); ml.text = " + json(c.text).dump());
        EXPECT_EQ(h.run("return ml.textLines"), c.lines);
    }
    EXPECT_EQ(h.run("ml.text = \"a\\nb\\nc\"; return ml.getPreferredHeight()"), 42); // 3 x (10 + 4)
}

TEST_F(WidgetsText, MultiLineLabelLinksOpenAndHover)
{
    h.run("::ml := place(MultiLineLabel(benchWindow), 10, 10, 200, 60);"
          "ml.text = \"see <a href=https://example.org/x>the site</a> now\"");
    const json link = h.run("var l = ml.links[0]; return [ml.textLines, l.url, l.x, l.y, l.width, l.height]");
    EXPECT_EQ(link[0], json({"see the site now"}));
    EXPECT_EQ(link[1], "https://example.org/x");
    const double x = link[2].get<double>(), width = link[4].get<double>();
    EXPECT_NEAR(x, h.run("return makeTextPainter(\"Open Sans\", 10).textWidth(\"see \")").get<double>(), 1e-3);
    EXPECT_EQ(link[5], 14);

    const int cx = 10 + static_cast<int>(x + width / 2);
    h.gui().mouseMove(0, cx, 15);
    EXPECT_EQ(h.run("return ml.hoverLink != null"), true);
    h.gui().mouseMove(0, 12, 15);
    EXPECT_EQ(h.run("return ml.hoverLink == null"), true);

    EXPECT_TRUE(click(cx, 15));
    EXPECT_EQ(h.os.callsStartingWith("openUrl"), std::vector<std::string>{"openUrl https://example.org/x"});
    EXPECT_FALSE(click(10 + static_cast<int>(x + width) + 20, 15)); // beside the link: refused
    EXPECT_EQ(h.os.callsStartingWith("openUrl").size(), 1u);
}

TEST_F(WidgetsText, ButtonParserTakesButtonElementsOut)
{
    struct Case {
        const char* text;
        const char* shown;
        json first; // [label, colour, link, start] of the first button, or null
        int count;
    };
    const std::vector<Case> cases = {
        {"Hi <button href=\"https://a.b/c d\" color=red>Go</button> there", "Hi  there",
         {"Go", static_cast<int32_t>(0xFFFF0000), "https://a.b/c d", 3}, 1},
        {"<button href=x.org color=#00ff00>A</button>b<button color=blue>C</button>", "b",
         {"A", 0x0000FF00, "x.org", 0}, 2},
        {"<button >L</button>", "", {"L", nullptr, "", 0}, 1},
        {"open <button href=x>never closed", "open <button href=x>never closed", nullptr, 0},
        {"no buttons", "no buttons", nullptr, 0},
    };
    h.run("::bp := ButtonParser()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(h.run(std::string("return bp.parse(") + json(c.text).dump() + ")"), c.shown);
        EXPECT_EQ(h.run("return bp.getButtons().len()"), c.count);
        if (!c.first.is_null()) {
            EXPECT_EQ(h.run("var b = bp.getButtons()[0]; return [b.text, b.color, b.link, b.start]"), c.first);
        }
    }
    EXPECT_EQ(h.run("return [bp.textToColor(\"yellow\"), bp.textToColor(\"#123456\"), bp.textToColor(\"pink\")]"),
              json({static_cast<int32_t>(0xFFFFFF00), 0x123456, nullptr}));
}

TEST_F(WidgetsText, MultiLineEditLabelShowsItsFirstButtonElement)
{
    h.run("::mel := place(MultiLineEditLabel(benchWindow), 10, 10, 200, 80);"
          "mel.text = \"Get it <button href=https://example.org/get>Download</button> now\"");
    EXPECT_EQ(h.run("var b = mel.button; return [b.text, b.x, b.y, b.width, b.height, b.color, mel.textLines]"),
              json({"Download", 0, 58, 110, 16, static_cast<int32_t>(0xFF4A90E2), {"Get it  now"}}));
    click(20, 75);
    EXPECT_EQ(h.os.callsStartingWith("openUrl"), std::vector<std::string>{"openUrl https://example.org/get"});
    EXPECT_EQ(h.run("mel.text = \"plain\"; return mel.button == null"), true);
}

// A parameter-bound ParamButton at (10, 10, 60, 20) on "bypass"; its signals and the parameter's gestures
// go into events.
const char* const kParamButton =
    "::gestures := GestureRecorder(getParameterIndex(\"bypass\"));"
    "::pb := place(ParamButton(benchWindow, \"Bypass\", params[\"bypass\"]), 10, 10, 60, 20);"
    "foreach (s in [\"click\", \"ctrlClick\", \"press\", \"check\", \"checkedChanged\"]) pb[\"on_\" + s] += record(s);";

TEST_F(WidgetsText, ParamButtonWritesItsParameterInGestures)
{
    struct Case {
        bool checkable;
        int releaseX;
        int modifiers;
        json expected;
        double valueAfter;
    };
    const std::vector<Case> cases = {
        // Momentary: 1.0 on press and 0.0 on release inside one gesture, wherever the release happens.
        {false, 40, 0,
         {"edit:true", "value:1.00", "checkedChanged", "press", "value:0.00", "checkedChanged", "edit:false", "click"},
         0.0},
        {false, 200, 0,
         {"edit:true", "value:1.00", "checkedChanged", "press", "value:0.00", "checkedChanged", "edit:false"}, 0.0},
        // Checkable: toggles once and writes the new state in one gesture.
        {true, 40, 0,
         {"press", "click", "checkedChanged", "edit:true", "value:1.00", "edit:false", "check"}, 1.0},
        // Control-click fires on_ctrlClick, never on_click; a checkable button still toggles.
        {true, 40, Control,
         {"press", "ctrlClick", "checkedChanged", "edit:true", "value:1.00", "edit:false", "check"}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.checkable) + " " + std::to_string(c.releaseX));
        h.run(std::string(kParamButton) + "pb.checkable = " + (c.checkable ? "true" : "false"));
        events();
        h.os.modifiers = c.modifiers;
        h.gui().mouseDown(0, 40, 20, 1);
        h.gui().mouseUp(0, c.releaseX, 20, 1);
        h.os.modifiers = 0;
        EXPECT_EQ(events(), c.expected);
        EXPECT_NEAR(h.run("return params[\"bypass\"].value").get<double>(), c.valueAfter, 1e-6);
        h.run("pb.destroy(); gestures.destroy(); params[\"bypass\"].editing = true; params[\"bypass\"].value = 0.0;"
              "params[\"bypass\"].editing = false");
        h.tick(30);
    }
}

TEST_F(WidgetsText, ToolkitButtonBoundToAParameterIndex)
{
    h.run("::b := place(Button(\"Mute\", getParameterIndex(\"bypass\"), benchWindow), 10, 10, 60, 20);"
          "b.checkable = true; b.on_click += record(\"click\")");
    click(30, 20);
    EXPECT_EQ(h.run("return [b.checked, params[\"bypass\"].value]"), json({true, 1.0}));
    // The parameter's value changes from elsewhere are followed.
    h.run("params[\"bypass\"].editing = true; params[\"bypass\"].value = 0.0; params[\"bypass\"].editing = false");
    EXPECT_EQ(h.run("return b.checked"), false);
    click(30, 60); // outside: nothing
    EXPECT_EQ(events(), json({"click"}));
    // An icon is picked from its mip map for the button's size.
    EXPECT_EQ(h.run("var bm = Bitmap(); bm.init(16, 16); b.icon = MipMap(bm); return b.iconBitmap == bm"), true);

    // A product's Button with another constructor order: the toolkit's helper still builds a text button.
    h.run("class ProductButton extends ParamButton {}; ::Button = ProductButton;"
          "::tb := makeTextButton(benchWindow, \"OK\")");
    EXPECT_EQ(h.run("return [tb instanceof ProductButton, tb.text, ToolkitButton != Button]"), json({true, "OK", true}));
}

TEST_F(WidgetsText, ButtonRowSegments)
{
    h.run("::row := place(ButtonRow(benchWindow, [\"A\", \"B\", \"C\"]), 10, 10, 90, 20);"
          "row.on_change += record(\"change\")");
    click(10 + 65, 20); // x 65 of 90: the third segment
    EXPECT_EQ(h.run("return row.checkIdx"), 2);
    click(10 + 70, 20); // the checked segment again: nothing
    EXPECT_EQ(events(), json({"change:2"}));
    h.run("row.sendChangeOnEveryPress = true");
    click(10 + 70, 20);
    EXPECT_EQ(events(), json({"change:2"}));

    // Pressing one segment and releasing outside the row only clears the press.
    h.gui().mouseDown(0, 15, 20, 1);
    EXPECT_EQ(h.run("return row.pressIdx"), 0);
    h.gui().mouseUp(0, 15, 100, 1);
    h.tick(30);
    EXPECT_EQ(h.run("return [row.pressIdx, row.checkIdx]"), json({-1, 2}));

    // Hovering names the segment in the status text; the right button asks onRightMouseClick.
    h.gui().mouseMove(0, 50, 20);
    EXPECT_EQ(h.run("return [row.hoverIdx, row.statusText]"), json({1, "Select B"}));
    h.run("row.onRightMouseClick = function(x, y, i) { ::events.append(\"right:\" + i) }");
    click(50, 20, 2);
    EXPECT_EQ(events(), json({"right:1"}));

    // Fewer items than the checked index: back to the first segment, with on_change.
    h.run("row.items = [\"only\"]");
    EXPECT_EQ(h.run("return row.checkIdx"), 0);
    EXPECT_EQ(events(), json({"change:0"}));
}

TEST_F(WidgetsText, NextPrevAndABButtonsHalves)
{
    h.run("::np := place(NextPrevButton(benchWindow), 10, 10, 60, 20);"
          "np.on_previous += record(\"previous\"); np.on_next += record(\"next\");"
          "::ab := place(ABButton(benchWindow), 10, 50, 60, 20); ab.on_change += record(\"ab\")");
    struct Case {
        int pressX, releaseX, y;
        json expected;
    };
    const std::vector<Case> cases = {
        {20, 20, 20, {"previous"}},
        {60, 60, 20, {"next"}},
        {20, 60, 20, json::array()}, // pressed left, released right: nothing
        {60, 60, 60, {"ab:1"}},
        {60, 60, 60, json::array()}, // already checked
        {60, 20, 60, json::array()},
        {20, 20, 60, {"ab:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pressX) + "->" + std::to_string(c.releaseX));
        h.gui().mouseDown(0, c.pressX, c.y, 1);
        h.gui().mouseUp(0, c.releaseX, c.y, 1);
        h.tick(30);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(WidgetsText, ParamCheckBoxTogglesItsParameter)
{
    h.run("::cb := place(ParamCheckBox(benchWindow, params[\"bypass\"]), 10, 10, 120, 16);"
          "cb.on_checkedChanged += record(\"checked\")");
    EXPECT_EQ(h.run("return [cb.checked, params[\"bypass\"].value]"), json({false, 0.0}));
    EXPECT_TRUE(click(15, 15));
    EXPECT_EQ(h.run("return [cb.checked, params[\"bypass\"].value]"), json({true, 1.0}));
    click(15, 15);
    EXPECT_EQ(h.run("return [cb.checked, params[\"bypass\"].value]"), json({false, 0.0}));
    EXPECT_EQ(events(), json({"checked", "checked"}));
    h.run("cb.checkEnabled = false");
    click(15, 15);
    EXPECT_EQ(h.run("return cb.checked"), false);
}

TEST_F(WidgetsText, ImageViewShowsItsBorderOnlyForAcceptedDrags)
{
    h.run("benchWindow.setDragDropEnabled(true, true);"
          "::iv := place(ImageView(benchWindow), 10, 10, 100, 80); ::accept := false;"
          "iv.onDragEnter = function(d) { ::events.append(\"enter:\" + d.data); return ::accept };"
          "iv.onDragDrop = function(d) { ::events.append(\"drop:\" + d.data); return true };"
          "iv.onDragLeave = function() { ::events.append(\"leave\") };"
          "iv.onClick = function() { ::events.append(\"click\") }");
    h.gui().dragEnter(0, 50, 50, 1, "a");
    h.tick(12);
    EXPECT_EQ(h.run("return iv.hoverAlpha"), 0.0); // refused: no border
    h.gui().dragLeave(0);

    h.run("::accept = true");
    h.gui().dragEnter(0, 50, 50, 1, "b");
    h.tick(5);
    const double halfway = h.run("return iv.hoverAlpha").get<double>();
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    h.tick(7);
    EXPECT_EQ(h.run("return iv.hoverAlpha"), 1.0); // full strength after 10 ticks
    h.gui().dragLeave(0);
    h.tick(12);
    EXPECT_EQ(h.run("return iv.hoverAlpha"), 0.0); // faded out

    h.gui().dragEnter(0, 50, 50, 1, "c");
    h.tick(3);
    EXPECT_TRUE(h.gui().dragDrop(0, 50, 50, 1, "picture.png"));
    EXPECT_EQ(h.run("return iv.hoverAlpha"), 0.0); // a drop hides the border at once
    h.tick(3);
    EXPECT_EQ(h.run("return iv.hoverAlpha"), 0.0);
    // The window ends the drag after the drop, which the view sees as a leave.
    EXPECT_EQ(events(), json({"enter:a", "leave", "enter:b", "leave", "enter:c", "drop:picture.png", "leave"}));

    EXPECT_TRUE(click(50, 50));
    EXPECT_EQ(events(), json({"click"}));
}

TEST_F(WidgetsText, LabelsLookAsDesigned)
{
    h.run(R"(
        var y = 8
        foreach (align in [1 | 128, 4 | 128, 2 | 128]) {
            var l = place(Label("Output Gain", benchWindow), 10, y, 120, 18)
            l.textAlign = align; l.backgroundColor = 0xFF505A64; l.padding = 4
            y += 22
        }
        var framed = place(Label("Framed", benchWindow), 10, y, 120, 20)
        framed.borderColor = 0xFFFFAA00; framed.hasShadow = true; framed.textAlign = 4 | 128
        y += 26
        var elided = place(Label("Output Gain", benchWindow), 10, y, 44, 18)
        var whole = place(Label("Output Gain", benchWindow), 70, y, 44, 18)
        whole.elide = false
        ::clearLabel := place(Label("", benchWindow), 150, 10, 40, 20)
        clearLabel.backgroundColor = 0x00FF0000
        var ml = place(MultiLineLabel(benchWindow), 150, 40, 160, 60)
        ml.text = "Wrapped text with a <a href=x>link</a> that runs over lines"
        var spin = place(SpinBox(benchWindow), 150, 110, 70, 20)
        spin.text = "0.50"
        var svg = SVG()
        svg.initFromString("<svg xmlns='http://www.w3.org/2000/svg' width='24' height='12'>" +
            "<rect width='24' height='12' rx='3' fill='#e0a030'/><circle cx='6' cy='6' r='4' fill='#ffffff'/></svg>")
        place(SVGLabel(benchWindow, svg), 10, 150, 48, 40)
        var tinted = place(SVGLabel(benchWindow, svg), 64, 150, 30, 40)
        tinted.color = 0xFF44CCFF
        var image = Bitmap()
        image.init(40, 20)
        var ip = Painter()
        ip.init(image)
        foreach (i, c in [0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00]) {
            ip.setColor(c); ip.rect(i * 10, 0, 10, 20); ip.fill()
        }
        var view = place(ImageView(benchWindow), 110, 150, 30, 30)
        view.image = image
        place(ImageView(benchWindow), 150, 150, 160, 40)
    )");
    const gui_harness::Picture picture = h.paint(0);
    // A background without alpha draws nothing.
    EXPECT_EQ(picture.at(170, 20), 0xFF303840u);
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_widgets_text/ref/labels.png"));
}

TEST_F(WidgetsText, ButtonsAndFieldsLookAsDesigned)
{
    h.run(R"(
        place(ParamButton(benchWindow, "Plain"), 10, 10, 70, 22)
        var checked = place(ParamButton(benchWindow, "Checked"), 90, 10, 70, 22)
        checked.checkable = true; checked.checked = true
        var disabled = place(ParamButton(benchWindow, "Off"), 170, 10, 70, 22)
        disabled.enabled = false
        var row = place(ButtonRow(benchWindow, ["One", "Two", "Three"]), 10, 44, 150, 20)
        row.checkIdx = 1
        place(ABButton(benchWindow), 170, 44, 60, 20)
        place(NextPrevButton(benchWindow), 240, 44, 60, 20)
        var cb = place(ParamCheckBox(benchWindow, null, "Check me"), 10, 80, 100, 16)
        cb.checked = true
        place(ParamCheckBox(benchWindow, null, "Not me"), 120, 80, 100, 16)
        ::box := place(EditBox(benchWindow), 10, 110, 150, 20)
        box.text = "Selected text"; box.selection = [0, 8]; box.grabKeyboardExclusive(); box.startEditing()
        var empty = place(EditBox(benchWindow), 170, 110, 120, 20)
        empty.emptyText = "Type here"
        var m = place(MultiLineEditBox(benchWindow), 10, 140, 150, 40)
        m.text = "first line\nsecond"
        place(Button("Styled", -1, benchWindow), 170, 140, 80, 24)
        var shaded = place(ParamButton(benchWindow, "Shaded"), 170, 180, 70, 22)
        shaded.checkable = true; shaded.checked = true; shaded.shaded = true; shaded.roundRadius = -1
        var svg = SVG()
        svg.initFromString("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" +
            "<path d='M1 1 L9 5 L1 9 Z' fill='#ffffff'/></svg>")
        place(SVGButton(benchWindow, svg), 250, 180, 22, 22)
    )");
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/gui_widgets_text/ref/buttons.png"));
}

} // namespace
