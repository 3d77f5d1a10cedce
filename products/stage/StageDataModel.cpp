/*
 * Validates, creates and edits the stage data model held in a ValueTree. The root carries a
 * version and one stage node. Each stage position holds a stereo configuration and an optional
 * mono one, and each configuration holds up to three source nodes with wet-gain and delay
 * matrices. checkDataModel walks the tree from the top through checkPosition,
 * checkConfigurationNode and checkSourceNode, and throws std::invalid_argument at the first breach
 * of kind, range, count or size. modelArchiveLimits sizes an archive reader to the largest model
 * that check accepts. The other functions build default nodes, keep the stage's current position
 * index within its children, and read or write single properties, giving defaults for absent ones.
 */
#include "products/stage/StageDataModel.h"

#include "toolkit_multiwindow/Speakers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <variant>

namespace hqz::stage::data {

namespace {

ValueData zeros(int count)
{
    return ValueData(ValueArray(std::vector<double>(static_cast<size_t>(count), 0.0)));
}

// Holds kMicrophones rows of kSpeakerIndices zeros each, the full shape that requireKind accepts
// for a matrix and that toSchemaShape pads to.
ValueData zeroMatrix()
{
    return std::vector<ValueData>(kMicrophones, ValueData(zeros(kSpeakerIndices)));
}

// The array payload of a property; std::bad_variant_access when absent or of another kind.
std::vector<double> toDoubles(const ValueData& payload)
{
    // A packed array yields its numbers directly; any other array is read element by element with
    // getDouble.
    if (payload.getValueArray().isPacked())
        return payload.getValueArray().packedNumbers();
    const auto& array = payload.getArray();
    std::vector<double> result;
    result.reserve(array.size());
    for (const auto& element : array)
        result.push_back(element.getDouble());
    return result;
}

ValueData fromDoubles(const std::vector<double>& values)
{
    return ValueData(ValueArray(values));
}

// Lets getters tell an absent property (nullopt, which callers turn into a default with value_or)
// from a present one, which is read with the getter passed in, such as &ValueData::getDouble.
template <typename T>
std::optional<T> optionalOf(const ValueTree& tree, const std::string& key, T (ValueData::*get)() const)
{
    const ValueData payload = tree.getProperty(key);
    if (payload.isEmpty())
        return std::nullopt;
    return (payload.*get)();
}

// Every refusal goes through here, so each message starts with "Invalid data model: " followed by
// the path in where, such as "stage position 2: stereo input: source \"left\": ".
[[noreturn]] void refuseModel(const std::string& where, const std::string& what)
{
    throw std::invalid_argument("Invalid data model: " + where + what);
}

// Picks the name by the kind's number, so the list follows ValueData's kind numbering from 0 up to
// Array; any other number reads as "unknown".
const char* kindName(int kind)
{
    static const char* const names[] = {"nothing", "a boolean", "an integer", "a number", "a text", "an array"};
    return kind >= 0 && kind <= ValueData::Array ? names[kind] : "unknown";
}

// The property, when present (or when required), must be of `kind`; arrays hold at most `maxLength`
// elements of `elementKind` (for a matrix: at most kMicrophones rows, each an array of at most
// `maxLength` of them).
void requireKind(const ValueTree& node, const std::string& key, int kind, bool required, const std::string& where,
                 int elementKind = ValueData::Empty, bool matrix = false, std::size_t maxLength = kSpeakerIndices)
{
    const ValueData payload = node.getProperty(key);
    // An absent property is refused only when required; an optional absent one passes every later
    // check.
    if (payload.isEmpty()) {
        if (required)
            refuseModel(where, "\"" + key + "\" is missing");
        return;
    }
    if (payload.kind() != kind)
        refuseModel(where, "\"" + key + "\" is " + kindName(payload.kind()) + " where " + kindName(kind) +
                               " belongs");
    if (kind == ValueData::String && payload.getString().size() > kMaxModelTextBytes)
        refuseModel(where, "\"" + key + "\" is longer than " + std::to_string(kMaxModelTextBytes) + " bytes");
    // Properties that are not arrays, and arrays given no element kind, are done once their own
    // kind has been checked.
    if (kind != ValueData::Array || elementKind == ValueData::Empty)
        return;
    const auto tooLong = [&](const char* what, std::size_t most) {
        refuseModel(where, "\"" + key + "\" has more than " + std::to_string(most) + " " + what);
    };
    // For a matrix, the outer array may hold at most kMicrophones rows; for a plain array, at most
    // maxLength entries, which defaults to kSpeakerIndices.
    if (payload.getValueArray().size() > (matrix ? static_cast<std::size_t>(kMicrophones) : maxLength))
        tooLong(matrix ? "rows" : "entries", matrix ? static_cast<std::size_t>(kMicrophones) : maxLength);
    // When allOfKind confirms every element at once, the plain array skips the element-by-element
    // walk.
    if (!matrix && payload.getValueArray().allOfKind(elementKind))
        return;
    for (const auto& element : payload.getArray()) {
        if (!matrix) {
            if (element.kind() != elementKind)
                refuseModel(where, "\"" + key + "\" holds " + kindName(element.kind()) + " where " +
                                       kindName(elementKind) + " belongs");
            continue;
        }
        // Each matrix row must itself be an array of at most maxLength cells, and the row's cells
        // are then checked like a plain array's elements.
        if (element.kind() != ValueData::Array)
            refuseModel(where, "\"" + key + "\" has a row that is not an array");
        if (element.getValueArray().size() > maxLength)
            tooLong("columns in a row", maxLength);
        if (element.getValueArray().allOfKind(elementKind))
            continue;
        for (const auto& cell : element.getArray())
            if (cell.kind() != elementKind)
                refuseModel(where, "\"" + key + "\" holds " + kindName(cell.kind()) + " where " +
                                       kindName(elementKind) + " belongs");
    }
}

// Every number of the property (each cell of an array or matrix) lies within `range`; the property's kind
// has been checked before.
void requireRange(const ValueTree& node, const std::string& key, const NumberRange& range, const std::string& where)
{
    // An absent property is of none of the three kinds handled below, so it passes. An Int is
    // checked as a double. Elements of other kinds are skipped, since requireKind has already
    // checked them.
    const ValueData payload = node.getProperty(key);
    const auto check = [&](double value) {
        if (const std::string why = outsideRange(value, range); !why.empty())
            refuseModel(where, "\"" + key + "\" holds " + why);
    };
    // The lambda receives itself as self so it can recurse into nested arrays, such as a matrix's
    // rows, because a lambda cannot name itself.
    const auto checkArray = [&](const ValueArray& array, const auto& self) -> void {
        if (array.isPacked()) {
            for (double value : array.packedNumbers())
                check(value);
            return;
        }
        for (const auto& element : array.elements()) {
            if (element.kind() == ValueData::Double)
                check(element.getDouble());
            else if (element.kind() == ValueData::Array)
                self(element.getValueArray(), self);
        }
    };
    if (payload.kind() == ValueData::Double)
        check(payload.getDouble());
    else if (payload.kind() == ValueData::Int)
        check(payload.getInt());
    else if (payload.kind() == ValueData::Array)
        checkArray(payload.getValueArray(), checkArray);
}

// Properties of names the schema does not use: kept as they are, within the bounds of the header.
void checkOtherProperties(const ValueTree& node, const std::vector<std::string>& schema, const std::string& where)
{
    // Every property whose name is not in the schema counts against kMaxOtherProperties. Each such
    // property is bounded in name length and text size, and an array must have at most
    // kSpeakerIndices entries with no strings or arrays inside; packed arrays are not walked.
    int others = 0;
    for (const auto& [name, value] : node.getSharedObject()->properties) {
        if (std::find(schema.begin(), schema.end(), name) != schema.end())
            continue;
        if (++others > kMaxOtherProperties)
            refuseModel(where, "more than " + std::to_string(kMaxOtherProperties) + " properties of other names");
        if (name.size() > kMaxOtherNameBytes)
            refuseModel(where, "a property name longer than " + std::to_string(kMaxOtherNameBytes) + " bytes");
        const ValueData payload = value.getValue();
        if (payload.kind() == ValueData::String && payload.getString().size() > kMaxModelTextBytes)
            refuseModel(where, "\"" + name + "\" is longer than " + std::to_string(kMaxModelTextBytes) + " bytes");
        if (payload.kind() != ValueData::Array)
            continue;
        if (payload.getValueArray().size() > static_cast<std::size_t>(kSpeakerIndices))
            refuseModel(where, "\"" + name + "\" has more than " + std::to_string(kSpeakerIndices) + " entries");
        if (!payload.getValueArray().isPacked())
            for (const auto& element : payload.getArray())
                if (element.kind() == ValueData::String || element.kind() == ValueData::Array)
                    refuseModel(where, "\"" + name + "\" holds " + kindName(element.kind()));
    }
}

const std::vector<std::string>& sourceSchema()
{
    // The list is built once, at the first call, as a static local. It holds the five fixed source
    // keys plus one cut-off override key per microphone.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{keys::wetGainMatrix, keys::delayMatrix, keys::wetSolo, keys::positionIndex,
                                   keys::angle};
        for (int m = 0; m < kMicrophones; ++m)
            n.push_back(cutOffOverrideKey(m));
        return n;
    }();
    return names;
}

