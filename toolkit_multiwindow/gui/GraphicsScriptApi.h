#pragma once
// The graphics classes of the GUI script: "OSRect", "Rect", "Bitmap", "SVG", "Shader", "FontCache",
// "BitmapCache", "SVGCache", "Region", "FontMetrics" and "Painter", each constructible with no arguments
// (the script instance owns what it constructs). Objects a script receives from the caches are shared
// with the cache (a script reference keeps a removed entry alive); FontCache.getInstance() shares the
// process-wide font cache.
//
// Where a script hands in raw memory (initFromData of Bitmap and SVG, add of FontCache), the pointer
// and size must lie in memory handed out to the script (HandedOutMemory); anything else is a script
// error and changes nothing.

#include "toolkit_multiwindow/gui/FontMetrics.h"
#include "toolkit_multiwindow/gui/Rect.h"
#include "toolkit_multiwindow/gui/ScriptBinding.h"
#include "toolkit_multiwindow/gui/SharedPtr.h"

#include "script_engine/SqApi.h"

namespace Toolkit {

// Binds the classes in the order above. Throws std::runtime_error when the machine refuses one.
void registerGraphicsApi(HSQUIRRELVM vm);

// Values handed to the script as new script-owned instances (the classes must be bound).
void pushScriptValue(HSQUIRRELVM vm, const Rect& rect);
void pushScriptValue(HSQUIRRELVM vm, const FontMetrics& metrics);

// A shared object (a cache entry) handed to the script: the instance holds a strong reference.
template <typename T>
void pushScriptValue(HSQUIRRELVM vm, const SharedPtr<T>& object)
{
    pushSharedInstance<T>(vm, object);
}

} // namespace Toolkit
