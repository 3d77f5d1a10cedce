// The bench itself: ticks with the injected clock, painting and picture comparison, the fake OS, and
// run-time errors reported with the original file and line of the joined script.
#include "tests/gui_harness/GuiHarness.h"

namespace {

using gui_harness::Harness;
using gui_harness::Picture;

TEST(GuiHarness, TicksMoveTheInjectedClock)
{
    Harness h;
    ASSERT_TRUE(h.open());
    EXPECT_EQ(h.os.calls, (std::vector<std::string>{"createWindow 0"}));
    EXPECT_EQ(h.run("return clock()"), 0.0);
    h.tick(6);
    EXPECT_EQ(h.run("return ticks"), 6);
    EXPECT_NEAR(h.run("return clock()").get<double>(), 0.1, 1e-6);
    EXPECT_FALSE(h.hasScriptErrors()) << h.output();
}

TEST(GuiHarness, PaintsAndComparesWithAReference)
{
    Harness h;
    ASSERT_TRUE(h.open());
    const Picture picture = h.paint(0);
    ASSERT_EQ(picture.width(), 40);
    ASSERT_EQ(picture.height(), 30);
    EXPECT_EQ(picture.at(0, 0), 0xFF2040C0u);
    EXPECT_EQ(picture.at(15, 10), 0xFFFF0000u);
    EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/gui_harness/ref/window.png"));
    EXPECT_EQ(picture.crop(10, 5, 20, 20).width(), 20);

    // A square moved by one pixel differs in a whole row and column: more than the tolerated share.
    if (std::getenv("HQZ_UPDATE_REFERENCES") != nullptr)
        return;
    h.run("::paint = function(id) { win.fillColor(0xFF2040C0); "
          "var p = Painter(); p.init(win); p.setColor(0xFFFF0000); p.rect(11, 5, 20, 20); p.fill(); }");
    const auto moved = gui_harness::matchesReference(h.paint(0), "tests/gui_harness/ref/window.png");
    EXPECT_FALSE(moved);
    EXPECT_NE(std::string(moved.message()).find("pixels differ"), std::string::npos) << moved.message();
}

TEST(GuiHarness, RunTimeErrorsNameTheOriginalFileAndLine)
{
    Harness h;
    ASSERT_TRUE(h.open());
    h.run("failsHere()", true);
    EXPECT_TRUE(h.hasScriptErrors());
    EXPECT_NE(h.output().find("tests/gui_harness/scripts/runtime_error.nut line [5]"), std::string::npos)
        << h.output();
}

} // namespace
