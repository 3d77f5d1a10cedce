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

ValueTree decodeDataModel(const nlohmann::json& stored)
{
    const ValueTreeArchive::Limits limits = data::modelArchiveLimits();
    ValueTree tree;
    if (stored.is_binary()) {
        // The JSON form as written, kept as text while the state was read.
        const auto& bytes = stored.get_binary();
        tree = ValueTreeArchive::fromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                          limits);
    } else if (stored.is_string()) {
        const auto& text = stored.get_ref<const std::string&>();
        if (!ValueTreeArchive::isBase64(text))
            throw std::invalid_argument("the stored data model is not base64 text");
        tree = ValueTreeArchive::fromBinary(ValueTreeArchive::decodeBase64(text), limits);
    } else {
        // Writing the JSON form out again recurses once per level: deep documents are refused first.
        if (nestsDeeperThan(stored, kMaxStateNesting))
            throw std::invalid_argument("the stored data model nests deeper than " + std::to_string(kMaxStateNesting) +
                                        " levels");
        tree = ValueTreeArchive::fromJson(stored.dump(), limits);
    }
    if (!tree.isValid())
        throw std::runtime_error("the stored data model is empty");
    return tree;
}

std::optional<ValueTree> dataModelFromStateText(const std::vector<char>& bytes)
{
    const BoundedJson parsed = parseBoundedJson(std::string_view(bytes.data(), bytes.size()), stateTextBounds());
    if (parsed.status == BoundedJson::Status::TooDeep)
        spdlog::error("the preset nests deeper than {} levels", kMaxStateNesting);
    if (parsed.status == BoundedJson::Status::TooLarge)
        spdlog::error("the preset is refused: {}", parsed.why);
    const nlohmann::json& state = parsed.value;
    if (!state.is_object() || !state.contains("data") || !state["data"].is_object())
        return std::nullopt;
    const auto& data = state["data"];
    if (!data.contains("custom") || !data["custom"].is_object() || !data["custom"].contains("dataModel"))
        return std::nullopt;
    std::optional<ValueTree> model;
    try {
        model = decodeDataModel(data["custom"]["dataModel"]);
    } catch (const std::exception& e) {
        spdlog::error("the preset's data model cannot be read: {}", e.what());
        return std::nullopt;
    }
    try {
        data::checkDataModel(*model);
    } catch (const std::invalid_argument& e) {
        // A model that would not bind or play is refused whole: binding it would leave every position silent.
        spdlog::error("the preset's data model is refused: {}", e.what());
        return std::nullopt;
    }
    return model;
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
