// The stage plug-in's state chunk, its checks and the A/B snapshots.
#include "products/stage/PluginState.h"

#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/Plugin.h"
#include "products/stage/StageDataModel.h"

#include "common/utils/BoundedJson.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <cstring>
#include <string_view>

namespace hqz::stage {

std::optional<int> readStateInt(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(INT_MAX) ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        return v >= INT_MIN && v <= INT_MAX ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double v = std::trunc(value.get<double>());
        return std::isfinite(v) && v >= INT_MIN && v <= INT_MAX ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
    }
    return std::nullopt;
}

bool isEmptyState(const nlohmann::json& value)
{
    return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

bool nestsDeeperThan(const nlohmann::json& value, int levels)
{
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, level] = pending.back();
        pending.pop_back();
        if (!node->is_object() && !node->is_array())
            continue;
        if (level > levels)
            return true;
        for (const auto& child : *node)
            if (child.is_object() || child.is_array())
                pending.emplace_back(&child, level + 1);
    }
    return false;
}

namespace {

[[noreturn]] void refuse(const std::string& reason)
{
    throw StateRefused(reason);
}

// "a string (\"0.25\")", "a boolean (true)", "an array": a value that is not a number, for a refusal.
std::string valueKind(const nlohmann::json& value)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() > 32)
            return "a string of " + std::to_string(text.size()) + " bytes";
        return "a string (" + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    }
    if (value.is_boolean())
        return std::string("a boolean (") + (value.get<bool>() ? "true" : "false") + ")";
    return value.is_array() ? "an array" : "an object";
}

std::string tooDeepReason()
{
    return "the state nests deeper than " + std::to_string(kMaxStateNesting) + " levels";
}

} // namespace

const JsonBounds& stateTextBounds()
{
    static const JsonBounds bounds = [] {
        JsonBounds b;
        b.maxLevels = kMaxStateNesting;
        b.maxValues = kMaxStateValues;
        b.maxTextBytes = kMaxStateTextBytes;
        b.members = {{{"data", "meta"}, kMaxGuiDataTextBytes, false},
                     {{"data", "custom", "dataModel"}, kMaxStoredModelBytes, true}};
        return b;
    }();
    return bounds;
}

std::string stateTextRefusal(const BoundedJson& parsed)
{
    if (parsed.status == BoundedJson::Status::TooDeep)
        return tooDeepReason();
    if (parsed.status != BoundedJson::Status::TooLarge)
        return "the state is not JSON";
    if (parsed.why.rfind("\"data\".\"meta\"", 0) == 0)
        return "the GUI data (\"meta\") takes more than " + byteSizeText(kMaxGuiDataTextBytes) +
               " of text, and a state holds at most " + std::to_string(kMaxGuiDataBytes) + " bytes (" +
               byteSizeText(kMaxGuiDataBytes) + ") of it as written";
    return parsed.why;
}

std::size_t writtenGuiDataSize(const nlohmann::json& guiData)
{
    return guiData.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
}

std::string guiDataTooLarge(const nlohmann::json& guiData)
{
    const std::size_t size = writtenGuiDataSize(guiData);
    if (size <= kMaxGuiDataBytes)
        return {};
    return "the GUI data (\"meta\") takes " + std::to_string(size) + " bytes as written, more than the " +
           std::to_string(kMaxGuiDataBytes) + " bytes (" + byteSizeText(kMaxGuiDataBytes) + ") a state holds";
}

StatePlan planStateData(const nlohmann::json& data, bool acceptDataModel)
{
    if (!data.is_object())
        refuse(std::string("\"data\" is ") + data.type_name() + ", not an object");
    if (nestsDeeperThan(data, kMaxStateNesting - 1))
        refuse(tooDeepReason());
    StatePlan plan;
    if (auto p = data.find("parameters"); p != data.end()) {
        if (!p->is_object() && !p->is_null())
            refuse(std::string("\"parameters\" is ") + p->type_name() + ", not an object");
        plan.hasParameters = true;
        plan.parameters = p->is_null() ? nlohmann::json::object() : *p;
        // A state writes every parameter as a number; null (how JSON writes a number that is not finite)
        // leaves the parameter at its default, as an absent one does.
        for (const auto& [id, value] : plan.parameters.items())
            if (!value.is_number() && !value.is_null())
                refuse((id.size() > 64 ? "a parameter whose id takes " + std::to_string(id.size()) + " bytes"
                                       : "\"parameters\".\"" + id + "\"") +
                       " is " + valueKind(value) + ", not a number");
    }
    if (auto c = data.find("custom"); c != data.end()) {
        if (!c->is_object() && !c->is_null())
            refuse(std::string("\"custom\" is ") + c->type_name() + ", not an object");
        plan.hasCustom = true;
        if (c->is_object()) {
            if (auto index = c->find("positionIndex"); index != c->end()) {
                // A state never writes a boolean here: true is not taken as position 1.
                if (index->is_boolean())
                    refuse("\"custom\".\"positionIndex\" is a boolean, not a number");
                plan.positionIndex = readStateInt(*index);
                if (!plan.positionIndex)
                    refuse("\"custom\".\"positionIndex\" is not a number within the int range");
            }
            if (auto model = c->find("dataModel"); acceptDataModel && model != c->end()) {
                try {
                    plan.dataModel = decodeDataModel(*model);
                } catch (const std::exception& e) {
                    refuse(std::string("the state's data model cannot be read: ") + e.what());
                }
                try {
                    data::checkDataModel(*plan.dataModel);
                } catch (const std::invalid_argument& e) {
                    refuse(e.what());
                }
            }
        }
    }
    if (auto m = data.find("meta"); m != data.end()) {
        if (const std::string why = guiDataTooLarge(*m); !why.empty())
            refuse(why);
        plan.hasMeta = true;
        plan.meta = *m;
    }
    return plan;
}

