/*
 * Reads the X display name that the Xvfb fixture wrote into the file named by
 * HQZ_XVFB_DISPLAY_FILE and exports it as DISPLAY. When the variable or the name is missing, the
 * test fails rather than being skipped.
 */
#include "tests/view_x11/TestDisplay.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace fakegui {

::testing::AssertionResult useTestDisplay()
{
    const char* file = std::getenv("HQZ_XVFB_DISPLAY_FILE");
    if (file == nullptr)
        return ::testing::AssertionFailure() << "HQZ_XVFB_DISPLAY_FILE is not set (run through ctest)";
    std::ifstream in(file);
    std::string display;
    if (!(in >> display) || display.empty())
        return ::testing::AssertionFailure()
               << "no X server: " << file << " is missing (Xvfb fixture failed)";
    ::setenv("DISPLAY", display.c_str(), 1);
    return ::testing::AssertionSuccess();
}

} // namespace fakegui
