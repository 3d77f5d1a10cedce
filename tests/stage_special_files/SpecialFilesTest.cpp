// Every file the plug-in and its editor read, replaced by something that is no regular file or by a file
// over its limit: the plug-in is still made, the defaults hold, nothing is written into what stands
// there, and the log says why. A reader that waits on a FIFO ends the test process (watchdog) instead of
// holding the run.
#include "tests/stage_plugin/PluginFixture.h"
#include "tests/utils_settings/SpecialFiles.h"

#include "common/utils/FileReading.h"
#include "common/utils/ProcessResources.h"
#include "products/stage/DefaultDataModel.h"
#include "products/stage/Preferences.h"
#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/SVG.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <functional>

using namespace stage_plugin_test;
namespace fs = std::filesystem;
using hqz::test::specialFiles;

namespace {

fs::path logFolder()
{
    return userProductFolder() / "logs";
}

std::uintmax_t sizeOf(const fs::path& path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    return error ? 0 : size;
}

// One plug-in's life as a host lives it: the plug-in is made (opening a log session when it is the only
// one), used, destroyed, and the module's exit releases the process-wide objects, the log included, so that
// the next plug-in opens a new session. Answers what the session added to the log file `logName`.
std::string oneSession(const std::string& logName, const std::function<void(StagePlugin&)>& use)
{
    const fs::path log = logFolder() / logName;
    const std::uintmax_t before = sizeOf(log);
    {
        hqz::test::Watchdog watchdog;
        auto plugin = makePlugin();
        use(*plugin);
    }
    EXPECT_TRUE(hqz::ProcessResources::releaseAll());
    return readText(log).substr(std::min<std::uintmax_t>(before, sizeOf(log)));
}

TEST(SpecialFiles, PluginIsMadeWithItsDefaultsWhenTheSettingsOrTheLogAreNoRegularFiles)
{
    struct Target {
        const char* what;
        fs::path path;
        std::size_t limit;
        const char* loggedIn; // the file that takes the session instead
        std::string logged;
    };
    const fs::path settings = testRoot() / "user" / "HQZ" / "Tessaran Stage Reverb Lite.ini";
    const fs::path log = logFolder() / "log.txt";
    const Target targets[] = {
        {"the settings file", settings, hqz::utils::kMaxSmallTextFileBytes, "log.txt",
         "the settings file is not read (its defaults hold): \"" + settings.string() + "\" "},
        {"the log file", log, 0, "log1.txt", "the log file is not written: \"" + log.string() + "\" "},
    };
    for (const auto& target : targets) {
        for (const auto& kind : specialFiles()) {
            if (kind.regular && target.limit == 0)
                continue; // a log file is written, never read: its size is the rotation's affair
            SCOPED_TRACE(std::string(target.what) + ": " + kind.kind);
            hqz::test::makeSpecialFile(kind, target.path, target.limit);
            const std::string standing = hqz::test::standing(target.path);
            const std::string added = oneSession(target.loggedIn, [](StagePlugin& plugin) {
                EXPECT_FALSE(plugin.presetCreation());
                EXPECT_FALSE(plugin.getPendingPositionIndex().has_value()) << "no default position";
            });
            EXPECT_EQ(hqz::test::standing(target.path), standing) << "left as it stands";
            EXPECT_NE(added.find("Starting log session"), std::string::npos) << added;
            EXPECT_NE(added.find(target.logged + kind.reason), std::string::npos) << added;
            hqz::test::removeSpecialFile(target.path);
        }
    }
}

TEST(SpecialFiles, EditorFilesThatAreNoRegularFilesReadAsNothing)
{
    const fs::path pictures = testRoot() / "common" / "pictures";
    const fs::path userPresets = testRoot() / "documents" / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets";
    struct Target {
        const char* what;
        fs::path path;
        std::function<bool()> readsNothing;
        const char* logged; // before the file's name
        bool presetFolder = false; // a folder of that name is a folder of presets, not a preset
    };
    const Target targets[] = {
        {"the preferences", userProductFolder() / "Preferences.json",
         [] { return hqz::stage::loadPreferences().is_null(); }, "the editor's file is not read (it reads as null): "},
        {"the plug-in's clipboard", userProductFolder() / "Clipboard.json",
         [] { return hqz::stage::getClipboardData().is_null(); }, "the editor's file is not read (it reads as null): "},
        {"the \"init\" preset", systemPresetFolder() / "init",
         [] { return !hqz::stage::loadDefaultDataModel(0).has_value(); }, "the \"init\" preset is refused: ", true},
        {"a picture", pictures / "stage.png", [&] { return !Toolkit::Bitmap().initFromFile(pictures / "stage.png"); },
         "the picture is not loaded: "},
        {"a drawing", pictures / "icon.svg", [&] { return !Toolkit::SVG().initFromFile(pictures / "icon.svg"); },
         "the drawing is not loaded: "},
    };
    for (const auto& target : targets) {
        for (const auto& kind : specialFiles()) {
            if (target.presetFolder && kind.make == hqz::test::special_detail::folder)
                continue;
            SCOPED_TRACE(std::string(target.what) + ": " + kind.kind);
            hqz::test::makeSpecialFile(kind, target.path, hqz::utils::kMaxInputFileBytes);
            const std::string standing = hqz::test::standing(target.path);
            const std::string added = oneSession("log.txt", [&](StagePlugin&) { EXPECT_TRUE(target.readsNothing()); });
            EXPECT_EQ(hqz::test::standing(target.path), standing);
            EXPECT_NE(added.find(target.logged + ("\"" + target.path.string() + "\" ") + kind.reason), std::string::npos)
                << added;
            hqz::test::removeSpecialFile(target.path);
        }
    }
    // A user preset as the editor loads it: nothing, and the reason for the editor's log line.
    Toolkit::SquirrelPresets presets;
    presets.init(hqz::stage::presetFolderName().c_str(), nullptr, nullptr);
    for (const auto& kind : specialFiles()) {
        SCOPED_TRACE(kind.kind);
        hqz::test::Watchdog watchdog;
        hqz::test::makeSpecialFile(kind, (userPresets / "Mine").string(), Toolkit::SquirrelPresets::kMaxPresetBytes);
        std::string why;
        EXPECT_TRUE(presets.loadPreset("Mine", false, &why).empty());
        EXPECT_EQ(why.rfind("\"" + (userPresets / "Mine").string() + "\" " + kind.reason, 0), 0u) << why;
        hqz::test::removeSpecialFile(userPresets / "Mine");
    }
}

// The editor's own files as it writes them: never into what is no regular file (a FIFO would hold the editor
// until someone reads it), and a regular file is replaced whole, keeping its mode.
TEST(SpecialFiles, EditorFilesAreWrittenOnlyOverARegularFile)
{
    const fs::path preferences = userProductFolder() / "Preferences.json";
    const nlohmann::json value = {{"scale", 1.5}};
    for (const auto& kind : specialFiles()) {
        SCOPED_TRACE(kind.kind);
        hqz::test::Watchdog watchdog;
        hqz::test::makeSpecialFile(kind, preferences, hqz::utils::kMaxInputFileBytes);
        const std::string standing = hqz::test::standing(preferences);
        EXPECT_EQ(hqz::stage::savePreferences(value), kind.regular);
        if (kind.regular)
            EXPECT_EQ(hqz::stage::loadPreferences(), value) << "an oversized file is replaced";
        else
            EXPECT_EQ(hqz::test::standing(preferences), standing);
        hqz::test::removeSpecialFile(preferences);
    }
    hqz::test::Watchdog watchdog;
    std::ofstream(preferences) << "{}";
    fs::permissions(preferences, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(hqz::stage::savePreferences(value));
    EXPECT_EQ(hqz::stage::loadPreferences(), value);
    EXPECT_EQ(fs::status(preferences).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::remove(preferences);
}

// The host as a user runs it: the settings, the log, user-dirs.dirs and the "init" preset are all FIFOs
// that no one writes. The plug-in is made and listed; a FIFO that is waited on is killed by `timeout`
// (a watchdog: the run fails instead of hanging).
TEST(SpecialFiles, StageRenderListsThePluginWhenItsFilesAreFifos)
{
    const fs::path root = testRoot() / "render";
    const fs::path config = root / "config";
    const fs::path common = root / "common";
    const fs::path fifos[] = {config / "HQZ" / "Tessaran Stage Reverb Lite.ini",
                              config / "HQZ" / "Tessaran Stage Reverb Lite" / "logs" / "log.txt",
                              config / "user-dirs.dirs",
                              common / "HQZ" / "Tessaran Stage Reverb Lite" / "Presets" / "init"};
    for (const auto& fifo : fifos)
        hqz::test::makeSpecialFile(specialFiles().front(), fifo.string(), 0);
    const std::string command = "env -u XDG_DOCUMENTS_DIR HOME='" + root.string() + "' XDG_CONFIG_HOME='" +
                                config.string() + "' HQZ_COMMON_DATA_DIR='" + common.string() +
                                "' timeout -s KILL 60 '" HQZ_STAGE_RENDER "' --list 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
    EXPECT_NE(output.find("dryWet"), std::string::npos) << output;
    const std::string log = readText(fifos[1].parent_path() / "log1.txt");
    for (const auto& fifo : {fifos[0], fifos[1], fifos[3]})
        EXPECT_NE(log.find("\"" + fifo.string() + "\" is not a regular file"), std::string::npos) << fifo << "\n" << log;
    for (const auto& fifo : fifos)
        EXPECT_EQ(hqz::test::standing(fifo), hqz::test::standing(fifos[0])) << fifo;
}

} // namespace
