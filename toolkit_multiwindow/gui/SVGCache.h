#pragma once
// Toolkit::SVGCache (script class "SVGCache"): the process-wide cache of parsed SVG documents by name.
// Script members (static): add, remove, contains, get. See NamedCache for lifetime and ownership.

#include "toolkit_multiwindow/gui/NamedCache.h"
#include "toolkit_multiwindow/gui/SVG.h"

namespace Toolkit {

class SVGCache : public NamedCache<SVG> {
};

} // namespace Toolkit
