#pragma once
// Test helpers: the things that can stand where a reader expects a regular file (a FIFO that no one
// writes, a folder, a device, links to them, a file over the reader's limit), and a watchdog that ends a
// test process which hangs on one of them, so that such a fault fails the run instead of stalling it.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace hqz::test {

struct SpecialFile {
    const char* kind;
    void (*make)(const std::string& path, std::size_t limit);
    const char* reason; // what the refusal says
    bool regular;       // a regular file all the same (only too large)
};

namespace special_detail {

inline void fifo(const std::string& path, std::size_t)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path);
}
inline void folder(const std::string& path, std::size_t) { std::filesystem::create_directory(path); }
inline void link(const std::string& target, const std::string& path)
{
    std::filesystem::create_symlink(target, path);
}
inline void deviceLink(const std::string& path, std::size_t) { link("/dev/null", path); }
inline void endlessDeviceLink(const std::string& path, std::size_t) { link("/dev/zero", path); }
inline void fifoLink(const std::string& path, std::size_t limit)
{
    fifo(path + ".fifo", limit);
    link(path + ".fifo", path);
}
inline void oversized(const std::string& path, std::size_t limit)
{
    std::ofstream(path, std::ios::binary) << "x";
    std::filesystem::resize_file(path, limit + 1); // sparse: no real bytes
}

} // namespace special_detail

inline const std::vector<SpecialFile>& specialFiles()
{
    using namespace special_detail;
    // A FIFO first.
    static const std::vector<SpecialFile> kinds = {
        {"a FIFO without a writer", fifo, "is not a regular file", false},
        {"a folder", folder, "is not a regular file", false},
        {"a link to a device", deviceLink, "is not a regular file", false},
        {"a link to /dev/zero", endlessDeviceLink, "is not a regular file", false},
        {"a link to a FIFO", fifoLink, "is not a regular file", false},
        {"a file one byte over the limit", oversized, "is larger than", true},
    };
    return kinds;
}

// Removes whatever stands at path (and a FIFO made beside it for a link), makes its folder, then the kind.
inline void makeSpecialFile(const SpecialFile& kind, const std::string& path, std::size_t limit)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::remove(path + ".fifo", ignored);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    kind.make(path, limit);
}

inline void removeSpecialFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    std::filesystem::remove(path + ".fifo", ignored);
}

// What stands at path, without following a link: its type and, for a regular file, its size.
inline std::string standing(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "nothing";
    return std::to_string(info.st_mode & S_IFMT) + ":" + (S_ISREG(info.st_mode) ? std::to_string(info.st_size) : "");
}

// Ends the process with SIGALRM when the scope is not left within the given seconds: a reader that waits
// for ever on a FIFO fails the test run instead of holding it until the run's own time-out.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds = 60) { ::alarm(seconds); }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

} // namespace hqz::test
