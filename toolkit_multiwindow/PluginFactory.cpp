#include "toolkit_multiwindow/PluginFactory.h"

// createPluginGuiInstance lives with the editor (toolkit_multiwindow/gui/PluginGuiFactory.cpp).

HQZ_TOOLKIT_EXPORT Toolkit::PluginGuiInterface* createNewToolkitPluginGui(void*)
{
    try {
        return createPluginGuiInstance();
    } catch (...) {
        return nullptr;
    }
}
