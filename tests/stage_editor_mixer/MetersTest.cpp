// The output meters over the core's channels: hold readouts, the over state, the bar layout and the
// Alt-drag of all gains.
#include "tests/stage_editor_mixer/ViewFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

using stage_editor_mixer_test::ViewTest;

// The first and last device-pixel column in which two pictures differ among their first rows.
struct Columns {
    int first = -1;
    int last = -1;
    bool empty() const { return last < 0; }
};

Columns differingColumns(const gui_harness::Picture& a, const gui_harness::Picture& b, int rows)
{
    Columns c;
    for (int x = 0; x < a.width(); ++x)
        for (int y = 0; y < rows; ++y)
            if (a.at(x, y) != b.at(x, y)) {
                if (c.first < 0)
                    c.first = x;
                c.last = x;
                break;
            }
    return c;
}

class Meters : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        show("meter", 70, 400); // the preferred width of two channels: 2 x 24 + 22
    }
    std::string readout(const char* which, int channel)
    {
        return run("return testView." + std::string(which) + "[" + std::to_string(channel) + "].text");
    }
    void setPeak(int channel, float amplitude) { h.core()->getOutputChannels()[channel].peak = amplitude; }
};

TEST_F(Meters, SilenceShowsMinusInfinityForThePeakAndHalfOfItForTheRms)
{
    h.tick(2);
    EXPECT_EQ(readout("peakLabels", 0), "-inf");
    EXPECT_EQ(readout("rmsLabels", 1), "-70.0");
}

TEST_F(Meters, APeakOverZeroDecibelsStaysOverUntilItsReadoutIsClicked)
{
    setPeak(0, 2.0f);
    h.tick(1);
    setPeak(0, 0.0f);
    EXPECT_EQ(readout("peakLabels", 0), "6.0");
    h.tick(200); // the hold has run out and fallen far
    EXPECT_TRUE(run("return testView.peakLabels[0].over"));
    EXPECT_FALSE(run("return testView.peakLabels[1].over"));
    press(30, 8); // channel 0's peak readout: (22 - 1, 3), 21 x 12
    release(30, 8);
    EXPECT_FALSE(run("return testView.peakLabels[0].over"));
}

// The readouts of both channels for every kind of value they show, plain and over, at each editor scale:
// each one's pixels lie over its own bar, inside the panel, clear of its box's edges (not clipped) and at
// least two pixels from the neighbour's and from the "Peak" and "RMS" names.
TEST_F(ViewTest, MeterReadoutsStayOverTheirBarsApartAndInsideThePanel)
{
    struct Level {
        float peakDb; // below -200: silence
        float rmsDb;
        const char* peakText;
        const char* rmsText;
    };
    const Level levels[] = {
        {-500.0f, -500.0f, "-inf", "-70.0"}, // the floors: -140 dB and half of it
        {-99.97f, -66.6f, "-inf", "-66.6"},  // would read -100.0
        {-99.93f, -20.0f, "-99.9", "-20.0"}, // the widest texts
        {12.0f, 12.0f, "12.0", "12.0"},      // over 0 dB: the red look
    };
    const int margin = 10; // the window shows the panel with this much room on either side
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
        run("setScaleFactor(" + std::to_string(scale) + ")"); // the editor's scale, as its menu sets it
        h.run("showView(\"meter\", 60, 100)");
        const int width = static_cast<int>(number("testView.preferredWidth()"));
        const std::string place = "showView(\"meter\", " + std::to_string(width) + ", 100); testWindow.setGeometry(0, 0, " +
                                  std::to_string(width + 2 * margin) + ", 100); testView.setGeometry(" +
                                  std::to_string(margin) + ", 0, " + std::to_string(width) + ", 100)";
        const int headerRows = static_cast<int>(30 * scale);
        const auto device = [scale](double x) { return (x + margin) * scale; };
        for (const Level& level : levels) {
            for (const bool over : {false, true}) {
                const std::string label = "scale " + std::to_string(scale) + ", " + level.peakText + "/" +
                                          level.rmsText + (over ? ", over" : "");
                run(place);
                for (int c = 0; c < 2; ++c) {
                    auto& channel = h.core()->getOutputChannels()[c];
                    channel.peak = level.peakDb < -200.0f ? 0.0f : std::pow(10.0f, level.peakDb / 20.0f);
                    channel.rmsSquared = level.rmsDb < -200.0f ? 0.0f : std::pow(10.0f, level.rmsDb / 10.0f);
                }
                h.tick(1);
                ASSERT_EQ(run("return [testView.peakLabels[0].text, testView.rmsLabels[1].text]"),
                          nlohmann::json::array({level.peakText, level.rmsText}))
                    << label;
                run("foreach (l in testView.peakLabels) l.over = " + std::string(over ? "true" : "false") +
                    "; foreach (l in testView.rmsLabels) l.over = " + (over ? "true" : "false"));

                const auto showReadouts = [&](int channel) { // -1: none
                    run("foreach (j, l in testView.peakLabels) l.visible = j == " + std::to_string(channel) +
                        "; foreach (j, l in testView.rmsLabels) l.visible = j == " + std::to_string(channel));
                    return h.paint(0);
                };
                const gui_harness::Picture none = showReadouts(-1);
                // The names "Peak" and "RMS" are all the header holds without readouts.
                gui_harness::Picture background = none;
                run("testView.visible = false");
                background = h.paint(0);
                run("testView.visible = true");
                const Columns names = differingColumns(none, background, headerRows);
                ASSERT_FALSE(names.empty()) << label;

                int previousLast = names.last;
                for (int c = 0; c < 2; ++c) {
                    const std::string name = label + ", channel " + std::to_string(c);
                    const Columns ink = differingColumns(showReadouts(c), none, headerRows);
                    ASSERT_FALSE(ink.empty()) << name;
                    const std::string i = std::to_string(c);
                    const double barX = number("testView.meters[" + i + "].x");
                    const double barWidth = number("testView.meters[" + i + "].width");
                    EXPECT_GE(ink.first, device(0.0)) << name;
                    EXPECT_LT(ink.last, device(width) - 1) << name << ": reaches the panel's edge";
                    const double centre = (ink.first + ink.last + 1) / 2.0;
                    EXPECT_GT(centre, device(barX)) << name << ": not over its bar";
                    EXPECT_LT(centre, device(barX + barWidth)) << name << ": not over its bar";
                    for (const char* kind : {"peakLabels", "rmsLabels"}) {
                        const std::string box = std::string("testView.") + kind + "[" + i + "]";
                        EXPECT_LE(number("Style._measuringPainter(\"Manrope-Regular\", " + box +
                                         ".textSize()).textWidth(" + box + ".text)"),
                                  number(box + ".width"))
                            << name << ": clipped by its box";
                    }
                    EXPECT_GE(ink.first - previousLast - 1, std::floor(2 * scale)) << name << ": touches its neighbour";
                    previousLast = ink.last;
                }
            }
        }
    }
}

