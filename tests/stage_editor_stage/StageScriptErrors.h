#pragma once
// Script errors raised in the stage view's own scripts (the editor's other screens are tested elsewhere).
#include "tests/gui_harness/GuiHarness.h"

#include <string>

inline ::testing::AssertionResult noStageScriptErrors(const gui_harness::Harness& h)
{
    const std::string out = h.output();
    for (const char* file : {"gui/stage.nut", "gui/gallery.nut", "gui/stageknobs.nut", "gui/stage-"})
        if (out.find(file) != std::string::npos)
            return ::testing::AssertionFailure() << out;
    return ::testing::AssertionSuccess();
}
