#include "tools/stage-render/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace hqz::tools {

namespace {

// The names of the temporaries not yet committed or removed, for the signal handler. A name is entered just
// before its file is created and cleared only after the file was renamed or removed, so the handler may find
// a name that is not there (unlink then fails harmlessly) but never misses a file left behind.
std::atomic<const char*> unfinished[4];

static_assert(std::atomic<const char*>::is_always_lock_free);

// What an ending signal does, whichever thread it reaches (the plug-in runs threads of its own, so no signal
// mask of the main thread can hold it): while the outputs are committed it is put off until they all are;
// otherwise it removes the temporaries and ends the process. The first handler to leave `idle` decides.
enum class Ending : int { idle, committing, ending };
std::atomic<Ending> ending{Ending::idle};
std::atomic<int> putOff{0}; // a signal that arrived during the commit

static_assert(std::atomic<Ending>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

// Removes the temporaries and ends the process with the signal, as it would have ended without a handler.
void removeUnfinishedAndEnd(int signal)
{
    for (auto& name : unfinished) {
        if (const char* path = name.load())
            ::unlink(path);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    // The handler does not defer its own signal: this ends the process here.
    ::raise(signal);
}

extern "C" void onEndingSignal(int signal)
{
    Ending expected = Ending::idle;
    if (ending.compare_exchange_strong(expected, Ending::ending))
        removeUnfinishedAndEnd(signal);
    else if (expected == Ending::committing)
        putOff.store(signal);
    // Else another thread is already ending the process.
}

// Every signal whose default action ends the process, except the faults of a crash.
std::vector<int> endingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    return signals;
}

int enter(const char* path)
{
    for (int i = 0; i < static_cast<int>(std::size(unfinished)); ++i) {
        const char* expected = nullptr;
        if (unfinished[i].compare_exchange_strong(expected, path))
            return i;
    }
    return -1;
}

void leave(int slot)
{
    if (slot >= 0)
        unfinished[slot].store(nullptr);
}

// ---- The descriptors the process was started with ----

// Recorded before anything of the process's own runs: the functions of an executable's .preinit_array are
// called before the initialisation of every library it loads (LD_PRELOAD ones too) and before its own
// static constructors. They run before much of the C library is ready, so they make system calls only.
struct StartDescriptor {
    int fd;
    dev_t device;
    ino_t inode;
};
constexpr int kMaxStartDescriptors = 1024;
StartDescriptor startDescriptors[kMaxStartDescriptors];
int startDescriptorCount = 0;
bool startDescriptorsOverflowed = false; // more were open than the table holds

void recordStartDescriptors(int, char**, char**)
{
    const long folder = ::syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        alignas(dirent64) char entries[4096];
        for (long size; (size = ::syscall(SYS_getdents64, folder, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < size;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                long fd = 0;
                const char* digit = entry->d_name;
                for (; *digit >= '0' && *digit <= '9' && fd < 1000000000; ++digit)
                    fd = fd * 10 + (*digit - '0');
                if (digit == entry->d_name || *digit != '\0' || fd == folder)
                    continue; // "." and ".."; the folder's own descriptor
                struct stat status {};
                if (::syscall(SYS_fstat, fd, &status) != 0)
                    continue;
                if (startDescriptorCount == kMaxStartDescriptors) {
                    startDescriptorsOverflowed = true;
                    continue;
                }
                startDescriptors[startDescriptorCount++] = {static_cast<int>(fd), status.st_dev, status.st_ino};
            }
        }
        ::syscall(SYS_close, folder);
    }
    // A closed standard descriptor would be the number the next open returns: held by /dev/null, open for
    // the other direction only, in ascending order so that each open lands on its number.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::syscall(SYS_fcntl, fd, F_GETFD) >= 0)
            continue;
        const long held = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd)
            ::syscall(SYS_close, held);
    }
}

[[gnu::used, gnu::section(".preinit_array")]] void (*recordAtStart)(int, char**, char**) = recordStartDescriptors;

