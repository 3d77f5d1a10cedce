#pragma once
// hqz::stage::PresetFiles: the read side of the preset folder trees. A tree's preset folder is
// root + "/" + folder, where root is the base folder when set, else the all-users application-data folder
// (system tree) or the user's documents folder (user tree). Preset names are paths relative to that folder
// with '/' between levels and without the extension; subfolders are listed as names ending in '/'.
//
// Threads: any; the object is not shared between threads. Never throws for file-system reasons.
#include <cstddef>
#include <string>
#include <vector>

namespace hqz::stage {

class PresetFiles {
public:
    // folder: relative preset folder; baseFolder: null or empty for the special folders; extension: null
    // for files without one, else the extension without its dot.
    void init(const char* folder, const char* baseFolder, const char* extension);

    // The preset folder of a tree, with forward slashes and no trailing '/'.
    std::string presetsFolder(bool system) const;
    // Sorted (byte order) names of presets and subfolders, descending at most maxFolderDepth levels.
    std::vector<std::string> listPresets(bool system) const;
    // The file's bytes; empty when the file is missing or unreadable, is not a regular file (a folder, a
    // FIFO, a device: never opened in a way that could block) or holds more than kMaxPresetBytes. `why`,
    // when given, receives the reason of a refusal (empty for a missing file).
    std::vector<char> loadPreset(const std::string& name, bool system, std::string* why = nullptr) const;

    // Largest preset file read (the factory "init" preset, 37 positions, takes under 2 MB).
    static constexpr std::size_t kMaxPresetBytes = std::size_t{64} << 20;

    int maxFolderDepth = 5;

private:
    void collect(const std::string& folder, const std::string& prefix, int depth,
                 std::vector<std::string>& names) const;

    std::string folder;
    std::string baseFolder;
    std::string extension;
};

} // namespace hqz::stage
