// The product's plug-in factory entry point (createNewToolkitPlugin).
#include "products/stage/Plugin.h"
#include "toolkit_multiwindow/PluginFactory.h"

HQZ_DEFINE_TOOLKIT_PLUGIN_FACTORY(hqz::stage::Plugin)
