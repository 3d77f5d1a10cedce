#include "toolkit_multiwindow/gui/HandedOutMemory.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace Toolkit {

namespace {

struct Range {
    std::size_t size;
    std::uint64_t serial;
};

struct Table {
    std::mutex mutex;
    // Start address -> ranges starting there (the same start may be registered more than once).
    std::multimap<std::uintptr_t, Range> ranges;
    std::uint64_t nextSerial = 1;
};

Table& table()
{
    // Never destroyed: a host may let an editor go from an exit handler, after the static objects of the
    // library were destroyed, and the editor's buffers still take their ranges out then. Built in static
    // storage rather than on the heap, so that a module unloaded with every range taken out leaves nothing
    // behind.
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table* const instance = new (storage) Table;
    return *instance;
}

} // namespace

HandedOutMemory::Registration::Registration(const void* data, std::size_t bytes)
{
    if (!data || bytes == 0)
        return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    begin = reinterpret_cast<std::uintptr_t>(data);
    size = bytes;
    serial = t.nextSerial++;
    t.ranges.emplace(begin, Range{size, serial});
}

HandedOutMemory::Registration::Registration(Registration&& other) noexcept
    : begin(std::exchange(other.begin, 0)), size(std::exchange(other.size, 0)), serial(std::exchange(other.serial, 0))
{
}

HandedOutMemory::Registration& HandedOutMemory::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other) {
        release();
        begin = std::exchange(other.begin, 0);
        size = std::exchange(other.size, 0);
        serial = std::exchange(other.serial, 0);
    }
    return *this;
}

HandedOutMemory::Registration::~Registration() { release(); }

void HandedOutMemory::Registration::release() noexcept
{
    if (!serial)
        return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto [first, last] = t.ranges.equal_range(begin);
    for (auto it = first; it != last; ++it) {
        if (it->second.serial == serial) {
            t.ranges.erase(it);
            break;
        }
    }
    serial = 0;
}

bool HandedOutMemory::contains(const void* data, std::int64_t size)
{
    if (!data || size <= 0)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const auto bytes = static_cast<std::uint64_t>(size);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // Every range starting at or before data; the table stays small (a few hundred entries at most).
    for (auto it = t.ranges.begin(); it != t.ranges.end() && it->first <= start; ++it) {
        const std::uint64_t offset = start - it->first;
        if (offset <= it->second.size && bytes <= it->second.size - offset)
            return true;
    }
    return false;
}

} // namespace Toolkit
