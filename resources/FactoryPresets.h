#pragma once
// The factory preset "init" (generated at build time from presets/stage-positions.txt): the text of a state
// block holding the factory stage. The bytes live in read-only data for the life of the process.

#include <string_view>

namespace hqz::resources {

std::string_view initPreset();
// The data model of that preset in the binary archive form (ValueTreeArchive::toBinary).
std::string_view initModel();

} // namespace hqz::resources