TEST_F(Meters, AFallingPeakRepaintsOnlyTheRowsItLeaves)
{
    setPeak(0, 1.0f);
    h.tick(1);
    setPeak(0, 0.0f);
    h.paint(0);
    h.os.calls.clear();
    h.tick(4); // the peak falls 1.6 dB; the hold and both readouts stay
    const auto updates = h.os.callsStartingWith("updateWindow 0 ");
    ASSERT_FALSE(updates.empty());
    for (const auto& line : updates) {
        int x = 0, y = 0, w = 0, hgt = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "updateWindow 0 %d %d %d %d", &x, &y, &w, &hgt), 4) << line;
        EXPECT_GE(x, 22 - 2) << line; // channel 0's bar: x 22, 19 wide
        EXPECT_LE(x + w, 22 + 19 + 2) << line;
        EXPECT_LE(hgt, 16) << line; // 1.6 dB is 7.4 of the bar's 335 pixels, plus the 2-pixel margins
    }
}

TEST_F(Meters, BarsAreNineteenWideAtThePreferredWidthAndNeverBelowTwelve)
{
    struct Case {
        int width;
        int barWidth;
        int secondX;
    };
    for (const Case c : {Case{70, 19, 46}, Case{40, 12, 39}, Case{200, 84, 111}}) {
        run("testWindow.setGeometry(0, 0, " + std::to_string(c.width) + ", 400); testView.setGeometry(0, 0, " +
            std::to_string(c.width) + ", 400)");
        EXPECT_EQ(number("testView.meters[0].width"), c.barWidth) << c.width;
        EXPECT_EQ(number("testView.meters[1].x"), c.secondX) << c.width;
    }
    EXPECT_EQ(number("testView.preferredWidth()"), 70);
}

TEST_F(Meters, AltDragMovesEveryGainByTheSameAmount)
{
    run("setNormalised(\"outputL\", 0.5); setNormalised(\"outputR\", 0.3)");
    const std::string hint = "         (Alt-drag to adjust all)";
    const std::string idle = run("return testView.meters[0].statusText");
    EXPECT_EQ(idle.substr(0, 6), "Left: ");
    EXPECT_EQ(idle.substr(idle.size() - hint.size()), hint);
    h.os.modifiers = 2; // Alt
    h.os.cursorY = 500;
    press(30, 200);
    h.os.cursorY = 450; // 50 units up: +0.1
    move(30, 190);
    EXPECT_EQ(run("return testView.meters[0].statusText").get<std::string>().find("Alt-drag"), std::string::npos);
    release(30, 190);
    EXPECT_EQ(run("return testView.meters[0].statusText").get<std::string>().find("Alt-drag") != std::string::npos,
              true);
    EXPECT_NEAR(number("params.outputL.value"), 0.6, 1e-4);
    EXPECT_NEAR(number("params.outputR.value"), 0.4, 1e-4);
    EXPECT_FALSE(run("return params.outputR.editing")) << "the other gain's gesture is closed";
    EXPECT_EQ(number("testView.dragging"), -1);
}