StatePlan planStateChunk(const nlohmann::json& chunk, bool acceptDataModel)
{
    if (!chunk.is_object())
        refuse(std::string("the state is ") + chunk.type_name() + ", not an object");
    if (nestsDeeperThan(chunk, kMaxStateNesting))
        refuse(tooDeepReason());
    const auto version = chunk.find("version");
    if (version == chunk.end())
        refuse("the state has no \"version\"");
    if (!version->is_number())
        refuse(std::string("the state's \"version\" is ") + version->type_name() + ", not the number 0");
    if (version->get<double>() >= 1.0)
        refuse("the state's \"version\" " + version->dump() + " is newer than this plug-in reads");
    if (version->get<double>() != 0.0)
        refuse("the state's \"version\" is " + version->dump() + ", not 0");
    const auto data = chunk.find("data");
    if (data == chunk.end())
        refuse("the state has no \"data\"");
    return planStateData(*data, acceptDataModel);
}

// ---- Plug-in state operations ----

int Plugin::getState(void** chunk)
{
    nlohmann::json state = {{"version", 0}};
    nlohmann::json data = saveState();
    if (!isEmptyState(data))
        state["data"] = std::move(data);
    // Text that is not UTF-8 (GUI data) is written with replacement characters instead of failing.
    const std::string text = state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (chunk) {
        auto* bytes = new char[text.size()];
        std::memcpy(bytes, text.data(), text.size());
        *chunk = bytes;
    }
    return static_cast<int>(text.size());
}

void Plugin::freeState(void* chunk)
{
    delete[] static_cast<char*>(chunk);
}

bool Plugin::setState(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return refuseState("the state is empty");
    if (static_cast<std::size_t>(size) > kMaxStateBytes)
        return refuseState("the state is larger than " + byteSizeText(kMaxStateBytes));
    const std::string_view text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    // The bounds hold while the text is read: a deep block is refused at its first level too many, one of
    // too many values or too large GUI data at the first byte past the bound, before the rest of it is
    // read or built into a tree.
    const BoundedJson chunk = parseBoundedJson(text, stateTextBounds());
    if (!chunk)
        return refuseState(stateTextRefusal(chunk));
    try {
        return applyState(planStateChunk(chunk.value, presetCreation()));
    } catch (const StateRefused& e) {
        return refuseState(e.what());
    }
}

bool Plugin::loadState(const nlohmann::json& data)
{
    try {
        return applyState(planStateData(data, presetCreation()));
    } catch (const StateRefused& e) {
        return refuseState(e.what());
    }
}

bool Plugin::refuseState(const std::string& reason)
{
    lastStateRefusal = reason;
    spdlog::warn("state refused: {}", reason);
    return false;
}

std::string Plugin::missingStatePosition(const StatePlan& plan) const
{
    // The index must name a position of the model it will select in: the state's own when that is taken.
    if (!plan.positionIndex)
        return {};
    const ValueTree& model = plan.dataModel ? *plan.dataModel : dataModel;
    const ValueTree stage = model.getChildWithType(data::keys::stage);
    const int count = stage.getNumChildren();
    if (count == 0 || (*plan.positionIndex >= 0 && *plan.positionIndex < count))
        return {};
    return "\"custom\".\"positionIndex\" " + std::to_string(*plan.positionIndex) +
           " names no stage position (the stage has " + std::to_string(count) + ")";
}

void Plugin::noteStateFallback(const std::string& missing)
{
    lastStateFallback.clear();
    if (missing.empty())
        return;
    lastStateFallback = missing + ": the default position " +
                        std::to_string(impulseViewModel->getCurrentPositionIndex()) + " is taken instead";
    spdlog::warn("state: {}", lastStateFallback);
}

