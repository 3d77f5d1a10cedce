#pragma once
// stage-render's output files. Each is written to a temporary file beside its path and only moved onto
// that path once it is complete, so a run that fails, is interrupted or runs out of space leaves the file
// that was there before untouched, and two runs writing one path leave one of their files whole.
//
// An output that names one of the process's descriptors (standard output) is written through it instead,
// all at once when committed when that is a regular file.
//
// Owned by the main thread of the tool; the signal handler installed by removeUnfinishedOutputsOnSignals,
// which may run on any thread, reads the names of the open temporaries and whether a commit is under way,
// and nothing else.

#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

namespace hqz::tools {

// A file that cannot be read or written; the message names the file and the system's reason
// ("cannot write \"wet.wav\": No space left on device").
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The sentence of a FileError for a write that failed with errno `error`.
std::string cannotWrite(const std::string& path, int error);
// The sentence of a FileError for an audio file asked to go where it cannot seek back to complete the header:
// into a pipe.
std::string cannotWriteIntoAPipe(const std::string& path);

// Where a file written to path ends up.
struct OutputTarget {
    // path itself, or the file that a symbolic link at path leads to through any chain of links, whether
    // that file exists yet or not (a link keeps pointing to what is written).
    std::string path;
    // An open descriptor of this process that path names through /dev/stdout, /dev/fd/N or
    // /proc/self/fd/N (directly or by links), else -1: the output is written through that descriptor,
    // never by replacing the file it points to.
    int descriptor = -1;
};

// Follows the links at path. Throws FileError when they form a loop, or when the chain is longer than the
// 40 links the system follows in one path.
OutputTarget followLinks(const std::string& path);

// Refuses a path that names a descriptor (followLinks) the process was not started with: one closed when
// the run began would by now be a file of the tool's own (a temporary, the plug-in's log), so it is refused
// before anything is opened or written, as is one that no longer holds the file it held then. `writing`
// says whether the path is an output (the message says "cannot write" or "cannot read").
// The descriptors open at the start are recorded before any library's initialisation could open one of its
// own; then standard input, output or error, when closed, is held by /dev/null opened the wrong way round
// (reads and writes fail with "Bad file descriptor", as on a closed one), so that no file of the tool's
// takes its number and receives what is printed. Throws FileError as followLinks.
void checkStartDescriptor(const std::string& path, bool writing = true);

// Whether the output at path would be written into the file that standard error writes to (by device and
// inode): a regular file, pipe, FIFO or socket, where the run's messages would mix with the output. A
// character device (a terminal, /dev/null) is not counted: what is shown or dropped there breaks no file.
// Throws FileError as followLinks.
bool sharesStandardError(const std::string& path);

// Whether two output paths name one file: the same descriptor; or, after following links, the same name
// in one folder (however each path reaches it), whether or not the file exists yet; or one existing regular
// file (two hard links of it). Throws FileError as followLinks.
bool sameOutput(const std::string& a, const std::string& b);

// Whether the output at path would write over the existing regular file that input names (by device and
// inode, whatever the two names).
bool outputIsInput(const std::string& output, const std::string& input);

// Whether the output at path is the file standard output is open on (a device named by its own path, such
// as /dev/null, counts only when path names standard output itself). Throws FileError as followLinks.
bool writesToStandardOutput(const std::string& path);

class OutputFile {
public:
    // Whether the writer seeks back in the file (an audio file's header is completed last).
    enum class Seeking {
        notNeeded, // a device, FIFO or socket at the path is written directly
        needed,    // a FIFO or socket at the path is refused, and so is a device that cannot seek
    };

