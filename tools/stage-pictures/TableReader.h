#pragma once
// Reads the stage layout tables that the editor script also runs (products/stage/gui/stage-sections.nut).
// The file keeps to a small subset of the script language, which this reader understands: root slots
// made with `::name := value`, tables `{ key = value, ["key"] = value }`, arrays `[ ... ]`, numbers, strings, true,
// false and bare names (root colours such as stringsColor, kept as {"name": ...}); comments with // and
// /* */. Anything else is an error naming the line.

#include <nlohmann/json.hpp>

#include <string>

namespace hqz::stagepictures {

// The root slots of the text as one JSON object; throws std::runtime_error on text outside the subset.
nlohmann::json readScriptTables(const std::string& text);

} // namespace hqz::stagepictures
