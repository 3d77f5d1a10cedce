#pragma once
// Checking a state block before anything of it is applied. A restore first builds a StatePlan from the
// whole block, checks it against the plug-in (the position it names) and applies it only when all of it is
// sound, so a refused block changes nothing; the refusal names its reason.
//
// Pure functions; any thread.
#include "common/utils/BoundedJson.h"
#include "common/utils/FileReading.h"
#include "common/utils/ValueTree.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace hqz::stage {

// Deepest nesting of objects and arrays a state block may hold, the block itself counting as level 1.
// Deeper JSON is refused before anything copies, compares or writes it (all of which recurse per level).
inline constexpr int kMaxStateNesting = 64;

// The largest state block read, from a host or from a file: the limit of every file read from outside.
// What the plug-in writes stays far below it: the parameters, the GUI data within kMaxGuiDataBytes and a
// model within the bounds of data::checkDataModel (about 18 MB at the very most, 2 MB for the factory
// stage), so every state it saves reads again.
inline constexpr std::size_t kMaxStateBytes = utils::kMaxInputFileBytes;
// The GUI data ("meta") as a state writes it (writtenGuiDataSize): the editor keeps a few small fields
// there. Saving and reading apply this one rule, so GUI data that is saved is read again.
inline constexpr std::size_t kMaxGuiDataBytes = std::size_t{64} << 10;
// The text of the GUI data while a state is read, before it is measured as written: room for every value
// within kMaxGuiDataBytes however it is spelled (an escape such as \u0041 takes six bytes for one).
inline constexpr std::size_t kMaxGuiDataTextBytes = 8 * kMaxGuiDataBytes;
// Values built from a state's text (every object, array and scalar); a stored model in its JSON form is
// kept as text and read by the archive reader within its own bounds.
inline constexpr std::size_t kMaxStateValues = std::size_t{1} << 16;
// The longest text (a key or a string) elsewhere in a state.
inline constexpr std::size_t kMaxStateTextBytes = std::size_t{64} << 10;
// A stored model ("custom"."dataModel") as written, in either form.
inline constexpr std::size_t kMaxStoredModelBytes = std::size_t{24} << 20;

// The bounds a state's text is read within (setState and the "init" preset): nesting, values, the GUI
// data's and the stored model's bytes; the stored model's JSON form is kept as its text (a binary value).
const JsonBounds& stateTextBounds();

// Why a state's text that parseBoundedJson did not take within stateTextBounds is refused.
std::string stateTextRefusal(const BoundedJson& parsed);

// The size of the GUI data as a state writes it (compact, text that is not UTF-8 replaced).
std::size_t writtenGuiDataSize(const nlohmann::json& guiData);
// Why GUI data is not kept in a state (its written size past kMaxGuiDataBytes, the limit named), or empty.
std::string guiDataTooLarge(const nlohmann::json& guiData);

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
    nlohmann::json meta;       // any value, or null when absent
    bool hasParameters = false;
    bool hasCustom = false;
    bool hasMeta = false;
    std::optional<int> positionIndex;
    std::optional<ValueTree> dataModel; // decoded only when models are accepted and it reads as a tree
};

// Checks the "data" member of a state and throws StateRefused naming the first fault: "data" that is not
// an object or nests deeper than a state may, "parameters" that is not an object (null counts as an empty
// object), "custom" that is neither an object nor null, a "custom"."positionIndex" that is not a number
// within the int range (a boolean included), GUI data larger than kMaxGuiDataBytes as written, and (when models are
// accepted) a model that cannot be decoded (not base64, cut short, not a tree, past the archive bounds) or
// does not pass data::checkDataModel: a state is taken whole or not at all, never with its model left out.
StatePlan planStateData(const nlohmann::json& data, bool acceptDataModel);

// Checks a whole state block: an object, no deeper than kMaxStateNesting, with a "version" that is the
// number 0 and a "data" member that planStateData accepts. Throws StateRefused.
StatePlan planStateChunk(const nlohmann::json& chunk, bool acceptDataModel);

// True for null and for an empty object or array.
bool isEmptyState(const nlohmann::json& value);

} // namespace hqz::stage
