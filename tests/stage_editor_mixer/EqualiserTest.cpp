// The equaliser widget over the core's band parameters: curves against the core's own curve, the sum of
// the bands that are on, dragging dots with and without modifiers, rubber-band selection, grid labels.
#include "tests/stage_editor_mixer/ViewFixture.h"

#include "products/stage/EQParameterWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using stage_editor_mixer_test::ViewTest;

class Equaliser : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // Three bands on, one of them turned off again; the others stay off at their defaults.
        run("setPlain(\"eq0type\", kTypePeak); setPlain(\"eq0frequency\", 1000); setPlain(\"eq0gain\", 2.0);"
            "setPlain(\"eq0q\", 1.0); setPlain(\"eq0enabled\", 1);"
            "setPlain(\"eq1type\", kTypeLowShelf); setPlain(\"eq1frequency\", 100); setPlain(\"eq1gain\", 0.5);"
            "setPlain(\"eq1enabled\", 1);"
            "setPlain(\"eq2type\", kTypeHighCut); setPlain(\"eq2frequency\", 8000); setPlain(\"eq2enabled\", 0)");
        show("eq", 500, 270);
    }
    // A dot's position in window coordinates (the widget fills the window).
    double dotX(int band) { return number("testView.eqCurve.x + testView.eqCurve.dotX(" + std::to_string(band) + ")"); }
    double dotY(int band) { return number("testView.eqCurve.y + testView.eqCurve.dotY(" + std::to_string(band) + ")"); }
    double value(const std::string& id) { return number("params." + id + ".value"); }
};

TEST_F(Equaliser, CurvesAreTheCoresCurvesAndTheSumLeavesOutBandsThatAreOff)
{
    const int width = static_cast<int>(number("testView.eqCurve.width"));
    ASSERT_EQ(width, 490);
    run("testView.eqCurve.updateGraphs(true)");
    const auto graphs = run("return testView.eqCurve.graphs");
    const auto sum = run("return testView.eqCurve.graph");
    // The bands' plain values as the parameters hold them (q comes from the position's description).
    const auto plain = run("return map(getEQParams(), function(b) { return [b.type.mappedValue, b.freq.mappedValue,"
                           "b.gain.mappedValue, b.q.mappedValue] })");
    hqz::stage::EQParameterWrapper core(nullptr);
    std::vector<double> expectedSum(static_cast<std::size_t>(width), 0.0);
    for (int b = 0; b < 3; ++b) {
        const auto& p = plain[b];
        core.prepareEqualizerCurve(static_cast<int>(p[0].get<double>()), p[1].get<double>(), p[2].get<double>(),
                                   p[3].get<double>(), 20, 20000, width);
        ASSERT_EQ(graphs[b].size(), static_cast<std::size_t>(width));
        for (int i = 0; i < width; i += 7)
            ASSERT_NEAR(graphs[b][i].get<double>(), core.getEqualizerCurve(i), 1e-3) << "band " << b << " point " << i;
        if (b < 2)
            for (int i = 0; i < width; ++i)
                expectedSum[static_cast<std::size_t>(i)] += core.getEqualizerCurve(i);
    }
    EXPECT_NEAR(plain[0][1].get<double>(), 1000, 1e-2);
    EXPECT_NEAR(plain[0][2].get<double>(), 2.0, 1e-5);
    EXPECT_LT(graphs[2][width - 1].get<double>(), -6.0) << "the band that is off keeps its own curve";
    for (int i = 0; i < width; i += 7)
        EXPECT_NEAR(sum[i].get<double>(), expectedSum[static_cast<std::size_t>(i)], 1e-2) << i;
}

