/*
 * Implements the settings store. Keys are split into a section and a name. Reads go through a
 * parsed copy of the file that is reused while uses stay close together and is reloaded otherwise.
 * The typed getters all pass through getString with their default rendered as text, then convert
 * the result. setString creates folder and file first, parses a fresh copy, changes one key, saves
 * and replaces the file, then clears the cached copy. One mutex orders cache use and writes.
 */
#include "common/utils/Settings.h"

#include "common/utils/FileReading.h"
#include "common/utils/StringUtils.h"
#include "common/utils/SpecialFolders.h"

// The file is plain bytes: no wide-text conversion library.
#define SI_NO_CONVERSION
// Debian's header holds the template definitions behind this switch.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <optional>

namespace hqz::common::utils {

// Case-insensitive section and key names, not UTF-8, one value per key, no multi-line values.
struct Settings::Document : CSimpleIniA {
    // Passing false for each of SimpleIni's flags (UTF-8, several values per key, multi-line
    // values) gives the rules stated above.
    Document() : CSimpleIniA(false, false, false) {}
};

namespace {

// 100 ms in nanoseconds: a read reuses the parsed copy only while the previous use is at most this
// long ago.
constexpr std::int64_t kCacheWindowNs = 100'000'000;

std::int64_t monotonicNanoseconds()
{
    // steady_clock never goes back, so now - lastAccess cannot turn negative because the wall
    // clock was changed.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The file's bytes, or nothing when it is missing or refused: a settings file holds a few keys, so anything
// but a regular file of at most 1 MB is not ours (and is reported once).
std::optional<std::string> readWholeFile(const std::string& path)
{
    std::vector<char> bytes;
    std::string why;
    // readRegularFile sorts the file into missing, refused or read; only a refusal is reported,
    // while an absent file quietly gives the defaults.
    switch (hqz::utils::readRegularFile(hqz::utils::toNativePath(path), bytes, why,
                                        hqz::utils::kMaxSmallTextFileBytes)) {
    case hqz::utils::FileReadStatus::read:
        return std::string(bytes.begin(), bytes.end());
    case hqz::utils::FileReadStatus::refused:
        hqz::utils::reportRefusedFile("the settings file is not read (its defaults hold): " + why);
        return std::nullopt;
    case hqz::utils::FileReadStatus::missing:
        break;
    }
    return std::nullopt;
}

bool hasSections(const CSimpleIniA& ini)
{
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // A parsed file without any section counts as empty; getString uses this both to judge the
    // cache and to give defaults for such a file.
    return !sections.empty();
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // A slash at index 0 means the file sits in the root folder, which needs no creating, so the
    // result is empty; "/home/u/a.ini" gives "/home/u".
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

} // namespace

Settings::Settings(bool commonFolder, const std::string& vendor, const std::string& /*domain*/,
                   const std::string& product)
    : monotonicClock(&monotonicNanoseconds), cache(std::make_unique<Document>())
{
    // Example: base "/home/u/.config", vendor "V" and product "P" give "/home/u/.config/V/P.ini";
    // an empty base leaves path empty, which every getter and setString checks.
    const std::string base =
        commonFolder ? hqz::utils::getCommonAppDataFolder() : hqz::utils::getUserAppDataFolder();
    if (!base.empty())
        path = base + "/" + vendor + "/" + product + ".ini";
}

Settings::~Settings() = default;

std::shared_ptr<Settings> Settings::create(bool commonFolder, const char* vendor, const char* domain,
                                           const char* product)
{
    const auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    return std::make_shared<Settings>(commonFolder, text(vendor), text(domain), text(product));
}

bool Settings::splitKey(const std::string& key, Key& out)
{
    // skipEmpty drops empty pieces, so "/a//b/" gives {a, b}, while "///" gives no piece and is
    // refused below.
    const std::vector<std::string> pieces = splitString(key, '/', true);
    if (pieces.empty())
        return false;
    if (pieces.size() == 1)
        out = {"General", pieces.front()};
    else
        out = {pieces.front(), pieces.back()};
    return true;
}

std::string Settings::getString(const std::string& key, const std::string& defaultValue)
{
    Key parts;
    // These checks come before the lock, so bad keys and a store without a path never wait on
    // other threads.
    if (key.empty() || !splitKey(key, parts) || path.empty())
        return defaultValue;

    std::lock_guard lock(mutex);
    const std::int64_t now = monotonicClock();
    // Each reuse moves the stamp, so steady reads keep one load alive: uses at 0, 80 and 150 ms
    // share a load, while a use at 260 ms (110 ms after the last) reloads.
    if (hasSections(*cache) && now - lastAccess <= kCacheWindowNs) {
        lastAccess = now;
    } else {
        // Clearing first means a failed or section-less load leaves no stale values for the next
        // call.
        cache->Reset();
        const std::optional<std::string> content = readWholeFile(path);
        if (!content)
            return defaultValue;
        if (cache->LoadData(content->data(), content->size()) < 0) {
            cache->Reset();
            return defaultValue;
        }
        // The stamp moves only after a successful parse; after a failure the copy stays empty, so
        // the next read tries the file again.
        lastAccess = now;
        if (!hasSections(*cache))
            return defaultValue;
    }
    const char* value = cache->GetValue(parts.section.c_str(), parts.name.c_str(), nullptr);
    // An empty stored text counts as absent and gives the default.
    return value && *value ? std::string(value) : defaultValue;
}

bool Settings::getBool(const std::string& key, bool defaultValue)
{
    // The default goes in as text, so an absent key converts back to the same bool through the
    // comparisons below.
    std::string text = getString(key, defaultValue ? "true" : "false");
    // ASCII-only lowercasing (A–Z plus 32) keeps the result independent of the process locale:
    // "TRUE" and "True" both become "true".
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (text == "true" || text == "1")
        return true;
    if (text == "false" || text == "0")
        return false;
    return defaultValue;
}

double Settings::getDouble(const std::string& key, double defaultValue)
{
    // The default goes through doubleToString so an absent key parses back to it; commas become
    // points, so "1,5" reads as 1.5.
    std::string text = getString(key, doubleToString(defaultValue));
    std::replace(text.begin(), text.end(), ',', '.');
    double result = -1.0;
    return parseDouble(text, result) ? result : -1.0;
}

int Settings::getIndex(const std::string& key, int defaultValue)
{
    // The bounds sit one past each int limit because the cast truncates toward zero: 2147483647.9
    // is kept as INT_MAX, 2147483648.0 is rejected, and NaN or infinity is rejected before any
    // cast.
    const double value = getDouble(key, defaultValue);
    if (!std::isfinite(value) || value <= static_cast<double>(std::numeric_limits<int>::min()) - 1.0 ||
        value >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
        return defaultValue;
    return static_cast<int>(value);
}

void Settings::ensureFileExists(const std::string& filePath)
{
    const std::string folder = folderOf(filePath);
    // The result is ignored because it is false for a folder that already exists; if the folder is
    // still missing, the open below fails on its own.
    if (!folder.empty())
        hqz::utils::createDirectories(folder);
    // Made only where no name exists (a dangling link included); whatever stands there is left to the
    // reader, which refuses anything but a regular file. Never opens an existing file, so never waits.
    const int fd = ::open(hqz::utils::toNativePath(filePath).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const char lineBreak = '\n';
    // One line break, retried only while a signal interrupts the write; any other failure gives up
    // and the file stays as it is.
    while (::write(fd, &lineBreak, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

bool Settings::replaceFile(const std::string& content) const
{
    std::string why;
    // The reason text is dropped; callers see only the boolean.
    return hqz::utils::replaceRegularFile(path, content, why);
}

bool Settings::setString(const std::string& key, const std::string& value)
{
    Key parts;
    if (key.empty() || !splitKey(key, parts) || path.empty())
        return false;

    std::lock_guard lock(mutex);
    // Creating the file first lets the read below succeed for a store that never had a file, so
    // the key lands in an empty document.
    ensureFileExists(path);
    const std::optional<std::string> content = readWholeFile(path);
    if (!content)
        return false;
    // A fresh document rather than the cache, so each write starts from the file's current
    // contents, including changes made by other stores.
    Document document;
    if (document.LoadData(content->data(), content->size()) < 0)
        return false;
    if (document.SetValue(parts.section.c_str(), parts.name.c_str(), value.c_str()) < 0)
        return false;
    std::string output;
    // Passing false to Save writes no UTF-8 byte-order mark.
    if (document.Save(output, false) < 0 || !replaceFile(output))
        return false;
    // The copy is cleared rather than updated, so this store's next read reloads the replaced
    // file.
    cache->Reset();
    return true;
}

} // namespace hqz::common::utils
