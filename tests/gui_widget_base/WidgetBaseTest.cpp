// The widget base and windows through the host's entry points: geometry and anchors, dirty regions and
// painting, mouse routing (grabs, modal widgets, double clicks, hover), keys, drag and drop, screenshots.
#include "tests/gui_harness/GuiHarness.h"

namespace {

using gui_harness::Harness;
using nlohmann::json;

struct WidgetBase : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(h.open()); }
    void TearDown() override { EXPECT_FALSE(h.hasScriptErrors()) << h.output(); }
    Harness h;
};

TEST_F(WidgetBase, SmokeTree)
{
    EXPECT_EQ(h.run("return [mainWindow.windowId, mainWindow.flags, getWindowIds(), getWidth(0), getHeight(0)]"),
              json::parse("[0, 1, [0], 100, 80]"));
    h.run("::a := TestBox(null, 10, 10, 30, 20, 0xFFFF0000)");
    EXPECT_EQ(h.run("return a.parentWidget == mainWindow && a.window == mainWindow"), true);
    auto p = h.paint(0);
    EXPECT_EQ(p.at(15, 15), 0xFFFF0000u);
    EXPECT_EQ(p.at(5, 5), 0xFFE0E0E0u);
    EXPECT_TRUE(h.gui().mouseDown(0, 12, 13, 1));
    EXPECT_EQ(h.run("return a.events"), json::parse(R"(["enter", "down 2 3 1"])"));
    std::cout << h.output();
}

} // namespace
