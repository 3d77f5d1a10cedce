/*
 * Keeps one process-wide GUI factory pointer; the getter returns it, or createPluginGuiInstance
 * while none is set or after a null reset.
 */
#include "toolkit_multiwindow/wrappers/EditorGuiFactory.h"

#include "toolkit_multiwindow/PluginFactory.h"

namespace Toolkit {

namespace {
PluginGuiFactory guiFactory = nullptr; // null: createPluginGuiInstance
} // namespace

void setPluginGuiFactory(PluginGuiFactory factory)
{
    guiFactory = factory;
}

PluginGuiFactory getPluginGuiFactory()
{
    return guiFactory != nullptr ? guiFactory : &createPluginGuiInstance;
}

} // namespace Toolkit
