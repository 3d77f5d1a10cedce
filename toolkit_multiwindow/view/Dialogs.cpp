/*
 * Runs external programs for the GUI, mainly file and folder choosers. The chooser command
 * builders turn a request into zenity or kdialog arguments. SpawnedFileChooser tries zenity first,
 * then kdialog, through runProgram, which spawns without a shell and collects standard output
 * while calling the owner's whileChooserOpen between polls. A process-wide chooser, guarded by a
 * mutex and made on first use, serves openFolderDialog and openFileDialog. startProgram launches a
 * program without waiting for it and reaps finished ones on later calls.
 */
#include "toolkit_multiwindow/view/Dialogs.h"

#include "common/utils/SpecialFolders.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

extern char** environ;

namespace hqz::utils {

namespace {

std::mutex chooserMutex;
// Set by setFileChooser, or made on first use by getFileChooser; only read or written under
// chooserMutex.
std::shared_ptr<FileChooser> currentChooser;

// Puts the separator between parts but not at the ends: {"*.a", "*.b"} with " " gives "*.a *.b".
std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? separator : "") + parts[i];
    return out;
}

// The program's answer: trailing line breaks removed, several files joined by '\n'.
std::optional<std::string> readChoice(const ChooserCommand& command, const std::optional<ProgramResult>& result)
{
    // A non-zero exit, as on cancel, counts as no choice, and so does output that is empty once
    // its trailing line breaks are removed.
    if (!result || result->exitStatus != 0)
        return std::nullopt;
    std::string text = result->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    // For example, zenity's "/a|/b" becomes "/a\n/b", the same form kdialog gives with one path
    // per line.
    for (char& c : text)
        if (c == command.outputSeparator)
            c = '\n';
    return text;
}

ChooserOwner* chooserOwner = nullptr; // main thread only

// The window to keep the dialog above, in each program's own option.
void attach(ChooserCommand& command, ChooserProgram program, unsigned long window)
{
    if (window == 0)
        return;
    // The option goes right after the program name, before the others; zenity takes "--attach=ID"
    // and kdialog takes "--attach" and the ID as two arguments.
    if (program == ChooserProgram::Zenity)
        command.arguments.insert(command.arguments.begin() + 1, "--attach=" + std::to_string(window));
    else
        command.arguments.insert(command.arguments.begin() + 1, {"--attach", std::to_string(window)});
}

} // namespace

void setChooserOwner(ChooserOwner* owner)
{
    chooserOwner = owner;
}

void forgetChooserOwner(ChooserOwner* owner)
{
    // Clears the owner only if it is still the one given, so an owner going away cannot clear a
    // newer one.
    if (chooserOwner == owner)
        chooserOwner = nullptr;
}

ChooserOwner* getChooserOwner()
{
    return chooserOwner;
}

template <typename MakeCommand>
std::optional<std::string> SpawnedFileChooser::runFirstAvailable(MakeCommand&& makeCommand)
{
    ChooserOwner* owner = getChooserOwner();
    // Without an owner the window is 0, so attach adds nothing, and whileOpen stays empty, so
    // runProgram blocks in read until the program ends.
    const unsigned long window = owner != nullptr ? owner->chooserParentWindow() : 0;
    std::function<void()> whileOpen;
    if (owner != nullptr)
        whileOpen = [owner] { owner->whileChooserOpen(); };
    noProgram = false;
    for (ChooserProgram program : {ChooserProgram::Zenity, ChooserProgram::Kdialog}) {
        const ChooserCommand command = makeCommand(program, window);
        const std::optional<ProgramResult> result = runProgram(command.arguments, whileOpen);
        // Any result, including cancel, ends the search: kdialog is tried only when zenity could
        // not be run at all.
        if (result)
            return readChoice(command, result);
    }
    // noProgram is true only when neither program could be started, which tells that case apart
    // from a cancel.
    noProgram = true;
    return std::nullopt;
}

ChooserCommand folderChooserCommand(ChooserProgram program, const std::string& title, unsigned long attachTo)
{
    ChooserCommand command = program == ChooserProgram::Zenity
                                 ? ChooserCommand{{"zenity", "--file-selection", "--directory", "--title=" + title}, '\n'}
                                 : ChooserCommand{{"kdialog", "--title", title, "--getexistingdirectory"}, '\n'};
    attach(command, program, attachTo);
    return command;
}

ChooserCommand fileChooserCommand(ChooserProgram program, const std::string& title, const std::string& filterName,
                                  const std::vector<std::string>& patterns, const std::string& initialPath,
                                  bool allowMultiple, unsigned long attachTo)
{
    // An existing file is pre-selected; anything else is a folder to start in.
    std::string start = initialPath;
    // A start path that fileExists rejects gets a trailing '/', so "/home/u/music" opens the
    // chooser inside that folder; an existing file keeps its name and is pre-selected.
    if (!start.empty() && !fileExists(start) && start.back() != '/')
        start += '/';
    if (program == ChooserProgram::Zenity) {
        ChooserCommand command{{"zenity", "--file-selection", "--title=" + title}, '|'};
        if (!start.empty())
            command.arguments.push_back("--filename=" + start);
        if (!patterns.empty())
            command.arguments.push_back("--file-filter=" + filterName + " | " + joined(patterns, " "));
        if (allowMultiple)
            command.arguments.insert(command.arguments.end(), {"--multiple", "--separator=|"});
        attach(command, program, attachTo);
        return command;
    }
    // kdialog needs a start location as a positional argument, so "." is used when none is given.
    ChooserCommand command{{"kdialog", "--title", title, "--getopenfilename", start.empty() ? "." : start}, '\n'};
    if (!patterns.empty())
        command.arguments.push_back(filterName + " (" + joined(patterns, " ") + ")");
    if (allowMultiple)
        command.arguments.insert(command.arguments.end(), {"--multiple", "--separate-output"});
    attach(command, program, attachTo);
    return command;
}

