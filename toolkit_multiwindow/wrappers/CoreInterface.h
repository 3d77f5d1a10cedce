#pragma once
// The plug-in core as the adapters see it: Toolkit::PluginInterface and Toolkit::PluginObserver, plus the
// core's factory entry point, without the core framework's class templates.

#include "toolkit_multiwindow/PluginInterface.h"

#ifndef HQZ_TOOLKIT_EXPORT
#define HQZ_TOOLKIT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Defined by the product's library: a new, initialised core owned by the caller (released with
// destroy()), or null when it could not be made.
HQZ_TOOLKIT_EXPORT Toolkit::PluginInterface* createNewToolkitPlugin();
