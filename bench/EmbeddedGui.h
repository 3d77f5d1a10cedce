#pragma once
// The GUI script a benchmark embeds (hqz_embed_gui_script), a GUI over it and script text run in its
// machine.

#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include <string>

extern const unsigned char hqzGuiScript_start[];
extern const unsigned long long hqzGuiScript_size;

namespace bench_support {

// A GUI over the embedded script, not yet initialised; the caller releases it.
inline Toolkit::PluginGuiSquirrel* makeEmbeddedGui()
{
    return new Toolkit::PluginGuiSquirrel(hqzGuiScript_start, int(hqzGuiScript_size), false);
}

// Runs script text in the GUI's machine; false when it does not compile or throws.
inline bool runScript(Toolkit::PluginGuiSquirrel* gui, const std::string& code)
{
    return Toolkit::PluginGuiSquirrel::runScriptBuffer(gui->getVm(), code.data(), int(code.size()), false, true) == 0;
}

} // namespace bench_support
