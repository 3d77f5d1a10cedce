/*
 * Tests Settings, a key-value store kept in an INI file under the .config folder of HOME. The
 * fixture points HOME at a temporary folder, unsets XDG_CONFIG_HOME and installs a clock through
 * setClock that only the test moves. This lets the timing of shared read copies be tested without
 * waiting. The tests cover the path and its defaults, writes that create folders and replace the
 * file, how a key maps to a section and a key, how stored texts are read as bool, double and
 * index, and writes that are refused.
 */
#include "common/utils/Settings.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace hqz::common::utils {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// A store in a temporary HOME, with a clock the test moves by hand.
class SettingsTest : public testing::Test {
protected:
    // Each test starts the clock at the same value, 1'000'000'000.
    SettingsTest()
    {
        env.set("HOME", home.path());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        now = 1'000'000'000;
    }
    std::unique_ptr<Settings> makeStore()
    {
        auto store = std::make_unique<Settings>(false, "HQZ", "example.com", "Tessaran Stage Reverb Lite");
        // The clock lambda captures nothing; it reads the static now, which advance moves.
        store->setClock([] { return now; });
        return store;
    }
    std::string file() const { return home / ".config/HQZ/Tessaran Stage Reverb Lite.ini"; }
    void writeFile(const std::string& content)
    {
        std::filesystem::create_directories(home / ".config/HQZ");
        TempFolder::writeFile(file(), content);
    }
    // Takes milliseconds and adds them times 1'000'000 to the clock: advance(50) adds 50'000'000.
    static void advance(std::int64_t ms) { now += ms * 1'000'000; }

    TempFolder home;
    ScopedEnvironment env;
    static inline std::int64_t now = 0;
};

