// The preset-creation view over the core's impulse view model: the position grid, the strips of an input
// against the position's matrices, edits written back to the core, copy and paste ids, and the editors of
// stereo and mono inputs.
#include "tests/stage_editor_mixer/ViewFixture.h"

#include <vector>

namespace {

using stage_editor_mixer_test::nearNumbers;
using stage_editor_mixer_test::ViewTest;

class Mixer : public ViewTest {
protected:
    int positions() { return run("return getNumberOfAvailablePositions()").get<int>(); }
    void key(int virtualKey) { h.gui().keyDown(0, virtualKey); }
};

TEST_F(Mixer, StripGainsMapToFaderAndPanAndBack)
{
    EXPECT_TRUE(nearNumbers(run("return [mapToPan([1.0, 1.0]), mapToPan([0.5, 1.0]), mapToPan([1.0, 0.5]),"
                                "mapToPan([0.7]), mapToPan([0.0, 0.0])]"),
                            {0.5, 0.75, 0.25, 0.5, 0.5}));
    EXPECT_TRUE(nearNumbers(run("return [mapToGain([0.3]), mapToGain([0.3, 0.6])]"), {0.3, 0.6}));
    for (const char* gains : {"[0.5, 1.0]", "[0.6, 0.3]", "[0.25, 0.25]"}) {
        const auto back = run(std::string("var g = ") + gains + "; return mapFromPanAndGain(mapToGain(g), mapToPan(g))");
        const auto original = run(std::string("return ") + gains);
        EXPECT_NEAR(back[0].get<double>(), original[0].get<double>(), 1e-6) << gains;
        EXPECT_NEAR(back[1].get<double>(), original[1].get<double>(), 1e-6) << gains;
    }
    EXPECT_EQ(run("return [GAIN_toDisplayValue(0.5), GAIN_toDisplayValue(-1.0)]"), (nlohmann::json{"-6.02", "0.00"}));
    EXPECT_NEAR(number("GAIN_fromEditToValue(\"-6\")"), 0.501, 1e-3);
}

// Gains that round to zero show as zero without a sign: the position gain, the strips' faders and pans.
TEST_F(Mixer, GainsOfZeroShowWithoutASign)
{
    EXPECT_EQ(run("return [GAIN_toDisplayValue(0.99999), GAIN_fromValueToEdit(1.00001), formatNumber(\"%.1f\", -0.04),"
                  "formatNumber(\"%.0f\", -0.4), formatNumber(\"%.2f\", -0.0), formatNumber(\"%.1f\", -0.06),"
                  "formatNumber(\"%.1f\", -12.5), formatNumber(\"%.0f\", 0.2)]"),
              (nlohmann::json{"0.00", "0.00", "0.0", "0", "0.00", "-0.1", "-12.5", "0"}));
    run("var d = getPositionDTO(0); d.impulses[0].dryGainVector = [1.0, 1.0]; setPositionDTO(0, d)");
    show("input", 600, 500);
    EXPECT_EQ(run("var s = testView.strips[0]; return [s.gainSpinWrapper.format.toDisplayString(s.gainSpinWrapper.value),"
                  "s.panWrapper.format.toDisplayString(s.panWrapper.value)]"),
              (nlohmann::json{"0.0", "0"}));
}

// Microphones: L 0, C 1, R 2, SL 3, SR 4, WA 5, WB 6, MLL 7, MLR 8.
TEST_F(Mixer, WetStripsShowThePositionsMatrices)
{
    run("var d = getPositionDTO(0); var m = d.impulses[0].wetGainMatrix;"
        "m[0] = [0.5, 0.0]; m[2] = [0.0, 1.0];" // L and R straight: pan 0.75
        "m[5] = [0.0, 0.4]; m[6] = [0.8, 0.0];" // WA and WB crossed: flipped
        "setPositionDTO(0, d)");
    show("input", 600, 500);
    const auto strips = run("return map(testView.strips, function(s) { return s.data })");
    ASSERT_EQ(strips.size(), 6u) << "the dry strip and five wet strips";
    EXPECT_TRUE(nearNumbers(strips[1]["gains"], {0.5, 1.0}));
    EXPECT_EQ(strips[1]["flipped"], false);
    EXPECT_NEAR(number("testView.strips[1].panWrapper.value"), 0.75, 1e-6);
    EXPECT_EQ(strips[4]["flipped"], true);
    EXPECT_TRUE(nearNumbers(strips[4]["gains"], {0.8, 0.4})) << "per output, the crossed microphone's gain";
    EXPECT_EQ(strips[2]["gains"].size(), 1u) << "C has one microphone";
    EXPECT_FALSE(run("return testView.strips[2].knPan.visible"));
}

TEST_F(Mixer, AnEditInTheImpulseEditorReachesTheCore)
{
    run("var d = getPositionDTO(0); var m = d.impulses[0].wetGainMatrix; m[0] = [0.3, 0.0]; m[2] = [0.0, 0.3];"
        "setPositionDTO(0, d)");
    show("creator", 800, 400);
    run("testView.impulseButtons[0].openEditor()");
    ASSERT_EQ(number("testView.impulseButtons[0].editor.inputEditors.len()"), 2);
    // The L/R strip of the first input: fader at 0 dB with the pan at the centre gives both gains 1.
    run("var w = testView.impulseButtons[0].editor.inputEditors[0].strips[1].gainSpinWrapper;"
        "w.editing = true; w.value = unmapVol(1.0, 0, 2); w.editing = false");
    const auto matrix = run("return getPositionDTO(0).impulses[0].wetGainMatrix");
    EXPECT_TRUE(nearNumbers(matrix[0], {1.0, 0.0}, 1e-5)) << "L";
    EXPECT_TRUE(nearNumbers(matrix[2], {0.0, 1.0}, 1e-5)) << "R";
    // With Alt the second input's same strip follows.
    h.os.modifiers = 2;
    run("var w = testView.impulseButtons[0].editor.inputEditors[0].strips[3].delayWrapper;"
        "w.editing = true; w.value = 0.012; w.editing = false");
    const auto delays = run("var d = getPositionDTO(0); return [d.impulses[0].delayMatrix, d.impulses[1].delayMatrix]");
    EXPECT_NEAR(delays[0][3][0].get<double>(), 0.012, 1e-6); // SL, first output
    EXPECT_NEAR(delays[0][4][1].get<double>(), 0.012, 1e-6); // SR, second output
    EXPECT_NEAR(delays[1][3][0].get<double>(), 0.012, 1e-6);
}

TEST_F(Mixer, LeavingTheNotesBoxRenamesThePosition)
{
    show("creator", 800, 300);
    EXPECT_EQ(run("return testView.impulseButtons[2].notes.text"), run("return getPositionDTO(2).impulseTitle"));
    run("var notes = testView.impulseButtons[2].notes; notes.text = \"Solo Flute\"; notes.exitFunc(notes)");
    EXPECT_EQ(run("return getPositionDTO(2).impulseTitle"), "Solo Flute");
    // A long paste is cut at the most a position's title holds, so the title still reaches the core.
    for (std::size_t n : {20000u, 100000u}) {
        h.os.clipboard = std::string(n, 'T');
        run("var notes = testView.impulseButtons[2].notes; notes.selectAll(); notes.paste(); notes.exitFunc(notes)");
        EXPECT_EQ(run("return getPositionDTO(2).impulseTitle"), std::string(1024, 'T'));
    }
}

// Bytes that are not UTF-8 are stored as U+FFFD (three bytes each): the box holds them so, and cuts at the
// title's limit what it holds, so that what it shows is what the position stores, never a refused title.
TEST_F(Mixer, APastedTitleThatIsNotUtf8IsHeldAsItIsStored)
{
    show("creator", 800, 300);
    struct Case {
        std::string pasted;
        std::size_t storedBytes;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    for (const Case& c : {Case{std::string(20000, '\xFF'), 1023}, Case{"Solo \xC0\xAF Flute", 17},
                          Case{std::string(1022, 'a') + "\xE9", 1022}}) {
        SCOPED_TRACE(c.pasted.size());
        h.os.clipboard = c.pasted;
        run("var notes = testView.impulseButtons[2].notes; notes.selectAll(); notes.paste();"
            "::shown := notes.text; notes.exitFunc(notes)");
        const auto stored = run("return [shown.len(), getPositionDTO(2).impulseTitle.len(),"
                                "getPositionDTO(2).impulseTitle == shown]");
        EXPECT_EQ(stored, (nlohmann::json{c.storedBytes, c.storedBytes, true}));
    }
    EXPECT_EQ(run("return getPositionDTO(2).impulseTitle"), std::string(1022, 'a'));
    h.os.clipboard = "Solo \xC0\xAF Flute";
    run("var notes = testView.impulseButtons[2].notes; notes.selectAll(); notes.paste(); notes.exitFunc(notes)");
    EXPECT_EQ(run("return getPositionDTO(2).impulseTitle"), "Solo " + replacement + replacement + " Flute");
}

TEST_F(Mixer, TheAddButtonFollowsTheLastPositionInRowsOfEight)
{
    show("creator", 800, 300);
    while (positions() > 17)
        run("removePosition(0)");
    h.tick(1);
    EXPECT_EQ(number("testView.impulseButtons.len()"), 17);
    EXPECT_EQ(number("testView.addButton.x"), 100); // row 2, column 1 of 8 columns of 100
    EXPECT_EQ(number("testView.addButton.y"), 200); // three rows of 100
}

TEST_F(Mixer, RemovingAPositionRebuildsEveryButtonAndKeepsTheCurrentMarker)
{
    show("creator", 800, 300);
    const int before = positions();
    run("setCurrentPositionIndex(3); ::oldFirst := testView.impulseButtons[0]");
    run("removePosition(1)");
    h.tick(1);
    ASSERT_EQ(number("testView.impulseButtons.len()"), before - 1);
    EXPECT_FALSE(run("return testView.impulseButtons[0] == oldFirst"));
    const int current = run("return getCurrentPositionIndex()").get<int>();
    const auto marks = run("return map(testView.impulseButtons, function(b) { return b.isCurrent })");
    for (int i = 0; i < before - 1; ++i)
        EXPECT_EQ(marks[i], i == current) << i;
}

TEST_F(Mixer, ArrowKeysMoveTheCurrentPositionInRowsOfEight)
{
    show("creator", 800, 300);
    while (positions() > 12)
        run("removePosition(0)");
    struct Case {
        int from;
        int key;
        int to;
    };
    constexpr int kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28;
    for (const Case c : {Case{8, kLeft, 7}, Case{7, kRight, 8}, Case{3, kDown, 11}, Case{4, kDown, 4},
                         Case{9, kUp, 1}, Case{1, kUp, 1}, Case{0, kLeft, 0}, Case{11, kRight, 11}}) {
        run("setCurrentPositionIndex(" + std::to_string(c.from) + ")");
        key(c.key);
        EXPECT_EQ(run("return getCurrentPositionIndex()").get<int>(), c.to) << c.from << " key " << c.key;
    }
}

TEST_F(Mixer, PasteIsOfferedOnlyForDataOfTheSameKind)
{
    show("creator", 800, 300);
    run("testView.impulseButtons[0].openEditor()");
    run("testView.impulseButtons[0].editor.inputEditors[0].decorator.copy()");
    EXPECT_NE(h.os.clipboard.find("\"stage_impulse_input\""), std::string::npos) << h.os.clipboard;
    EXPECT_FALSE(run("return testView.impulseButtons[0].decorator.paste()")) << "ids differ";
    EXPECT_TRUE(run("return testView.impulseButtons[0].editor.inputEditors[1].decorator.paste()"));
    h.os.clipboard = "not json";
    EXPECT_FALSE(run("return testView.impulseButtons[0].editor.inputEditors[1].decorator.paste()"));
}

// The position's gain above 0 dB shows, and a typed gain reaches the core.
TEST_F(Mixer, ThePositionGainShowsAndTakesGainsAboveZeroDecibels)
{
    run("var d = getPositionDTO(0); d.gain = 1.5; setPositionDTO(0, d)");
    show("creator", 800, 300);
    run("testView.impulseButtons[0].openEditor(); ::gainSpin := testView.impulseButtons[0].editor.spGain");
    EXPECT_EQ(run("return gainSpin.onDisplayStringFromValue(gainSpin.value)"), "3.52");
    run("gainSpin.value = gainSpin.onValueFromEditString(\"4.5\"); gainSpin.onEndEdit()");
    EXPECT_NEAR(number("toDb(getPositionDTO(0).gain)"), 4.5, 1e-3);
}

// In the impulse editor the equaliser carries a copy-and-paste decorator: a right click on a band's dot
// still opens the band's type menu, a right click elsewhere on the equaliser the copy menu.
TEST_F(Mixer, ARightClickOnABandOpensItsTypeMenuElsewhereTheCopyMenu)
{
    show("creator", 800, 300);
    run("testView.impulseButtons[0].openEditor(); ::eqw := testView.impulseButtons[0].editor.eqWidget");
    const int x = static_cast<int>(number("eqw.x + eqw.eqCurve.x + eqw.eqCurve.dotX(0)"));
    const int y = static_cast<int>(number("eqw.y + eqw.eqCurve.y + eqw.eqCurve.dotY(0)"));
    h.gui().mouseDown(1, x, y, 2);
    h.gui().mouseUp(1, x, y, 2);
    EXPECT_EQ(run("return eqw.menu != null && testView.impulseButtons[0].editor.eqDecorator.menu == null"), true);
    EXPECT_EQ(run("return map(eqw.menu.items, function(i) { return i.text })"),
              (nlohmann::json{"Peak", "High Shelf", "Low Shelf", "High Cut", "Low Cut"}));
    run("eqw.menu.itemIndex = 1");
    EXPECT_EQ(run("return eqw.menu.statusText"), "Set equalizer band 1 to High Shelf mode");
    run("eqw.menu.on_click()");
    EXPECT_EQ(number("params.eq0type.mappedValue"), number("kTypeHighShelf"));
    run("eqw.menu.close(true)");
    h.tick(2);
    h.gui().mouseDown(1, x, y + 40, 2);
    h.gui().mouseUp(1, x, y + 40, 2);
    EXPECT_EQ(run("return testView.impulseButtons[0].editor.eqDecorator.menu != null"), true);
}

TEST_F(Mixer, LooksAsTheReference)
{
    show("creator", 800, 300);
    while (positions() > 5)
        run("removePosition(5)");
    run("setCurrentPositionIndex(1)");
    h.tick(2);
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/stage_editor_mixer/ref/creator.png"));
    run("testView.impulseButtons[0].openEditor()");
    h.tick(2);
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(1), "tests/stage_editor_mixer/ref/impulse_editor.png"));
}

// A position of a mono input: its description holds one input. (Built from the stereo description: the
// core does not describe positions for a mono input layout yet.)
TEST_F(Mixer, AMonoInputOpensAnEditorWithOneColumnAndNoLinking)
{
    run("var d = getPositionDTO(0); d.impulses.remove(1);"
        "::monoButton := ImpulseButton(testWindow, d, getOutputSpeakerNames(), [\"C\"], getMicrophoneNames());"
        "monoButton.openEditor()");
    EXPECT_EQ(number("monoButton.editor.inputEditors.len()"), 1);
    EXPECT_EQ(number("monoButton.editor.width"), 370);
    EXPECT_EQ(run("return monoButton.editor.inputLabels[0].text"), "INPUT C");
    EXPECT_EQ(run("return monoButton.editor.inputEditors[0].strips[1].linked"), nullptr);
}

} // namespace
