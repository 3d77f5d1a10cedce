#pragma once
// The GUI object of a new editor, for the views of every host adapter. The default is
// createPluginGuiInstance; tests and test modules put their own in place. Main thread only.

namespace Toolkit {

class PluginGuiInterface;

// Makes the GUI object of a new editor; null when there is none.
using PluginGuiFactory = PluginGuiInterface* (*)();
// Null restores the default.
void setPluginGuiFactory(PluginGuiFactory factory);
PluginGuiFactory getPluginGuiFactory();

} // namespace Toolkit
