/*
 * Keeps one process-wide map from font name to typeface. getInstance revives the shared instance
 * through a weak reference. add checks that the script's memory was handed out and passes it to
 * addBytes, which parses the bytes and stores the typeface only under a name not yet used.
 */
#include "toolkit_multiwindow/gui/FontCache.h"

#include "toolkit_multiwindow/gui/HandedOutMemory.h"

namespace Toolkit {

std::shared_ptr<FontCache> FontCache::getInstance()
{
    // Only a weak reference is held here, so the cache dies with its last holder. The next call
    // then builds a fresh, empty map.
    static std::weak_ptr<FontCache> instance;
    std::shared_ptr<FontCache> alive = instance.lock();
    if (!alive) {
        alive = std::make_shared<FontCache>();
        instance = alive;
    }
    return alive;
}

bool FontCache::add(const std::string& name, const void* data, int size)
{
    if (!HandedOutMemory::contains(data, size))
        return false;
    return addBytes(name, {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
}

bool FontCache::addBytes(const std::string& name, std::span<const std::uint8_t> bytes)
{
    if (contains(name))
        return false;
    std::shared_ptr<Typeface> made = Typeface::fromBytes(bytes);
    if (!made)
        return false;
    typefaces.emplace(name, std::move(made));
    return true;
}

std::shared_ptr<Typeface> FontCache::typeface(const std::string& name) const
{
    const auto it = typefaces.find(name);
    return it == typefaces.end() ? nullptr : it->second;
}

} // namespace Toolkit