TEST_F(Equaliser, DraggingADotFollowsTheModifiers)
{
    struct Case {
        const char* name;
        int modifiers;
        double frequencyShare; // of the pointer's movement
        double gainShare;
    };
    for (const Case c : {Case{"plain", 0, 1.0, 1.0}, Case{"Alt: gains only", 2, 0.0, 1.0},
                         Case{"Shift: 3.6 times slower", 1, 1 / 3.6, 1 / 3.6}}) {
        run("setPlain(\"eq0frequency\", 1000); setPlain(\"eq0gain\", 1.0)");
        const double f0 = value("eq0frequency"), g0 = value("eq0gain");
        const int x = static_cast<int>(std::lround(dotX(0))), y = static_cast<int>(std::lround(dotY(0)));
        h.os.modifiers = c.modifiers;
        press(x, y);
        move(x + 49, y - 35);
        release(x + 49, y - 35);
        const double w = number("testView.eqCurve.width"), ht = number("testView.eqCurve.height");
        EXPECT_NEAR(value("eq0frequency") - f0, c.frequencyShare * 49 / w, 2e-3) << c.name;
        EXPECT_NEAR(value("eq0gain") - g0, c.gainShare * 35 / ht, 2e-3) << c.name;
        EXPECT_FALSE(run("return params.eq0gain.editing")) << c.name;
    }
}

TEST_F(Equaliser, ReleasingShiftMidDragMakesNoJump)
{
    const int x = static_cast<int>(std::lround(dotX(0))), y = static_cast<int>(std::lround(dotY(0)));
    modifiers(1);
    press(x, y);
    move(x + 36, y);
    const double fine = value("eq0frequency");
    modifiers(0);
    move(x + 36, y + 1); // a move that changes no x: the frequency stays where the fine drag left it
    EXPECT_NEAR(value("eq0frequency"), fine, 1e-6);
    move(x + 46, y + 1); // from here on at full speed
    release(x + 46, y + 1);
    EXPECT_NEAR(value("eq0frequency") - fine, 10 / number("testView.eqCurve.width"), 2e-3);
}

TEST_F(Equaliser, DraggingACutBandVerticallyLeavesItsGainInTheMiddle)
{
    run("setPlain(\"eq2enabled\", 1)");
    const int x = static_cast<int>(std::lround(dotX(2))), y = static_cast<int>(std::lround(dotY(2)));
    press(x, y);
    move(x, y - 60);
    release(x, y - 60);
    EXPECT_NEAR(value("eq2gain"), 0.5, 1e-6);
}

TEST_F(Equaliser, ADoubleClickTogglesABandAndTheWheelChangesItsQ)
{
    const int x = static_cast<int>(std::lround(dotX(0))), y = static_cast<int>(std::lround(dotY(0)));
    for (int i = 0; i < 2; ++i) {
        press(x, y);
        release(x, y);
    }
    EXPECT_EQ(value("eq0enabled"), 0.0) << "a double click turns the band off";
    move(x + 30, y + 30);
    move(x, y); // hover the dot
    struct Case {
        int modifiers;
        double step;
    };
    for (const Case c : {Case{0, 0.025}, Case{1, 0.025 / 3.6}}) {
        h.os.modifiers = c.modifiers;
        const double q0 = value("eq0q");
        h.gui().mouseWheel(0, x, y, 0.0f, 2.0f);
        EXPECT_NEAR(value("eq0q") - q0, 2 * c.step, 1e-4) << c.modifiers;
        EXPECT_FALSE(run("return params.eq0q.editing"));
    }
}

// A band's gain and frequency fields read the typed value with their parameter's format: a text that reads
// as none (a typo, an emptied field, a pasted paragraph, another unit) leaves the value as it was; a value
// sets it, with its unit or without, and "1e9" is clamped to the top.
TEST_F(Equaliser, ATextThatReadsAsNoValueLeavesABandAsItWas)
{
    struct Entry {
        const char* text;
        bool paste;
        double expected; // plain value (dB for the gain); NAN: unchanged
    };
    struct Field {
        const char* spin;
        const char* param;
        std::vector<Entry> entries;
    };
    const char* paragraph = stage_editor_mixer_test::kPastedParagraph;
    const Field fields[] = {
        {"spGain", "eq0gain",
         {{"abc", false, NAN}, {"", false, NAN}, {paragraph, true, NAN}, {"3 Hz", false, NAN},
          {"-6", false, -6.0}, {"6 dB", false, 6.0}, {"1e9", false, 18.0}}},
        {"spFreq", "eq0frequency",
         {{"abc", false, NAN}, {"", false, NAN}, {paragraph, true, NAN}, {"3 dB", false, NAN},
          {"2k", false, 2000.0}, {"2.5 kHz", false, 2500.0}, {"1e9", false, 20000.0}}},
    };
    for (const Field& f : fields) {
        const std::string spin = std::string("testView.eqControl.strips[0].") + f.spin;
        const std::string param = std::string("params.") + f.param;
        const nlohmann::json g = run("var s = " + spin + "; return [s.globalX() + s.width / 2, s.globalY() + s.height / 2]");
        for (const Entry& e : f.entries) {
            SCOPED_TRACE(testing::Message() << f.spin << " \"" << e.text << '"');
            run("setPlain(\"eq0gain\", fromDb(2.0)); setPlain(\"eq0frequency\", 1000)");
            const double before = number(param + ".value");
            typeValue(g[0].get<int>(), g[1].get<int>(), e.text, e.paste);
            EXPECT_TRUE(run("return " + spin + ".editBox == null && !" + param + ".editing"));
            if (std::isnan(e.expected))
                EXPECT_EQ(number(param + ".value"), before);
            else if (std::string(f.param) == "eq0gain")
                EXPECT_NEAR(number("toDb(" + param + ".mappedValue)"), e.expected, 0.01);
            else
                EXPECT_NEAR(number(param + ".mappedValue"), e.expected, 0.5);
        }
    }
}