const std::vector<std::string>& configurationSchema()
{
    static const std::vector<std::string> names = [] {
        // Holds the seven fixed configuration keys plus five keys per EQ band, giving 7 + 5 ×
        // kEqBands names.
        std::vector<std::string> n{keys::gain,   keys::title,           keys::dryDelay,       keys::dryMute,
                                   keys::drySolo, keys::eqEnabledMaster, keys::inputGainVector};
        for (int b = 0; b < kEqBands; ++b)
            for (const std::string* field : {&keys::enabled, &keys::type, &keys::frequency, &keys::eqGain, &keys::q})
                n.push_back(eqKey(b, *field));
        return n;
    }();
    return names;
}

void checkSourceNode(const ValueTree& source, const std::string& where)
{
    // Sources are leaves, so any child node is refused.
    if (source.getNumChildren() > 0)
        refuseModel(where, "a source holds nodes");
    // Both matrices are required and must be matrices of doubles. Every other source property is
    // optional but, when present, must be of its kind.
    requireKind(source, keys::wetGainMatrix, ValueData::Array, true, where, ValueData::Double, true);
    requireKind(source, keys::delayMatrix, ValueData::Array, true, where, ValueData::Double, true);
    requireKind(source, keys::wetSolo, ValueData::Array, false, where, ValueData::Bool);
    requireKind(source, keys::positionIndex, ValueData::Int, false, where);
    requireKind(source, keys::angle, ValueData::Int, false, where);
    for (int m = 0; m < kMicrophones; ++m)
        requireKind(source, cutOffOverrideKey(m), ValueData::Double, false, where);
    requireRange(source, keys::wetGainMatrix, kGainRange, where);
    requireRange(source, keys::delayMatrix, kTimeRange, where);
    // positionIndex is checked through notASourcePosition rather than requireRange, so a 0 gets
    // its own message and other values are checked against kSourcePositionRange.
    if (const ValueData position = source.getProperty(keys::positionIndex); position.kind() == ValueData::Int)
        if (const std::string why = notASourcePosition(position.getInt()); !why.empty())
            refuseModel(where, "\"" + keys::positionIndex + "\" holds " + why);
    requireRange(source, keys::angle, kAngleRange, where);
    for (int m = 0; m < kMicrophones; ++m)
        requireRange(source, cutOffOverrideKey(m), kTimeRange, where);
    // Properties of other names are checked last, once the schema's own properties have passed.
    checkOtherProperties(source, sourceSchema(), where);
}

