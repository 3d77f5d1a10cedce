/*
 * Keeps presets as files under a user or system folder, named by relative paths with '/'
 * separators and an optional extension. Changes to the user folder go through descriptors: each
 * path is opened one folder at a time from the root with symbolic links refused, and a save writes
 * a random temporary file beside its target and renames it over the target. Listings walk the tree
 * recursively, following links but skipping any folder already on the path down from the
 * file-system root, and stop after a fixed number of entries. Loaded bytes can be held as a
 * length-prefixed copy lent to ScriptBuffers until the next copy or destruction.
 */
#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include "toolkit_multiwindow/gui/ScriptBuffers.h"
#include "common/utils/FileReading.h"
#include "common/utils/SpecialFolders.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Toolkit {
namespace {

// Folders nested deeper than this below a removed folder are not removed (each level holds a descriptor).
constexpr int kMaxRemoveDepth = 64;
// A listing opens folders at most this deep, whatever maxFolderDepth says (each level holds a descriptor).
constexpr int kMaxListDepth = 64;

// A file descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // The previous descriptor moves into other and is closed when other is destroyed, so
        // folder = openFolderAt(...) closes the folder it replaces.
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int get() const { return fd; }
    bool valid() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }

private:
    int fd;
};

std::string lowerCase(std::string text)
{
    // The char goes through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsAt(int dir, const std::string& name)
{
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW: a dangling link still counts as existing.
    return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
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

// A folder below dir, never through a symbolic link.
Descriptor openFolderAt(int dir, const std::string& name)
{
    return Descriptor(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder that holds the last part of the relative name (its parts checked by isValidName), reached
// from root one folder at a time without following symbolic links; last receives the last part. Invalid
// when a folder on the way is missing, a link or no folder.
Descriptor openParentFolder(int root, const std::string& relative, std::string& last)
{
    // A dup, so the returned descriptor is owned apart from root. A name without '/' returns this
    // copy with last set to the whole name; for "a/b/c", a and then b are opened and last is "c".
    Descriptor folder(::dup(root));
    std::size_t start = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string::npos && folder.valid();
         slash = relative.find('/', start)) {
        folder = openFolderAt(folder.get(), relative.substr(start, slash - start));
        start = slash + 1;
    }
    last = relative.substr(start);
    return folder;
}

int removeTreeAt(int parent, const char* name, int depth)
{
    if (depth > kMaxRemoveDepth)
        return -1;
    // O_NOFOLLOW makes a link named like a folder fail here instead of leading out of the tree.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return -1;
    }
    // Names are collected before anything is deleted, so removals do not disturb the readdir pass.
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
        // Entries are examined without following links, so a link is unlinked itself and its
        // target is left alone.
        const int removed = S_ISDIR(info.st_mode) ? removeTreeAt(::dirfd(dir), entry.c_str(), depth + 1)
                                                  : ::unlinkat(::dirfd(dir), entry.c_str(), 0);
        // The first failure stops the walk; entries already removed stay removed and the folder
        // itself is kept.
        if (removed != 0) {
            result = -1;
            break;
        }
    }
    ::closedir(dir);
    // The folder is removed only once it is empty.
    if (result == 0 && ::unlinkat(parent, name, AT_REMOVEDIR) != 0)
        result = -1;
    return result;
}

// Moves from (in fromDir) to to (in toDir) unless to exists.
bool renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Any other error, EEXIST included, is a real failure; only these three mean the flag is
    // unsupported.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // File systems without the flag: a file is linked to its new name (which fails when it exists) and
    // then unlinked; a folder is moved only when nothing has the new name.
    struct stat info {};
    if (::fstatat(fromDir, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0)
            return false;
        ::unlinkat(fromDir, from.c_str(), 0);
        return true;
    }
    return !existsAt(toDir, to) && ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

// Creates a new file in dir named prefix + six random characters, never through a link; its name goes to
// name. Invalid when none could be made.
Descriptor createTemporaryAt(int dir, const std::string& prefix, std::string& name)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // sizeof counts the terminating zero, so the range 0..61 covers the 62 letters and digits.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[letter(random)];
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // O_EXCL makes a clash fail with EEXIST, which tries another name; any other error gives
        // up at once with an invalid descriptor. After 100 clashes it gives up too.
        if (fd >= 0 || errno != EEXIST)
            return Descriptor(fd);
    }
    return Descriptor();
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that makes no progress counts as failure, so the loop cannot spin forever.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

