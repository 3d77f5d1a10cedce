// The editor of a test bundle that copies a text to the clipboard on its first tick, as a person copying
// in the editor would.
#include "tests/view_x11/FakeGui.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"

namespace {

Toolkit::PluginGuiInterface* makeCopyingGui()
{
    auto* gui = static_cast<fakegui::FakeGui*>(fakegui::makeDefaultFakeGui());
    gui->onTick = [gui] {
        if (gui->ticks == 1 && gui->os != nullptr)
            gui->os->setClipboardText("copied in the editor");
    };
    return gui;
}

const bool registered = (Toolkit::vst3::setPluginGuiFactory(&makeCopyingGui), true);

} // namespace