void checkConfigurationNode(const ValueTree& config, const std::string& where)
{
    if (config.getType() != keys::position)
        refuseModel(where, "a node \"" + config.getType() + "\" where \"" + keys::position + "\" belongs");
    requireKind(config, keys::gain, ValueData::Double, false, where);
    requireKind(config, keys::title, ValueData::String, false, where);
    requireKind(config, keys::dryDelay, ValueData::Double, false, where);
    requireKind(config, keys::dryMute, ValueData::Bool, false, where);
    requireKind(config, keys::drySolo, ValueData::Bool, false, where);
    requireKind(config, keys::eqEnabledMaster, ValueData::Bool, false, where);
    requireKind(config, keys::inputGainVector, ValueData::Array, false, where, ValueData::Double);
    for (int b = 0; b < kEqBands; ++b) {
        // Unlike the other configuration properties, all five properties of each EQ band are
        // required.
        requireKind(config, eqKey(b, keys::enabled), ValueData::Bool, true, where);
        requireKind(config, eqKey(b, keys::type), ValueData::Int, true, where);
        requireKind(config, eqKey(b, keys::frequency), ValueData::Double, true, where);
        requireKind(config, eqKey(b, keys::eqGain), ValueData::Double, true, where);
        requireKind(config, eqKey(b, keys::q), ValueData::Double, true, where);
        requireRange(config, eqKey(b, keys::type), kEqTypeRange, where);
        requireRange(config, eqKey(b, keys::frequency), kFrequencyRange, where);
        requireRange(config, eqKey(b, keys::eqGain), kGainRange, where);
        requireRange(config, eqKey(b, keys::q), kQRange, where);
    }
    requireRange(config, keys::gain, kGainRange, where);
    requireRange(config, keys::dryDelay, kTimeRange, where);
    requireRange(config, keys::inputGainVector, kGainRange, where);
    checkOtherProperties(config, configurationSchema(), where);
    // A configuration holds at most three children, and each child's type must be a source type
    // (left, right or mono) before its contents are checked.
    if (config.getNumChildren() > 3)
        refuseModel(where, "more than three sources");
    for (int c = 0; c < config.getNumChildren(); ++c) {
        const ValueTree source = config.getChild(c);
        if (!sourceSpeakerOfType(source.getType()))
            refuseModel(where, "a node \"" + source.getType() + "\" where a source belongs");
        // where grows by one level per node, so an error names the path down to the source.
        checkSourceNode(source, where + "source \"" + source.getType() + "\": ");
    }
}

