#pragma once
// The product editor in its preset-creation view, and one use of a position's impulse editor as a user
// makes it: a click on the position's "Edit" button opens the editor window, the window manager's close
// button closes it.

#include "tests/gui_harness/GuiHarness.h"

#include <string>
#include <vector>

namespace stage_editor_test {

// Opens the editor on the preset-creation view (the setting the view switch writes) and lets it settle.
inline bool openPresetCreation(gui_harness::Harness& h)
{
    h.core()->getSettings().setString("presetCreation", "true");
    const bool opened = h.open();
    h.core()->getSettings().setString("presetCreation", "false");
    h.tick(2);
    return opened;
}

// Opens the first position's impulse editor with its "Edit" button and closes it as the window manager
// does, then ticks until the window is gone. The fake OS's record of calls is emptied, so that many
// cycles do not grow it.
inline void openAndCloseImpulseEditor(gui_harness::Harness& h)
{
    const std::string button = "::widget.currentWidget.impulseButtons[0]";
    const nlohmann::json centre =
        h.run("var b = " + button + ".btEdit; return [b.globalX() + b.width / 2, b.globalY() + b.height / 2]");
    const int x = static_cast<int>(centre[0].get<double>()), y = static_cast<int>(centre[1].get<double>());
    h.gui().mouseDown(0, x, y, 1);
    h.gui().mouseUp(0, x, y, 1);
    h.tick(2);
    const nlohmann::json id = h.run("var e = " + button + ".editor; return e == null ? -1 : e.windowId");
    if (id.get<int>() > 0)
        h.gui().closeWindow(id.get<int>());
    h.tick(3);
    std::vector<std::string>().swap(h.os.calls);
}

} // namespace stage_editor_test
