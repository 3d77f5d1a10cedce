#pragma once
// Reading a whole file that comes from outside (a preset, the preferences, a saved state) with two
// guards: only a regular file is read (a folder, a FIFO, a device or a socket is refused, and opening never
// waits for a writer), and never more than a limit of bytes, however large the file says it is or grows
// while it is read. Symbolic links to a regular file are followed.
//
// Pure functions of the file system; any thread; never throw for file-system reasons.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

namespace hqz::utils {

// The limit of every file the plug-in reads from outside.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;

enum class FileReadStatus {
    read,    // bytes hold the whole file
    missing, // nothing of that name (or a folder on the way is missing)
    refused, // not a regular file, larger than the limit, or unreadable; why tells which
};

// Reads the file at path (relative to the folder descriptor dirFd when it is not absolute) into bytes.
// Anything but `read` leaves bytes empty; `refused` sets why to a sentence naming the path
// ("\"<path>\" is not a regular file", "... is larger than 64 MB", "... cannot be read: <reason>").
FileReadStatus readRegularFile(const std::string& path, std::vector<char>& bytes, std::string& why,
                               std::size_t maxBytes = kMaxInputFileBytes, int dirFd = AT_FDCWD);

// Whether the file at path is a regular file holding exactly `expected`. It is compared piece by piece and
// never held whole, so a large file that differs costs no memory. False for anything else: a missing or
// unreadable file, a folder, a FIFO (never waited for), a file of another length.
bool regularFileHolds(const std::string& path, std::string_view expected, int dirFd = AT_FDCWD);

} // namespace hqz::utils