    // Creates a new, uniquely named temporary file beside path (beside the file a symbolic link at path
    // leads to, created when it does not exist yet, so the link stays). When path is a device or a FIFO,
    // which cannot be replaced, that is opened and written directly instead, unless seeking refuses it.
    // When path names a descriptor (followLinks), the output goes through that descriptor: a regular file
    // gets the whole output at commit, from the descriptor's offset (at its end when it was opened to
    // append), written meanwhile into an unnamed file of memory; a pipe, socket or device is written
    // directly, as above. Throws FileError when nothing can be opened, or at once for a refused pipe (never
    // waiting in open for a reader).
    explicit OutputFile(const std::string& path, Seeking seeking = Seeking::notNeeded);
    // Removes the temporary unless it was committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& path() const { return target; }
    // The open descriptor, until finish.
    int descriptor() const { return fd; }

    // Writes all of bytes at the current offset; throws FileError.
    void write(const void* bytes, std::size_t size);
    // The same without throwing, for callbacks from C code: returns how many bytes were written, and records
    // the errno of a failure for finish.
    std::size_t writeSome(const void* bytes, std::size_t size) noexcept;
    // Records a failure with its errno; the next finish throws it.
    void failed(int error) noexcept;
    // The errno of the first failure, 0 while there is none.
    int error() const { return firstError; }
    // Flushes the file to the disk and closes it; throws FileError for the first error seen since it was
    // opened. Afterwards only commit remains.
    void finish();
    // Moves the finished temporary onto the path, or writes the finished output through the descriptor
    // the path names; throws FileError. A write through a descriptor of a regular file that fails leaves
    // that file as it was: its length, the bytes the output would have covered, and the descriptor's
    // offset. See commitTogether for more than one output.
    void commit();
    // Whether commit writes through a descriptor of a regular file (rather than renaming a temporary).
    bool writesThroughDescriptor() const { return through >= 0; }
    // Undoes a commit through a descriptor of a regular file, as a failed write does; for other outputs
    // (renamed, or written directly) nothing can be undone. Returns the errno of a restore that failed, or 0.
    int rollBack() noexcept;

private:
    std::string target;    // the path given
    std::string finalPath; // where the file ends up (a link's target)
    std::string temporary; // empty when written in place
    int fd = -1;
    int through = -1;      // a regular file's descriptor the output is copied into at commit, else -1
    // What a commit through `through` found, to put the file back as it was.
    struct Before {
        off_t offset = 0;  // the descriptor's offset
        off_t size = 0;    // the file's length
        off_t start = 0;   // where the output's first byte went
        int covered = -1;  // an unnamed file holding the bytes the output was written over, else -1
        off_t coveredSize = 0;
    };
    std::optional<Before> before; // set while a commit through `through` may need undoing
    int firstError = 0;
    int slot = -1; // this temporary's entry for the signal handler
    bool committed = false;
};

// Commits the finished outputs (null ones are skipped) while the signals that end the process are held, on
// whichever thread they arrive (the plug-in's threads too, which no signal mask of this thread covers), so
// that such a signal cannot leave some new and some old: one that arrives meanwhile takes effect after the
// last commit (its handler then finds no temporary to remove). The outputs written through a descriptor
// into a regular file go first, since their writes can fail for want of space; the temporaries are renamed
// only once those all succeeded. Throws FileError for the first commit that fails: the writes through
// descriptors are then undone (rollBack) and no temporary is renamed (when a rename itself fails, the
// renames before it stay).
void commitTogether(std::initializer_list<OutputFile*> outputs);

// Installs handlers that remove the open temporaries when a signal whose default action ends the process
// ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGABRT, the real-time
// signals and the others; the signal then ends the process as it would have, after commitTogether when it
// arrives during one), and ignores SIGXFSZ so that a file-size limit fails the write with "File too large"
// instead of killing the process. The faults of a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGSYS, SIGTRAP)
// are left to the debugger or sanitizer that may watch them, and SIGKILL cannot be caught. Signals that
// were ignored or already handled when the tool started are left as they were. Call once, before any
// OutputFile exists and before other threads start.
void removeUnfinishedOutputsOnSignals();

} // namespace hqz::tools
