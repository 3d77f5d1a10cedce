// The preset folder trees: listing, loading, saving, renaming and deleting, and the guards that keep every
// operation inside the user preset folder.
#include "tests/stage_plugin/PluginFixture.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Toolkit::SquirrelPresets;
using stage_plugin_test::readText;
using stage_plugin_test::writeText;

// Passes the string's bytes and their count (as an int) to savePreset and returns its result, so
// each test can save plain text.
bool save(SquirrelPresets& presets, const std::string& name, const std::string& text)
{
    return presets.savePreset(name, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// Turns the loaded bytes back into a string. An empty result covers both a missing preset and a
// refused name, so the tests compare against "" for either.
std::string load(SquirrelPresets& presets, const std::string& name, bool system = false)
{
    const std::vector<char> bytes = presets.loadPreset(name, system);
    return std::string(bytes.begin(), bytes.end());
}

// A fresh user tree (documents/HQZ/<product>/Presets) per test, beside a folder outside it.
struct PresetTree : ::testing::Test {
    // Each test gets its own setup: HOME points under the test root, the documents folder is wiped
    // so no earlier test leaves files behind, and a file is written outside the preset tree so the
    // guards can be checked against it. init runs last, after these folders exist.
    PresetTree()
    {
        const fs::path root = stage_plugin_test::testRoot();
        ::setenv("HOME", (root / "home").c_str(), 1);
        documents = root / "documents";
        fs::remove_all(documents);
        userFolder = documents / "HQZ" / "Presets Test" / "Presets";
        outside = documents / "outside";
        writeText(outside / "keep", "outside");
        // No extension is given, so presets are files named exactly as saved. The first test
        // checks that this relative path lands on userFolder.
        presets.init("HQZ/Presets Test/Presets", nullptr, nullptr);
    }

    SquirrelPresets presets;
    // outside sits beside HQZ under documents, so it can be reached from the tree by "../" steps
    // or by a link; the refusal tests use both.
    fs::path documents, userFolder, outside;
};

TEST_F(PresetTree, SavingCreatesTheTreeAndLoadsBack)
{
    // The folder is reported before anything has been written to it; the first save creates it.
    EXPECT_EQ(presets.presetsFolder(false, false), userFolder.string());
    ASSERT_TRUE(save(presets, "Warm", "one"));
    EXPECT_EQ(load(presets, "Warm"), "one");
    ASSERT_TRUE(save(presets, "Warm", "two")) << "saving replaces a preset of that name";
    EXPECT_EQ(load(presets, "Warm"), "two");
    // Only a folder made beforehand holds nested presets; once createFolder has made "Strings",
    // the nested save below succeeds.
    EXPECT_FALSE(save(presets, "Missing/Deep", "x")) << "a missing subfolder is not made by a save";
    ASSERT_TRUE(presets.createFolder("Strings"));
    ASSERT_TRUE(save(presets, "Strings/Soft", "soft"));
    // A folder is listed with a trailing slash, directly before its contents, and the order is
    // bytewise.
    EXPECT_EQ(presets.listPresets(false), (std::vector<std::string>{"Strings/", "Strings/Soft", "Warm"}))
        << "no temporary file is left behind";
    EXPECT_EQ(presets.getPresetPath("Strings/Soft", false), (userFolder / "Strings" / "Soft").string());
    // A name with no file behind it loads as empty.
    EXPECT_EQ(load(presets, "Nothing"), "");
}

TEST_F(PresetTree, ListingFiltersByExtensionAndSortsByByte)
{
    writeText(userFolder / "Warm.PRESET", "w");
    writeText(userFolder / "Warm.txt", "t");
    writeText(userFolder / "alpha.preset", "a");
    writeText(userFolder / "Strings" / "Soft.preset", "s");
    // With the extension "preset", only files ending in it are listed, shown without it, and the
    // match ignores case ("Warm.PRESET" appears while "Warm.txt" is dropped). Bytewise order puts
    // "Warm" before "alpha" because uppercase letters sort first.
    presets.init("HQZ/Presets Test/Presets", nullptr, "preset");
    EXPECT_EQ(presets.listPresets(false), (std::vector<std::string>{"Strings/", "Strings/Soft", "Warm", "alpha"}));
    EXPECT_EQ(load(presets, "Strings/Soft"), "s");
    // Without an extension, every file is listed under its full name.
    presets.init("HQZ/Presets Test/Presets", nullptr, nullptr);
    EXPECT_EQ(presets.listPresets(false),
              (std::vector<std::string>{"Strings/", "Strings/Soft.preset", "Warm.PRESET", "Warm.txt", "alpha.preset"}));
    // At depth 0 the top folder's entries are still listed, but "Strings/" is not opened, so
    // "Strings/Soft.preset" drops out.
    presets.maxFolderDepth = 0;
    EXPECT_EQ(presets.listPresets(false), (std::vector<std::string>{"Strings/", "Warm.PRESET", "Warm.txt", "alpha.preset"}))
        << "a folder at the last depth is listed and opened no more";
}

// The longest name a preset's field takes is saved, renamed and loaded back; one byte more is not saved.
TEST_F(PresetTree, TheLongestNameIsSaved)
{
    // The test runs once without an extension and once with one. The two expected limits differ by
    // 7, the length of ".preset".
    for (const char* extension : {static_cast<const char*>(nullptr), "preset"}) {
        SCOPED_TRACE(extension ? extension : "no extension");
        presets.init("HQZ/Presets Test/Presets", nullptr, extension);
        const std::size_t longest = static_cast<std::size_t>(presets.maxNameLength());
        EXPECT_EQ(longest, extension ? 240u : 247u);
        const std::string name(longest, 'n');
        ASSERT_TRUE(save(presets, name, "long"));
        EXPECT_EQ(load(presets, name), "long");
        // One byte past the limit is refused.
        EXPECT_FALSE(save(presets, name + "n", "longer"));
        // Renaming to another name of the same full length also succeeds.
        ASSERT_TRUE(presets.rename(name, std::string(longest, 'r')));
        EXPECT_EQ(load(presets, std::string(longest, 'r')), "long");
    }
}

TEST_F(PresetTree, RenamingNeverReplaces)
{
    ASSERT_TRUE(save(presets, "A", "a"));
    ASSERT_TRUE(save(presets, "B", "b"));
    // The rename is refused because the target exists, and both presets keep their contents.
    EXPECT_FALSE(presets.rename("A", "B"));
    EXPECT_EQ(load(presets, "A"), "a");
    EXPECT_EQ(load(presets, "B"), "b");
    EXPECT_TRUE(presets.rename("A", "C"));
    EXPECT_EQ(load(presets, "C"), "a");
    EXPECT_FALSE(presets.rename("A", "D")) << "the old name is gone";
    ASSERT_TRUE(presets.createFolder("F/G"));
    // A folder is renamed by its listed name with the trailing slash, and its subfolder G moves
    // with it.
    EXPECT_TRUE(presets.rename("F/", "H/")) << "folders as listed";
    EXPECT_TRUE(fs::is_directory(userFolder / "H" / "G"));
}

TEST_F(PresetTree, DeletingRemovesFilesAndWholeFoldersButNoLinkTargets)
{
    ASSERT_TRUE(save(presets, "Warm", "w"));
    ASSERT_TRUE(presets.createFolder("Strings/Soft"));
    ASSERT_TRUE(save(presets, "Strings/Soft/One", "1"));
    // This link inside the tree points at the outside folder, so deleting "Strings/" must remove
    // the link itself and not what it points to.
    fs::create_directory_symlink(outside, userFolder / "Strings" / "out");
    EXPECT_TRUE(presets.deletePreset("Warm"));
    // A second delete of the same name fails because nothing is left.
    EXPECT_FALSE(presets.deletePreset("Warm"));
    // The trailing slash names the whole folder, which goes together with its subfolder, its
    // preset and the link.
    EXPECT_TRUE(presets.deletePreset("Strings/"));
    EXPECT_FALSE(fs::exists(userFolder / "Strings"));
    EXPECT_EQ(readText(outside / "keep"), "outside") << "the tree's link was removed, not followed";
    // removeTree, called directly on a folder that does not exist, reports -1.
    EXPECT_EQ(SquirrelPresets::removeTree((documents / "no such folder").string()), -1);
}

TEST_F(PresetTree, NamesLeavingTheFolderAreRefused)
{
    ASSERT_TRUE(save(presets, "Keep", "k"));
    ASSERT_TRUE(presets.createFolder("Sub"));
    fs::create_directory_symlink(outside, userFolder / "link");
    // The names cover empty and dot names, parent steps alone or inside a path, absolute paths,
    // doubled slashes, backslashes, an embedded NUL byte (its length 3 is given so the NUL is
    // kept), and paths that go through the link to outside.
    const std::string names[] = {"", ".", "..", "../", "/", "/etc/passwd", "a//b", "Sub/..", "Sub/../Keep",
                                 "../outside/keep", "..\\outside", "a\\b", std::string("a\0b", 3), "link/keep",
                                 "link/new"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The "link/" names pass isValidName as written, so only the other names are expected to
        // fail it; every write below must still refuse all of them.
        EXPECT_FALSE(SquirrelPresets::isValidName(name) && name.rfind("link/", 0) != 0);
        EXPECT_FALSE(save(presets, name, "bad"));
        EXPECT_FALSE(presets.deletePreset(name));
        EXPECT_FALSE(presets.rename(name, "Renamed"));
        EXPECT_FALSE(presets.rename("Keep", name));
        // Appending "/x" tries to create a folder inside each bad name; for "" this gives the
        // absolute path "/x".
        EXPECT_FALSE(presets.createFolder(name + "/x"));
        // Loads and path lookups through the link are skipped, since reading through a link in the
        // tree is allowed (the listing test loads "Elsewhere/keep").
        if (name.rfind("link/", 0) != 0) {
            EXPECT_EQ(load(presets, name), "");
            EXPECT_EQ(presets.getPresetPath(name, false), "");
        }
    }
    // After all the refusals, the tree and the outside folder are unchanged, and no file named by
    // these writes appears outside.
    EXPECT_EQ(load(presets, "Keep"), "k");
    EXPECT_TRUE(fs::is_directory(userFolder / "Sub"));
    EXPECT_EQ(readText(outside / "keep"), "outside");
    EXPECT_FALSE(fs::exists(outside / "new"));
    EXPECT_FALSE(fs::exists(outside / "x"));
}

TEST_F(PresetTree, FilesThatAreNoPresetsAreRefusedWithTheirReason)
{
    fs::create_directories(userFolder);
    {
        std::ofstream(userFolder / "Huge", std::ios::binary) << "x";
    }
    // resize_file sets the size one byte past kMaxPresetBytes without writing data, so the loader
    // must reject the file by its size rather than by reading it.
    fs::resize_file(userFolder / "Huge", SquirrelPresets::kMaxPresetBytes + 1); // sparse: no real bytes
    // A FIFO; a plain blocking open for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((userFolder / "Pipe").c_str(), 0600), 0);
    ASSERT_TRUE(presets.createFolder("Dir"));
    struct Row {
        const char* name;
        const char* why; // empty: refused without a reason, as a missing preset
    } const rows[] = {
        {"Huge", "is larger than 64 MB"},
        {"Pipe", "is not a regular file"}, // opened without waiting for a writer
        {"Dir", "is not a regular file"},
        {"Missing", ""},
        {"../outside/keep", ""},
    };
    for (const auto& row : rows) {
        // why starts as "unset" so the test can see that loadPreset overwrites it even when it has
        // no reason to give.
        std::string why = "unset";
        EXPECT_TRUE(presets.loadPreset(row.name, false, &why).empty()) << row.name;
        // A missing file and a name outside the folder clear the reason; every other refusal must
        // state its cause.
        if (*row.why == '\0')
            EXPECT_EQ(why, "") << row.name;
        else
            EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": " << why;
    }
    // A successful load also clears the reason; "bytes" is 5 bytes long.
    std::string why = "unset";
    ASSERT_TRUE(save(presets, "Fine", "bytes"));
    EXPECT_EQ(presets.loadPreset("Fine", false, &why).size(), 5u);
    EXPECT_EQ(why, "");
}

// Links in the tree are followed (presets may live on another drive), but a folder that is being listed
// already is never entered again, so links back up the tree add nothing.
TEST_F(PresetTree, ListingFollowsLinksButNeverEntersAFolderTwice)
{
    writeText(userFolder / "Top", "t");
    writeText(userFolder / "Sub" / "Inner", "i");
    fs::create_directory_symlink(outside, userFolder / "Elsewhere");
    // Ten links to "." each lead back to the top folder, which is already being listed.
    for (const char* loop : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})
        fs::create_directory_symlink(".", userFolder / loop);
    // Up from Sub, to the tree by absolute path, to documents (which contains the tree) and to the
    // root; none of these four links appears in the expected list, not even as a folder entry.
    fs::create_directory_symlink("..", userFolder / "Sub" / "up");
    fs::create_directory_symlink(userFolder, userFolder / "Sub" / "home");
    fs::create_directory_symlink(documents, userFolder / "Sub" / "documents"); // holds the preset folder
    fs::create_directory_symlink("/", userFolder / "Sub" / "root");
    // Only the link to outside is listed, together with its one file.
    const std::vector<std::string> expected{"Elsewhere/", "Elsewhere/keep", "Sub/", "Sub/Inner", "Top"};
    EXPECT_EQ(presets.listPresets(false), expected);
    EXPECT_EQ(load(presets, "Elsewhere/keep"), "outside") << "a preset behind a link is read";
}

// A folder with more entries than the listing takes stops it there (with a log line) instead of walking on.
TEST_F(PresetTree, ListingStopsAtItsBound)
{
    fs::create_directories(userFolder / "Many");
    // Ten more files than the bound are created, so the listing must stop inside "Many".
    for (std::size_t i = 0; i < SquirrelPresets::kMaxListedEntries + 10; ++i)
        std::ofstream(userFolder / "Many" / std::to_string(i));
    const std::vector<std::string> names = presets.listPresets(false);
    // The check accepts either the bound itself or one name fewer.
    EXPECT_LE(names.size(), SquirrelPresets::kMaxListedEntries);
    EXPECT_GE(names.size(), SquirrelPresets::kMaxListedEntries - 1);
}

// Another process replaces a folder of the tree by a link to a folder outside it after an operation has
// checked the folder and before it acts: the operation still acts inside the tree, on the folder it opened
// (here moved aside to Sub.moved), and nothing outside is written, removed or moved.
TEST_F(PresetTree, FoldersSwappedForLinksWhileAnOperationRunsKeepItInside)
{
    struct Row {
        const char* name;
        std::function<bool(SquirrelPresets&)> operation;
        const char* inMoved;   // what Sub.moved holds afterwards, "-" when nothing of that name
        const char* movedName; // the name looked at in Sub.moved
    } const rows[] = {
        {"save", [](SquirrelPresets& p) { return save(p, "Sub/keep", "new"); }, "new", "keep"},
        {"delete", [](SquirrelPresets& p) { return p.deletePreset("Sub/keep"); }, "-", "keep"},
        {"rename out", [](SquirrelPresets& p) { return p.rename("Sub/keep", "Out"); }, "-", "keep"},
        {"rename in", [](SquirrelPresets& p) { return p.rename("Top", "Sub/Top"); }, "top", "Top"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row rebuilds the tree, because the previous row's swap left Sub as a link with
        // Sub.moved beside it.
        fs::remove_all(userFolder);
        writeText(userFolder / "Sub" / "keep", "inside");
        writeText(userFolder / "Top", "top");
        // A static local can be used inside the lambda without being captured. The lambda clears
        // it after the first swap, so any later call of the hook does nothing.
        static fs::path swapped; // the folder the hook replaces once
        swapped = userFolder / "Sub";
        // The hook runs after the operation has checked its folder and before it changes anything:
        // it moves Sub aside and puts a link to outside in its place.
        SquirrelPresets::beforeChangeForTests = [outsideFolder = outside] {
            if (swapped.empty())
                return;
            fs::rename(swapped, swapped.string() + ".moved");
            fs::create_directory_symlink(outsideFolder, swapped);
            swapped.clear();
        };
        const bool done = row.operation(presets);
        // The hook is cleared at once, so no later row or test runs it.
        SquirrelPresets::beforeChangeForTests = nullptr;
        EXPECT_TRUE(swapped.empty()) << "the swap happened";
        EXPECT_TRUE(done);
        const fs::path moved = userFolder / "Sub.moved" / row.movedName;
        // Sub.moved is the folder the operation opened, so the change must show there: "new" after
        // the save, keep gone after the delete or the outward rename, and Top present after the
        // inward rename.
        EXPECT_EQ(fs::exists(moved) ? readText(moved) : "-", row.inMoved);
        EXPECT_EQ(readText(outside / "keep"), "outside");
        // outside must still hold exactly its one file, so nothing was written or moved into it.
        EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(outside), fs::directory_iterator()),
                  std::vector<fs::path>{outside / "keep"});
    }
}

TEST_F(PresetTree, TheProcessLocaleIsLeftAlone)
{
    // setlocale with a null locale only queries the current setting.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // The name is the UTF-8 text "Café"; it is listed, loaded, renamed and deleted as bytes.
    ASSERT_TRUE(save(presets, "Caf\xC3\xA9", "c"));
    EXPECT_EQ(presets.listPresets(false), std::vector<std::string>{"Caf\xC3\xA9"});
    EXPECT_EQ(load(presets, "Caf\xC3\xA9"), "c");
    EXPECT_TRUE(presets.rename("Caf\xC3\xA9", "Th\xC3\xA9"));
    EXPECT_TRUE(presets.deletePreset("Th\xC3\xA9"));
    // None of the operations may leave the process locale changed.
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

} // namespace
