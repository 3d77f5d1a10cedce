#pragma once
// Toolkit::BitmapCache (script class "BitmapCache"): the process-wide cache of decoded pictures by name.
// Script members (static): add, remove, contains, get. See NamedCache for lifetime and ownership.

#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/NamedCache.h"

namespace Toolkit {

class BitmapCache : public NamedCache<Bitmap> {
};

} // namespace Toolkit
