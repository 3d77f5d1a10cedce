#pragma once
// The per-product settings file: "<base>/<vendor>/<product>.ini", where base is the per-user application
// data folder (or the all-users one when commonFolder is true). INI format through SimpleIni, section and
// key names case-insensitive. A key "a/b" names section a, key b ("x/y/z": section x, key z; empty pieces
// are dropped); a key without '/' lives in section "General"; a key made only of '/' names nothing.
//
// Reads share one in-memory copy of the file while they come less than 100 ms apart (every read that uses
// the copy moves the stamp); after a pause the file is read again. A missing or unreadable file gives the
// defaults, and so does anything but a regular file of at most 1 MB (a FIFO is never waited for; the
// refusal goes to utils::reportRefusedFile, and writes fail). Writes re-read the file, change one key and replace the file atomically (a temporary file in
// the same folder renamed over it), so a crash never leaves it half written.
//
// Threads: any thread; one mutex guards the copy and the whole read-modify-write of a write. Separate
// stores on one file do not coordinate: the last writer wins. Never call it from the audio thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace hqz::common::utils {

class Settings {
public:
    // `domain` (the maker's internet domain) is not used. Without a resolvable base folder the store
    // gives the defaults and refuses writes.
    Settings(bool commonFolder, const std::string& vendor, const std::string& domain, const std::string& product);
    // The same, for callers with C texts (null counts as empty).
    static std::shared_ptr<Settings> create(bool commonFolder, const char* vendor, const char* domain,
                                            const char* product);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The stored text, or defaultValue when the key is empty, absent or holds an empty text.
    std::string getString(const std::string& key, const std::string& defaultValue);
    // "true"/"1" -> true, "false"/"0" -> false (any case); any other text gives defaultValue.
    bool getBool(const std::string& key, bool defaultValue);
    // The text with ',' read as '.', converted like "%lf"; -1.0 (not the default) when nothing converts.
    double getDouble(const std::string& key, double defaultValue);
    // getDouble truncated to an int, or defaultValue when the stored number is not finite or does not fit
    // an int: the form to use before a setting becomes an index.
    int getIndex(const std::string& key, int defaultValue);
    // Stores the text under the key (creating folder, file, section and key when missing). False for an
    // empty key or when the file cannot be read or replaced.
    bool setString(const std::string& key, const std::string& value);

    // Makes the file's folder (every level) and, when nothing of that name exists, the file with one line
    // break. Whatever exists is left as it is.
    static void ensureFileExists(const std::string& path);

    const std::string& getPath() const { return path; }
    // The monotonic clock (nanoseconds) that times the 100 ms window; tests drive their own.
    void setClock(std::int64_t (*clock)()) { monotonicClock = clock; }

private:
    struct Key {
        std::string section, name;
    };
    static bool splitKey(const std::string& key, Key& out);
    bool replaceFile(const std::string& content) const;

    std::string path;
    std::int64_t (*monotonicClock)();
    std::mutex mutex;
    std::int64_t lastAccess = 0; // monotonic nanoseconds of the last use of `cache`
    struct Document; // the parsed file (SimpleIni)
    std::unique_ptr<Document> cache;
};

} // namespace hqz::common::utils
