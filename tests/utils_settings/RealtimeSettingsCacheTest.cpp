/*
 * Tests RealtimeSettingsCache, which is built from three getters for int, bool and double, hands
 * out integer handles for registered keys, and answers reads from values already fetched. A key is
 * read once when it is registered, and later store changes appear only after refresh. FakeStore
 * provides getters over a map of texts. Other tests use the real Settings store, null getters, or
 * a getter driven by an atomic flag while a second thread keeps reading. The file also checks that
 * writes to one Settings store from two threads all land.
 */
#include "common/utils/RealtimeSettingsCache.h"
#include "common/utils/Settings.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace hqz {
namespace {

// Getters over a map of texts. The timer thread may call them too, hence the lock.
class FakeStore {
public:
    // Replaces the whole map under the lock, so a getter running on another thread sees either the
    // old set or the new one.
    void set(std::map<std::string, std::string> newTexts)
    {
        std::lock_guard lock(mutex);
        texts = std::move(newTexts);
    }
    std::optional<std::string> get(const std::string& key)
    {
        std::lock_guard lock(mutex);
        auto it = texts.find(key);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // The getters capture this, so the store must outlive the cache; bool is true only for the
    // exact text "true", and a missing key returns the default the cache passes in.
    RealtimeSettingsCache makeCache()
    {
        return RealtimeSettingsCache(
            [this](const std::string& key, int d) { auto t = get(key); return t ? std::stoi(*t) : d; },
            [this](const std::string& key, bool d) { auto t = get(key); return t ? *t == "true" : d; },
            [this](const std::string& key, double d) { auto t = get(key); return t ? std::stod(*t) : d; });
    }

private:
    std::mutex mutex;
    std::map<std::string, std::string> texts;
};

TEST(RealtimeSettingsCache, RegistrationReadsNowAndRefreshReadsAgain)
{
    FakeStore store;
    store.set({{"presetCreation", "true"}, {"count", "4"}, {"scale", "1.5"}});
    RealtimeSettingsCache cache = store.makeCache();

    // Handles are numbered from 1 in registration order, so 0 is left free to mean no handle, as
    // the capacity test shows.
    const int preset = cache.registerBool("presetCreation", false);
    const int count = cache.registerInt("count", 0);
    const int scale = cache.registerDouble("scale", 1.0);
    const int missing = cache.registerBool("missing", true);
    EXPECT_EQ((std::vector<int>{preset, count, scale, missing}), (std::vector<int>{1, 2, 3, 4}));
    // Registering a key again, even as another kind, returns its first handle and does not take a
    // new one.
    EXPECT_EQ(cache.registerBool("presetCreation", true), preset);
    EXPECT_EQ(cache.registerInt("presetCreation", 0), preset); // keys are unique across kinds

    EXPECT_TRUE(cache.getBool(preset));
    EXPECT_EQ(cache.getInt(count), 4);
    EXPECT_EQ(cache.getDouble(scale), 1.5);
    EXPECT_TRUE(cache.getBool(missing));

    store.set({{"presetCreation", "false"}, {"count", "9"}, {"missing", "false"}});
    // Changing the store does nothing to the cache until refresh reads every registered key again.
    EXPECT_TRUE(cache.getBool(preset)); // nothing read until the refresh
    cache.refresh();
    EXPECT_FALSE(cache.getBool(preset));
    EXPECT_EQ(cache.getInt(count), 9);
    // "scale" is no longer in the store, so its getter returns the default given at registration,
    // 1.0.
    EXPECT_EQ(cache.getDouble(scale), 1.0); // back to its default
    EXPECT_FALSE(cache.getBool(missing));

    // Unknown handles and handles of another kind read as zero.
    for (int handle : {0, -1, 99, RealtimeSettingsCache::kMaxHandles + 1}) {
        EXPECT_FALSE(cache.getBool(handle));
        EXPECT_EQ(cache.getDouble(handle), 0.0);
    }
    // A bool handle read as int gives 0, not its bool value.
    EXPECT_EQ(cache.getInt(preset), 0);
}

TEST(RealtimeSettingsCache, HandlesRunOutAtCapacity)
{
    // Null getters are accepted; each registered key then keeps its registration default.
    RealtimeSettingsCache cache(nullptr, nullptr, nullptr);
    for (int i = 1; i <= RealtimeSettingsCache::kMaxHandles; ++i)
        ASSERT_EQ(cache.registerBool("k" + std::to_string(i), i % 2 == 0), i);
    // Once handles 1 to kMaxHandles are taken, a further registration returns 0.
    EXPECT_EQ(cache.registerBool("one too many", true), 0);
    EXPECT_TRUE(cache.getBool(RealtimeSettingsCache::kMaxHandles)); // no getter: the default
}

TEST(RealtimeSettingsCache, ReadsThroughTheSettingsStore)
{
    // HOME points at a temporary folder with XDG_CONFIG_HOME unset, so the store's file stays
    // inside it.
    test::TempFolder home;
    test::ScopedEnvironment env;
    env.set("HOME", home.path());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    auto settings = common::utils::Settings::create(false, "HQZ", "example.com", "Product");
    RealtimeSettingsCache cache([settings](const std::string& k, int d) { return settings->getIndex(k, d); },
                                [settings](const std::string& k, bool d) { return settings->getBool(k, d); },
                                [settings](const std::string& k, double d) { return settings->getDouble(k, d); });
    const int handle = cache.registerBool("presetCreation", false);
    EXPECT_FALSE(cache.getBool(handle));
    // The text "1" reads as true through Settings::getBool, and the refresh carries that into the
    // cache.
    ASSERT_TRUE(settings->setString("presetCreation", "1"));
    cache.refresh();
    EXPECT_TRUE(cache.getBool(handle));
}

// Readers on other threads while the cache refreshes and registers: no lock, no race.
TEST(RealtimeSettingsCache, ConcurrentReadsDuringRefresh)
{
    std::atomic<bool> flag{false};
    RealtimeSettingsCache cache([](const std::string&, int d) { return d; },
                                [&](const std::string&, bool) { return flag.load(); },
                                [](const std::string&, double d) { return d; });
    const int handle = cache.registerBool("flag", false);
    std::atomic<bool> done{false};
    // The reader keeps calling getBool while the main thread refreshes and registers; it has no
    // lock of its own.
    std::thread reader([&] {
        int trues = 0;
        while (!done.load())
            trues += cache.getBool(handle) ? 1 : 0;
        EXPECT_GE(trues, 0);
    });
    // 200 refreshes flip the flag each time, and every 20th one also registers a new key, for 10
    // registrations in all.
    for (int i = 0; i < 200; ++i) {
        flag = (i % 2 == 0);
        cache.refresh();
        if (i % 20 == 0)
            cache.registerInt("extra" + std::to_string(i), i);
    }
    done = true;
    reader.join();
    // The last pass, i = 199, is odd, so the flag and the cached bool end false.
    EXPECT_FALSE(cache.getBool(handle)); // the last refresh read false
}

// One store used from two threads: reads and read-modify-write cycles are serialised by its mutex, and
// every write lands (no lost update within one store).
TEST(SettingsThreads, WritesAndReadsFromTwoThreads)
{
    test::TempFolder home;
    test::ScopedEnvironment env;
    env.set("HOME", home.path());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    auto settings = common::utils::Settings::create(false, "HQZ", "", "Product");
    constexpr int kWrites = 10;
    // Each thread writes ten keys under its own prefix and reads its first key between writes, so
    // reads and writes of the two threads interleave.
    const auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_TRUE(settings->setString(prefix + std::to_string(i), "v"));
            settings->getString(prefix + "0", "");
        }
    };
    std::thread other(writer, "b");
    writer("a");
    other.join();
    // All 20 keys must be present, so a write that replaced the file from an older copy would show
    // up as a missing key.
    for (const char* prefix : {"a", "b"})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(settings->getString(prefix + std::to_string(i), ""), "v") << prefix << i;
}

TEST(RealtimeSettingsCache, DestroyedRightAfterCreation)
{
    // Creation, one registration and destruction are repeated 20 times, so a fault at teardown
    // right after creation has several chances to show.
    for (int i = 0; i < 20; ++i) {
        RealtimeSettingsCache cache(nullptr, [](const std::string&, bool d) { return d; }, nullptr);
        cache.registerBool("k", true);
    }
}

} // namespace
} // namespace hqz
