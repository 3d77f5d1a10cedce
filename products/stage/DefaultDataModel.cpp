#include "products/stage/DefaultDataModel.h"

#include "common/utils/BoundedJson.h"
#include "common/utils/FileReading.h"
#include "common/utils/ProcessResources.h"
#include "common/utils/ProductInfo.h"
#include "common/utils/ValueTreeArchive.h"
#include "products/stage/PluginState.h"
#include "products/stage/StageDataModel.h"
#include "resources/FactoryPresets.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace hqz::stage {

int outputLayoutCategory(std::uint64_t outputMask)
{
    const int speakers = Toolkit::countSpeakers(outputMask);
    return speakers <= 2 ? 0 : speakers <= 6 ? 1 : 2;
}

std::string presetFolderName()
{
    return std::string(ProductInfo::makerFolder()) + "/" + ProductInfo::name() + "/Presets";
}

namespace {

// The archive readers' own words for a fault (a rapidjson assertion, cereal's read error) in the terms of
// the stored model; other texts stay as they are.
std::string modelFault(const std::string& what)
{
    struct Known {
        const char* archiveText;
        const char* meaning;
    };
    static const Known known[] = {
        {"Failed to read ", "it ends before its tree does (cut short)"},
        {"IsObject()", "a tree record or a value record is not an object"},
        {"IsArray()", "\"properties\", \"children\" or an array's \"data\" is not an array"},
        {"IsBool()", "a \"valid\" or a boolean \"data\" is not true or false"},
        {"IsString()", "a \"type\", a \"key\" or a text \"data\" is not a string"},
        {"kIntFlag", "an \"index\" or an integer \"data\" is not a 32-bit integer"},
        {"IsNumber()", "a number \"data\" is not a number"},
    };
    for (const Known& k : known)
        if (what.find(k.archiveText) != std::string::npos)
            return k.meaning;
    // cereal: "JSON Parsing failed - provided NVP (name) not found"
    const std::string missing = "provided NVP (";
    if (const auto at = what.find(missing); at != std::string::npos) {
        const auto end = what.find(')', at + missing.size());
        if (end != std::string::npos)
            return "a record has no \"" + what.substr(at + missing.size(), end - at - missing.size()) + "\"";
    }
    return what;
}

ValueTree readStoredModel(const nlohmann::json& stored, const ValueTreeArchive::Limits& limits)
{
    if (stored.is_binary()) {
        // The JSON form as written, kept as text while the state was read.
        const auto& bytes = stored.get_binary();
        return ValueTreeArchive::fromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          limits);
    }
    if (stored.is_string()) {
        const auto& text = stored.get_ref<const std::string&>();
        if (text.empty())
            throw std::invalid_argument("the stored data model is an empty text");
        if (!ValueTreeArchive::isBase64(text))
            throw std::invalid_argument("the stored data model is not base64 text");
        return ValueTreeArchive::fromBinary(ValueTreeArchive::decodeBase64(text), limits);
    }
    // The JSON form: an object or array whose first member is the tree record.
    if (!stored.is_object() && !stored.is_array())
        throw std::invalid_argument(std::string("the stored data model is ") + stored.type_name() +
                                    ", neither base64 text nor a tree in JSON form");
    if (stored.empty())
        throw std::invalid_argument(std::string("the stored data model is an empty ") + stored.type_name() +
                                    ", not a tree in JSON form");
    // Writing the JSON form out again recurses once per level: deep documents are refused first.
    if (nestsDeeperThan(stored, kMaxStateNesting))
        throw std::invalid_argument("the stored data model nests deeper than " + std::to_string(kMaxStateNesting) +
                                    " levels");
    return ValueTreeArchive::fromJson(stored.dump(), limits);
}

} // namespace

ValueTree decodeDataModel(const nlohmann::json& stored)
{
    ValueTree tree;
    try {
        tree = readStoredModel(stored, data::modelArchiveLimits());
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(modelFault(e.what()));
    }
    if (!tree.isValid())
        throw std::runtime_error("the stored data model holds no tree (its root is not valid)");
    return tree;
}

std::optional<ValueTree> dataModelFromStateText(const std::vector<char>& bytes)
{
    const BoundedJson parsed = parseBoundedJson(std::string_view(bytes.data(), bytes.size()), stateTextBounds());
    if (!parsed) {
        if (parsed.status != BoundedJson::Status::Invalid)
            spdlog::error("the preset is refused: {}", stateTextRefusal(parsed));
        return std::nullopt;
    }
    const nlohmann::json& state = parsed.value;
    if (!state.is_object() || !state.contains("data"))
        return std::nullopt;
    // The rules of a state: a preset whose model would not bind or play, or whose other parts a state
    // could not hold, is refused whole (binding such a model would leave every position silent).
    try {
        return planStateData(state["data"], true).dataModel;
    } catch (const StateRefused& e) {
        spdlog::error("the preset is refused: {}", e.what());
        return std::nullopt;
    }
}

std::optional<ValueTree> loadDefaultDataModel(int)
{
    Toolkit::SquirrelPresets presets;
    presets.init(presetFolderName().c_str(), nullptr, nullptr);
    for (const auto& name : presets.listPresets(true)) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "init")
            continue;
        // The factory preset as the bundle installs it: its model is the built-in one, which reads
        // without JSON and base64 (and the file is compared piece by piece, never read whole).
        if (utils::regularFileHolds(presets.getPresetPath(name, true), resources::initPreset()))
            return builtInDataModel();
        std::string why;
        const std::vector<char> bytes = presets.loadPreset(name, true, &why);
        if (!why.empty())
            spdlog::error("the \"init\" preset is refused: {}", why);
        auto model = bytes.empty() ? std::nullopt : dataModelFromStateText(bytes);
        if (!model)
            spdlog::error("the \"init\" preset gives no model: the built-in stage is used");
        return model;
    }
    return std::nullopt;
}

ValueTree builtInDataModel()
{
    // The binary form of the same model, embedded beside the text; the text only should it not read.
    try {
        ValueTree model = ValueTreeArchive::fromBinary(resources::initModel());
        if (model.isValid()) {
            data::checkDataModel(model);
            return model;
        }
    } catch (const std::exception& e) {
        spdlog::error("the built-in data model cannot be read: {}", e.what());
    }
    const std::string_view text = resources::initPreset();
    if (auto model = dataModelFromStateText(std::vector<char>(text.begin(), text.end())))
        return *model;
    // Only a broken build gets here: one stage position with its initial values.
    ValueTree root(data::keys::dataModel);
    ValueTree stage = data::ensureStage(root);
    data::addStagePosition(stage);
    return root;
}

ValueTree defaultDataModel(int category)
{
    auto load = [](int c) {
        auto model = loadDefaultDataModel(c);
        return std::make_shared<const ValueTree>(model ? *model : builtInDataModel());
    };
    // Made on first use, released at module exit.
    static ProcessWide<const ValueTree> stereo([load] { return load(0); });
    static ProcessWide<const ValueTree> surround([load] { return load(1); });
    static ProcessWide<const ValueTree> immersive([load] { return load(2); });
    ProcessWide<const ValueTree>* models[] = {&stereo, &surround, &immersive};
    return *models[std::clamp(category, 0, 2)]->get();
}

} // namespace hqz::stage
