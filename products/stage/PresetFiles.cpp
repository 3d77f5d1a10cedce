/*
 * Finds and reads preset files under a folder tree. init stores the relative folder, the base
 * folder and the dotted extension. presetsFolder builds a tree's root from them, listPresets walks
 * that root through collect, and loadPreset reads one named file. init must run first, because
 * every path is built from its three strings. Names are paths relative to the root, without the
 * extension, and folders are listed with a trailing '/'.
 */
#include "products/stage/PresetFiles.h"

#include "common/utils/SpecialFolders.h"

#include "common/utils/ScopeGuard.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hqz::stage {
namespace {

std::string lowerCase(std::string text)
{
    // Each byte goes through unsigned char so that non-ASCII bytes are valid input for
    // std::tolower; the result follows the current C locale.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

void PresetFiles::init(const char* newFolder, const char* newBaseFolder, const char* newExtension)
{
    folder = newFolder ? newFolder : "";
    baseFolder = newBaseFolder ? newBaseFolder : "";
    // A null extension gives an empty string, which later lets every file through; "xyz" becomes
    // ".xyz".
    extension = newExtension ? std::string(".") + newExtension : std::string();
}

std::string PresetFiles::presetsFolder(bool system) const
{
    // A non-empty base folder takes precedence over both trees, so the system and user trees then
    // share one path.
    std::string root = !baseFolder.empty() ? baseFolder
                       : system            ? utils::getCommonAppDataFolder()
                                           : utils::getDocumentsFolder();
    std::string path = root + "/" + folder;
    utils::toForwardSlashes(path);
    // Trailing slashes are removed so that callers can append "/" + name with a single separator.
    // For example, folder "Presets/" gives root + "/Presets", and an empty folder gives just root.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

void PresetFiles::collect(const std::string& dir, const std::string& prefix, int depth,
                          std::vector<std::string>& names) const
{
    // The root is read at depth 0, so with maxFolderDepth 5 the folders at depths 0 through 5 are
    // read and deeper ones are not.
    if (depth > maxFolderDepth)
        return;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return;
    // All names are gathered and the handle is closed before any recursion, so at most one
    // directory handle is open at a time.
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(handle)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            entries.push_back(name);
    }
    ::closedir(handle);
    const std::string lowerExtension = lowerCase(extension);
    for (const auto& name : entries) {
        const std::string path = dir + "/" + name;
        struct stat info {};
        // Entries that vanish or cannot be stat'ed are skipped silently.
        if (::stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            // A folder is listed before its contents, including when it is empty, and its contents
            // carry its name as their prefix.
            names.push_back(prefix + name + "/");
            collect(path, prefix + name + "/", depth + 1, names);
        } else if (extension.empty() ||
                   (name.size() >= extension.size() && lowerCase(name).ends_with(lowerExtension))) {
            // The extension matches without regard to case, and its length is cut from the
            // original name. For example, "Warm.XYZ" with extension ".xyz" lists as "Warm". With
            // no extension, every file is listed under its full name.
            names.push_back(prefix + name.substr(0, name.size() - extension.size()));
        }
    }
}

std::vector<std::string> PresetFiles::listPresets(bool system) const
{
    std::vector<std::string> names;
    collect(presetsFolder(system), "", 0, names);
    // Sorting happens once after the whole walk and uses byte order, so "A/" comes before "A/b"
    // and uppercase names come before lowercase ones.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<char> PresetFiles::loadPreset(const std::string& name, bool system, std::string* why) const
{
    // Stores the reason when a string for it was given, and always returns an empty buffer.
    const auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return std::vector<char>();
    };
    if (why)
        why->clear();
    const std::string dir = presetsFolder(system);
    // A missing preset folder returns empty with no reason, the same as a missing file.
    if (!isFolder(dir))
        return {};
    // The name is used as given, so "Sub/Warm" reads the file Warm in the subfolder Sub.
    const std::string path = dir + "/" + name + extension;
    // Opened without blocking (a FIFO would wait for a writer), then checked on the open descriptor, so the
    // file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? std::vector<char>() : refuse("\"" + path + "\" cannot be opened: " + std::strerror(errno));
    // The guard closes the descriptor on every return below, including refusals.
    const ScopeGuard closeFile([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse("\"" + path + "\" cannot be read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse("\"" + path + "\" is not a regular file");
    // A negative size is refused as well. kMaxPresetBytes >> 20 turns the byte limit into whole
    // megabytes for the message.
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxPresetBytes)
        return refuse("\"" + path + "\" is larger than " + std::to_string(kMaxPresetBytes >> 20) + " MB");
    // The file may grow while it is read: never more than the limit (plus one byte to notice).
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        // The buffer starts one byte above the reported size, so a file that did not grow never
        // fills it. For example, a 10-byte file gets 11 bytes, reads 10, and the next read returns
        // 0. A file that did grow fills the buffer and is either given more room or refused.
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxPresetBytes)
                return refuse("\"" + path + "\" is larger than " + std::to_string(kMaxPresetBytes >> 20) + " MB");
            // The buffer doubles but is capped at the limit plus one byte, so filling that size
            // means the file exceeds the limit and the next pass refuses it.
            bytes.resize(std::min(bytes.size() * 2, kMaxPresetBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        // A read interrupted by a signal is retried without counting as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse("\"" + path + "\" cannot be read: " + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Trims the spare byte or bytes so the buffer holds exactly what was read.
    bytes.resize(filled);
    return bytes;
}

} // namespace hqz::stage
