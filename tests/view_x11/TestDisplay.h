#pragma once
// Helpers of the window tests: DISPLAY pointed at the fixture's Xvfb (a missing server is a failure, never
// a skip), and the host's run loop played by hand for a view.

#include <gtest/gtest.h>

#include "toolkit_multiwindow/view/ToolkitViewHWND.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace viewtest {

inline ::testing::AssertionResult useTestDisplay()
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

// Wakes the view as the host's run loop would (descriptor or 5 ms) until done() or ms have passed.
template <typename Done> bool pumpUntil(Toolkit::ToolkitViewHWND& view, Done done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{view.connectionFd(), POLLIN, 0};
        ::poll(&p, 1, 5);
        view.onRunLoopWake();
        if (done())
            return true;
    }
    return done();
}

} // namespace viewtest
