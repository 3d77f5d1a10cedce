#pragma once
// Where the stage plug-in's data model comes from: the system preset "init" (a state block whose
// "data"."custom"."dataModel" holds the model), loaded once per process and output-layout category, or,
// when that preset is missing or unreadable, the built-in model: the factory stage embedded from the same
// generated file that the bundle installs as "init".
//
// Threads: any non-audio thread; the process-wide models are created once (thread-safe statics) and only
// ever copied (createCopy) by the callers.
#include "common/utils/ValueTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hqz::stage {

// Output-layout category: 0 for up to two speakers, 1 for three to six, 2 for more.
int outputLayoutCategory(std::uint64_t outputMask);

// The relative preset folder: "HQZ/" + product name + "/Presets".
std::string presetFolderName();

// A data model stored in a state: a string is the base64 binary archive (all of it base64), a binary value
// the JSON archive's text as the state held it, anything else a JSON archive (no deeper than
// kMaxStateNesting); read within data::modelArchiveLimits. Throws on anything that does not read as a tree.
ValueTree decodeDataModel(const nlohmann::json& stored);

// The model in a state block's "data"."custom"."dataModel"; empty when the text is not JSON, has no model
// or the model cannot be read or would not bind (data::checkDataModel); a model that is there but refused
// is logged with its reason.
std::optional<ValueTree> dataModelFromStateText(const std::vector<char>& bytes);

// The system preset named "init" (any letter case, no extension, directly in the preset folder); empty
// when there is none or it holds no readable model.
std::optional<ValueTree> loadDefaultDataModel(int category);

// The factory stage of the embedded "init" preset (a new tree on every call).
ValueTree builtInDataModel();

// The process-wide model of a category (0-2; below 0 counts as 0, above 2 as 2): the "init" preset's,
// else the built-in one. Never invalid. Made on first use, released at module exit.
ValueTree defaultDataModel(int category);

} // namespace hqz::stage
