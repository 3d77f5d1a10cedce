// Files read from outside that are no regular file, or too large: the reader, the settings file,
// user-dirs.dirs and the file test of the choosers refuse them without waiting, the defaults hold, and
// the refusal is reported once with its reason.
#include "common/utils/FileReading.h"
#include "common/utils/Settings.h"
#include "common/utils/SpecialFolders.h"

#include "SpecialFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hqz::utils {
namespace {

using test::ScopedEnvironment;
using test::specialFiles;
using test::TempFolder;

// Collects what readers report while it lives (with waiting: also what was reported before, else that
// is dropped).
struct Reports {
    // Without waiting, an empty reporter is installed first and takes the reports already waiting,
    // so the collecting reporter sees only new ones; with waiting, the collecting reporter
    // receives them.
    explicit Reports(bool waiting = false)
    {
        if (!waiting)
            setRefusedFileReporter([](const std::string&) {});
        setRefusedFileReporter([this](const std::string& sentence) { sentences.push_back(sentence); });
    }
    // Resets the reporter to none, so reports made after this object is gone wait instead of
    // reaching it.
    ~Reports() { setRefusedFileReporter(nullptr); }
    std::vector<std::string> sentences;
};

// A temporary HOME without XDG variables, and the watchdog.
class SpecialFilesTest : public testing::Test {
protected:
    SpecialFilesTest()
    {
        env.set("HOME", home.path());
        env.set("XDG_CONFIG_HOME", std::nullopt);
        // With no XDG_DOCUMENTS_DIR, the documents folder depends only on user-dirs.dirs or on
        // HOME.
        env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    }
    TempFolder home;
    ScopedEnvironment env;
    // The watchdog lasts as long as the test, so a read that blocks on a FIFO ends the process.
    test::Watchdog watchdog;
};

TEST_F(SpecialFilesTest, ReaderRefusesAnythingButARegularFileWithinTheLimit)
{
    const std::string path = home / "file";
    constexpr std::size_t limit = 4096;
    for (const auto& kind : specialFiles()) {
        SCOPED_TRACE(kind.kind);
        test::makeSpecialFile(kind, path, limit);
        // The buffer starts non-empty so that the test can show a refusal clears it.
        std::vector<char> bytes{'x'};
        std::string why;
        EXPECT_EQ(readRegularFile(path, bytes, why, limit), FileReadStatus::refused);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(why.rfind("\"" + path + "\" " + kind.reason, 0), 0u) << why;
        EXPECT_FALSE(regularFileHolds(path, "x"));
        // Only the oversized kind is still a regular file, so fileExists is true for it alone.
        EXPECT_EQ(fileExists(path), kind.regular);
    }
    test::removeSpecialFile(path);
    std::vector<char> bytes;
    std::string why;
    EXPECT_EQ(readRegularFile(path, bytes, why, limit), FileReadStatus::missing);
    EXPECT_EQ(why, "");
    // A file of exactly limit bytes is read in full; the oversized kind is limit + 1.
    TempFolder::writeFile(path, std::string(limit, 'a'));
    EXPECT_EQ(readRegularFile(path, bytes, why, limit), FileReadStatus::read);
    EXPECT_EQ(bytes.size(), limit);
    EXPECT_TRUE(fileExists(path));
    std::filesystem::create_symlink(path, home / "link");
    EXPECT_TRUE(fileExists(home / "link")) << "a link to a regular file is followed";
}

TEST_F(SpecialFilesTest, SettingsKeepTheirDefaultsAndLeaveTheFileAlone)
{
    const std::string file = home / ".config/HQZ/Tessaran Stage Reverb Lite.ini";
    for (const auto& kind : specialFiles()) {
        SCOPED_TRACE(kind.kind);
        test::makeSpecialFile(kind, file, kMaxSmallTextFileBytes);
        // standing records the type and size without following links, so any replacement or growth
        // of the path would change it.
        const std::string before = test::standing(file);
        Reports reports;
        common::utils::Settings store(false, "HQZ", "", "Tessaran Stage Reverb Lite");
        EXPECT_FALSE(store.getBool("presetCreation", false));
        EXPECT_EQ(store.getDouble("defaultPositionIndex", -1), -1.0);
        EXPECT_EQ(store.getString("gui/defaultScale", "1"), "1");
        EXPECT_FALSE(store.setString("presetCreation", "true"));
        EXPECT_EQ(test::standing(file), before) << "nothing replaces what stands there";
        // Four accesses were made but one report is expected; the oversized reason adds " 1 MB",
        // the limit written out.
        ASSERT_EQ(reports.sentences.size(), 1u) << "one report for every read and write";
        EXPECT_EQ(reports.sentences[0],
                  "the settings file is not read (its defaults hold): \"" + file + "\" " + kind.reason +
                      (kind.regular ? " 1 MB" : ""));
    }
    // A regular file again is read and written as before.
    test::removeSpecialFile(file);
    common::utils::Settings store(false, "HQZ", "", "Tessaran Stage Reverb Lite");
    EXPECT_TRUE(store.setString("presetCreation", "true"));
    EXPECT_TRUE(store.getBool("presetCreation", false));
}

TEST_F(SpecialFilesTest, UserDirsThatIsNoRegularFileLeavesTheDocumentsInHome)
{
    const std::string file = home / ".config/user-dirs.dirs";
    for (const auto& kind : specialFiles()) {
        SCOPED_TRACE(kind.kind);
        test::makeSpecialFile(kind, file, kMaxSmallTextFileBytes);
        Reports reports;
        // The folder falls back to HOME/Documents, and the second call adds no second report.
        EXPECT_EQ(getDocumentsFolder(), home / "Documents");
        EXPECT_EQ(getDocumentsFolder(), home / "Documents");
        ASSERT_EQ(reports.sentences.size(), 1u);
        EXPECT_NE(reports.sentences[0].find("user-dirs.dirs: \"" + file + "\" " + kind.reason), std::string::npos)
            << reports.sentences[0];
    }
}

TEST_F(SpecialFilesTest, RefusalsWaitForTheReporterAndAreToldOncePerReporter)
{
    // The temporary installs and then removes a reporter, which takes any reports left by earlier
    // tests.
    Reports{}; // nothing waits now
    // 40 reports of i % 35 give 35 distinct sentences, with sentences 0 to 4 repeated.
    for (int i = 0; i < 40; ++i)
        reportRefusedFile("sentence " + std::to_string(i % 35));
    {
        Reports reports(true);
        ASSERT_EQ(reports.sentences.size(), 32u) << "the first 32 distinct sentences wait";
        EXPECT_EQ(reports.sentences.front(), "sentence 0");
        EXPECT_EQ(reports.sentences.back(), "sentence 31");
        // "sentence 0" was already told and is not told again; "sentence 40" is told once though
        // reported twice, making 33.
        reportRefusedFile("sentence 0");
        reportRefusedFile("sentence 40");
        reportRefusedFile("sentence 40");
        EXPECT_EQ(reports.sentences.size(), 33u);
    }
    Reports next;
    // A new reporter has heard nothing yet, so "sentence 0" is told to it.
    reportRefusedFile("sentence 0");
    EXPECT_EQ(next.sentences, std::vector<std::string>{"sentence 0"}) << "a new reporter is told again";
}

} // namespace
} // namespace hqz::utils
