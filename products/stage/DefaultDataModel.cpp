#include "products/stage/DefaultDataModel.h"

#include "common/utils/ProductInfo.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"
#include "products/stage/StageDataModel.h"
#include "resources/FactoryPresets.h"
#include "toolkit_multiwindow/Speakers.h"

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
    ValueTree tree = stored.is_string() ? ValueTree::fromBase64Binary(stored.get<std::string>())
                                        : ValueTree::fromJsonArchive(stored.dump());
    if (!tree.isValid())
        throw std::runtime_error("the stored data model is empty");
    return tree;
}

std::optional<ValueTree> dataModelFromStateText(const std::vector<char>& bytes)
{
    const nlohmann::json state = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false, false);
    if (!state.is_object() || !state.contains("data") || !state["data"].is_object())
        return std::nullopt;
    const auto& data = state["data"];
    if (!data.contains("custom") || !data["custom"].is_object() || !data["custom"].contains("dataModel"))
        return std::nullopt;
    try {
        return decodeDataModel(data["custom"]["dataModel"]);
    } catch (...) {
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
        const std::vector<char> bytes = presets.loadPreset(name, true);
        if (bytes.empty())
            return std::nullopt;
        return dataModelFromStateText(bytes);
    }
    return std::nullopt;
}

ValueTree builtInDataModel()
{
    const std::string_view text = resources::initPreset();
    if (auto model = dataModelFromStateText(std::vector<char>(text.begin(), text.end())))
        return *model;
    // Only a broken build gets here: one stage position with its initial values.
    ValueTree root(data::keys::dataModel);
    ValueTree stage = data::ensureStage(root);
    data::addStagePosition(stage);
    return root;
}

const ValueTree& defaultDataModel(int category)
{
    auto load = [](int c) {
        auto model = loadDefaultDataModel(c);
        return model ? *model : builtInDataModel();
    };
    if (category <= 0) {
        static const ValueTree stereo = load(0);
        return stereo;
    }
    if (category == 1) {
        static const ValueTree surround = load(1);
        return surround;
    }
    static const ValueTree immersive = load(2);
    return immersive;
}

} // namespace hqz::stage