namespace {

// Starts arguments[0] from PATH with posix_spawnp (never a shell); standard output goes to outputFd, or to
// /dev/null when it is -1, standard error to /dev/null. The host's other descriptors stay with the host.
int spawnProgram(const std::vector<std::string>& arguments, int outputFd, pid_t& pid)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // In the child this closes every descriptor above standard error, where glibc offers it;
    // elsewhere only descriptors marked close-on-exec are closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    const int spawnError = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawnError;
}

std::vector<pid_t> startedPrograms; // main thread only

} // namespace

bool startProgram(const std::vector<std::string>& arguments)
{
    // Reaps finished children without blocking: waitpid answers the pid for a child that ended and
    // -1 for one that is gone, and both leave the list.
    std::erase_if(startedPrograms, [](pid_t started) { return ::waitpid(started, nullptr, WNOHANG) != 0; });
    if (arguments.empty())
        return false;
    pid_t pid = 0;
    if (spawnProgram(arguments, -1, pid) != 0)
        return false;
    startedPrograms.push_back(pid);
    return true;
}

std::optional<ProgramResult> runProgram(const std::vector<std::string>& arguments,
                                        const std::function<void()>& whileRunning)
{
    if (arguments.empty())
        return std::nullopt;
    int pipeEnds[2];
    // O_CLOEXEC keeps the pipe out of other programs the host starts; dup2 onto standard output in
    // the child clears the flag on that copy.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;

    pid_t pid = 0;
    const int spawnError = spawnProgram(arguments, pipeEnds[1], pid);
    ::close(pipeEnds[1]);
    if (spawnError != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }

    ProgramResult result;
    char buffer[4096];
    for (;;) {
        if (whileRunning) {
            // The output ends when the program does: until then the caller keeps its windows shown.
            pollfd p{pipeEnds[0], POLLIN, 0};
            // Waits 20 ms for output; on a timeout or an interrupted poll, whileRunning runs and
            // the wait begins again.
            const int ready = ::poll(&p, 1, 20);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0) {
                whileRunning();
                continue;
            }
        }
        // Without whileRunning this read blocks. A read of 0 is end of file, and any error other
        // than EINTR also ends the loop.
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Waits for the child even after read errors, retrying when a signal interrupts, so no
    // finished child is left unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal reports -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 127: the program could not be executed after the spawn.
    if (result.exitStatus == 127)
        return std::nullopt;
    return result;
}

std::optional<std::string> SpawnedFileChooser::chooseFolder(const std::string& title)
{
    return runFirstAvailable(
        [&](ChooserProgram program, unsigned long window) { return folderChooserCommand(program, title, window); });
}

std::optional<std::string> SpawnedFileChooser::chooseFile(const std::string& title, const std::string& filterName,
                                                          const std::vector<std::string>& patterns,
                                                          const std::string& initialPath, bool allowMultiple)
{
    return runFirstAvailable([&](ChooserProgram program, unsigned long window) {
        return fileChooserCommand(program, title, filterName, patterns, initialPath, allowMultiple, window);
    });
}

void setFileChooser(std::shared_ptr<FileChooser> chooser)
{
    std::lock_guard lock(chooserMutex);
    currentChooser = std::move(chooser);
}

std::shared_ptr<FileChooser> getFileChooser()
{
    std::lock_guard lock(chooserMutex);
    // A chooser is made only when none is set, so after setFileChooser(nullptr) the next call
    // makes a fresh SpawnedFileChooser.
    if (!currentChooser)
        currentChooser = std::make_shared<SpawnedFileChooser>();
    return currentChooser;
}

std::string openFolderDialog(const std::string& title, const std::string& defaultPath)
{
    const std::optional<std::string> chosen = getFileChooser()->chooseFolder(title);
    // A cancel, an empty answer or the lack of both programs gives defaultPath back, with a note
    // on standard error.
    if (chosen && !chosen->empty())
        return *chosen;
    std::fputs("Folder chooser cancelled or not available\n", stderr);
    return defaultPath;
}

std::string openFileDialog(const std::string& title, const std::string& filterName,
                           const std::vector<std::string>& patterns, const std::string& initialPath,
                           bool allowMultiple)
{
    // Cancelling gives an empty string, as does the lack of both chooser programs; several chosen
    // files come back joined by '\n'.
    return getFileChooser()->chooseFile(title, filterName, patterns, initialPath, allowMultiple).value_or("");
}

} // namespace hqz::utils
