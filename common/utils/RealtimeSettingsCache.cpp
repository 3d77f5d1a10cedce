/*
 * Keeps chosen settings in atomic cells that readers reach by handle. Registration reads each
 * value through its getter and publishes a pointer to the map node's atomic in that kind's slot
 * array. The timer thread calls refresh() every second to store fresh values into the same nodes.
 * Readers load the slot pointer, then the value, and never take the mutex that serialises
 * registration against refresh.
 */
#include "common/utils/RealtimeSettingsCache.h"

#include "common/utils/ThreadUtils.h"

namespace hqz {

namespace {

// The maker's reversed internet domain, then the thread's own name (cut to 15 characters by the kernel).
constexpr const char* kThreadName = "com.hqz.Zendry.RealtimeSettingsCacheThread";

} // namespace

RealtimeSettingsCache::RealtimeSettingsCache(const IntGetter& intGetter, const BoolGetter& boolGetter,
                                             const DoubleGetter& doubleGetter)
    : getInt_(intGetter), getBool_(boolGetter), getDouble_(doubleGetter)
{
    // The callback captures this, so the timer must stop before the members it reads are
    // destroyed. It names its thread again on every tick.
    timer.start(kRefreshIntervalMs, [this] {
        setCurrentThreadName(kThreadName);
        refresh();
    });
}

RealtimeSettingsCache::~RealtimeSettingsCache()
{
    // Stopping joins the timer thread, so no refresh can run while the getters and maps are torn
    // down.
    timer.stop();
}

template <typename T, typename Getter>
int RealtimeSettingsCache::registerKey(const std::string& key, T defaultValue,
                                       std::map<std::string, Entry<T>>& entries, Slots<T>& slots,
                                       const Getter& getter)
{
    std::lock_guard lock(mutex);
    // The search covers every kind. A key registered as int and again as bool gets the int handle
    // back, and the bool slot at that handle stays null, so getBool answers false for it.
    for (const auto& [handle, registered] : keysByHandle)
        if (registered == key)
            return handle;
    // With kMaxHandles 64, the 65th distinct key gets 0, which read() rejects, so its readers see
    // the zero value.
    if (lastHandle >= kMaxHandles)
        return 0;
    // Handles start at 1, so 0 can mean none and slot 0 is never filled.
    const int handle = ++lastHandle;
    keysByHandle.emplace(handle, key);
    // Without a getter the default becomes the current value, and refresh() never changes it.
    const T current = getter ? static_cast<T>(getter(key, defaultValue)) : defaultValue;
    auto [it, inserted] = entries.try_emplace(key);
    it->second.defaultValue = defaultValue;
    it->second.current.store(current, std::memory_order_relaxed);
    // The release store pairs with the acquire load in read(), so a reader that sees the pointer
    // also sees the stored value.
    slots[static_cast<std::size_t>(handle)].store(&it->second.current, std::memory_order_release);
    return handle;
}

int RealtimeSettingsCache::registerBool(const std::string& key, bool defaultValue)
{
    return registerKey(key, defaultValue, boolEntries, boolSlots, getBool_);
}

int RealtimeSettingsCache::registerInt(const std::string& key, int defaultValue)
{
    return registerKey(key, defaultValue, intEntries, intSlots, getInt_);
}

int RealtimeSettingsCache::registerDouble(const std::string& key, double defaultValue)
{
    return registerKey(key, defaultValue, doubleEntries, doubleSlots, getDouble_);
}

template <typename T>
T RealtimeSettingsCache::read(const Slots<T>& slots, int handle)
{
    // Handles out of range, 0 included, answer the zero value instead of indexing past the array.
    if (handle <= 0 || handle > kMaxHandles)
        return T{};
    const std::atomic<T>* slot = slots[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
    // A null slot means no key of this kind holds that handle.
    return slot ? slot->load(std::memory_order_relaxed) : T{};
}

bool RealtimeSettingsCache::getBool(int handle) const { return read(boolSlots, handle); }
int RealtimeSettingsCache::getInt(int handle) const { return read(intSlots, handle); }
double RealtimeSettingsCache::getDouble(int handle) const { return read(doubleSlots, handle); }

void RealtimeSettingsCache::refresh()
{
    // Holding the registration mutex keeps the maps from changing while they are walked. The
    // getters run under it.
    std::lock_guard lock(mutex);
    for (auto& [key, entry] : intEntries)
        if (getInt_)
            entry.current.store(getInt_(key, entry.defaultValue), std::memory_order_relaxed);
    for (auto& [key, entry] : doubleEntries)
        if (getDouble_)
            entry.current.store(getDouble_(key, entry.defaultValue), std::memory_order_relaxed);
    for (auto& [key, entry] : boolEntries)
        if (getBool_)
            entry.current.store(getBool_(key, entry.defaultValue), std::memory_order_relaxed);
}

} // namespace hqz
