/*
 * Checks how the special-folder functions derive paths from environment variables and
 * configuration files, and the small path helpers they rely on. Each test sets HOME and the XDG
 * variables through ScopedEnvironment, so results depend only on the values set here.
 * getSpecialFolder is checked to give the same answers as the named functions for its known ids.
 */
#include "common/utils/SpecialFolders.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace hqz::utils {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

TEST(SpecialFolders, UserAppDataFollowsXdgConfigHomeThenHome)
{
    TempFolder temp;
    struct Case {
        const char* name;
        std::optional<std::string> home, configHome;
        std::string expected;
    };
    // XDG_CONFIG_HOME is used only when it is absolute, and loses its trailing slash. A relative
    // value is ignored in favour of HOME/.config, a trailing slash on HOME does not double up, and
    // with neither variable set the result is empty.
    const Case cases[] = {
        {"config home", temp.path(), "/xdg/config/", "/xdg/config"},
        {"relative config home ignored", temp.path(), "relative/config", temp / ".config"},
        {"home only", temp.path() + "/", std::nullopt, temp / ".config"},
        {"nothing", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        ScopedEnvironment env;
        env.set("HOME", c.home);
        env.set("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(getUserAppDataFolder(), c.expected) << c.name;
        EXPECT_EQ(getSpecialFolder(kUserAppDataFolder), c.expected) << c.name;
    }
    // An id that getSpecialFolder does not know gives an empty string.
    EXPECT_EQ(getSpecialFolder(12), "");
}

TEST(SpecialFolders, DocumentsFromVariableUserDirsOrHome)
{
    TempFolder temp;
    ScopedEnvironment env;
    env.set("HOME", temp.path());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ(getDocumentsFolder(), temp / "Documents");

    std::filesystem::create_directories(temp / ".config");
    // Once user-dirs.dirs exists, its XDG_DOCUMENTS_DIR line is read with $HOME replaced by the
    // home folder, and comment lines and the other entries are skipped.
    TempFolder::writeFile(temp / ".config/user-dirs.dirs",
                          "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(getDocumentsFolder(), temp / "Papers");
    EXPECT_EQ(getSpecialFolder(kDocumentsFolder), temp / "Papers");

    // The environment variable overrides the file, and the result uses forward slashes only.
    env.set("XDG_DOCUMENTS_DIR", "/elsewhere/docs");
    EXPECT_EQ(getDocumentsFolder(), "/elsewhere/docs");
    EXPECT_EQ(getDocumentsFolder().find('\\'), std::string::npos);
}

TEST(SpecialFolders, CommonAppDataFromOverrideOrDataDirs)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "second/HQZ");
    std::filesystem::create_directories(temp / "first");
    ScopedEnvironment env;
    env.set("HQZ_COMMON_DATA_DIR", std::nullopt);
    // The relative entry is skipped, and so is the first folder, which has no HQZ subfolder; the
    // second entry is returned without its trailing slash.
    env.set("XDG_DATA_DIRS", "relative:" + (temp / "first") + ":" + (temp / "second") + "/");
    // The test executable is not inside a bundle, so the data folders decide.
    EXPECT_EQ(getCommonAppDataFolder(), temp / "second");
    // With a single entry, that entry is returned even though it has no HQZ subfolder.
    env.set("XDG_DATA_DIRS", temp / "first");
    EXPECT_EQ(getCommonAppDataFolder(), temp / "first");
    // HQZ_COMMON_DATA_DIR takes precedence over XDG_DATA_DIRS, and the folder it names need not
    // exist.
    env.set("HQZ_COMMON_DATA_DIR", temp / "common");
    EXPECT_EQ(getCommonAppDataFolder(), temp / "common");
    EXPECT_EQ(getSpecialFolder(kCommonAppDataFolder), temp / "common");
}

TEST(PathHelpers, SlashConversions)
{
    std::string narrow = "C:\\a/b\\c";
    toForwardSlashes(narrow);
    EXPECT_EQ(narrow, "C:/a/b/c");
    toBackslashes(narrow);
    EXPECT_EQ(narrow, "C:\\a\\b\\c");
    std::wstring wide = L"x\\y/z";
    toForwardSlashes(wide);
    EXPECT_EQ(wide, L"x/y/z");
    toBackslashes(wide);
    EXPECT_EQ(wide, L"x\\y\\z");
    // toNativePath leaves a POSIX path unchanged, spaces and backslashes included.
    EXPECT_EQ(toNativePath("/home/a b/c\\d"), "/home/a b/c\\d");
}

TEST(PathHelpers, CreateDirectoriesCreatesEveryLevel)
{
    TempFolder temp;
    const std::string deep = temp / "one/two/three";
    EXPECT_TRUE(createDirectories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // createDirectories returns true only when it created the final level; a folder that already
    // exists gives false.
    EXPECT_FALSE(createDirectories(deep)); // already there
    EXPECT_TRUE(createDirectories(temp / "one/two/sibling"));
    // The result reflects only the final step, so this call gives false although it did create the
    // folder "trailing".
    EXPECT_FALSE(createDirectories(temp / "trailing/")); // the last level is the same folder again
    EXPECT_TRUE(std::filesystem::is_directory(temp / "trailing"));
    // Longer than any fixed path buffer.
    std::string longPath = temp.path();
    for (int i = 0; i < 40; ++i)
        longPath += "/level-" + std::to_string(i);
    EXPECT_TRUE(createDirectories(longPath));
    EXPECT_TRUE(std::filesystem::is_directory(longPath));

    TempFolder::writeFile(temp / "file", "x");
    // A regular file in the way gives false, and so does an empty path.
    EXPECT_FALSE(createDirectories(temp / "file/below"));
    EXPECT_FALSE(createDirectories(""));
}

TEST(PathHelpers, FileExistsOnlyForReadableFiles)
{
    TempFolder temp;
    TempFolder::writeFile(temp / "present.txt", "data");
    EXPECT_TRUE(fileExists(temp / "present.txt"));
    EXPECT_FALSE(fileExists(temp / "missing.txt"));
    // For fileExists a folder is not a file, even though it exists and can be read.
    EXPECT_FALSE(fileExists(temp.path()));
    EXPECT_FALSE(fileExists(""));
}

} // namespace
} // namespace hqz::utils
