#pragma once
// hqz::RealtimeSettingsCache: chosen settings kept in atomic slots and refreshed once a second on its own
// timer thread, so that real-time code can read them by handle without locks, file access or allocation.
//
// The getters read the settings (normally through a hqz::common::utils::Settings); they run on the
// registering thread and on the timer thread, never on a reader's thread. Registration and refresh are
// serialised by one mutex. Keys are unique across kinds: registering a key again returns its first handle,
// whatever kind it was registered as. At most kMaxHandles keys get a handle; later registrations return 0.
// The destructor stops (joins) the timer before anything else is freed.

#include "common/utils/Timer.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace hqz {

class RealtimeSettingsCache {
public:
    using IntGetter = std::function<int(const std::string& key, int defaultValue)>;
    using BoolGetter = std::function<bool(const std::string& key, bool defaultValue)>;
    using DoubleGetter = std::function<double(const std::string& key, double defaultValue)>;

    static constexpr int kMaxHandles = 64;
    static constexpr int kRefreshIntervalMs = 1000;

    // Copies the getters and starts the refresh timer.
    RealtimeSettingsCache(const IntGetter& intGetter, const BoolGetter& boolGetter,
                          const DoubleGetter& doubleGetter);
    ~RealtimeSettingsCache();
    RealtimeSettingsCache(const RealtimeSettingsCache&) = delete;
    RealtimeSettingsCache& operator=(const RealtimeSettingsCache&) = delete;

    // Registers the key (reading its current value now) and returns its handle (1, 2, ...).
    int registerBool(const std::string& key, bool defaultValue);
    int registerInt(const std::string& key, int defaultValue);
    int registerDouble(const std::string& key, double defaultValue);

    // The last value read for the handle; false / 0 / 0.0 for a handle of another kind or none.
    // Any thread, the audio thread included: lock-free, never allocates.
    bool getBool(int handle) const;
    int getInt(int handle) const;
    double getDouble(int handle) const;

    // Reads every registered key again (int keys, then double keys, then bool keys). The timer calls it
    // every second; tests may call it directly.
    void refresh();

private:
    template <typename T>
    struct Entry {
        T defaultValue;
        std::atomic<T> current;
    };
    template <typename T>
    using Slots = std::array<std::atomic<const std::atomic<T>*>, kMaxHandles + 1>;

    template <typename T, typename Getter>
    int registerKey(const std::string& key, T defaultValue, std::map<std::string, Entry<T>>& entries,
                    Slots<T>& slots, const Getter& getter);
    template <typename T>
    static T read(const Slots<T>& slots, int handle);

    int lastHandle = 0;
    IntGetter getInt_;
    BoolGetter getBool_;
    DoubleGetter getDouble_;
    std::map<int, std::string> keysByHandle;
    // Map nodes never move, so the slots may point into them.
    std::map<std::string, Entry<int>> intEntries;
    std::map<std::string, Entry<double>> doubleEntries;
    std::map<std::string, Entry<bool>> boolEntries;
    Slots<int> intSlots{};
    Slots<double> doubleSlots{};
    Slots<bool> boolSlots{};
    std::mutex mutex;
    Timer timer; // last: it stops first
};

} // namespace hqz
