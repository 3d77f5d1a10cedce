#pragma once
// Toolkit::SquirrelPresets: the preset folder trees of the GUI script (script class "Presets") and of the
// plug-in core (the default "init" preset).
//
// A tree's preset folder is root + "/" + folder, where root is the base folder when set, else the
// all-users application-data folder (system tree) or the user's documents folder (user tree). Preset names
// are paths relative to that folder with '/' between levels and without the extension; subfolders are
// listed as names ending in '/'. The system tree is only read; the user tree is also written.
//
// Names are checked before any file is touched: an empty name, an absolute name, a part that is empty,
// "." or "..", and a part holding '\' or a zero byte are refused (the operation fails as for a missing
// preset), so no operation reaches outside the preset folder. Writes go to a temporary file renamed over
// the preset; renames never replace an existing preset; only regular files of at most kMaxPresetBytes are
// read. No locale is switched: paths are UTF-8 bytes.
//
// Symbolic links: the preset folder itself may be one, and reading and listing follow links (presets may
// live on another drive), but a listing never enters a folder that lies on its own way from the file
// system's root (so links back up the tree add nothing) and stops after kMaxListedEntries entries.
// Changes to the user tree (save, delete, rename, createFolder) open the preset folder and then each folder
// of the name in turn without following links, and act relative to the last one: a folder of the tree
// swapped for a link meanwhile fails the operation or leaves it acting on the folder it opened, never
// outside the tree. Removing a folder never follows links.
//
// Threads: any; one object is not shared between threads. Never throws for file-system reasons.
#include "common/utils/FileReading.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

class ScriptBuffers;

class SquirrelPresets {
public:
    // Largest preset file read (the factory "init" preset, 37 positions, takes under 2 MB): the limit of
    // every file read from outside.
    static constexpr std::size_t kMaxPresetBytes = hqz::utils::kMaxInputFileBytes;
    // Most directory entries a listing reads; it stops there with a log line.
    static constexpr std::size_t kMaxListedEntries = 10000;

    SquirrelPresets() = default;
    ~SquirrelPresets();
    SquirrelPresets(const SquirrelPresets&) = delete;
    SquirrelPresets& operator=(const SquirrelPresets&) = delete;

    // folder: relative preset folder; baseFolder: null or empty for the special folders; extension: null
    // for files without one, else the extension without its dot.
    void init(const char* folder, const char* baseFolder, const char* extension);

    // The preset folder of a tree, with forward slashes and no trailing '/'; with create, missing levels
    // are made.
    std::string presetsFolder(bool create, bool system) const;
    std::string presetsFolder(bool system) const { return presetsFolder(false, system); }
    // Sorted (byte order) names of presets and subfolders, descending at most maxFolderDepth levels.
    std::vector<std::string> listPresets(bool system) const;
    // The file's bytes; empty when the name is refused or the file is missing or unreadable, is not a
    // regular file (a folder, a FIFO, a device: never opened in a way that could block) or holds more than
    // kMaxPresetBytes. `why`, when given, receives the reason of a refusal (empty for a missing file).
    std::vector<char> loadPreset(const std::string& name, bool system, std::string* why = nullptr) const;
    // The longest name of one level (a preset or a folder in its folder) in bytes that every operation
    // takes: a file name holds 255 bytes, less the extension and the 8 bytes that the temporary written
    // beside a preset while it is saved adds ("." before the name, "." and 6 letters after it).
    int maxNameLength() const;
    // Preset folder + "/" + name + extension, whether or not it exists; empty for a refused name.
    std::string getPresetPath(const std::string& name, bool system) const;

    // ---- The user tree ----
    // Makes the user subfolder name (all levels); true when it exists afterwards.
    bool createFolder(const std::string& name);
    // Writes the preset (replacing one of that name) through a temporary file; false when the name is
    // refused, the folder holding it is missing or the file cannot be written completely.
    bool savePreset(const std::string& name, const unsigned char* data, int length);
    // Deletes a preset, or a subfolder with everything below it (a symbolic link is removed, never
    // followed). False when nothing of that name exists or it cannot be removed.
    bool deletePreset(const std::string& name);
    // Renames a preset or subfolder; false when newName exists already (it is never replaced).
    bool rename(const std::string& oldName, const std::string& newName);

    // Deletes the folder at path with everything below it, never following symbolic links; 0 on success,
    // -1 at the first entry that cannot be removed (the rest is left).
    static int removeTree(const std::string& path);
    // Whether a preset name may be used (see above); a single trailing '/' (a listed folder) is allowed.
    static bool isValidName(const std::string& name);

    // ---- The copy of a loaded preset handed to the script ----
    // Replaces the held copy by the bytes behind their 32-bit length (host byte order) and lends it to
    // buffers, so that the script may pass it to load() and savePreset; returns the address of the bytes.
    // The copy lives until the next hold, freeHeldCopy or the object's end (buffers must outlive it).
    const std::uint8_t* holdCopy(const std::vector<char>& bytes, ScriptBuffers& buffers);
    void freeHeldCopy();

    int maxFolderDepth = 5;

    // Tests only: when set, called by savePreset, deletePreset and rename after they have opened the
    // folders they work in and before they change anything, so that a test can swap those folders then.
    static inline std::function<void()> beforeChangeForTests;

private:
    struct Listing;
    void collect(int folder, const std::string& prefix, int depth, Listing& listing,
                 std::vector<std::string>& names) const;
    // A descriptor of the user preset folder (made first with create), or -1.
    int openUserFolder(bool create) const;

    std::string folder;
    std::string baseFolder;
    std::string extension;
    std::unique_ptr<std::uint8_t[]> heldCopy;
    ScriptBuffers* heldCopyLentTo = nullptr;
};

} // namespace Toolkit
