#include "toolkit_multiwindow/PluginFactory.h"

Toolkit::PluginGuiInterface* createPluginGuiInstance()
{
    return nullptr; // this build carries no editor yet
}

HQZ_TOOLKIT_EXPORT Toolkit::PluginGuiInterface* createNewToolkitPluginGui(void*)
{
    try {
        return createPluginGuiInstance();
    } catch (...) {
        return nullptr;
    }
}