TEST_F(SettingsTest, PathAndDefaultsWithoutFile)
{
    auto store = makeStore();
    EXPECT_EQ(store->getPath(), file());
    EXPECT_FALSE(store->getBool("presetCreation", false));
    EXPECT_EQ(store->getDouble("defaultPositionIndex", -1), -1.0);
    EXPECT_EQ(store->getDouble("other", 2.5), 2.5);
    EXPECT_EQ(store->getString("name", "fallback"), "fallback");
    // Reading alone, even of missing keys, creates no file.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsTest, SetStringCreatesEveryFolderThenWrites)
{
    auto store = makeStore();
    ASSERT_FALSE(std::filesystem::exists(home / ".config"));
    // The first write creates the .config and HQZ folders, which did not exist before.
    EXPECT_TRUE(store->setString("presetCreation", "true"));
    EXPECT_TRUE(store->setString("gui/defaultScale", "1.5"));
    EXPECT_TRUE(store->setString("presetCreation", "false")); // replaced, not added
    EXPECT_FALSE(store->getBool("presetCreation", true));
    EXPECT_EQ(store->getDouble("gui/defaultScale", 1), 1.5);
    const std::string content = TempFolder::readFile(file());
    // Bare keys go under [General], and "gui/defaultScale" goes under [gui].
    EXPECT_NE(content.find("[General]"), std::string::npos);
    EXPECT_NE(content.find("[gui]"), std::string::npos);
    // Rewriting "presetCreation" replaced the earlier "true", so that text is gone from the file.
    EXPECT_EQ(content.find("true"), std::string::npos);
    EXPECT_NE(content.substr(0, 3), "\xEF\xBB\xBF");
    // Only the settings file is left in the folder: the temporary files were renamed.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home / ".config/HQZ"))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, KeysNameSectionAndKey)
{
    writeFile("[General]\nb = general-b\n[a]\nb = a-b\n[x]\nz = x-z\n[X2]\nKey = mixed\n");
    auto store = makeStore();
    struct Case {
        const char* key;
        const char* expected;
    };
    // Empty pieces between slashes are dropped, the first piece names the section and the last
    // names the key ("x/y/z" reads [x] z), names match in any case, and a key with no pieces gives
    // the default.
    const Case cases[] = {
        {"b", "general-b"}, {"a/b", "a-b"},       {"a//b", "a-b"},  {"/a/b/", "a-b"},   {"x/y/z", "x-z"},
        {"GENERAL/B", "general-b"}, {"x2/key", "mixed"}, {"", "default"}, {"/", "default"}, {"a/missing", "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store->getString(c.key, "default"), c.expected) << c.key;
    EXPECT_FALSE(store->setString("", "v"));
    EXPECT_FALSE(store->setString("//", "v"));
    // "a//b" writes [a] b; the read of "x/z" that follows shows the rewrite kept the other
    // sections.
    EXPECT_TRUE(store->setString("a//b", "new"));
    EXPECT_EQ(store->getString("a/b", ""), "new");
    EXPECT_EQ(store->getString("x/z", ""), "x-z");
}

TEST_F(SettingsTest, StoredTextsAsBoolDoubleAndIndex)
{
    writeFile("[General]\nt1 = TRUE\nt2 = 1\nf1 = False\nf2 = 0\nabc = abc\ncomma = 3,5\nneg = -2.9\n"
              "nan = nan\nhuge = 1e300\nempty =\n");
    auto store = makeStore();
    struct Case {
        const char* key;
        bool boolResult;      // read with default true
        double doubleResult;  // read with default 7
        int indexResult;      // read with default -1
    };
    // Bool accepts true/false in any case and 1/0; "3,5" reads as 3.5; the index truncates -2.9 to
    // -2 and gives its default for 1e300; a non-numeric text reads as -1.0 as a double, while an
    // empty or absent one gives the default 7.
    const Case cases[] = {
        {"t1", true, -1.0, -1},  {"t2", true, 1.0, 1},     {"f1", false, -1.0, -1}, {"f2", false, 0.0, 0},
        {"abc", true, -1.0, -1}, {"comma", true, 3.5, 3},  {"neg", true, -2.9, -2}, {"huge", true, 1e300, -1},
        {"empty", true, 7.0, -1}, {"absent", true, 7.0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store->getBool(c.key, true), c.boolResult) << c.key;
        EXPECT_EQ(store->getDouble(c.key, 7), c.doubleResult) << c.key;
        EXPECT_EQ(store->getIndex(c.key, -1), c.indexResult) << c.key;
    }
    // "abc" is no bool, so the default comes back: true above, false here.
    EXPECT_FALSE(store->getBool("abc", false));
    EXPECT_TRUE(std::isnan(store->getDouble("nan", 0)));
    // NaN is kept as a double but gives the default as an index.
    EXPECT_EQ(store->getIndex("nan", 4), 4);
}

TEST_F(SettingsTest, ReadsShareACopyUntilAPauseOrOwnWrite)
{
    writeFile("[General]\nk = first\n");
    auto store = makeStore();
    EXPECT_EQ(store->getString("k", ""), "first");
    writeFile("[General]\nk = second\n");
    // Five reads 50 ms apart, 250 ms in all, still see the old copy: only a pause of more than 100
    // ms between reads makes the store read the file again.
    for (int i = 0; i < 5; ++i) { // 50 ms apart: the copy stays in use
        advance(50);
        EXPECT_EQ(store->getString("k", ""), "first");
    }
    advance(101);
    EXPECT_EQ(store->getString("k", ""), "second");

    auto other = makeStore(); // another store on the same file
    EXPECT_TRUE(other->setString("k", "third"));
    // This store read just before, so it keeps its copy and does not see the other store's write
    // yet.
    EXPECT_EQ(store->getString("k", ""), "second");
    EXPECT_EQ(other->getString("k", ""), "third"); // its own write emptied its copy
    advance(101);
    // After a pause of 101 ms it reads the file again and finds the other store's text.
    EXPECT_EQ(store->getString("k", ""), "third");
}

TEST_F(SettingsTest, FailedWriteChangesNothing)
{
    // The settings "file" is a folder: it cannot be replaced.
    std::filesystem::create_directories(file());
    auto store = makeStore();
    EXPECT_FALSE(store->setString("k", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(home / ".config/HQZ"))
        ++entries;
    // The one entry is the folder itself, so no temporary file is left behind.
    EXPECT_EQ(entries, 1); // no temporary file left behind
}

TEST_F(SettingsTest, NoBaseFolderGivesDefaultsAndRefusesWrites)
{
    // Without HOME there is no base folder: the path is empty, reads give defaults and writes are
    // refused.
    env.set("HOME", std::nullopt);
    auto store = makeStore();
    EXPECT_EQ(store->getPath(), "");
    EXPECT_EQ(store->getString("k", "d"), "d");
    EXPECT_FALSE(store->setString("k", "v"));
}

TEST_F(SettingsTest, OversizedFileIsNotRead)
{
    // 2 << 20 is 2'097'152 bytes, more than the size the reader accepts.
    writeFile("[General]\nk = v\n" + std::string(2 << 20, '#'));
    auto store = makeStore();
    EXPECT_EQ(store->getString("k", "d"), "d");
    // A file that could not be read is not overwritten, so the write is refused as well.
    EXPECT_FALSE(store->setString("k", "w"));
}

TEST_F(SettingsTest, CreateTakesCTexts)
{
    // A null third argument is accepted and gives the same path as the other tests.
    auto store = Settings::create(false, "HQZ", nullptr, "Tessaran Stage Reverb Lite");
    EXPECT_EQ(store->getPath(), file());
}

} // namespace
} // namespace hqz::common::utils
