// The output meters over the core's channels: hold readouts, the over state, the bar layout and the
// Alt-drag of all gains.
#include "tests/stage_editor_mixer/ViewFixture.h"

#include <cstdio>

namespace {

using stage_editor_mixer_test::ViewTest;

class Meters : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        show("meter", 60, 400); // the preferred width of two channels: 2 x 19 + 22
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
    press(30, 8); // channel 0's peak readout: (22 - 3, 3), 20 x 12
    release(30, 8);
    EXPECT_FALSE(run("return testView.peakLabels[0].over"));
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
        EXPECT_GE(x, 22 - 2) << line; // channel 0's bar: x 22, 14 wide
        EXPECT_LE(x + w, 22 + 14 + 2) << line;
        EXPECT_LE(hgt, 16) << line; // 1.6 dB is 7.4 of the bar's 335 pixels, plus the 2-pixel margins
    }
}

TEST_F(Meters, BarsAreFourteenWideAtThePreferredWidthAndNeverBelowTwelve)
{
    struct Case {
        int width;
        int barWidth;
        int secondX;
    };
    for (const Case c : {Case{60, 14, 41}, Case{40, 12, 39}, Case{200, 84, 111}}) {
        run("testWindow.setGeometry(0, 0, " + std::to_string(c.width) + ", 400); testView.setGeometry(0, 0, " +
            std::to_string(c.width) + ", 400)");
        EXPECT_EQ(number("testView.meters[0].width"), c.barWidth) << c.width;
        EXPECT_EQ(number("testView.meters[1].x"), c.secondX) << c.width;
    }
    EXPECT_EQ(number("testView.preferredWidth()"), 60);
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

TEST_F(Meters, LooksAsTheReferenceWithLevelsAndHolds)
{
    setPeak(0, 1.5f);
    setPeak(1, 0.25f);
    h.core()->getOutputChannels()[0].rmsSquared = 0.25f;
    h.core()->getOutputChannels()[1].rmsSquared = 0.01f;
    h.tick(3);
    EXPECT_TRUE(gui_harness::matchesReference(h.paint(0), "tests/stage_editor_mixer/ref/meters.png"));
}

} // namespace
