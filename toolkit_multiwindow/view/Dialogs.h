#pragma once
// Folder and file choosers. They block the calling thread (the main thread: the GUI script calls them)
// until the user closes the dialog.
//
// The dialogs themselves come from a FileChooser. The default one runs `zenity`, else `kdialog`, found
// on PATH and started with posix_spawnp (never through a shell), and reads the choice from its output.
// The dialog is attached to the top-level window of the editor the user worked in last (the
// ChooserOwner), so that the window manager keeps it above that window; while it is open the owner is
// called regularly to show its windows again where they were uncovered. Tests replace the chooser with
// setFileChooser.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hqz::utils {

// Names the programs a dialog needs, for messages to the user.
inline constexpr const char* kChooserPrograms = "zenity or kdialog";

class FileChooser {
public:
    virtual ~FileChooser() = default;
    // After a call that answered nullopt: true when no dialog could be shown at all (no chooser program),
    // false when the user cancelled.
    virtual bool noDialogShown() const { return false; }
    // The chosen folder; nullopt when the user cancelled or no dialog could be shown.
    virtual std::optional<std::string> chooseFolder(const std::string& title) = 0;
    // The chosen file (several files joined by '\n' when allowMultiple); nullopt on cancel or failure.
    // `initialPath` is pre-selected when it names a file, else the dialog opens in it when not empty.
    virtual std::optional<std::string> chooseFile(const std::string& title, const std::string& filterName,
                                                  const std::vector<std::string>& patterns,
                                                  const std::string& initialPath, bool allowMultiple) = 0;
};

// A chooser program's command line and how its answer is read.
struct ChooserCommand {
    std::vector<std::string> arguments; // arguments[0] is the program, looked up on PATH
    char outputSeparator = '\n';        // between several chosen files in the program's output
};

enum class ChooserProgram { Zenity, Kdialog };

// `attachTo` (an X window id, 0 for none) is the window the dialog is kept above.
ChooserCommand folderChooserCommand(ChooserProgram program, const std::string& title, unsigned long attachTo = 0);
ChooserCommand fileChooserCommand(ChooserProgram program, const std::string& title, const std::string& filterName,
                                  const std::vector<std::string>& patterns, const std::string& initialPath,
                                  bool allowMultiple, unsigned long attachTo = 0);

// The editor a dialog belongs to. Main thread only.
class ChooserOwner {
public:
    // The X window the dialog is kept above (the host's top-level window), 0 when unknown.
    virtual unsigned long chooserParentWindow() = 0;
    // Called about every 20 ms while the dialog is open. It must not run the editor's scripts (they are
    // waiting for the dialog): showing what is already drawn is all it may do.
    virtual void whileChooserOpen() = 0;

protected:
    ~ChooserOwner() = default;
};
// The owner of the next dialog; null for none. forgetChooserOwner clears it only when it is `owner`.
void setChooserOwner(ChooserOwner* owner);
void forgetChooserOwner(ChooserOwner* owner);
ChooserOwner* getChooserOwner();

// Runs `zenity`, else `kdialog`, attached to the chooser owner's window. Exit status 0 with output is a
// choice, anything else a cancel; a program that cannot be started is skipped.
class SpawnedFileChooser : public FileChooser {
public:
    std::optional<std::string> chooseFolder(const std::string& title) override;
    std::optional<std::string> chooseFile(const std::string& title, const std::string& filterName,
                                          const std::vector<std::string>& patterns, const std::string& initialPath,
                                          bool allowMultiple) override;
    bool noDialogShown() const override { return noProgram; }

private:
    template <typename MakeCommand> std::optional<std::string> runFirstAvailable(MakeCommand&& makeCommand);
    bool noProgram = false;
};

// Runs the command with posix_spawnp, its standard output read through a pipe and its standard error
// discarded. nullopt when it cannot be started; otherwise its exit status and output. `whileRunning`,
// when given, is called about every 20 ms until the program ends.
struct ProgramResult {
    int exitStatus = -1;
    std::string output;
};
std::optional<ProgramResult> runProgram(const std::vector<std::string>& arguments,
                                        const std::function<void()>& whileRunning = {});

// Starts the command the same way without waiting for it (its output is discarded) and answers whether it
// started. Programs started earlier that have ended are reaped on every call.
bool startProgram(const std::vector<std::string>& arguments);

// The chooser used by the functions below (the spawning one until replaced). Null restores the default.
void setFileChooser(std::shared_ptr<FileChooser> chooser);
std::shared_ptr<FileChooser> getFileChooser();

// The chosen folder; `defaultPath` when the user cancels or no dialog can be shown (a line saying so goes
// to the standard error stream). The dialog does not start in `defaultPath`.
std::string openFolderDialog(const std::string& title, const std::string& defaultPath);

// The chosen file (several joined by '\n' when allowMultiple); empty when cancelled or failed.
std::string openFileDialog(const std::string& title, const std::string& filterName,
                           const std::vector<std::string>& patterns, const std::string& initialPath,
                           bool allowMultiple);

} // namespace hqz::utils