void checkPosition(const ValueTree& position, const std::string& where)
{
    if (position.getType() != keys::inputConfigImpulse)
        refuseModel(where, "a node \"" + position.getType() + "\" where \"" + keys::inputConfigImpulse + "\" belongs");
    // An empty schema treats every property of a position node as "other", so it may carry only
    // such properties, within their bounds.
    checkOtherProperties(position, {}, where);
    if (position.getNumChildren() == 0)
        refuseModel(where, "no input configuration");
    if (position.getNumChildren() > 2)
        refuseModel(where, "more than two input configurations");
    // Child 0 is reported as the stereo input and child 1 as the mono input, matching
    // inputConfigIndex: mask 3 gives 0 and mask 4 gives 1.
    for (int c = 0; c < position.getNumChildren(); ++c)
        checkConfigurationNode(position.getChild(c), where + (c == 0 ? "stereo input: " : "mono input: "));
    // Only the stereo configuration must have both a left and a right source; the mono
    // configuration is not required to have a mono source.
    const ValueTree stereo = position.getChild(0);
    for (const std::string* side : {&keys::left, &keys::right})
        if (!stereo.getChildWithType(*side).isValid())
            refuseModel(where, "stereo input: no \"" + *side + "\" source");
}

} // namespace

void checkDataModel(const ValueTree& dataModel)
{
    if (!dataModel.isValid())
        refuseModel("", "the model is empty");
    // The root's only schema property is the version; any others count as other properties.
    checkOtherProperties(dataModel, {keys::version}, "");
    requireKind(dataModel, keys::version, ValueData::Int, false, "");
    const ValueTree stage = dataModel.getChildWithType(keys::stage);
    if (!stage.isValid())
        refuseModel("", "the model has no stage");
    // The stage was found, so more than one child means the root holds something besides that
    // stage.
    if (dataModel.getNumChildren() > 1)
        refuseModel("", "the model holds nodes besides its stage");
    requireKind(stage, keys::currentPositionIndex, ValueData::Int, false, "stage: ");
    checkOtherProperties(stage, {keys::currentPositionIndex}, "stage: ");
    if (stage.getNumChildren() == 0)
        refuseModel("", "the stage has no positions");
    if (stage.getNumChildren() > kMaxStagePositions)
        refuseModel("", "the stage has " + std::to_string(stage.getNumChildren()) + " positions, more than " +
                            std::to_string(kMaxStagePositions));
    // Positions are checked in order, and the first refusal stops the walk.
    for (int p = 0; p < stage.getNumChildren(); ++p)
        checkPosition(stage.getChild(p), "stage position " + std::to_string(p) + ": ");
}

