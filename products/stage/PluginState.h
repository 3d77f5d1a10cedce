#pragma once
// Checking a state block before anything of it is applied. A restore first builds a StatePlan from the
// whole block, checks it against the plug-in (the position it names) and applies it only when all of it is
// sound, so a refused block changes nothing; the refusal names its reason.
//
// Pure functions; any thread.
#include "common/utils/ValueTree.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace hqz::stage {

// Deepest nesting of objects and arrays a state block may hold, the block itself counting as level 1.
// Deeper JSON is refused before anything copies, compares or writes it (all of which recurse per level).
inline constexpr int kMaxStateNesting = 64;

// A refused state block; what() names the reason.
struct StateRefused : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// True when objects and arrays nest more than `levels` deep in `value` (a scalar has no level, {} and []
// have one). Walks the value without recursion, so any depth is safe to test.
bool nestsDeeperThan(const nlohmann::json& value, int levels);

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

// Checks the "data" member of a state and throws StateRefused naming the first fault: "data" that is not
// an object or nests deeper than a state may, "parameters" that is not an object (null counts as an empty
// object), "custom" that is neither an object nor null, a "custom"."positionIndex" that is not a number or
// boolean within the int range, and (when models are accepted) a model that decodes but does not pass
// data::checkDataModel. A model that cannot be decoded at all is left out without refusing the block.
StatePlan planStateData(const nlohmann::json& data, bool acceptDataModel);

// Checks a whole state block: an object, no deeper than kMaxStateNesting, with a "version" that is the
// number 0 and a "data" member that planStateData accepts. Throws StateRefused.
StatePlan planStateChunk(const nlohmann::json& chunk, bool acceptDataModel);

// True for null and for an empty object or array.
bool isEmptyState(const nlohmann::json& value);

} // namespace hqz::stage
