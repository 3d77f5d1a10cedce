#pragma once
// Helpers of the window tests: DISPLAY pointed at the fixture's Xvfb (the Xvfb fixture of
// hqz_xvfb_tests; a missing server is a failure, never a skip), and the host's run loop played by hand
// for a view.

#include <gtest/gtest.h>

#include "toolkit_multiwindow/view/ToolkitViewHWND.h"

#include <poll.h>

#include <chrono>

namespace fakegui {

// Points DISPLAY at the fixture's Xvfb. A missing server is a failure, never a skip.
::testing::AssertionResult useTestDisplay();

} // namespace fakegui

namespace viewtest {

using fakegui::useTestDisplay;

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
