#include "common/utils/FileReading.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace hqz::utils {
namespace {

std::string sizeText(std::size_t bytes)
{
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

FileReadStatus readRegularFile(const std::string& path, std::vector<char>& bytes, std::string& why,
                               std::size_t maxBytes, int dirFd)
{
    bytes.clear();
    why.clear();
    const auto refuse = [&](const std::string& reason) {
        bytes.clear();
        bytes.shrink_to_fit();
        why = "\"" + path + "\" " + reason;
        return FileReadStatus::refused;
    };
    if (path.empty())
        return FileReadStatus::missing;
    // Opened without blocking (a FIFO would wait for a writer, a terminal could become the controlling
    // one), then checked on the open descriptor, so that the file checked is the file read.
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileReadStatus::missing;
        return refuse(std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse("is not a regular file");
    const std::string tooLarge = "is larger than " + sizeText(maxBytes);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return refuse(tooLarge);

    // The file may grow while it is read: never more than the limit, plus one byte to notice.
    bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes)
                return refuse(tooLarge);
            bytes.resize(std::min(bytes.size() * 2, maxBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(std::string("cannot be read: ") + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return FileReadStatus::read;
}

bool regularFileHolds(const std::string& path, std::string_view expected, int dirFd)
{
    if (path.empty())
        return false;
    const int fd = ::openat(dirFd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) != expected.size())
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
        if (size > expected.size() - compared || std::memcmp(piece, expected.data() + compared, size) != 0)
            return false;
        compared += size;
    }
}

} // namespace hqz::utils
