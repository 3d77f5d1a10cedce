#include "products/stage/PresetFiles.h"

#include "common/utils/SpecialFolders.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <dirent.h>

namespace hqz::stage {
namespace {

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

} // namespace

void PresetFiles::init(const char* newFolder, const char* newBaseFolder, const char* newExtension)
{
    folder = newFolder ? newFolder : "";
    baseFolder = newBaseFolder ? newBaseFolder : "";
    extension = newExtension ? std::string(".") + newExtension : std::string();
}

std::string PresetFiles::presetsFolder(bool system) const
{
    std::string root = !baseFolder.empty() ? baseFolder
                       : system            ? utils::getCommonAppDataFolder()
                                           : utils::getDocumentsFolder();
    std::string path = root + "/" + folder;
    utils::toForwardSlashes(path);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

void PresetFiles::collect(const std::string& dir, const std::string& prefix, int depth,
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

std::vector<std::string> PresetFiles::listPresets(bool system) const
{
    std::vector<std::string> names;
    collect(presetsFolder(system), "", 0, names);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<char> PresetFiles::loadPreset(const std::string& name, bool system) const
{
    const std::string dir = presetsFolder(system);
    if (!isFolder(dir))
        return {};
    const std::string path = dir + "/" + name + extension;
    if (isFolder(path))
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    return std::vector<char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace hqz::stage
