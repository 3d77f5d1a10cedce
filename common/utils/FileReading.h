#pragma once
// Reading a file that comes from outside (a preset, the preferences, a saved state, the settings file, the
// desktop's user-dirs.dirs, a picture) with two guards: only a regular file is read (a folder, a FIFO, a
// device or a socket is refused, and opening never waits for a writer or a device), and never more than a
// limit of bytes, however large the file says it is or grows while it is read. Symbolic links to a regular
// file are followed.
//
// Readers without a log of their own (this layer has none) tell why they refused a file through
// reportRefusedFile; the plug-in's log takes those lines.
//
// Pure functions of the file system, except the refusal reports; any thread; never throw for file-system
// reasons.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

namespace hqz::utils {

// The limit of the preset, preferences, state and picture files the plug-in reads from outside.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{64} << 20;
// The limit of the small text files it reads: the settings file, user-dirs.dirs. Each holds a few lines.
inline constexpr std::size_t kMaxSmallTextFileBytes = std::size_t{1} << 20;

enum class FileReadStatus {
    read,    // bytes hold the whole file
    missing, // nothing of that name (or a folder on the way is missing)
    refused, // not a regular file, larger than the limit, or unreadable; why tells which
};

// Opens the file at path (relative to the folder descriptor dirFd when it is not absolute) for reading without
// waiting: a FIFO without a writer, a terminal or a device never holds the caller. Answers the descriptor of
// a regular file (the caller closes it), else -1 with why empty when nothing of that name exists, or set
// to a sentence naming the path ("\"<path>\" is not a regular file", "... cannot be opened: <reason>").
int openRegularFile(const std::string& path, std::string& why, int dirFd = AT_FDCWD);

// Reads the file at path (as openRegularFile finds it) into bytes. Anything but `read` leaves bytes empty;
// `refused` sets why as openRegularFile does, or to "... is larger than 64 MB" (the limit given), or
// "... cannot be read: <reason>".
FileReadStatus readRegularFile(const std::string& path, std::vector<char>& bytes, std::string& why,
                               std::size_t maxBytes = kMaxInputFileBytes, int dirFd = AT_FDCWD);

// Whether the file at path is a regular file holding exactly `expected`. It is compared piece by piece and
// never held whole, so a large file that differs costs no memory. False for anything else: a missing or
// unreadable file, a folder, a FIFO (never waited for), a file of another length.
bool regularFileHolds(const std::string& path, std::string_view expected, int dirFd = AT_FDCWD);

// Replaces the file at path with content: written to a temporary beside it, synced, and renamed over it, so
// that a failed write leaves the previous file as it was. Only a regular file (or nothing) is replaced:
// when anything else stands at path (a FIFO, a folder, a device, a link to one) nothing is written, and
// the call answers false with why set as openRegularFile does, without ever waiting on it. A replaced file
// keeps its mode.
bool replaceRegularFile(const std::string& path, std::string_view content, std::string& why);

// Tells the reporter that a file was refused (the sentence says which file, why, and what holds instead).
// Each sentence is told once to a reporter; until a reporter is set, the first 32 distinct sentences wait
// for it. Not on the audio thread.
void reportRefusedFile(const std::string& sentence);
// Sets the reporter (null: none) and hands it the sentences that wait. The reporter runs on the thread that
// reports, without any lock of this module held; it must not throw.
void setRefusedFileReporter(std::function<void(const std::string&)> reporter);

} // namespace hqz::utils
