#pragma once
// The X server of the window tests (the Xvfb fixture of hqz_xvfb_tests).

#include <gtest/gtest.h>

namespace fakegui {

// Points DISPLAY at the fixture's Xvfb. A missing server is a failure, never a skip.
::testing::AssertionResult useTestDisplay();

} // namespace fakegui
