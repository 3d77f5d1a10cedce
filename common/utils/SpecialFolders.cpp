/*
 * Resolves the special folders from environment variables and the file system, each through an
 * ordered chain of fallbacks that stops at the first usable absolute path. Helpers normalise
 * candidates (trailing slashes trimmed, relative values rejected), read the desktop's user-dirs
 * file, find the bundle that holds this library through dladdr, and scan the data-dirs list. The
 * remaining functions are path helpers: slash conversion, a native-path identity, level-by-level
 * folder creation and a regular-file check that opens the file.
 */
#include "common/utils/SpecialFolders.h"

#include "common/utils/FileReading.h"
#include "common/utils/ProductInfo.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace hqz::utils {

namespace {

std::string environment(const char* name)
{
    // An unset variable and an empty one both give an empty text, so callers treat them alike.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string withoutTrailingSlashes(std::string path)
{
    // Stops at one character, so "/" stays "/" while "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeFolder()
{
    const std::string home = environment("HOME");
    // A relative or empty HOME gives no home, and every folder built on it then stays unresolved.
    return !home.empty() && home.front() == '/' ? withoutTrailingSlashes(home) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: "$HOME/..." or an absolute path. The file is
// the desktop's list of a few folders: anything but a regular file of at most 1 MB is not read.
std::string documentsFromUserDirs(const std::string& configFolder, const std::string& home)
{
    std::vector<char> bytes;
    std::string why;
    if (readRegularFile(configFolder + "/user-dirs.dirs", bytes, why, kMaxSmallTextFileBytes) !=
        FileReadStatus::read) {
        // A refusal is reported only when a reason came back with it.
        if (!why.empty())
            reportRefusedFile("the documents folder is not looked up in user-dirs.dirs: " + why);
        return {};
    }
    std::istringstream file(std::string(bytes.begin(), bytes.end()));
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(file, line)) {
        // Only lines that start with the key count, and the first such line decides even when its
        // value turns out unusable.
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        // The line XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes here, and with home "/home/u"
        // the code below turns it into "/home/u/Docs".
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            if (home.empty())
                return {};
            // substr(5) drops the five characters of "$HOME" and keeps the slash after them.
            value = home + value.substr(5);
        }
        return value.empty() || value.front() != '/' ? std::string() : withoutTrailingSlashes(value);
    }
    return {};
}

// Contents/Resources of the bundle when this library is loaded from <bundle>/Contents/<arch>/<name>.so.
std::string bundleResourcesFolder()
{
    Dl_info info{};
    // dladdr on a function of this file names the shared object it was loaded from, not the host
    // program.
    if (::dladdr(reinterpret_cast<void*>(&bundleResourcesFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::string path = info.dli_fname;
    const auto archSlash = path.rfind('/');
    if (archSlash == std::string::npos)
        return {};
    // Searching back from just before the last slash finds the slash before the arch folder:
    // "/x/B/Contents/arch/p.so" gives contents "/x/B/Contents".
    const auto contentsSlash = path.rfind('/', archSlash == 0 ? 0 : archSlash - 1);
    if (contentsSlash == std::string::npos)
        return {};
    const std::string contents = path.substr(0, contentsSlash);
    // 9 is the length of "/Contents".
    if (contents.size() < 9 || contents.compare(contents.size() - 9, 9, "/Contents") != 0)
        return {};
    const std::string resources = contents + "/Resources";
    return isDirectory(resources) ? resources : std::string();
}

std::string dataDirsFolder()
{
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty())
        dirs = "/usr/local/share:/usr/share";
    std::string first;
    std::size_t start = 0;
    // start <= size lets an empty last entry after a trailing ':' be looked at; start ends at size
    // + 1.
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string entry = withoutTrailingSlashes(dirs.substr(start, end - start));
        start = end + 1;
        if (entry.empty() || entry.front() != '/')
            continue;
        if (first.empty())
            first = entry;
        // The first absolute entry holding the maker's folder wins; otherwise the first absolute
        // entry is kept, so the default list without a maker folder gives "/usr/local/share".
        if (isDirectory(entry + "/" + ProductInfo::makerFolder()))
            return entry;
    }
    return first;
}

template <typename Text>
void replaceAll(Text& text, typename Text::value_type from, typename Text::value_type to)
{
    std::replace(text.begin(), text.end(), from, to);
}

} // namespace

std::string getUserAppDataFolder()
{
    const std::string config = environment("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/')
        return withoutTrailingSlashes(config);
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string getDocumentsFolder()
{
    const std::string direct = environment("XDG_DOCUMENTS_DIR");
    if (!direct.empty() && direct.front() == '/')
        return withoutTrailingSlashes(direct);
    const std::string home = homeFolder();
    const std::string config = getUserAppDataFolder();
    // user-dirs.dirs is looked up in the per-user application data folder, which already applies
    // XDG_CONFIG_HOME or ~/.config.
    if (!config.empty()) {
        const std::string fromFile = documentsFromUserDirs(config, home);
        if (!fromFile.empty())
            return fromFile;
    }
    return home.empty() ? std::string() : home + "/Documents";
}

std::string getCommonAppDataFolder()
{
    const std::string override = environment("HQZ_COMMON_DATA_DIR");
    if (!override.empty() && override.front() == '/')
        return withoutTrailingSlashes(override);
    const std::string resources = bundleResourcesFolder();
    // A bundle's Resources folder comes before the system data folders.
    return resources.empty() ? dataDirsFolder() : resources;
}

std::string getSpecialFolder(int folder)
{
    switch (folder) {
    case kDocumentsFolder:
        return getDocumentsFolder();
    case kUserAppDataFolder:
        return getUserAppDataFolder();
    case kCommonAppDataFolder:
        return getCommonAppDataFolder();
    default:
        return {};
    }
}

void toForwardSlashes(std::string& path) { replaceAll(path, '\\', '/'); }
void toForwardSlashes(std::wstring& path) { replaceAll(path, L'\\', L'/'); }
void toBackslashes(std::string& path) { replaceAll(path, '/', '\\'); }
void toBackslashes(std::wstring& path) { replaceAll(path, L'/', L'\\'); }

std::string toNativePath(const std::string& path)
{
    return path;
}

bool createDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    // Every prefix that ends before a '/' (existing levels are fine), then the whole path.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return ::mkdir(path.c_str(), 0777) == 0;
}

bool fileExists(const std::string& path)
{
    std::string why;
    // Opening rather than a plain stat also requires read permission; the descriptor is closed at
    // once.
    const int fd = openRegularFile(toNativePath(path), why);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace hqz::utils
