// The test bundle's editor: the fake GUI, put in place when the module loads.
#include "tests/view_x11/FakeGui.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"

namespace {
const bool registered = (Toolkit::vst3::setPluginGuiFactory(&fakegui::makeDefaultFakeGui), true);
}
