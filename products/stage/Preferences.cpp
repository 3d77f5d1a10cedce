/*
 * Reads and writes two JSON files in one per-user folder. loadPreferences, savePreferences,
 * getClipboardData and setClipboardData each join preferencesFolder with a fixed file name and
 * pass the result to readJsonFile or writeJsonFile. Reading yields null on any failure, so callers
 * get the same value for a missing file and a broken one. Writing creates the folder first and
 * reports any refusal.
 */
#include "products/stage/Preferences.h"

#include "common/utils/BoundedJson.h"
#include "common/utils/FileReading.h"
#include "common/utils/ProductInfo.h"
#include "common/utils/SpecialFolders.h"
#include "products/stage/PluginState.h"

#include <vector>

namespace hqz::stage {
namespace {

constexpr const char* kPreferencesFile = "Preferences.json";
constexpr const char* kClipboardFile = "Clipboard.json";

} // namespace

std::string preferencesFolder()
{
    std::string base = utils::getUserAppDataFolder();
    utils::toForwardSlashes(base);
    return base + "/" + ProductInfo::makerFolder() + "/" + ProductInfo::name();
}

nlohmann::json readJsonFile(const std::string& path)
{
    std::vector<char> bytes;
    std::string why;
    if (utils::readRegularFile(utils::toNativePath(path), bytes, why) != utils::FileReadStatus::read) {
        // Only failures that come with a reason are reported; a failure whose reason is empty
        // returns null without a report.
        if (!why.empty())
            utils::reportRefusedFile("the editor's file is not read (it reads as null): " + why);
        return nullptr;
    }
    // Nesting is bounded by kMaxStateNesting, and a parse that fails also becomes null.
    BoundedJson parsed = parseBoundedJson(std::string_view(bytes.data(), bytes.size()), kMaxStateNesting);
    return parsed ? std::move(parsed.value) : nlohmann::json(nullptr);
}

bool writeJsonFile(const std::string& folder, const std::string& fileName, const nlohmann::json& value)
{
    utils::createDirectories(folder);
    const std::string text = value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string crlf;
    // Reserves room for about one carriage return per eight characters, so most texts need no
    // regrowth while being copied.
    crlf.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        // A carriage return goes before each line feed. For example, "{\n    \"a\": 1\n}" gains
        // two carriage returns, one before each of its two line feeds.
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::string why;
    if (utils::replaceRegularFile(utils::toNativePath(folder + "/" + fileName), crlf, why))
        return true;
    utils::reportRefusedFile("the editor's file is not written: " + why);
    return false;
}

nlohmann::json loadPreferences()
{
    return readJsonFile(preferencesFolder() + "/" + kPreferencesFile);
}

bool savePreferences(const nlohmann::json& value)
{
    return writeJsonFile(preferencesFolder(), kPreferencesFile, value);
}

nlohmann::json getClipboardData()
{
    return readJsonFile(preferencesFolder() + "/" + kClipboardFile);
}

bool setClipboardData(const nlohmann::json& value)
{
    return writeJsonFile(preferencesFolder(), kClipboardFile, value);
}

} // namespace hqz::stage