ValueTreeArchive::Limits modelArchiveLimits()
{
    // The largest accepted model: per position one position node, two configurations and three sources;
    // per node the schema's properties and the other ones allowed, each array at most 9 x 51 entries
    // (the matrices) or 51, each text at most kMaxModelTextBytes.
    constexpr std::uint64_t nodes = 2 + 6 * kMaxStagePositions;
    // Gives room for the schema's properties plus the other properties allowed per node.
    constexpr std::uint64_t propertiesPerNode = 64;
    // Each matrix counts one value for its outer array, plus, per row, one value for the row and
    // kSpeakerIndices for its cells. The remaining 62 properties each count as an array of up to 1
    // + kSpeakerIndices values.
    constexpr std::uint64_t valuesPerNode = 2 * (1 + kMicrophones * (1 + kSpeakerIndices)) +
                                            (propertiesPerNode - 2) * (1 + kSpeakerIndices);
    constexpr std::uint64_t textPerNode = propertiesPerNode * (kMaxOtherNameBytes + kMaxModelTextBytes);
    ValueTreeArchive::Limits limits;
    limits.maxNodes = 2 * nodes; // a stage of a few positions too many is refused by the check, naming them
    limits.maxProperties = nodes * propertiesPerNode;
    limits.maxValues = nodes * valuesPerNode;
    limits.maxTextBytes = nodes * textPerNode;
    return limits;
}

// An empty result means in range. A NaN fails both comparisons, so it is reported as out of range.
std::string outsideRange(double value, const NumberRange& range)
{
    if (value >= range.lowest && value <= range.highest)
        return {};
    // The shortest text that reads back as the value (1e+300, not 1.0000000000000001e+300).
    const auto shortest = [](double v) {
        char text[32];
        // Tries 6 to 17 significant digits and keeps the first text that reads back as the same
        // value. For example, 0.1 prints as "0.1" at 6 digits. Infinities and NaN stop at the
        // first try.
        for (int digits = 6; digits <= 17; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, v);
            if (!std::isfinite(v) || std::strtod(text, nullptr) == v)
                break;
        }
        return std::string(text);
    };
    return shortest(value) + " is not " + range.meaning + " from " + shortest(range.lowest) + " to " +
           shortest(range.highest);
}

std::string notASourcePosition(double position)
{
    // The parameter is a double, so callers passing an int have it converted. 0 gets its own
    // explanation; every other value goes through kSourcePositionRange.
    if (position == 0.0)
        return "0, which names no source position (-1 for none, 1 to 55 for a placement)";
    return outsideRange(position, kSourcePositionRange);
}

double boundedDelay(double seconds)
{
    // A NaN becomes 0. Any other value, including an infinity, is clamped to ±kMaxDelaySeconds, so
    // negative delays survive.
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, -kMaxDelaySeconds, kMaxDelaySeconds);
}

double boundedCutOff(double seconds)
{
    // Like boundedDelay, except that negative values become 0.
    return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kMaxCutOffSeconds);
}

std::string eqKey(int band, const std::string& field)
{
    // Joins prefix, band number and field, so band 2 with field F gives keys::eqPrefix + "2" + F.
    return keys::eqPrefix + std::to_string(band) + field;
}

std::string cutOffOverrideKey(int microphone)
{
    return keys::cutOffOverridePrefix + std::to_string(microphone);
}

int inputConfigIndex(std::uint64_t inputMask)
{
    // Only mask 4 (the mono speaker bit) selects configuration 1. Every other mask, including 3
    // (left and right), selects configuration 0.
    return inputMask == 4 ? 1 : 0;
}

const std::string& sourceNodeType(std::uint64_t speaker)
{
    // Speaker bit 1 gives left and bit 2 gives right; any other value gives mono.
    // sourceSpeakerOfType maps mono back to 4.
    if (speaker == 1)
        return keys::left;
    if (speaker == 2)
        return keys::right;
    return keys::mono;
}

std::optional<std::uint64_t> sourceSpeakerOfType(const std::string& type)
{
    if (type == keys::mono)
        return 4;
    if (type == keys::left)
        return 1;
    if (type == keys::right)
        return 2;
    return std::nullopt;
}

ValueTree getSourceNode(const ValueTree& config, std::uint64_t speaker)
{
    return config.getChildWithType(sourceNodeType(speaker));
}

std::vector<ValueTree> getSourceNodes(const ValueTree& config, std::uint64_t inputMask)
{
    std::vector<ValueTree> nodes;
    // Walks the mask's speakers in order and skips those without a source node, so the result may
    // be shorter than the speaker count.
    for (int i = 0; i < Toolkit::countSpeakers(inputMask); ++i) {
        ValueTree source = getSourceNode(config, Toolkit::getSpeakerAtIndex(inputMask, i));
        if (source.isValid())
            nodes.push_back(std::move(source));
    }
    return nodes;
}

