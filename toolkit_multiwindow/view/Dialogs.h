#pragma once
// Folder and file choosers. They block the calling thread (the main thread: the GUI script calls them)
// until the user closes the dialog.
//
// The dialogs themselves come from a FileChooser. The default one runs `zenity`, else `kdialog`, found
// on PATH and started with posix_spawnp (never through a shell), and reads the choice from its output.
// Tests replace it with setFileChooser.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hqz::utils {

class FileChooser {
public:
    virtual ~FileChooser() = default;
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

ChooserCommand folderChooserCommand(ChooserProgram program, const std::string& title);
ChooserCommand fileChooserCommand(ChooserProgram program, const std::string& title, const std::string& filterName,
                                  const std::vector<std::string>& patterns, const std::string& initialPath,
                                  bool allowMultiple);

// Runs `zenity`, else `kdialog`. Exit status 0 with output is a choice, anything else a cancel; a program
// that cannot be started is skipped.
class SpawnedFileChooser : public FileChooser {
public:
    std::optional<std::string> chooseFolder(const std::string& title) override;
    std::optional<std::string> chooseFile(const std::string& title, const std::string& filterName,
                                          const std::vector<std::string>& patterns, const std::string& initialPath,
                                          bool allowMultiple) override;
};

// Runs the command with posix_spawnp, its standard output read through a pipe and its standard error
// discarded. nullopt when it cannot be started; otherwise its exit status and output.
struct ProgramResult {
    int exitStatus = -1;
    std::string output;
};
std::optional<ProgramResult> runProgram(const std::vector<std::string>& arguments);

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
