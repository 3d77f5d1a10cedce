#include "tools/stage-render/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace hqz::tools {

namespace {

// The names of the temporaries not yet committed or removed, for the signal handler. A name is entered just
// before its file is created and cleared only after the file was renamed or removed, so the handler may find
// a name that is not there (unlink then fails harmlessly) but never misses a file left behind.
std::atomic<const char*> unfinished[4];

static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removeUnfinishedAndStop(int signal)
{
    for (auto& name : unfinished) {
        if (const char* path = name.load())
            ::unlink(path);
    }
    // The handler was installed to reset itself: the signal now ends the process as it would have.
    ::raise(signal);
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

// A name that no other run picks: a hidden neighbour of the file with random letters.
std::string temporaryName(const std::string& path)
{
    std::uint64_t random = 0;
    if (::getentropy(&random, sizeof random) != 0)
        random = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(std::rand());
    char letters[17];
    std::snprintf(letters, sizeof letters, "%016llx", static_cast<unsigned long long>(random));
    std::string folder = folderOf(path);
    if (folder != "/")
        folder += '/';
    return folder + "." + nameOf(path) + "." + letters + ".tmp";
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

} // namespace

std::string cannotWrite(const std::string& path, int error)
{
    return "cannot write \"" + path + "\": " + std::strerror(error);
}

std::string cannotWriteIntoAPipe(const std::string& path)
{
    return "cannot write \"" + path + "\": an audio file cannot be written into a pipe";
}

std::string followLinks(const std::string& path)
{
    // As many links as the system follows in one path.
    constexpr int kMaxLinks = 40;
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        if (::stat(current.c_str(), &status) == 0) {
            // The links lead to something that exists. A link of /proc/self/fd to a pipe names no path
            // (/dev/stdout in a pipeline): it is opened as it is.
            char resolved[PATH_MAX];
            return ::realpath(current.c_str(), resolved) ? std::string(resolved) : current;
        }
        if (errno == ELOOP || links == kMaxLinks)
            throw FileError(cannotWrite(path, ELOOP) + " (its symbolic links form a loop)");
        // The file the link leads to does not exist yet: one link further.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target)
            throw FileError(cannotWrite(path, length < 0 ? errno : ENAMETOOLONG));
        const std::string next(target, static_cast<std::size_t>(length));
        // A relative target is read from the link's own folder.
        if (next.starts_with('/'))
            current = next;
        else
            current = (folderOf(current) == "/" ? "" : folderOf(current)) + "/" + next;
    }
}

bool sameOutput(const std::string& a, const std::string& b)
{
    const std::string first = followLinks(a);
    const std::string second = followLinks(b);
    if (nameOf(first) != nameOf(second))
        return false;
    struct stat folderA {}, folderB {};
    if (::stat(folderOf(first).c_str(), &folderA) != 0 || ::stat(folderOf(second).c_str(), &folderB) != 0)
        return folderOf(first) == folderOf(second); // no such folder: neither is written
    return folderA.st_dev == folderB.st_dev && folderA.st_ino == folderB.st_ino;
}

OutputFile::OutputFile(const std::string& path, Seeking seeking) : target(path), finalPath(followLinks(path))
{
    struct stat status {};
    const bool exists = ::stat(finalPath.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // Opening a FIFO waits for a reader: refused before, when the writer must seek.
        if (seeking == Seeking::needed && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
            throw FileError(cannotWriteIntoAPipe(target));
        // A device or a FIFO (/dev/null, a pipe to another program): nothing to replace. A folder fails here.
        fd = ::open(finalPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError(cannotWrite(target, errno));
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
    // Devices and FIFOs have nothing to sync.
    if (!temporary.empty() && ::fsync(fd) != 0)
        failed(errno);
    if (::close(fd) != 0)
        failed(errno);
    fd = -1;
    if (firstError != 0)
        throw FileError(cannotWrite(target, firstError));
}

void OutputFile::commit()
{
    if (!temporary.empty()) {
        if (::rename(temporary.c_str(), finalPath.c_str()) != 0)
            throw FileError(cannotWrite(target, errno));
        syncFolder(finalPath);
    }
    committed = true;
    leave(slot);
    slot = -1;
}

void removeUnfinishedOutputsOnSignals()
{
    // Every signal whose default action ends the process, except the faults of a crash.
    std::vector<int> ending = {SIGHUP,  SIGINT,    SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                               SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        ending.push_back(signal);
    for (const int signal : ending) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
            (current.sa_flags & SA_SIGINFO) != 0)
            continue;
        struct sigaction handler {};
        handler.sa_handler = removeUnfinishedAndStop;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signal, &handler, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace hqz::tools