TEST_F(Meters, AltControlAtTheStartOfADragResetsEveryGain)
{
    run("setNormalised(\"outputL\", 0.2); setNormalised(\"outputR\", 0.9)");
    h.os.modifiers = 2 | 8;
    press(30, 200);
    release(30, 200);
    EXPECT_NEAR(number("params.outputL.value"), number("params.outputL.defaultValue"), 1e-6);
    EXPECT_NEAR(number("params.outputR.value"), number("params.outputR.defaultValue"), 1e-6);
}

TEST_F(Meters, ADoubleClickOnABarTypesItsGain)
{
    for (int i = 0; i < 2; ++i) {
        press(30, 200);
        release(30, 200);
    }
    ASSERT_EQ(run("return testWindow.childWidgets.top() instanceof EditBox"), true);
    EXPECT_EQ(run("return testWindow.childWidgets.top().text"), run("return params.outputL.editString"));
    EXPECT_EQ(number("testWindow.childWidgets.top().x"), 22 - 15);
    h.gui().textInput(0, "-6");
    h.gui().keyDown(0, 0x0D); // return
    EXPECT_NEAR(number("toDb(params.outputL.mappedValue)"), -6.0, 0.05);
    EXPECT_FALSE(run("return params.outputL.editing"));
}

// The gain field, opened from a bar or from the gain number under it, reads a gain in dB: a text that reads
// as none (a typo, an emptied field, a pasted paragraph, another unit) leaves the gain as it was; a gain
// sets it, with its unit or without, "1e9" clamped to the top (+12 dB) and "-inf" to the bottom (-60 dB).
TEST_F(Meters, ATextThatReadsAsNoGainLeavesTheGainAsItWas)
{
    struct Entry {
        const char* text;
        bool paste;
        double expectedDb; // NAN: unchanged
    };
    const Entry entries[] = {
        {"abc", false, NAN}, {"", false, NAN}, {stage_editor_mixer_test::kPastedParagraph, true, NAN},
        {"-6 Hz", false, NAN}, {"-6", false, -6.0}, {"-6 dB", false, -6.0}, {"1e9", false, 12.0},
        {"-inf", false, -60.0},
    };
    const nlohmann::json spin = run("var s = testView.gainSpins[0]; return [s.globalX() + s.width / 2, s.globalY() + s.height / 2]");
    const std::pair<int, int> places[] = {{30, 200}, {spin[0].get<int>(), spin[1].get<int>()}};
    for (const auto& [x, y] : places)
        for (const Entry& e : entries) {
            SCOPED_TRACE(testing::Message() << x << ", " << y << " \"" << e.text << '"');
            run("setPlain(\"outputL\", fromDb(-3.0))");
            const double before = number("params.outputL.value");
            typeValue(x, y, e.text, e.paste);
            EXPECT_FALSE(run("return testWindow.childWidgets.top() instanceof EditBox"));
            EXPECT_FALSE(run("return params.outputL.editing"));
            if (std::isnan(e.expectedDb))
                EXPECT_EQ(number("params.outputL.value"), before);
            else
                EXPECT_NEAR(number("toDb(params.outputL.mappedValue)"), e.expectedDb, 0.01);
        }
}

TEST_F(Meters, LooksAsTheReferenceWithLevelsAndHolds)
{
    setPeak(0, 1.5f);
    setPeak(1, 0.25f);
    h.core()->getOutputChannels()[0].rmsSquared = 0.25f;
    h.core()->getOutputChannels()[1].rmsSquared = 0.01f;
    h.tick(3);
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/stage_editor_mixer/ref/meters.png"));
}

// Every field the mixer views open for typing a value is at least as tall as a line of its font, is not
// cut by the widget it opens on and stays inside the window, at the scales of ordinary screens. The gain
// number under a meter bar is 10 high: its field opens on the window, as the bar's own does. Checked in
// the pixels: the ink of a text with accents and descenders keeps clear of the shown part's edges above
// and below.
struct TypedField {
    const char* view;
    int width, height;
    const char* widget; // script expression: the widget double-clicked
    const char* typed;  // script expression: the text the field shows
};

