#pragma once
// The harness over the lists test stream, with helpers that press, release, move and query through the
// GUI object's host entry points (window 0, GUI units).
#include "tests/gui_harness/GuiHarness.h"

#include <string>
#include <vector>

namespace lists_test {

class ListsFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.open()); }
    void TearDown() override { EXPECT_FALSE(h.hasScriptErrors()) << h.output(); }

    bool press(int x, int y, int button = 1) { return h.gui().mouseDown(0, x, y, button); }
    bool release(int x, int y, int button = 1) { return h.gui().mouseUp(0, x, y, button); }
    bool click(int x, int y, int button = 1)
    {
        const bool taken = press(x, y, button);
        release(x, y, button);
        return taken;
    }
    bool move(int x, int y) { return h.gui().mouseMove(0, x, y); }

    // Centre of a widget (script expression) in window coordinates.
    std::pair<int, int> centreOf(const std::string& widget)
    {
        const auto r = h.run("var w = " + widget + "; return [w.globalX() + w.width / 2, w.globalY() + w.height / 2]");
        return {r[0].get<int>(), r[1].get<int>()};
    }

    std::vector<std::string> events() { return h.run("return takeEvents()").get<std::vector<std::string>>(); }

    gui_harness::Harness h;
};

} // namespace lists_test
