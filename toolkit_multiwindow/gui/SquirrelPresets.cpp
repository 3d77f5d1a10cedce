#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include "toolkit_multiwindow/gui/ScriptBuffers.h"
#include "common/utils/ScopeGuard.h"
#include "common/utils/SpecialFolders.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Toolkit {
namespace {

// Folders nested deeper than this below a removed folder are not removed (each level holds a descriptor).
constexpr int kMaxRemoveDepth = 64;

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool endsWithSlash(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

std::string withoutTrailingSlash(std::string name)
{
    if (endsWithSlash(name))
        name.pop_back();
    return name;
}

// True when every folder between dir and the last part of name is a real folder (no symbolic link) or
// missing, so that a path built from name stays below dir.
bool staysInside(const std::string& dir, const std::string& name)
{
    std::string path = dir;
    std::size_t start = 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        path += "/" + name.substr(start, slash - start);
        start = slash + 1;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT;
        if (!S_ISDIR(info.st_mode))
            return false;
    }
    return true;
}

int removeTreeAt(int parent, const char* name, int depth)
{
    if (depth > kMaxRemoveDepth)
        return -1;
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return -1;
    }
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            entries.push_back(entryName);
    }
    int result = 0;
    for (const auto& entry : entries) {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            result = -1;
            break;
        }
        const int removed = S_ISDIR(info.st_mode) ? removeTreeAt(::dirfd(dir), entry.c_str(), depth + 1)
                                                  : ::unlinkat(::dirfd(dir), entry.c_str(), 0);
        if (removed != 0) {
            result = -1;
            break;
        }
    }
    ::closedir(dir);
    if (result == 0 && ::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        result = -1;
    return result;
}

// Moves from to to unless to exists.
bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without the flag: a file is linked to its new name (which fails when it exists) and
    // then unlinked; a folder is moved only when nothing has the new name.
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        ::unlink(from.c_str());
        return true;
    }
    return !exists(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool SquirrelPresets::isValidName(const std::string& name)
{
    const std::string path = withoutTrailingSlash(name);
    if (path.empty() || path.front() == '/')
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
            part.find('\0') != std::string::npos)
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

void SquirrelPresets::init(const char* newFolder, const char* newBaseFolder, const char* newExtension)
{
    folder = newFolder ? newFolder : "";
    baseFolder = newBaseFolder ? newBaseFolder : "";
    extension = newExtension ? std::string(".") + newExtension : std::string();
}

std::string SquirrelPresets::presetsFolder(bool create, bool system) const
{
    std::string root = !baseFolder.empty() ? baseFolder
                       : system            ? hqz::utils::getCommonAppDataFolder()
                                           : hqz::utils::getDocumentsFolder();
    std::string path = root + "/" + folder;
    hqz::utils::toForwardSlashes(path);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (create && !path.empty()) {
        std::error_code error;
        std::filesystem::create_directories(path, error);
    }
    return path;
}

void SquirrelPresets::collect(const std::string& dir, const std::string& prefix, int depth,
                              std::vector<std::string>& names) const
{
    if (depth > maxFolderDepth)
        return;
    DIR* handle = ::opendir(dir.c_str());
    if (!handle)
        return;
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
        if (::stat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            names.push_back(prefix + name + "/");
            collect(path, prefix + name + "/", depth + 1, names);
        } else if (extension.empty() ||
                   (name.size() >= extension.size() && lowerCase(name).ends_with(lowerExtension))) {
            names.push_back(prefix + name.substr(0, name.size() - extension.size()));
        }
    }
}

