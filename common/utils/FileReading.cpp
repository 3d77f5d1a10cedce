/*
 * Opens files from outside without blocking and checks the open descriptor, so the file checked is
 * the file used. It reads a file up to a byte limit, compares one with expected bytes piece by
 * piece, and replaces one through a temporary renamed over it. Readers and comparers share
 * openRegularFile, and Descriptor closes what they open. Refusal sentences go to one mutex-guarded
 * store kept at exit: they wait until a reporter is set, then each is told once, with the reporter
 * called outside the lock.
 */
#include "common/utils/FileReading.h"

#include "common/utils/ProcessResources.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace hqz::utils {
namespace {

// Closes the descriptor on every return path of the function that holds it.
struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

// Sentences kept while no reporter is set; later distinct ones are dropped.
constexpr std::size_t kMaxWaitingReports = 32;
// Told sentences remembered before the memory is emptied and starts again.
constexpr std::size_t kMaxToldReports = 256;

// One store for all threads; the mutex guards every other field.
struct RefusalReports {
    std::mutex mutex;
    std::function<void(const std::string&)> reporter;
    std::vector<std::string> waiting;
    std::set<std::string> told;
};

RefusalReports& refusalReports()
{
    // Settings read on worker threads (the real-time settings cache) may report while the process exits.
    static KeptAtExit<RefusalReports> reports;
    return *reports;
}

// A whole number of mebibytes prints as "N MB" (64 << 20 gives "64 MB"); any other size prints as
// exact bytes.
std::string sizeText(std::size_t bytes)
{
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

int openRegularFile(const std::string& path, std::string& why, int dirFd)
{
    why.clear();
    if (path.empty())
        return -1;
    // Opened without blocking (a FIFO would wait for a writer, a terminal could become the controlling
    // one), then checked on the open descriptor, so that the file checked is the file read.
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A missing name or missing folder leaves why empty, which callers read as missing rather
        // than refused.
        if (errno != ENOENT && errno != ENOTDIR)
            why = "\"" + path + "\" cannot be opened: " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = "\"" + path + "\" is not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

FileReadStatus readRegularFile(const std::string& path, std::vector<char>& bytes, std::string& why,
                               std::size_t maxBytes, int dirFd)
{
    bytes.clear();
    const int fd = openRegularFile(path, why, dirFd);
    // openRegularFile sets why for every refusal, so an empty why here means nothing of that name
    // exists.
    if (fd < 0)
        return why.empty() ? FileReadStatus::missing : FileReadStatus::refused;
    Descriptor closer{fd};
    // Each refusal empties bytes and frees their memory, so only the `read` status hands back
    // content.
    const auto refuse = [&](const std::string& reason) {
        bytes.clear();
        bytes.shrink_to_fit();
        why = "\"" + path + "\" " + reason;
        return FileReadStatus::refused;
    };

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse(std::string("cannot be read: ") + std::strerror(errno));
    const std::string tooLarge = "is larger than " + sizeText(maxBytes);
    // Refused from the size fstat reports, before any buffer is allocated.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return refuse(tooLarge);

    // The file may grow while it is read: never more than the limit, plus one byte to notice.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        // With a size of 100 and a limit of 1000, the buffer starts at 101 bytes. If the file
        // grows, it doubles to 202, 404 and 808, then is capped at 1001. Filling those 1001 bytes
        // passes the limit and refuses the file.
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes)
                return refuse(tooLarge);
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Trims the buffer to what was read, which is less than the stat size if the file shrank.
    bytes.resize(filled);
    return FileReadStatus::read;
}

bool regularFileHolds(const std::string& path, std::string_view expected, int dirFd)
{
    std::string why;
    const int fd = openRegularFile(path, why, dirFd);
    if (fd < 0)
        return false;
    Descriptor closer{fd};
    struct stat info {};
    // A length mismatch answers false before any byte is read.
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) != expected.size())
        return false;
    char piece[16384];
    std::size_t compared = 0;
    while (true) {
        const ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return compared == expected.size();
        // A file that grew while it is read holds more than expected.
        const auto size = static_cast<std::size_t>(got);
        // compared never exceeds expected.size(), so the subtraction cannot wrap.
        if (size > expected.size() - compared || std::memcmp(piece, expected.data() + compared, size) != 0)
            return false;
        compared += size;
    }
}

bool replaceRegularFile(const std::string& path, std::string_view content, std::string& why)
{
    why.clear();
    struct stat existing {};
    // stat follows links, so a link to a regular file passes this check.
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        why = "\"" + path + "\" is not a regular file";
        return false;
    }
    // The temporary sits beside path, so the rename stays on one file system; mkstemp turns the
    // six X's into a unique name.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        why = "\"" + path + "\" cannot be written: " + std::strerror(errno);
        return false;
    }
    int error = 0;
    // Partial writes continue from done; a write cut short by a signal is retried.
    for (std::size_t done = 0; error == 0 && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
    }
    // mkstemp makes the file private; the replacement keeps the mode of the file it replaces.
    if (error == 0 && exists && ::fchmod(fd, existing.st_mode & 07777) != 0)
        error = errno;
    // Synced before the rename, so the name never points at bytes not yet on disk.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    // Any failing step removes the temporary and leaves the file at path as it was.
    if (error != 0) {
        ::unlink(temporary.c_str());
        why = "\"" + path + "\" cannot be written: " + std::strerror(error);
        return false;
    }
    return true;
}

void reportRefusedFile(const std::string& sentence)
{
    RefusalReports& reports = refusalReports();
    std::function<void(const std::string&)> reporter;
    {
        std::lock_guard hold(reports.mutex);
        // Sentences already told are skipped before any other work.
        if (reports.told.count(sentence) != 0)
            return;
        // With no reporter set, distinct sentences wait, up to kMaxWaitingReports.
        if (!reports.reporter) {
            if (reports.waiting.size() < kMaxWaitingReports &&
                std::find(reports.waiting.begin(), reports.waiting.end(), sentence) == reports.waiting.end())
                reports.waiting.push_back(sentence);
            return;
        }
        // The memory of what was told stays small: a reader refusing ever new names tells some twice.
        if (reports.told.size() >= kMaxToldReports)
            reports.told.clear();
        reports.told.insert(sentence);
        // The reporter is copied and called after the lock is released, so a reporter that reports
        // again does not deadlock.
        reporter = reports.reporter;
    }
    reporter(sentence);
}

void setRefusedFileReporter(std::function<void(const std::string&)> reporter)
{
    RefusalReports& reports = refusalReports();
    std::vector<std::string> waiting;
    {
        std::lock_guard hold(reports.mutex);
        reports.reporter = std::move(reporter);
        // A new reporter hears every sentence again.
        reports.told.clear();
        if (!reports.reporter)
            return;
        // Waiting sentences go through reportRefusedFile outside the lock, which marks each as
        // told. If the reporter is cleared before then, they wait again.
        waiting.swap(reports.waiting);
    }
    for (const auto& sentence : waiting)
        reportRefusedFile(sentence);
}

} // namespace hqz::utils