ValueTree createSourceNode(const std::string& type)
{
    ValueTree source(type);
    initSourceNode(source);
    return source;
}

void initSourceNode(ValueTree& source)
{
    // A new source gets zero matrices of the full schema shape, angle 0, and kSpeakerIndices solo
    // flags, all false.
    source.setProperty(keys::wetGainMatrix, zeroMatrix());
    source.setProperty(keys::delayMatrix, zeroMatrix());
    source.setProperty(keys::angle, ValueData(std::int32_t{0}));
    source.setProperty(keys::wetSolo, std::vector<ValueData>(kSpeakerIndices, ValueData(false)));
}

void initConfigurationNode(ValueTree& config, std::uint64_t inputMask)
{
    // Mask 3 creates left and right sources; any other mask creates one mono source.
    if (inputMask == 3) {
        config.addChild(createSourceNode(keys::left), -1);
        config.addChild(createSourceNode(keys::right), -1);
    } else {
        config.addChild(createSourceNode(keys::mono), -1);
    }
    config.setProperty(keys::gain, 1.0);
    config.setProperty(keys::eqEnabledMaster, false);
    for (int b = 0; b < kEqBands; ++b) {
        config.setProperty(eqKey(b, keys::enabled), false);
        config.setProperty(eqKey(b, keys::type), std::int32_t{0});
        // Band frequencies are 40 + 400 × b, computed in float and then widened: band 0 gives 40
        // and band 2 gives 840. The Q is also widened from float, so it is stored as float 0.64's
        // nearest value.
        config.setProperty(eqKey(b, keys::frequency), static_cast<double>(400.0f * static_cast<float>(b) + 40.0f));
        config.setProperty(eqKey(b, keys::eqGain), 1.0);
        config.setProperty(eqKey(b, keys::q), static_cast<double>(0.64f));
    }
    config.setProperty(keys::drySolo, false);
    config.setProperty(keys::inputGainVector, zeros(kSpeakerIndices));
}

void addStagePosition(ValueTree& stage)
{
    // A stage that is already full is left unchanged, with no refusal.
    if (stage.getNumChildren() >= kMaxStagePositions)
        return;
    ValueTree node(keys::inputConfigImpulse);
    for (std::uint64_t mask : {std::uint64_t{3}, std::uint64_t{4}}) {
        ValueTree config(keys::position);
        initConfigurationNode(config, mask);
        // Each configuration is inserted at the index inputConfigIndex gives, so the stereo
        // configuration (mask 3) is child 0 and the mono configuration (mask 4) is child 1.
        node.addChild(config, inputConfigIndex(mask));
    }
    stage.addChild(node, -1);
    // When the first position is added to a stage whose current index is -1, that position becomes
    // current.
    if (getCurrentPositionIndex(stage) == -1 && stage.getNumChildren() > 0)
        setCurrentPositionIndex(stage, 0);
}

void removeStagePosition(ValueTree& stage, int index)
{
    // The last remaining position is never removed.
    if (stage.getNumChildren() == 1)
        return;
    // An index out of range removes nothing, but the current index is still pulled into range
    // below. For example, with 3 positions and current index 2, removing index 2 leaves 2
    // positions, and the current index becomes 1.
    if (index >= 0 && index < stage.getNumChildren())
        stage.removeChild(index);
    const int count = stage.getNumChildren();
    if (getCurrentPositionIndex(stage) >= count)
        setCurrentPositionIndex(stage, count - 1);
}

ValueTree ensureStage(ValueTree& dataModel)
{
    ValueTree stage = dataModel.getChildWithType(keys::stage);
    // An invalid dataModel yields an invalid stage and gets no changes. A new stage also sets the
    // model's version to 1 and the current index to -1.
    if (!stage.isValid() && dataModel.isValid()) {
        stage = ValueTree(keys::stage);
        dataModel.addChild(stage, -1);
        dataModel.setProperty(keys::version, std::int32_t{1});
        initCurrentPositionIndex(stage);
    }
    return stage;
}