bool Plugin::applyState(const StatePlan& plan)
{
    // Everything that could refuse the state was checked while it was planned, so a refused state changes
    // nothing. A position the stage does not have (a state saved with another stage: preset creation on
    // then, off now) refuses nothing: the rest is taken, and the default position plays.
    const std::string missing = missingStatePosition(plan);
    if (plan.hasParameters) {
        setParametersState(plan.parameters);
        restoredParameters();
    }
    if (plan.hasCustom)
        applyCustom(plan.positionIndex, plan.dataModel, !missing.empty());
    // The state's bands belong to the position it names; the default position brings its own instead.
    if (plan.hasParameters && missing.empty())
        restoreEqualizer(plan.parameters);
    else if (!missing.empty() && impulseViewModel)
        impulseViewModel->rebindEqualizer();
    noteStateFallback(missing);
    if (plan.hasCustom && impulseViewModel)
        if (const std::string why = impulseViewModel->silentPositionReason(impulseViewModel->getCurrentPositionIndex());
            !why.empty())
            spdlog::warn("the restored stage is silent: {}", why);
    lastStateRefusal.clear();
    const bool taken = plan.hasMeta ? setGuiData(plan.meta) : true;
    stateChanged(); // also when only parameters changed: a preset or snapshot was taken as a whole
    return taken;
}

nlohmann::json Plugin::saveState()
{
    nlohmann::json result = nlohmann::json::object();
    nlohmann::json parameters = getParametersState();
    if (!isEmptyState(parameters))
        result["parameters"] = std::move(parameters);
    result["custom"] = saveCustom();
    notifyObservers(Toolkit::kSaveGuiData, &guiData);
    if (nestsDeeperThan(guiData, kMaxStateNesting - 2)) {
        // Writing or copying it would recurse once per level; the state is saved without it.
        spdlog::error("the GUI data nests deeper than a state may hold and is not saved");
        guiData = nullptr;
    } else if (const std::string why = guiDataTooLarge(guiData); !why.empty()) {
        // A state holding it would be refused when read again.
        spdlog::error("{}: it is not saved", why);
        guiData = nullptr;
    }
    if (!isEmptyState(guiData))
        result["meta"] = guiData;
    return result;
}

nlohmann::json Plugin::getParametersState()
{
    nlohmann::json result;
    for (int i = 0; i < getParameterCount(); ++i)
        result[getParameterId(i)] = static_cast<double>(getParameterMappedValue(i));
    return result;
}

void Plugin::setParametersState(const nlohmann::json& parameters)
{
    const int count = getParameterCount();
    std::vector<bool> seen(static_cast<std::size_t>(count), false);
    if (parameters.is_object()) {
        for (const auto& [id, value] : parameters.items()) {
            if (!value.is_number())
                continue;
            const double plain = value.get<double>();
            const int index = getParameterIndex(id.c_str());
            if (index < 0 || index >= count || !std::isfinite(plain))
                continue;
            const double limit = std::numeric_limits<float>::max();
            setParameterMappedValue(index, static_cast<float>(std::clamp(plain, -limit, limit)));
            seen[static_cast<std::size_t>(index)] = true;
        }
    }
    for (int i = 0; i < count; ++i)
        if (!seen[static_cast<std::size_t>(i)])
            setParameterValue(i, getParameterDefaultValue(i));
}

void Plugin::restoredParameters()
{
    // Width and reverb time reach the engine through the audio view model, as after an edit gesture.
    if (impulseAudioViewModel)
        impulseAudioViewModel->syncParameters();
}

void Plugin::restoreEqualizer(const nlohmann::json& parameters)
{
    // The band parameters reach the model when a gesture on them ends; a restore ends one on each, after the
    // position is chosen, so that the restored bands land in the current position's model.
    const int first = eqParameters.getFirstIndex();
    if (first <= 0)
        return;
    for (int i = first + 1; i <= first + 25 && i < getParameterCount(); ++i) {
        const auto value = parameters.is_object() ? parameters.find(getParameterId(i)) : parameters.end();
        if (parameters.is_object() && value != parameters.end() && value->is_number() &&
            std::isfinite(value->get<double>()))
            setParameterMappedValue(i, static_cast<float>(value->get<double>()));
        else
            setParameterValue(i, getParameterDefaultValue(i));
        setParameterEditing(i, true);
        setParameterEditing(i, false);
    }
}

nlohmann::json Plugin::saveCustom()
{
    spdlog::info("saveCustom");
    nlohmann::json result = {{"positionIndex", view_model::currentPositionForState(dataModel)}};
    if (presetCreation())
        result["dataModel"] = ValueTree::toBase64Binary(dataModel);
    return result;
}