// The entry of descriptor fd in the record, or null.
const StartDescriptor* startDescriptor(int fd)
{
    for (int i = 0; i < startDescriptorCount; ++i)
        if (startDescriptors[i].fd == fd)
            return &startDescriptors[i];
    return nullptr;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name that no other run picks: a hidden neighbour of the file with random letters. A long name is cut so
// that the temporary's stays within the longest name a folder holds.
std::string temporaryName(const std::string& path)
{
    std::uint64_t random = 0;
    if (::getentropy(&random, sizeof random) != 0)
        random = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(std::rand());
    char letters[17];
    std::snprintf(letters, sizeof letters, "%016llx", static_cast<unsigned long long>(random));
    const std::string added = std::string(".") + letters + ".tmp";
    std::string folder = folderOf(path);
    if (folder != "/")
        folder += '/';
    return folder + "." + nameOf(path).substr(0, NAME_MAX - 1 - added.size()) + added;
}

// Makes the folder's entries durable; a file system that cannot sync folders is left as it is.
void syncFolder(const std::string& path)
{
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

// The descriptor of this process that path names: a number in the folder of its own descriptors
// (/proc/self/fd, which /dev/fd leads to, or /proc/thread-self/fd).
std::optional<int> descriptorNamed(const std::string& path)
{
    const std::string name = nameOf(path);
    if (name.empty() || name.size() > 9 ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    char folder[PATH_MAX];
    if (!::realpath(folderOf(path).c_str(), folder))
        return std::nullopt;
    const std::string process = "/proc/" + std::to_string(::getpid());
    if (folder != process + "/fd" && folder != process + "/task/" + std::to_string(::gettid()) + "/fd")
        return std::nullopt;
    return std::stoi(name);
}

std::string cannotWriteInto(const std::string& path, const char* what)
{
    return "cannot write \"" + path + "\": an audio file cannot be written into " + what;
}

// Refuses what an audio file cannot be written into when it must seek: what is not a regular file and,
// once opened as fd (-1 before), cannot seek.
void refuseWithoutSeeking(const std::string& path, const struct stat& status, int fd)
{
    if (S_ISFIFO(status.st_mode))
        throw FileError(cannotWriteIntoAPipe(path));
    if (S_ISSOCK(status.st_mode))
        throw FileError(cannotWriteInto(path, "a socket"));
    if (fd >= 0 && ::lseek(fd, 0, SEEK_CUR) < 0) {
        const bool terminal = ::isatty(fd);
        ::close(fd);
        throw FileError(cannotWriteInto(path, terminal ? "a terminal" : "a device that cannot seek"));
    }
}

// The existing regular file at path (following every link), or nothing.
std::optional<struct stat> regularFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return status;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string cannotWrite(const std::string& path, int error)
{
    return "cannot write \"" + path + "\": " + std::strerror(error);
}

std::string cannotWriteIntoAPipe(const std::string& path)
{
    return cannotWriteInto(path, "a pipe");
}

OutputTarget followLinks(const std::string& path)
{
    // As many links as the system follows in one path.
    constexpr std::size_t kMaxLinks = 40;
    std::vector<std::pair<dev_t, ino_t>> links;
    std::string current = path;
    for (;;) {
        if (const std::optional<int> descriptor = descriptorNamed(current))
            return {current, *descriptor};
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return {current, -1};
        const std::pair link(status.st_dev, status.st_ino);
        if (std::find(links.begin(), links.end(), link) != links.end())
            throw FileError(cannotWrite(path, ELOOP) + " (its symbolic links form a loop)");
        if (links.size() == kMaxLinks)
            throw FileError(cannotWrite(path, ELOOP) + " (a chain of more than " + std::to_string(kMaxLinks) +
                            " symbolic links)");
        links.push_back(link);
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
            throw FileError(cannotWrite(path, length < 0 ? errno : ENAMETOOLONG));
        const std::string next(target, static_cast<std::size_t>(length));
        // A relative target is read from the link's own folder.
        const std::string following =
            next.starts_with('/') ? next : (folderOf(current) == "/" ? "" : folderOf(current)) + "/" + next;
        // A link of /proc that names no path leads to something all the same (a pipe of another process, a
        // deleted file): that is opened as it is.
        if (::lstat(following.c_str(), &status) != 0 && ::stat(current.c_str(), &status) == 0)
            return {current, -1};
        current = following;
    }
}

void checkStartDescriptor(const std::string& path, bool writing)
{
    const int fd = followLinks(path).descriptor;
    if (fd < 0)
        return;
    const std::string named =
        (writing ? "cannot write \"" : "cannot read \"") + path + "\": descriptor " + std::to_string(fd);
    const StartDescriptor* started = startDescriptor(fd);
    if (!started && startDescriptorsOverflowed)
        throw FileError(named + " cannot be checked: more than " + std::to_string(kMaxStartDescriptors) +
                        " descriptors were open when stage-render started; give the file's name instead");
    if (!started)
        throw FileError(named + " was not open when stage-render started (Bad file descriptor)");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_dev != started->device || status.st_ino != started->inode)
        throw FileError(named + " no longer holds the file it held when stage-render started");
}

bool sharesStandardError(const std::string& path)
{
    struct stat standardError {}, status {};
    if (::fstat(STDERR_FILENO, &standardError) != 0 || S_ISCHR(standardError.st_mode) ||
        S_ISBLK(standardError.st_mode))
        return false;
    const OutputTarget where = followLinks(path);
    const bool found = where.descriptor >= 0 ? ::fstat(where.descriptor, &status) == 0
                                             : ::stat(where.path.c_str(), &status) == 0;
    return found && sameFile(status, standardError);
}

bool sameOutput(const std::string& a, const std::string& b)
{
    const OutputTarget first = followLinks(a);
    const OutputTarget second = followLinks(b);
    const auto fileA = regularFile(first.path);
    const auto fileB = regularFile(second.path);
    if (fileA && fileB && sameFile(*fileA, *fileB))
        return true; // one file, or two hard links of it
    if (first.descriptor >= 0 || second.descriptor >= 0)
        return first.descriptor == second.descriptor;
    if (nameOf(first.path) != nameOf(second.path))
        return false;
    struct stat folderA {}, folderB {};
    if (::stat(folderOf(first.path).c_str(), &folderA) != 0 || ::stat(folderOf(second.path).c_str(), &folderB) != 0)
        return folderOf(first.path) == folderOf(second.path); // no such folder: neither is written
    return sameFile(folderA, folderB);
}

bool outputIsInput(const std::string& output, const std::string& input)
{
    const auto written = regularFile(output);
    const auto read = regularFile(input);
    return written && read && sameFile(*written, *read);
}

bool writesToStandardOutput(const std::string& path)
{
    struct stat standardOutput {}, status {};
    if (::fstat(STDOUT_FILENO, &standardOutput) != 0)
        return false;
    const OutputTarget where = followLinks(path);
    if (where.descriptor >= 0)
        return ::fstat(where.descriptor, &status) == 0 && sameFile(status, standardOutput);
    return ::stat(where.path.c_str(), &status) == 0 && !S_ISCHR(status.st_mode) && !S_ISBLK(status.st_mode) &&
           sameFile(status, standardOutput);
}

OutputFile::OutputFile(const std::string& path, Seeking seeking) : target(path)
{
    const OutputTarget where = followLinks(path);
    finalPath = where.path;
    struct stat status {};
    if (where.descriptor >= 0) {
        // Written through the descriptor, which must be one the run was started with, open for writing.
        checkStartDescriptor(path);
        const int flags = ::fcntl(where.descriptor, F_GETFL);
        if (flags < 0 || ::fstat(where.descriptor, &status) != 0)
            throw FileError(cannotWrite(target, errno));
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw FileError(cannotWrite(target, EBADF));
        if (S_ISREG(status.st_mode)) {
            // Made whole first, then written at once through the descriptor at commit.
            fd = ::memfd_create("stage-render output", MFD_CLOEXEC);
            if (fd < 0)
                throw FileError(cannotWrite(target, errno));
            through = where.descriptor;
            return;
        }
        if (seeking == Seeking::needed)
            refuseWithoutSeeking(target, status, -1);
        fd = ::fcntl(where.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            throw FileError(cannotWrite(target, errno));
        if (seeking == Seeking::needed)
            refuseWithoutSeeking(target, status, fd);
        return;
    }
    const bool exists = ::stat(finalPath.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // Opening a FIFO waits for a reader: refused before, when the writer must seek.
        if (seeking == Seeking::needed)
            refuseWithoutSeeking(target, status, -1);
        // A device or a FIFO (/dev/null, a pipe to another program): nothing to replace. A folder fails here.
        fd = ::open(finalPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError(cannotWrite(target, errno));
        if (seeking == Seeking::needed)
            refuseWithoutSeeking(target, status, fd);
        return;
    }
    // A file the user may not write stays as it is, as it would if it were written in place.
    if (exists && ::access(finalPath.c_str(), W_OK) != 0)
        throw FileError(cannotWrite(target, errno));
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporaryName(finalPath);
        // Entered before the file exists, so that a signal never finds a file it does not know of. (A name
        // that another run holds fails O_EXCL, and is left before the next try.)
        slot = enter(temporary.c_str());
        // A new file gets the permissions the process's umask allows; a replacement those of the file it
        // replaces.
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0) {
            const int error = errno;
            leave(slot);
            slot = -1;
            if (error != EEXIST || attempt == 100) {
                temporary.clear();
                throw FileError(cannotWrite(target, error));
            }
        }
    }
    if (exists && ::fchmod(fd, status.st_mode & 0777) != 0)
        failed(errno);
}

OutputFile::~OutputFile()
{
    if (fd >= 0)
        ::close(fd);
    if (before && before->covered >= 0)
        ::close(before->covered);
    if (!committed && !temporary.empty())
        ::unlink(temporary.c_str());
    leave(slot);
}

void OutputFile::write(const void* bytes, std::size_t size)
{
    if (writeSome(bytes, size) != size)
        throw FileError(cannotWrite(target, firstError));
}

std::size_t OutputFile::writeSome(const void* bytes, std::size_t size) noexcept
{
    const char* from = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(fd, from + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            failed(written < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

void OutputFile::failed(int error) noexcept
{
    if (firstError == 0)
        firstError = error;
}

void OutputFile::finish()
{
    // What goes through a descriptor at commit stays open until then.
    if (through >= 0) {
        if (firstError != 0)
            throw FileError(cannotWrite(target, firstError));
        return;
    }
    // Devices and FIFOs have nothing to sync.
    if (!temporary.empty() && ::fsync(fd) != 0)
        failed(errno);
    if (::close(fd) != 0)
        failed(errno);
    fd = -1;
    if (firstError != 0)
        throw FileError(cannotWrite(target, firstError));
}

namespace {

// Writes size bytes of `from`, read from its offset `at` on, to `to` at to's own offset; returns 0 or the
// errno of the first failure (EIO when `from` ends early or a write takes nothing).
int copyBytes(int from, off_t at, int to, off_t size)
{
    std::vector<char> piece(static_cast<std::size_t>(std::min<off_t>(size, off_t{1} << 20)));
    for (off_t done = 0; done < size;) {
        const auto wanted = static_cast<std::size_t>(std::min<off_t>(size - done, static_cast<off_t>(piece.size())));
        const ssize_t read = ::pread(from, piece.data(), wanted, at + done);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return read < 0 ? errno : EIO;
        for (ssize_t written = 0; written < read;) {
            const ssize_t n = ::write(to, piece.data() + written, static_cast<std::size_t>(read - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            written += n;
        }
        done += read;
    }
    return 0;
}

} // namespace

void OutputFile::commit()
{
    if (through >= 0) {
        // The whole output, written from where the descriptor stands (at the end of a file opened to append).
        // What the write covers of the file is kept first, so that a failure can put the file back.
        struct stat status {};
        const int flags = ::fcntl(through, F_GETFL);
        const off_t size = ::lseek(fd, 0, SEEK_END);
        Before found;
        found.offset = ::lseek(through, 0, SEEK_CUR);
        if (flags < 0 || size < 0 || found.offset < 0 || ::fstat(through, &status) != 0)
            throw FileError(cannotWrite(target, errno));
        found.size = status.st_size;
        found.start = (flags & O_APPEND) != 0 ? found.size : found.offset;
        found.coveredSize = std::max<off_t>(0, std::min(size, found.size - found.start));
        if (found.coveredSize > 0) {
            // A descriptor open for writing only cannot read them back: such a file is not written over.
            found.covered = ::memfd_create("stage-render covered bytes", MFD_CLOEXEC);
            const int error = found.covered < 0 ? errno : copyBytes(through, found.start, found.covered, found.coveredSize);
            if (error != 0) {
                if (found.covered >= 0)
                    ::close(found.covered);
                throw FileError(cannotWrite(target, error) + " (the bytes it would be written over cannot be kept)");
            }
        }
        before = found;
        int error = copyBytes(fd, 0, through, size);
        if (error == 0 && ::fsync(through) != 0 && errno != EINVAL)
            error = errno;
        if (error != 0) {
            const int restore = rollBack();
            throw FileError(cannotWrite(target, error) +
                            (restore != 0 ? std::string(", and the file it was written into could not be put back: ") +
                                                std::strerror(restore)
                                          : ""));
        }
        ::close(fd);
        fd = -1;
    } else if (!temporary.empty()) {
        if (::rename(temporary.c_str(), finalPath.c_str()) != 0)
            throw FileError(cannotWrite(target, errno));
        syncFolder(finalPath);
    }
    committed = true;
    leave(slot);
    slot = -1;
}

int OutputFile::rollBack() noexcept
{
    if (!before)
        return 0;
    int error = 0;
    // The bytes written over, then the length, then the descriptor's offset.
    if (before->covered >= 0) {
        if (::lseek(through, before->start, SEEK_SET) < 0)
            error = errno;
        else if (const int copied = copyBytes(before->covered, 0, through, before->coveredSize); copied != 0)
            error = copied;
    }
    if (::ftruncate(through, before->size) != 0 && error == 0)
        error = errno;
    if (::lseek(through, before->offset, SEEK_SET) < 0 && error == 0)
        error = errno;
    if (before->covered >= 0)
        ::close(before->covered);
    before.reset();
    committed = false;
    return error;
}

void commitTogether(std::initializer_list<OutputFile*> outputs)
{
    Ending expected = Ending::idle;
    if (!ending.compare_exchange_strong(expected, Ending::committing)) {
        // A signal handler is ending the process on another thread: nothing more is written.
        for (;;)
            ::pause();
    }
    struct PutOffSignal {
        ~PutOffSignal()
        {
            ending.store(Ending::idle);
            if (const int signal = putOff.exchange(0))
                onEndingSignal(signal);
        }
    } afterwards;
    std::vector<OutputFile*> throughDescriptors;
    try {
        for (OutputFile* output : outputs)
            if (output && output->writesThroughDescriptor()) {
                output->commit();
                throughDescriptors.push_back(output);
            }
        for (OutputFile* output : outputs)
            if (output && !output->writesThroughDescriptor())
                output->commit();
    } catch (const FileError&) {
        for (auto output = throughDescriptors.rbegin(); output != throughDescriptors.rend(); ++output)
            (*output)->rollBack();
        throw;
    }
}

void removeUnfinishedOutputsOnSignals()
{
    for (const int signal : endingSignals()) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction handler {};
        handler.sa_handler = onEndingSignal;
        sigemptyset(&handler.sa_mask);
        // Not deferred within its own handler, so that raising it there ends the process at once.
        handler.sa_flags = SA_NODEFER | SA_RESTART;
        ::sigaction(signal, &handler, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace hqz::tools