void initCurrentPositionIndex(ValueTree& stage)
{
    // -1 stands for "no current position" until addStagePosition sets 0.
    stage.setProperty(keys::currentPositionIndex, std::int32_t{-1});
}

int getCurrentPositionIndex(const ValueTree& stage)
{
    return stage.getProperty(keys::currentPositionIndex).getInt();
}

void setCurrentPositionIndex(ValueTree& stage, int index)
{
    stage.setProperty(keys::currentPositionIndex, std::int32_t{index});
}

ValueTree getPositionNode(const ValueTree& stage, int index)
{
    // Child 0 of a position is its stereo configuration.
    return stage.getChild(index).getChild(0);
}

std::vector<ValueTree> getPositionNodes(const ValueTree& stage)
{
    std::vector<ValueTree> nodes;
    for (int i = 0; i < stage.getNumChildren(); ++i) {
        const ValueTree child = stage.getChild(i);
        // Only position nodes are collected, so a result index matches a stage child index only
        // when every child is a position.
        if (child.getType() == keys::inputConfigImpulse)
            nodes.push_back(child.getChild(0));
    }
    return nodes;
}

double getGain(const ValueTree& config)
{
    // An absent gain reads as 1.0, matching the default that initConfigurationNode writes.
    return optionalOf(config, keys::gain, &ValueData::getDouble).value_or(1.0);
}

void setGain(ValueTree& config, double gain)
{
    config.setProperty(keys::gain, gain);
}

std::string getTitle(const ValueTree& config)
{
    const ValueData payload = config.getProperty(keys::title);
    // An absent title reads as the empty string.
    return payload.isEmpty() ? std::string() : payload.getString();
}

void setTitle(ValueTree& config, const std::string& title)
{
    config.setProperty(keys::title, title);
}

double getDryDelay(const ValueTree& config)
{
    return optionalOf(config, keys::dryDelay, &ValueData::getDouble).value_or(0.0);
}

bool getDryMute(const ValueTree& config)
{
    return optionalOf(config, keys::dryMute, &ValueData::getBool).value_or(false);
}

void setDryMute(ValueTree& config, bool mute)
{
    config.setProperty(keys::dryMute, mute);
}

bool getDrySolo(const ValueTree& config)
{
    return optionalOf(config, keys::drySolo, &ValueData::getBool).value_or(false);
}

void setDrySolo(ValueTree& config, bool solo)
{
    config.setProperty(keys::drySolo, solo);
}

std::vector<double> getInputGainVector(const ValueTree& config)
{
    // Unlike the scalar getters, this gives no default for an absent vector.
    return toDoubles(config.getProperty(keys::inputGainVector));
}

void setInputGainVector(ValueTree& config, const std::vector<double>& gains)
{
    config.setProperty(keys::inputGainVector, fromDoubles(gains));
}

std::optional<int> getPositionIndex(const ValueTree& source)
{
    return optionalOf(source, keys::positionIndex, &ValueData::getInt);
}

void setPositionIndex(ValueTree& source, int index)
{
    source.setProperty(keys::positionIndex, std::int32_t{index});
}

std::optional<int> getAngle(const ValueTree& source)
{
    return optionalOf(source, keys::angle, &ValueData::getInt);
}

void setAngle(ValueTree& source, int angle)
{
    // Casting to unsigned turns negative angles into large numbers, so only 0 to 360 is stored.
    // Any other value, such as -1, leaves the property unchanged.
    if (static_cast<unsigned>(angle) <= 360u)
        source.setProperty(keys::angle, std::int32_t{angle});
}

std::optional<float> getCutOffOverride(const ValueTree& source, int microphone)
{
    const auto value = optionalOf(source, cutOffOverrideKey(microphone), &ValueData::getDouble);
    if (!value)
        return std::nullopt;
    // The stored double is narrowed to float on the way out.
    return static_cast<float>(*value);
}

void setCutOffOverride(ValueTree& source, int microphone, std::optional<double> seconds)
{
    const std::string key = cutOffOverrideKey(microphone);
    if (seconds) {
        source.setProperty(key, *seconds);
        return;
    }
    // The tree has no removal of its own: take the property out of the node and announce the change
    // (readers through live values then see an absent property).
    const auto node = source.getSharedObject();
    // A missing node or an absent key sends no change message, so listeners hear only about real
    // removals.
    if (!node || node->properties.erase(key) == 0)
        return;
    node->sendPropertyChangeMessage(key);
}

