#pragma once
// Checking a state block before anything of it is applied. A restore first builds a StatePlan from the
// whole block and applies it only when the block is sound, so a refused block changes nothing.
//
// Pure functions; any thread.
#include "common/utils/ValueTree.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace hqz::stage {

// A number (truncated toward zero) or a boolean (0 or 1) as an int; empty for any other type and for
// numbers outside the int range (or not finite).
std::optional<int> readStateInt(const nlohmann::json& value);

// What a sound "data" member asks for. Members that the data does not hold stay null.
struct StatePlan {
    nlohmann::json parameters; // an object, or null when absent
    nlohmann::json custom;     // an object, or null when absent
    nlohmann::json meta;       // any value, or null when absent
    bool hasParameters = false;
    bool hasCustom = false;
    bool hasMeta = false;
    std::optional<int> positionIndex;
    std::optional<ValueTree> dataModel; // decoded only when models are accepted and it reads as a tree
};

// Checks the "data" member of a state. Refused (empty): "parameters" that is not an object (null counts as
// an empty object), "custom" that is neither an object nor null, a "custom"."positionIndex" that is not a
// number or boolean within the int range. A "data" that is not an object asks for nothing. A model that
// cannot be decoded is left out without refusing the block.
std::optional<StatePlan> planStateData(const nlohmann::json& data, bool acceptDataModel);

// Checks a whole state block: an object with a "version" (number or boolean, read as an int below 1) and
// a "data" member that planStateData accepts.
std::optional<StatePlan> planStateChunk(const nlohmann::json& chunk, bool acceptDataModel);

// True for null and for an empty object or array.
bool isEmptyState(const nlohmann::json& value);

} // namespace hqz::stage
