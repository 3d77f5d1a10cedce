#pragma once
// The fixture of the controls tests: the GUI over the controls test script (a 300 x 200 main window and a
// log that hooks and signals write into) with the real stage core, opened for each case, and short ways
// to read script values. Every case must end without a script error or warning.

#include "tests/gui_harness/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controls_test {

// Virtual-key codes the host passes to keyDown.
constexpr int kBackspace = 0x08;
constexpr int kSpace = 0x20;
constexpr int kReturn = 0x0D;
constexpr int kEscape = 0x1B;
constexpr int kUp = 0x26;
constexpr int kDown = 0x28;
constexpr int kRight = 0x27;

// Modifier bits of the OS interface.
constexpr int kShift = 1;
constexpr int kControl = 8;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.open()); }
    void TearDown() override
    {
        EXPECT_FALSE(h.hasScriptErrors()) << h.output();
        EXPECT_EQ(h.output().find("Script warning"), std::string::npos) << h.output();
    }

    double number(const std::string& expression) { return h.run("return " + expression).get<double>(); }
    int integer(const std::string& expression) { return h.run("return " + expression).get<int>(); }
    bool flag(const std::string& expression) { return h.run("return " + expression).get<bool>(); }
    std::vector<std::string> takeLog() { return h.run("return takeLog()").get<std::vector<std::string>>(); }

    gui_harness::Harness h;
};

} // namespace controls_test
