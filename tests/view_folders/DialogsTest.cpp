/*
 * Tests the dialog helpers in three layers. openFolderDialog and openFileDialog hand each request
 * to whatever FileChooser was installed with setFileChooser. folderChooserCommand and
 * fileChooserCommand turn a request into an argument vector and an output separator for each
 * program. SpawnedFileChooser runs those programs from PATH and works with the owner given to
 * setChooserOwner. The fixture installs a recording chooser before each test and clears it
 * afterwards, so the installed chooser does not carry over between tests. The spawning tests point
 * PATH at a temporary folder and write executable shell scripts there, so each step controls which
 * program exists.
 */
#include "toolkit_multiwindow/view/Dialogs.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace hqz::utils {
namespace {

using test::ScopedEnvironment;
using test::TempFolder;

// Records each call as one string of its arguments and returns the same preset answer for folders
// and files, so a test can check what the helper passed on and how it treats a choice, a cancel
// (nullopt) or an empty string.
struct FakeChooser : FileChooser {
    std::optional<std::string> answer;
    std::vector<std::string> calls;
    std::optional<std::string> chooseFolder(const std::string& title) override
    {
        calls.push_back("folder " + title);
        return answer;
    }
    std::optional<std::string> chooseFile(const std::string& title, const std::string& filterName,
                                          const std::vector<std::string>& patterns, const std::string& initialPath,
                                          bool allowMultiple) override
    {
        // Only the number of patterns is recorded, so a test sees that the filter list was passed
        // on but not its contents; two patterns with start /start and no multiple selection give
        // "file Open Audio 2 /start single".
        calls.push_back("file " + title + " " + filterName + " " + std::to_string(patterns.size()) + " " +
                        initialPath + " " + (allowMultiple ? "multi" : "single"));
        return answer;
    }
};

class Dialogs : public testing::Test {
protected:
    // Installed before every test and reset to nullptr in TearDown, because setFileChooser sets
    // the chooser that the free dialog functions use; the ChooserCommands and SpawnedFileChooser
    // tests below do not use this fixture.
    void SetUp() override { setFileChooser(fake); }
    void TearDown() override { setFileChooser(nullptr); }
    std::shared_ptr<FakeChooser> fake = std::make_shared<FakeChooser>();
};

TEST_F(Dialogs, FolderDialogReturnsChoiceOrDefault)
{
    fake->answer = "/chosen";
    EXPECT_EQ(openFolderDialog("Choose Folder to export Impulses", "/default"), "/chosen");
    EXPECT_EQ(fake->calls.back(), "folder Choose Folder to export Impulses");

    // Both nullopt and an empty string count as no choice: each falls back to the default and
    // writes one line to stderr, which is why the captured text holds the message twice.
    fake->answer = std::nullopt;
    testing::internal::CaptureStderr();
    EXPECT_EQ(openFolderDialog("t", "/default"), "/default");
    fake->answer = "";
    EXPECT_EQ(openFolderDialog("t", "/default"), "/default");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Folder chooser cancelled or not available\nFolder chooser cancelled or not available\n");
}

TEST_F(Dialogs, FileDialogReturnsChoiceOrEmpty)
{
    fake->answer = "/a.wav";
    EXPECT_EQ(openFileDialog("Open", "Audio", {"*.wav", "*.aif"}, "/start", false), "/a.wav");
    EXPECT_EQ(fake->calls.back(), "file Open Audio 2 /start single");
    // Unlike the folder dialog, the file dialog has no default, so a cancel gives an empty string
    // even when multiple selection is asked for.
    fake->answer = std::nullopt;
    EXPECT_EQ(openFileDialog("Open", "Audio", {}, "", true), "");
}

TEST(ChooserCommands, ArgumentsPerProgram)
{
    TempFolder temp;
    TempFolder::writeFile(temp / "take.wav", "x");
    const std::vector<std::string> patterns = {"*.wav", "*.aif"};
    struct Case {
        const char* name;
        ChooserCommand command;
        std::vector<std::string> expected;
        char separator;
    };
    // Each case pairs a built command with its exact argument vector and the character that
    // separates several chosen paths in the program's output. zenity file choosers use '|' (set
    // explicitly with --separator when several may be chosen), while folder choosers and kdialog
    // use newlines. A start path that is a folder gets a trailing slash in --filename, an empty
    // start becomes "." for kdialog, and a window id adds --attach ahead of every other argument.
    const Case cases[] = {
        {"zenity folder", folderChooserCommand(ChooserProgram::Zenity, "Pick"),
         {"zenity", "--file-selection", "--directory", "--title=Pick"}, '\n'},
        {"kdialog folder", folderChooserCommand(ChooserProgram::Kdialog, "Pick"),
         {"kdialog", "--title", "Pick", "--getexistingdirectory"}, '\n'},
        {"zenity existing file", fileChooserCommand(ChooserProgram::Zenity, "T", "Audio", patterns, temp / "take.wav", false),
         {"zenity", "--file-selection", "--title=T", "--filename=" + (temp / "take.wav"), "--file-filter=Audio | *.wav *.aif"},
         '|'},
        {"zenity folder start, multiple", fileChooserCommand(ChooserProgram::Zenity, "T", "Audio", {}, temp.path(), true),
         {"zenity", "--file-selection", "--title=T", "--filename=" + temp.path() + "/", "--multiple", "--separator=|"},
         '|'},
        {"kdialog no start", fileChooserCommand(ChooserProgram::Kdialog, "T", "Audio", patterns, "", true),
         {"kdialog", "--title", "T", "--getopenfilename", ".", "Audio (*.wav *.aif)", "--multiple", "--separate-output"},
         '\n'},
        // Kept above the host's window.
        {"zenity folder attached", folderChooserCommand(ChooserProgram::Zenity, "Pick", 4194313),
         {"zenity", "--attach=4194313", "--file-selection", "--directory", "--title=Pick"}, '\n'},
        {"kdialog file attached", fileChooserCommand(ChooserProgram::Kdialog, "T", "Audio", {}, "", false, 77),
         {"kdialog", "--attach", "77", "--title", "T", "--getopenfilename", "."}, '\n'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.command.arguments, c.expected) << c.name;
        EXPECT_EQ(c.command.outputSeparator, c.separator) << c.name;
    }
}

// The spawning chooser against stand-in programs on PATH: arguments reach them without a shell, their
// output is the choice, a non-zero exit is a cancel, and kdialog is used when zenity is missing.
TEST(SpawnedFileChooser, RunsProgramsFoundOnPath)
{
    TempFolder temp;
    ScopedEnvironment env;
    // PATH holds only the temporary folder, so the chooser finds exactly the scripts written here
    // and nothing installed on the machine.
    env.set("PATH", temp.path());
    const std::string shell = "#!/bin/sh\n";
    SpawnedFileChooser chooser;

    EXPECT_EQ(chooser.chooseFolder("x"), std::nullopt); // neither program exists

    // At first only kdialog exists. Its script echoes its second argument, which for a folder
    // chooser is the title, so a title holding a semicolon and $HOME that comes back verbatim
    // shows it was passed as one argument and not through a shell.
    TempFolder::writeFile(temp / "kdialog", shell + "echo \"/from kdialog $2\"\n", true);
    EXPECT_EQ(chooser.chooseFolder("a; rm -rf $HOME"), "/from kdialog a; rm -rf $HOME");

    // Once zenity exists it is used instead of kdialog. Its '|'-separated output for a multiple
    // file choice comes back with newlines between the paths and without the trailing newline.
    TempFolder::writeFile(temp / "zenity", shell + "printf '/one|/two\\n'\n", true);
    EXPECT_EQ(chooser.chooseFile("t", "f", {}, "", true), "/one\n/two");

    // A zenity that exits non-zero is a cancel, and kdialog is not tried in its place even though
    // it still exists, since its echo would otherwise be the result.
    TempFolder::writeFile(temp / "zenity", shell + "exit 1\n", true);
    EXPECT_EQ(chooser.chooseFolder("x"), std::nullopt);

    // runProgram reports a program that ran and failed as a result carrying its exit status; only
    // a program that cannot be started gives nullopt.
    const auto result = runProgram({"zenity"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 1);
    EXPECT_EQ(runProgram({"no-such-program-here"}), std::nullopt);
}

// The editor that opens a dialog: its window, and how often it was asked to show itself while waiting.
struct RecordingOwner : ChooserOwner {
    // A fixed window id, so the test can find it again in the --attach argument the chooser
    // passes.
    unsigned long chooserParentWindow() override { return 4194313; }
    // Counted so the test can see the chooser calls back while it waits for the program.
    void whileChooserOpen() override { ++calls; }
    int calls = 0;
};

// Stand-in programs on PATH: one answering a folder (slowly, as a person does), one cancelling, none.
TEST(SpawnedFileChooser, AttachesToTheEditorKeepsItShownAndTellsWhenNoProgramExists)
{
    TempFolder temp;
    ScopedEnvironment env;
    env.set("PATH", temp.path());
    RecordingOwner owner;
    // The owner stays registered for the whole loop; forgetChooserOwner at the end leaves
    // getChooserOwner null.
    setChooserOwner(&owner);
    SpawnedFileChooser chooser;
    struct Case {
        const char* name;
        const char* zenity; // script body; null: no program at all
        std::optional<std::string> choice;
        bool noDialog;
    };
    // The answering script sleeps, so the chooser has to wait, which is when it calls
    // whileChooserOpen. The script also writes its own arguments to zenity.args next to itself ($0
    // is the script's path) for the check below.
    const Case cases[] = {
        {"answers", "/bin/sleep 0.2\nprintf '%s\\n' \"$*\" > \"$0.args\"\necho /chosen/folder\n", "/chosen/folder", false},
        {"cancels", "exit 1\n", std::nullopt, false},
        {"none", nullptr, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's script is removed first so the "none" case really has no program;
        // removing a missing file is not an error for std::filesystem::remove.
        std::filesystem::remove(temp / "zenity");
        if (c.zenity != nullptr)
            TempFolder::writeFile(temp / "zenity", std::string("#!/bin/sh\n") + c.zenity, true);
        owner.calls = 0;
        EXPECT_EQ(chooser.chooseFolder("Choose"), c.choice);
        // noDialogShown tells a cancel, where a program ran and exited non-zero, apart from having
        // no program at all, though both return nullopt.
        EXPECT_EQ(chooser.noDialogShown(), c.noDialog);
        if (c.choice) {
            EXPECT_GT(owner.calls, 0) << "the editor is shown again while the dialog is open";
            std::ifstream args(temp / "zenity.args");
            std::string line;
            std::getline(args, line);
            EXPECT_EQ(line, "--attach=4194313 --file-selection --directory --title=Choose");
        }
    }
    forgetChooserOwner(&owner);
    EXPECT_EQ(getChooserOwner(), nullptr);
}

} // namespace
} // namespace hqz::utils
