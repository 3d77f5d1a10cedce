#pragma once
// Toolkit::FontCache (script class "FontCache"): typefaces by font name (bytes, compared exactly).
//
// One instance is shared by the process: getInstance hands out a shared reference and makes a new, empty
// instance when none is alive; the script host and every Painter hold one, so the fonts live while any
// of them does. A FontCache constructed directly is a separate map that no painter consults.
//
// Script members: getInstance (static), contains, add. add reads only handed-out memory (the payload of a
// script's font literal); addBytes is the native form for bytes the caller vouches for. Main thread.

#include "toolkit_multiwindow/gui/Typeface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace Toolkit {

class FontCache {
public:
    static std::shared_ptr<FontCache> getInstance();

    virtual ~FontCache() = default;

    bool contains(const std::string& name) const { return typefaces.count(name) > 0; }
    // False when the name is stored already (the first typeface stays), when the memory was not handed
    // out, or when the bytes hold no font.
    bool add(const std::string& name, const void* data, int size);
    bool addBytes(const std::string& name, std::span<const std::uint8_t> bytes);
    // The typeface stored under the name; null when there is none.
    std::shared_ptr<Typeface> typeface(const std::string& name) const;

private:
    std::map<std::string, std::shared_ptr<Typeface>> typefaces;
};

} // namespace Toolkit