using FolderId = std::pair<dev_t, ino_t>;

FolderId idOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino};
}

// The folders from the file system's root down to the open folder dir (dir last).
std::vector<FolderId> foldersAbove(int dir)
{
    std::vector<FolderId> path;
    Descriptor folder(::dup(dir));
    // At most 256 levels. Each step opens ".." of the folder before; a folder whose parent is
    // itself ends the walk.
    for (int level = 0; folder.valid() && level < 256; ++level) {
        struct stat info {};
        if (::fstat(folder.get(), &info) != 0)
            break;
        if (!path.empty() && path.back() == idOf(info))
            break; // the root is its own parent
        path.push_back(idOf(info));
        // O_PATH: a folder that may be searched but not read still counts.
        folder = Descriptor(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    // Reversed, so the file-system root comes first.
    std::reverse(path.begin(), path.end());
    return path;
}

} // namespace

// What one listing has seen: the folders on the way to the folder being read, and how many entries it
// has read in all.
struct SquirrelPresets::Listing {
    // Folders from the file-system root down to the folder being read, used to skip links that
    // lead back up.
    std::vector<FolderId> path;
    std::size_t entries = 0;
    // Set once entries passes kMaxListedEntries; later folders are neither read nor entered.
    bool stopped = false;
};

bool SquirrelPresets::isValidName(const std::string& name)
{
    const std::string path = withoutTrailingSlash(name);
    // Examples: "a/b/" is valid, while "/a", "a//b", "a/./b" and "a/../b" are not.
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
    // Null arguments become empty strings; an extension "preset" is kept as ".preset", so names
    // never carry the dot.
    folder = newFolder ? newFolder : "";
    baseFolder = newBaseFolder ? newBaseFolder : "";
    extension = newExtension ? std::string(".") + newExtension : std::string();
}

std::string SquirrelPresets::presetsFolder(bool create, bool system) const
{
    // A set baseFolder wins over the system flag.
    std::string root = !baseFolder.empty() ? baseFolder
                       : system            ? hqz::utils::getCommonAppDataFolder()
                                           : hqz::utils::getDocumentsFolder();
    std::string path = root + "/" + folder;
    hqz::utils::toForwardSlashes(path);
    // Trailing slashes are trimmed so callers can append "/" + name.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (create && !path.empty()) {
        std::error_code error;
        // The error_code overload does not throw; a failure shows up later when the folder cannot
        // be opened.
        std::filesystem::create_directories(path, error);
    }
    return path;
}

void SquirrelPresets::collect(int dir, const std::string& prefix, int depth, Listing& listing,
                              std::vector<std::string>& names) const
{
    std::vector<std::string> entries;
    {
        // A dup, because closedir closes the descriptor it reads through, and dir is still needed
        // below for fstatat and openat.
        const int readFd = ::dup(dir);
        DIR* handle = readFd >= 0 ? ::fdopendir(readFd) : nullptr;
        if (!handle) {
            if (readFd >= 0)
                ::close(readFd);
            return;
        }
        while (const dirent* entry = ::readdir(handle)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // The count covers the whole listing, not just this folder.
            if (++listing.entries > kMaxListedEntries) {
                listing.stopped = true;
                break;
            }
            entries.push_back(name);
        }
        ::closedir(handle);
    }
    const std::string lowerExtension = lowerCase(extension);
    const int deepest = std::min(maxFolderDepth, kMaxListDepth);
    for (const auto& name : entries) {
        struct stat info {};
        if (::fstatat(dir, name.c_str(), &info, 0) != 0) // links are followed
            continue;
        if (S_ISDIR(info.st_mode)) {
            // A link back to a folder on the way here (or above the preset folder) would only repeat the tree.
            if (std::find(listing.path.begin(), listing.path.end(), idOf(info)) != listing.path.end())
                continue;
            names.push_back(prefix + name + "/");
            // A folder's name is listed even when it is too deep to enter or the listing has
            // stopped.
            if (depth >= deepest || listing.stopped)
                continue;
            const Descriptor child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
            struct stat opened {};
            // The folder is entered only when the opened descriptor is the same folder that
            // fstatat saw.
            if (!child.valid() || ::fstat(child.get(), &opened) != 0 || idOf(opened) != idOf(info))
                continue; // replaced since
            listing.path.push_back(idOf(info));
            collect(child.get(), prefix + name + "/", depth + 1, listing, names);
            listing.path.pop_back();
        } else if (extension.empty() ||
                   (name.size() >= extension.size() && lowerCase(name).ends_with(lowerExtension))) {
            // The extension is matched without regard to case and cut off by length: "Warm.PRESET"
            // with extension ".preset" lists as "Warm". With no extension every other entry is
            // listed unchanged.
            names.push_back(prefix + name.substr(0, name.size() - extension.size()));
        }
    }
}