bool Plugin::loadCustom(const nlohmann::json& custom)
{
    try {
        if (nestsDeeperThan(custom, kMaxStateNesting - 2))
            throw StateRefused("\"custom\" nests deeper than a state may");
        const StatePlan checked = planStateData(nlohmann::json{{"custom", custom}}, presetCreation());
        const std::string missing = missingStatePosition(checked);
        applyCustom(checked.positionIndex, checked.dataModel, !missing.empty());
        noteStateFallback(missing);
        return true;
    } catch (const StateRefused& e) {
        return refuseState(e.what());
    }
}

void Plugin::applyCustom(std::optional<int> positionIndex, const std::optional<ValueTree>& model,
                         bool positionMissing)
{
    // A position the stage does not have is not kept, nor one an earlier state left: the position a new
    // instance starts at is taken, so that the state plays alike in every instance.
    if (positionMissing)
        pendingPositionIndex.reset();
    else if (positionIndex)
        pendingPositionIndex = positionIndex;
    if (model) {
        dataModel = model->createCopy();
        bindStage(defaultPositionIndex());
    } else if (ValueTree stage = dataModel.getChildWithType(data::keys::stage); stage.isValid()) {
        const int wanted = positionMissing ? startingPositionIndex() : pendingPositionIndex.value_or(0);
        data::setCurrentPositionIndex(stage, wanted >= 0 && wanted < stage.getNumChildren() ? wanted : 0);
    }
    spdlog::info("loadCustom");
}

bool Plugin::setGuiData(const nlohmann::json& data)
{
    if (nestsDeeperThan(data, kMaxStateNesting - 2)) {
        spdlog::error("the GUI data nests deeper than a state may hold and is refused");
        return false;
    }
    if (const std::string why = guiDataTooLarge(data); !why.empty()) {
        spdlog::error("{}: it is refused", why);
        return false;
    }
    guiData = data;
    notifyObservers(Toolkit::kLoadGuiData, &guiData);
    return true;
}

// ---- A/B snapshots ----

nlohmann::json Plugin::getABState()
{
    return {{"parameters", getParametersState()}, {"positionIndex", impulseViewModel->getCurrentPositionIndex()}};
}

void Plugin::applySnapshotParameters(nlohmann::json parameters)
{
    // A snapshot never switches the bypass.
    if (parameters.is_object() || parameters.is_null()) {
        const int bypass = getParameterIndex("bypass");
        if (bypass >= 0)
            parameters["bypass"] = static_cast<double>(getParameterMappedValue(bypass));
    }
    setParametersState(parameters);
    restoredParameters();
}

bool Plugin::setABState(const nlohmann::json& snapshot)
{
    if (!snapshot.is_object())
        return false;
    const auto parameters = snapshot.find("parameters");
    if (parameters != snapshot.end())
        applySnapshotParameters(*parameters);
    const auto index = snapshot.find("positionIndex");
    if (index == snapshot.end() || !index->is_number_integer())
        return false;
    const auto position = readStateInt(*index);
    if (!position || *position < 0 || *position >= impulseViewModel->getNumberOfAvailablePositions())
        return false;
    pendingPositionIndex = position;
    impulseViewModel->setCurrentPositionIndex(*position);
    if (parameters != snapshot.end())
        restoreEqualizer(*parameters);
    return true;
}

void Plugin::copyABState()
{
    abSnapshot = saveState();
    stateChanged();
}

bool Plugin::switchABState()
{
    if (presetCreation()) {
        nlohmann::json taken = saveState();
        if (!isEmptyState(abSnapshot)) {
            nlohmann::json stored = abSnapshot;
            if (stored.is_object() && stored.contains("positionIndex") && !stored.contains("custom")) {
                // Taken by a switch without preset creation: its position is loaded like a state's.
                stored["custom"] = {{"positionIndex", stored["positionIndex"]}};
                stored.erase("positionIndex");
            }
            if (stored.is_object() && stored.contains("parameters")) {
                const int bypass = getParameterIndex("bypass");
                if (bypass >= 0 && stored["parameters"].is_object())
                    stored["parameters"]["bypass"] = static_cast<double>(getParameterMappedValue(bypass));
            }
            if (!loadState(stored)) {
                spdlog::warn("A/B switch refused: {}", lastStateRefusal);
                return false;
            }
        }
        abSnapshot = std::move(taken); // so that a second switch returns to the start
            stateChanged();
        return true;
    }
    nlohmann::json current = getABState();
    if (!isEmptyState(abSnapshot)) {
        setABState(abSnapshot);
        if (impulseAudioViewModel)
            impulseAudioViewModel->setDataModel(dataModel.getChildWithType(data::keys::stage));
    }
    abSnapshot = std::move(current);
    stateChanged();
    return true;
}

} // namespace hqz::stage
