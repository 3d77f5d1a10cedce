#pragma once
// Toolkit::NamedCache<T>: the process-wide map from name (bytes, compared exactly) to a shared object
// behind BitmapCache and SVGCache, with the count of live cache instances: the map is emptied when the
// last instance goes, so it lives as long as an editor holds one.
//
// get hands out a strong reference: replacing or removing an entry, or emptying the map, never destroys
// an object that a caller still holds; the holder keeps it until it lets go. Main thread only.

#include "toolkit_multiwindow/gui/SharedPtr.h"

#include <map>
#include <string>

namespace Toolkit {

template <typename T>
class NamedCache {
public:
    NamedCache() { ++instances(); }
    NamedCache(const NamedCache&) : NamedCache() {}
    NamedCache& operator=(const NamedCache&) { return *this; }
    virtual ~NamedCache()
    {
        if (--instances() == 0)
            entries().clear();
    }

    // Stores a copy of the object (sharing its contents) under the name, replacing any entry.
    static void add(const std::string& name, const T& object) { entries()[name] = makeShared<T>(object); }
    static bool remove(const std::string& name) { return entries().erase(name) > 0; }
    static bool contains(const std::string& name) { return entries().count(name) > 0; }
    // The cached object itself; null when there is no entry.
    static SharedPtr<T> get(const std::string& name)
    {
        const auto it = entries().find(name);
        return it == entries().end() ? SharedPtr<T>() : it->second;
    }
    static int instanceCount() { return instances(); }

private:
    static std::map<std::string, SharedPtr<T>>& entries()
    {
        static std::map<std::string, SharedPtr<T>> map;
        return map;
    }
    static int& instances()
    {
        static int count = 0;
        return count;
    }
};

} // namespace Toolkit