std::vector<std::string> SquirrelPresets::listPresets(bool system) const
{
    std::vector<std::string> names;
    const std::string dir = presetsFolder(false, system);
    // The preset folder itself may be a link (to another drive, say).
    const Descriptor root(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!root.valid())
        return names;
    Listing listing;
    listing.path = foldersAbove(root.get());
    collect(root.get(), "", 0, listing, names);
    if (listing.stopped)
        spdlog::warn("the listing of the presets in \"{}\" stopped after {} entries", dir, kMaxListedEntries);
    // Sorted, so a folder "a/" comes just before the entries inside it.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<char> SquirrelPresets::loadPreset(const std::string& name, bool system, std::string* why) const
{
    if (why)
        why->clear();
    // A folder name ending in '/' cannot be loaded.
    if (!isValidName(name) || endsWithSlash(name))
        return {}; // as for a missing preset
    const std::string dir = presetsFolder(false, system);
    if (!isFolder(dir))
        return {};
    std::vector<char> bytes;
    std::string reason;
    // why is filled only when the read was refused; a missing preset gives empty bytes and an
    // empty reason, the same bytes an empty file gives.
    if (hqz::utils::readRegularFile(dir + "/" + name + extension, bytes, reason, kMaxPresetBytes) ==
            hqz::utils::FileReadStatus::refused &&
        why)
        *why = reason;
    return bytes;
}

std::string SquirrelPresets::getPresetPath(const std::string& name, bool system) const
{
    // An empty path means the name cannot be a preset.
    if (!isValidName(name) || endsWithSlash(name))
        return {};
    return presetsFolder(false, system) + "/" + name + extension;
}

int SquirrelPresets::openUserFolder(bool create) const
{
    const std::string dir = presetsFolder(create, false);
    // The caller owns the returned descriptor; -1 when it could not be opened.
    return dir.empty() ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

bool SquirrelPresets::createFolder(const std::string& name)
{
    if (!isValidName(name))
        return false;
    Descriptor folder(openUserFolder(true));
    const std::string relative = withoutTrailingSlash(name);
    std::size_t start = 0;
    // After the last part start becomes size + 1, which ends the loop. "a/b" makes a, opens it,
    // then makes b.
    while (folder.valid() && start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string::npos)
            slash = relative.size();
        const std::string part = relative.substr(start, slash - start);
        start = slash + 1;
        // An existing entry is fine here; the open below then accepts it only if it is a real
        // folder.
        if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        folder = openFolderAt(folder.get(), part); // fails for a file or a symbolic link of that name
    }
    return folder.valid();
}

int SquirrelPresets::maxNameLength() const
{
    // The temporary name adds 8 bytes ("." before the name, "." and six random characters after
    // it). With ".preset" this gives 255 - 8 - 7 = 240.
    constexpr int kFileNameBytes = 255, kTemporaryBytes = 8;
    return std::max(0, kFileNameBytes - kTemporaryBytes - static_cast<int>(extension.size()));
}

bool SquirrelPresets::savePreset(const std::string& name, const unsigned char* data, int length)
{
    if (length < 0 || (length > 0 && data == nullptr) || endsWithSlash(name) || !isValidName(name))
        return false;
    const Descriptor root(openUserFolder(true));
    std::string last;
    const Descriptor folder = root.valid() ? openParentFolder(root.get(), name, last) : Descriptor();
    if (!folder.valid())
        return false;
    const std::string target = last + extension;
    std::string temporary;
    // The temporary lies in the target's folder, so the final rename never crosses file systems.
    Descriptor file = createTemporaryAt(folder.get(), "." + target + ".", temporary);
    if (!file.valid())
        return false;
    const bool written = ::fchmod(file.get(), 0644) == 0 &&
                         writeAll(file.get(), data, static_cast<std::size_t>(length)) && ::fsync(file.get()) == 0;
    const bool closed = ::close(file.release()) == 0;
    if (beforeChangeForTests)
        beforeChangeForTests();
    struct stat info {};
    const bool targetIsFolder = ::fstatat(folder.get(), target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISDIR(info.st_mode);
    // renameat replaces an existing file but not a folder; the temporary is removed on every
    // failure.
    if (!written || !closed || targetIsFolder ||
        ::renameat(folder.get(), temporary.c_str(), folder.get(), target.c_str()) != 0) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return false;
    }
    return true;
}

bool SquirrelPresets::deletePreset(const std::string& name)
{
    if (!isValidName(name))
        return false;
    const Descriptor root(openUserFolder(true));
    std::string last;
    const Descriptor folder = root.valid() ? openParentFolder(root.get(), withoutTrailingSlash(name), last) : Descriptor();
    if (!folder.valid())
        return false;
    // The name is tried as given first, so a folder or an exact file name wins; otherwise "Warm"
    // becomes "Warm.preset".
    if (!extension.empty() && !existsAt(folder.get(), last))
        last += extension;
    struct stat info {};
    if (::fstatat(folder.get(), last.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (beforeChangeForTests)
        beforeChangeForTests();
    // A folder is removed with all its contents.
    if (S_ISDIR(info.st_mode))
        return removeTreeAt(folder.get(), last.c_str(), 0) == 0;
    return ::unlinkat(folder.get(), last.c_str(), 0) == 0;
}

bool SquirrelPresets::rename(const std::string& oldName, const std::string& newName)
{
    if (!isValidName(oldName) || !isValidName(newName))
        return false;
    // The folder is not created here, because there can be nothing in it to rename.
    const Descriptor root(openUserFolder(false));
    if (!root.valid())
        return false;
    std::string from, to;
    const Descriptor fromFolder = openParentFolder(root.get(), withoutTrailingSlash(oldName), from);
    const Descriptor toFolder = openParentFolder(root.get(), withoutTrailingSlash(newName), to);
    if (!fromFolder.valid() || !toFolder.valid())
        return false;
    // The extension is added to both names only when the bare old name does not exist, so folders
    // keep their names as given.
    if (!extension.empty() && !existsAt(fromFolder.get(), from)) {
        from += extension;
        to += extension;
    }
    if (!existsAt(fromFolder.get(), from))
        return false;
    if (beforeChangeForTests)
        beforeChangeForTests();
    // The move fails when something already has the new name.
    return renameNoReplace(fromFolder.get(), from, toFolder.get(), to);
}

SquirrelPresets::~SquirrelPresets()
{
    freeHeldCopy();
}

const std::uint8_t* SquirrelPresets::holdCopy(const std::vector<char>& bytes, ScriptBuffers& buffers)
{
    // Withdraws and frees any earlier copy first, so at most one is lent at a time.
    freeHeldCopy();
    const auto length = static_cast<std::uint32_t>(bytes.size());
    heldCopy = std::make_unique<std::uint8_t[]>(bytes.size() + 4);
    // The 4-byte length in native byte order comes before the data: 10 bytes make a 14-byte block,
    // and the returned pointer points past the prefix.
    std::memcpy(heldCopy.get(), &length, 4);
    if (!bytes.empty())
        std::memcpy(heldCopy.get() + 4, bytes.data(), bytes.size());
    buffers.lendStateBlock(heldCopy.get() + 4, bytes.size());
    heldCopyLentTo = &buffers;
    return heldCopy.get() + 4;
}

void SquirrelPresets::freeHeldCopy()
{
    // Withdrawn before freeing, so the buffers never keep a pointer to freed memory.
    if (heldCopy && heldCopyLentTo)
        heldCopyLentTo->withdrawStateBlock(heldCopy.get() + 4);
    heldCopy.reset();
    heldCopyLentTo = nullptr;
}

int SquirrelPresets::removeTree(const std::string& path)
{
    if (path.empty())
        return -1;
    // A relative path is resolved from the current working directory.
    return removeTreeAt(AT_FDCWD, path.c_str(), 0);
}

} // namespace Toolkit
