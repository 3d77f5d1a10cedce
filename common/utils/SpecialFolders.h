#pragma once
// Special folders and path helpers (Linux forms). Paths are UTF-8 std::string with forward slashes.
//
// Folders (none is created; an empty text when it cannot be resolved):
// - per-user application data: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config;
// - documents: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs
//   (or ~/.config/user-dirs.dirs; read only when it is a regular file of at most 1 MB, a refusal is reported
//   through reportRefusedFile), else $HOME/Documents;
// - all-users application data: $HQZ_COMMON_DATA_DIR when set (tests use it), else the Contents/Resources
//   folder of the bundle that holds this library, else the first $XDG_DATA_DIRS entry (default
//   /usr/local/share:/usr/share) that has a maker folder, else the first entry.
// Pure functions of the environment and the file system; any thread.

#include <string>

namespace hqz::utils {

// Special-folder codes of the callers: 5 documents, 26 per-user application data, 35 all-users
// application data. Other codes give an empty text.
enum SpecialFolder : int { kDocumentsFolder = 5, kUserAppDataFolder = 26, kCommonAppDataFolder = 35 };

std::string getSpecialFolder(int folder);
std::string getUserAppDataFolder();
std::string getCommonAppDataFolder();
std::string getDocumentsFolder();

// Every '\' becomes '/' (in place).
void toForwardSlashes(std::string& path);
void toForwardSlashes(std::wstring& path);
// Every '/' becomes '\' (in place).
void toBackslashes(std::string& path);
void toBackslashes(std::wstring& path);
// The form the operating system's file calls take: on Linux the path itself ('/' is the separator and
// '\' an ordinary file-name character).
std::string toNativePath(const std::string& path);

// Creates every missing level of a '/'-separated path. True only when the last level was created by
// this call; false when it already existed or a level could not be created.
bool createDirectories(const std::string& path);

// True when the path names a regular file (or a link to one) that can be opened for reading. A folder, a
// FIFO or a device is no file here; it is never waited for.
bool fileExists(const std::string& path);

} // namespace hqz::utils