TEST(TypingFields, HoldAWholeLineOfTheirFont)
{
    const TypedField fields[] = {
        {"meter", 70, 400, "testView.gainSpins[0]", "params.outputL.editString"},
        {"meter", 70, 400, "testView.meters[1]", "params.outputR.editString"},
        {"eq", 900, 600, "firstWidget(testView, ParamSpin)", "firstWidget(testView, ParamSpin).onEditStringFromValue(firstWidget(testView, ParamSpin).value)"},
        {"input", 900, 600, "firstWidget(testView, ParamSpin)", "firstWidget(testView, ParamSpin).onEditStringFromValue(firstWidget(testView, ParamSpin).value)"},
        {"input", 900, 600, "firstWidget(testView, ParamKnob)", "firstWidget(testView, ParamKnob).onEditStringFromValue(firstWidget(testView, ParamKnob).value)"},
    };
    for (const TypedField& field : fields)
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            SCOPED_TRACE(std::string(field.view) + " " + field.widget + " at " + std::to_string(scale));
            gui_harness::Harness h;
            ASSERT_TRUE(h.open()) << h.output();
            h.run(R"(
                ::firstWidget := function(w, cls) {
                    if (w instanceof cls)
                        return w
                    foreach (c in w.childWidgets) {
                        var f = ::firstWidget(c, cls)
                        if (f != null)
                            return f
                    }
                    return null
                })");
            h.run("showView(\"" + std::string(field.view) + "\", " + std::to_string(field.width) + ", " +
                  std::to_string(field.height) + "); testWindow.scale = " + std::to_string(scale));
            h.paint(0);
            // Device pixels per unit in the picture; the mouse comes in units.
            const double s = h.run("return testWindow._scale * ::scaleFactor").get<double>();
            ASSERT_NEAR(s, scale, 1e-6);
            const nlohmann::json centre = h.run(std::string("var g = ") + field.widget +
                                                "; return [g.globalX() + g.width / 2, g.globalY() + g.height / 2]");
            const int px = int(centre[0].get<double>()), py = int(centre[1].get<double>());
            for (int i = 0; i < 2; ++i) {
                h.gui().mouseDown(0, px, py, 1);
                h.gui().mouseUp(0, px, py, 1);
            }
            const nlohmann::json typed = h.run(std::string("return ") + field.typed);
            // The field wherever it opened (the window's top child, or the widget's own), and the part of it
            // that its parents let show (window units).
            const nlohmann::json box = h.run(std::string("var b = testWindow.childWidgets.top()\n"
                                                         "if (!(b instanceof EditBox)) b = (") + field.widget + R"().editBox
                var typed = b.text
                b.text = "Ágjy-6.0"
                b.selectNone()
                b.blinkCounter = 32
                var left = b.globalX(), top = b.globalY(), right = left + b.width, bottom = top + b.height
                for (var p = b.parentWidget; p != null && !(p.flags & 1); p = p.parentWidget) {
                    var e = p.paintExtents(), gx = p.globalX() + e[0], gy = p.globalY() + e[1]
                    left = max(left, gx); top = max(top, gy); right = min(right, gx + e[2]); bottom = min(bottom, gy + e[3])
                }
                var m = makeTextPainter(b.font, b.textSize).fontMetrics()
                return [left, top, right, bottom, m.descent - m.ascent, typed])");
            EXPECT_EQ(box[5], typed);
            const double left = box[0].get<double>(), top = box[1].get<double>();
            const double right = box[2].get<double>(), bottom = box[3].get<double>();
            EXPECT_GE(bottom - top - 2, box[4].get<double>()) << "lower than a line of its font";
            EXPECT_LE(bottom, field.height);
            EXPECT_GE(left, 0);
            EXPECT_LE(right, field.width) << "the field passes the right edge of the window";

            const gui_harness::Picture picture = h.paint(0);
            picture.savePng(std::string(testing::TempDir()) + "typing-field-" + field.view + "-" +
                            std::to_string(&field - fields) + "-" + std::to_string(int(scale * 10)) + ".png");
            // Rows of dark ink in the shown part of the field, within its 1-unit border and clear of the
            // rounded corners: the first and the last row hold none.
            const int x0 = int(std::ceil((left + 3) * s)), x1 = std::min(int((right - 3) * s), picture.width());
            const int y0 = int(std::ceil((top + 1) * s)), y1 = int((bottom - 1) * s);
            int firstInk = -1, lastInk = -1;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if ((picture.at(x, y) & 0xFF) < 0x80) {
                        if (firstInk < 0)
                            firstInk = y;
                        lastInk = y;
                        break;
                    }
            ASSERT_GE(firstInk, 0) << "no text in the field";
            EXPECT_GT(firstInk, y0) << "the text is cut at the top";
            EXPECT_LT(lastInk, y1 - 1) << "the text is cut at the bottom";
            EXPECT_FALSE(h.hasScriptErrors()) << h.output();
        }
}

} // namespace