TEST_F(Equaliser, ARubberBandSelectsTheSameDotsWhicheverWayItIsDrawn)
{
    const double x0 = std::min(dotX(0), dotX(1)) - 15, x1 = std::max(dotX(0), dotX(1)) + 15, top = std::min(dotY(0), dotY(1)) - 20,
                 bottom = std::max(dotY(0), dotY(1)) + 20;
    std::vector<nlohmann::json> selections;
    for (bool leftToRight : {true, false}) {
        const int from = static_cast<int>(leftToRight ? std::min(x0, x1) : std::max(x0, x1));
        const int to = static_cast<int>(leftToRight ? std::max(x0, x1) : std::min(x0, x1));
        press(from, static_cast<int>(top));
        move(to, static_cast<int>(bottom));
        selections.push_back(run("return testView.eqCurve.activeIndices"));
        release(to, static_cast<int>(bottom));
    }
    EXPECT_EQ(selections[0], selections[1]);
    EXPECT_EQ(selections[0], (nlohmann::json{0, 1, -1, -1, -1}));
}

TEST_F(Equaliser, GridLabelsWriteThousandsWithK)
{
    EXPECT_EQ(run("return map([20, 100, 900, 1000, 9000, 10000, 20000], eqFrequencyLabel)"),
              (nlohmann::json{"20", "100", "900", "1k", "9k", "10k", "20k"}));
}

// The shelf icons take a tint whole: every pixel is the tint over the background at some coverage, and the
// curve's stroke is opaque, so it shows in the tint itself.
TEST_F(Equaliser, ShelfIconsTakeATint)
{
    constexpr std::uint32_t kTint = 0xFF405870, kBackground = 0xFF010D21; // the stage view's tint, mainBGColor
    for (const char* name : {"ls", "hs"}) {
        run(std::string("showTintedShelf(\"") + name + "\", " + std::to_string(kTint) + ")");
        const gui_harness::Picture p = h.paint(0);
        int full = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                const std::uint32_t c = p.at(x, y);
                const auto channel = [](std::uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); };
                // The coverage that the red channel gives must explain green and blue too.
                const double t = (channel(c, 16) - channel(kBackground, 16)) /
                                 static_cast<double>(channel(kTint, 16) - channel(kBackground, 16));
                for (int shift : {8, 0}) {
                    const double expected = channel(kBackground, shift) + t * (channel(kTint, shift) - channel(kBackground, shift));
                    ASSERT_NEAR(channel(c, shift), expected, 3.0) << name << " at " << x << ", " << y;
                }
                full += t > 0.97;
            }
        EXPECT_GT(full, 40) << name << ": the curve is drawn in the tint itself";
    }
}

TEST_F(Equaliser, LooksAsTheReference)
{
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/stage_editor_mixer/ref/equaliser.png"));
    // Hovering a dot highlights its band and shows its values.
    move(static_cast<int>(dotX(1)), static_cast<int>(dotY(1)));
    h.tick(12);
    EXPECT_EQ(number("testView.eqCurve.hoverIndex"), 1);
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/stage_editor_mixer/ref/equaliser_hover.png"));
}

} // namespace