std::vector<std::string> SquirrelPresets::listPresets(bool system) const
{
    std::vector<std::string> names;
    collect(presetsFolder(false, system), "", 0, names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<char> SquirrelPresets::loadPreset(const std::string& name, bool system, std::string* why) const
{
    const auto refuse = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return std::vector<char>();
    };
    if (why)
        why->clear();
    if (!isValidName(name) || endsWithSlash(name))
        return {}; // as for a missing preset
    const std::string dir = presetsFolder(false, system);
    if (!isFolder(dir))
        return {};
    const std::string path = dir + "/" + name + extension;
    // Opened without blocking (a FIFO would wait for a writer), then checked on the open descriptor, so the
    // file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? std::vector<char>() : refuse("\"" + path + "\" cannot be opened: " + std::strerror(errno));
    const hqz::ScopeGuard closeFile([fd] { ::close(fd); });
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return refuse("\"" + path + "\" cannot be read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refuse("\"" + path + "\" is not a regular file");
    const std::string tooLarge = "\"" + path + "\" is larger than " + std::to_string(kMaxPresetBytes >> 20) + " MB";
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > kMaxPresetBytes)
        return refuse(tooLarge);
    // The file may grow while it is read: never more than the limit (plus one byte to notice).
    std::vector<char> bytes(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxPresetBytes)
                return refuse(tooLarge);
            bytes.resize(std::min(bytes.size() * 2, kMaxPresetBytes + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse("\"" + path + "\" cannot be read: " + std::strerror(errno));
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

std::string SquirrelPresets::getPresetPath(const std::string& name, bool system) const
{
    if (!isValidName(name) || endsWithSlash(name))
        return {};
    return presetsFolder(false, system) + "/" + name + extension;
}

std::string SquirrelPresets::userPath(const std::string& name, bool createFolder) const
{
    if (!isValidName(name))
        return {};
    const std::string dir = presetsFolder(createFolder, false);
    const std::string relative = withoutTrailingSlash(name);
    if (!isFolder(dir) || !staysInside(dir, relative))
        return {};
    return dir + "/" + relative;
}

bool SquirrelPresets::createFolder(const std::string& name)
{
    if (!isValidName(name))
        return false;
    const std::string dir = presetsFolder(true, false);
    if (!isFolder(dir))
        return false;
    const std::string relative = withoutTrailingSlash(name);
    std::string path = dir;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        path += "/" + relative.substr(start, slash - start);
        start = slash + 1;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false; // a file or a symbolic link has that name
    }
    return true;
}

bool SquirrelPresets::savePreset(const std::string& name, const unsigned char* data, int length)
{
    if (length < 0 || (length > 0 && data == nullptr) || endsWithSlash(name))
        return false;
    const std::string path = userPath(name, true);
    if (path.empty())
        return false;
    const std::string target = path + extension;
    const std::size_t slash = target.rfind('/');
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, data, static_cast<std::size_t>(length)) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    struct stat info {};
    const bool targetIsFolder = ::lstat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!written || targetIsFolder || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool SquirrelPresets::deletePreset(const std::string& name)
{
    std::string path = userPath(name, true);
    if (path.empty())
        return false;
    if (!extension.empty() && !exists(path))
        path += extension;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        return removeTree(path) == 0;
    return ::unlink(path.c_str()) == 0;
}

bool SquirrelPresets::rename(const std::string& oldName, const std::string& newName)
{
    std::string from = userPath(oldName, false);
    std::string to = userPath(newName, false);
    if (from.empty() || to.empty())
        return false;
    if (!extension.empty() && !exists(from)) {
        from += extension;
        to += extension;
    }
    return exists(from) && renameNoReplace(from, to);
}

SquirrelPresets::~SquirrelPresets()
{
    freeHeldCopy();
}

const std::uint8_t* SquirrelPresets::holdCopy(const std::vector<char>& bytes, ScriptBuffers& buffers)
{
    freeHeldCopy();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    heldCopy = std::make_unique<std::uint8_t[]>(bytes.size() + 4);
    std::memcpy(heldCopy.get(), &length, 4);
    if (!bytes.empty())
        std::memcpy(heldCopy.get() + 4, bytes.data(), bytes.size());
    buffers.lendStateBlock(heldCopy.get() + 4, bytes.size());
    heldCopyLentTo = &buffers;
    return heldCopy.get() + 4;
}

void SquirrelPresets::freeHeldCopy()
{
    if (heldCopy && heldCopyLentTo)
        heldCopyLentTo->withdrawStateBlock(heldCopy.get() + 4);
    heldCopy.reset();
    heldCopyLentTo = nullptr;
}

int SquirrelPresets::removeTree(const std::string& path)
{
    if (path.empty())
        return -1;
    return removeTreeAt(AT_FDCWD, path.c_str(), 0);
}

} // namespace Toolkit
