#pragma once
// The plug-in library's two factory entry points, exported with C linkage so that host adapters and
// hosts of the maker's own interface find them by name. No exception crosses them.
//
// createNewToolkitPlugin is defined once per product, in the product's library, with
// HQZ_DEFINE_TOOLKIT_PLUGIN_FACTORY(StageClass): it creates AudioPluginFinal<StageClass> through
// createPluginInstance and returns null when that throws.
// createNewToolkitPluginGui ignores its argument and returns the editor object, or null when there is
// none or building it failed.

#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/PluginInterface.h"

#define HQZ_TOOLKIT_EXPORT extern "C" __attribute__((visibility("default")))


HQZ_TOOLKIT_EXPORT Toolkit::PluginInterface* createNewToolkitPlugin();
HQZ_TOOLKIT_EXPORT Toolkit::PluginGuiInterface* createNewToolkitPluginGui(void* unused);

// Body of createNewToolkitPluginGui (defined by the editor's library, toolkit_multiwindow_gui): the
// editor over the compiled GUI script the program embeds as hqzGuiScript; null when it embeds none.
Toolkit::PluginGuiInterface* createPluginGuiInstance();

#define HQZ_DEFINE_TOOLKIT_PLUGIN_FACTORY(StageClass)                                                      \
    HQZ_TOOLKIT_EXPORT Toolkit::PluginInterface* createNewToolkitPlugin()                                 \
    {                                                                                                      \
        try {                                                                                              \
            return createPluginInstance<StageClass>();                                                     \
        } catch (...) {                                                                                    \
            return nullptr;                                                                                \
        }                                                                                                  \
    }
