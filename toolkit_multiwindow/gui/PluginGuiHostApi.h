#pragma once
// The host's script API, registered into a new machine before the GUI script runs: the classes and
// root instances "gui" (the editor), "os" (the native view), "notifier" and "dsp" (the plug-in core; null
// without one), "ParameterFormat", "Speaker", the root functions save, load, userDataSize and
// userDataPointer, the preset-file class "Presets", for gui, os, notifier and dsp one root function per
// method that forwards to it, and then the graphics classes (GraphicsScriptApi.h).

#include "toolkit_multiwindow/OSInterface.h"

#include "script_engine/SqApi.h"

#include <string>
#include <utility>
#include <vector>

namespace Toolkit {

class PluginGuiSquirrel;

// Needs the root table pushed. Throws ScriptRegistrationError when a forwarder text fails to run, and
// std::runtime_error when the machine refuses a registration.
void registerHostApi(HSQUIRRELVM vm, PluginGuiSquirrel& gui);

// Defines, for each method of the root instance object, a root function of the same name and argument
// count that calls it (ScriptBinding.h's rootForwarders), by running the text on the machine. Throws
// ScriptRegistrationError naming className when the text fails.
void runRootForwarders(HSQUIRRELVM vm, const std::string& object, const std::string& className,
                       const std::vector<std::pair<std::string, int>>& methods);

// An OS rectangle for the script: an instance of the class bound for OSInterface::Rect ("OSRect") when
// one is bound, else a table {left, top, right, bottom}.
void pushScriptValue(HSQUIRRELVM vm, const OSInterface::Rect& rect);

} // namespace Toolkit
