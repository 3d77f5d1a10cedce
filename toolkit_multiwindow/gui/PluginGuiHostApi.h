#pragma once
// The host's script API, registered into a new machine before the GUI script runs: the classes and
// root instances "gui" (the editor), "os" (the native view), "notifier" and "dsp" (the plug-in core; null
// without one), "ParameterFormat", "Speaker", the root functions save, load, userDataSize and
// userDataPointer, for gui, os, notifier and dsp one root function per method that forwards to it, and
// then the graphics classes (GraphicsScriptApi.h).

#include "toolkit_multiwindow/OSInterface.h"

#include "script_engine/SqApi.h"

namespace Toolkit {

class PluginGuiSquirrel;

// Needs the root table pushed. Throws ScriptRegistrationError when a forwarder text fails to run, and
// std::runtime_error when the machine refuses a registration.
void registerHostApi(HSQUIRRELVM vm, PluginGuiSquirrel& gui);

// An OS rectangle for the script: an instance of the class bound for OSInterface::Rect ("OSRect") when
// one is bound, else a table {left, top, right, bottom}.
void pushScriptValue(HSQUIRRELVM vm, const OSInterface::Rect& rect);

} // namespace Toolkit