std::vector<bool> getWetSolo(const ValueTree& source)
{
    const ValueData payload = source.getProperty(keys::wetSolo);
    // An absent property reads as kMicrophones false flags.
    if (payload.isEmpty())
        return std::vector<bool>(kMicrophones, false);
    std::vector<bool> flags;
    for (const auto& element : payload.getArray())
        flags.push_back(element.getBool());
    return flags;
}

void setWetSolo(ValueTree& source, const std::vector<bool>& flags)
{
    std::vector<ValueData> array;
    array.reserve(flags.size());
    for (bool flag : flags)
        array.emplace_back(flag);
    source.setProperty(keys::wetSolo, std::move(array));
}

Matrix getMatrix(const ValueTree& source, const std::string& key)
{
    const ValueData payload = source.getProperty(key);
    Matrix matrix;
    // Each row is converted on its own, so rows may differ in length; matrixCell reads any missing
    // cell as 0.
    for (const auto& row : payload.getArray())
        matrix.push_back(toDoubles(row));
    return matrix;
}

void setMatrix(ValueTree& source, const Matrix& matrix, const std::string& key)
{
    std::vector<ValueData> rows;
    rows.reserve(matrix.size());
    for (const auto& row : matrix)
        rows.push_back(fromDoubles(row));
    source.setProperty(key, std::move(rows));
}

bool getEqEnabled(const ValueTree& config, int band)
{
    return config.getProperty(eqKey(band, keys::enabled)).getBool();
}

void setEqEnabled(ValueTree& config, int band, bool enabled)
{
    config.setProperty(eqKey(band, keys::enabled), enabled);
}

int getEqType(const ValueTree& config, int band)
{
    return config.getProperty(eqKey(band, keys::type)).getInt();
}

void setEqType(ValueTree& config, int band, int type)
{
    config.setProperty(eqKey(band, keys::type), std::int32_t{type});
}

double getEqFrequency(const ValueTree& config, int band)
{
    return config.getProperty(eqKey(band, keys::frequency)).getDouble();
}

void setEqFrequency(ValueTree& config, int band, double frequency)
{
    config.setProperty(eqKey(band, keys::frequency), frequency);
}

double getEqGain(const ValueTree& config, int band)
{
    return config.getProperty(eqKey(band, keys::eqGain)).getDouble();
}

void setEqGain(ValueTree& config, int band, double gain)
{
    config.setProperty(eqKey(band, keys::eqGain), gain);
}

double getEqQ(const ValueTree& config, int band)
{
    return config.getProperty(eqKey(band, keys::q)).getDouble();
}

void setEqQ(ValueTree& config, int band, double q)
{
    config.setProperty(eqKey(band, keys::q), q);
}

Value getEqGainValue(const ValueTree& config, int band)
{
    // Returns a live Value bound to the property rather than a copy of its number, so controls
    // bound to it follow later changes.
    return config.getPropertyAsValue(eqKey(band, keys::eqGain));
}

Value getEqQValue(const ValueTree& config, int band)
{
    return config.getPropertyAsValue(eqKey(band, keys::q));
}

Value getEqTypeValue(const ValueTree& config, int band)
{
    return config.getPropertyAsValue(eqKey(band, keys::type));
}

double matrixCell(const Matrix& matrix, int row, int column)
{
    // A row or column out of range reads as 0 instead of failing, so short or ragged matrices
    // behave as if padded with zeros. For example, row kMicrophones of a full matrix gives 0.0.
    if (row < 0 || column < 0 || static_cast<size_t>(row) >= matrix.size())
        return 0.0;
    return vectorEntry(matrix[static_cast<size_t>(row)], column);
}

double vectorEntry(const std::vector<double>& vector, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= vector.size())
        return 0.0;
    return vector[static_cast<size_t>(index)];
}

void toSchemaShape(Matrix& matrix)
{
    // Only grows: missing rows become empty and are then filled, and short rows are padded with
    // zeros. Longer matrices and rows are left as they are, so afterwards every dimension is at
    // least the schema's.
    if (matrix.size() < static_cast<size_t>(kMicrophones))
        matrix.resize(kMicrophones);
    for (auto& row : matrix)
        if (row.size() < static_cast<size_t>(kSpeakerIndices))
            row.resize(kSpeakerIndices, 0.0);
}

} // namespace hqz::stage::data
