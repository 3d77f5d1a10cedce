// The editor behind createNewToolkitPluginGui: a PluginGuiSquirrel over the compiled GUI script that the
// product embeds with hqz_embed(<target> hqzGuiScript <stream>). The symbols are weak: a program that
// embeds no GUI script has no editor, and the factory answers null.

#include "toolkit_multiwindow/PluginFactory.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include <climits>

extern "C" {
__attribute__((weak, visibility("hidden"))) extern const unsigned char hqzGuiScript_start[];
__attribute__((weak, visibility("hidden"))) extern const unsigned long long hqzGuiScript_size;
}

Toolkit::PluginGuiInterface* createPluginGuiInstance()
{
    const unsigned char* script = hqzGuiScript_start;
    const unsigned long long* size = &hqzGuiScript_size;
    if (script == nullptr || size == nullptr || *size == 0 || *size > static_cast<unsigned long long>(INT_MAX))
        return nullptr;
    return new Toolkit::PluginGuiSquirrel(script, static_cast<int>(*size), false);
}
