#pragma once
// The two small JSON files the GUI script reads and writes through the plug-in: the preferences and the
// plug-in's own clipboard, both in the user's application-data folder below HQZ/<product>. Each file holds
// the one JSON value last written; the plug-in defines no keys of its own.
//
// Written form: 4-blank indentation, UTF-8 without escapes (invalid UTF-8 replaced), lines ended with
// carriage return and line feed, no final line break.
//
// Threads: the GUI thread; two plug-ins writing one file at once are not coordinated. Never throws.
#include <nlohmann/json.hpp>

#include <string>

namespace hqz::stage {

// Per-user application data + "/HQZ/" + product name.
std::string preferencesFolder();

// The parsed value, or null when the file is missing, unreadable, not a regular file, larger than
// utils::kMaxInputFileBytes or not JSON.
nlohmann::json readJsonFile(const std::string& path);
// Creates the folder (every level) and writes the value; false when the file cannot be written.
bool writeJsonFile(const std::string& folder, const std::string& fileName, const nlohmann::json& value);

nlohmann::json loadPreferences();
bool savePreferences(const nlohmann::json& value);
nlohmann::json getClipboardData();
bool setClipboardData(const nlohmann::json& value);

} // namespace hqz::stage
