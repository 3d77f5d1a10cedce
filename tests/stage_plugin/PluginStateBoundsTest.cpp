// States, presets and "init" presets that are broken or hold more than the plug-in keeps: refused whole,
// with the reason, through the plug-in and through the VST 3 adapter; and what the plug-in saves it reads,
// with the sound it played (a new position's). Preset creation is on in this executable, so that states
// carry their model.
#include "PluginFixture.h"

#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/PluginState.h"
#include "products/stage/StageDataModel.h"
#include "tests/vst3_host/HostObjects.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

using namespace stage_plugin_test;
using nlohmann::json;
namespace data = hqz::stage::data;

namespace {

// A model of `positions` new stage positions (copies past the number the editor adds).
hqz::ValueTree modelOf(int positions)
{
    hqz::ValueTree root(data::keys::dataModel);
    hqz::ValueTree stage = data::ensureStage(root);
    data::addStagePosition(stage);
    for (int i = 1; i < positions; ++i)
        stage.addChild(stage.getChild(0).createCopy(), -1);
    return root;
}

std::string stateWith(const json& storedModel)
{
    return json{{"version", 0}, {"data", {{"custom", {{"positionIndex", 0}, {"dataModel", storedModel}}}}}}.dump();
}

std::string stateWithModel(const hqz::ValueTree& model)
{
    return stateWith(hqz::ValueTree::toBase64Binary(model));
}

struct BadInput {
    const char* what;
    std::string text;
    const char* reason;
};

std::vector<BadInput> badInputs()
{
    const std::string good = hqz::ValueTree::toBase64Binary(modelOf(3));
    std::string notBase64 = good;
    notBase64[good.size() / 2] = '*';
    hqz::ValueTree withoutSources = modelOf(3);
    data::getPositionNode(withoutSources.getChildWithType(data::keys::stage), 1).getSharedObject()->children.clear();
    hqz::ValueTree noPositions(data::keys::dataModel);
    data::ensureStage(noPositions);
    std::string manyIds;
    for (int i = 0; i < 70000; ++i)
        manyIds += (i ? ",\"p" : "\"p") + std::to_string(i) + "\":0";
    std::string shortNumbers; // 60 KB as read, more than twice that as written
    for (int i = 0; i < 15000; ++i)
        shortNumbers += i ? ",1e5" : "1e5";
    hqz::ValueTree infiniteWetGain = modelOf(3);
    {
        hqz::ValueTree right = data::getPositionNode(infiniteWetGain.getChildWithType(data::keys::stage), 2)
                                   .getChildWithType(data::keys::right);
        data::Matrix gains = data::getMatrix(right, data::keys::wetGainMatrix);
        gains[2][1] = INFINITY;
        data::setMatrix(right, gains, data::keys::wetGainMatrix);
    }
    const auto withPositionGain = [](double gain) {
        hqz::ValueTree model = modelOf(2);
        hqz::ValueTree config = data::getPositionNode(model.getChildWithType(data::keys::stage), 1);
        data::setGain(config, gain);
        return model;
    };
    const auto withSourcePosition = [](int index) {
        hqz::ValueTree model = modelOf(2);
        hqz::ValueTree left =
            data::getPositionNode(model.getChildWithType(data::keys::stage), 0).getChildWithType(data::keys::left);
        data::setPositionIndex(left, index);
        return model;
    };
    return {
        {"no stage", stateWithModel(hqz::ValueTree(data::keys::dataModel)), "the model has no stage"},
        {"no positions", stateWithModel(noPositions), "the stage has no positions"},
        {"a position without sources", stateWithModel(withoutSources), "stage position 1: stereo input: no \"Left\""},
        {"bad base64", stateWith(notBase64), "the stored data model is not base64 text"},
        {"a binary cut short", stateWith(good.substr(0, good.size() / 8 * 4)), "the state's data model cannot be read"},
        {"a model that is no tree", stateWith(json{{"tree", {{"valid", "yes"}}}}),
         "the state's data model cannot be read: a \"valid\" or a boolean \"data\" is not true or false"},
        {"a model that is null", stateWith(nullptr), "the stored data model is null, neither base64 text nor a tree"},
        {"a model that is a number", stateWith(5), "the stored data model is number, neither base64 text nor a tree"},
        {"an empty model", stateWith(""), "the stored data model is an empty text"},
        {"a model cut to its first byte", stateWith("AQ=="), "cannot be read: it ends before its tree does (cut short)"},
        {"an infinite wet gain", stateWithModel(infiniteWetGain),
         "stage position 2: stereo input: source \"Right\": \"wetGainMatrix\" holds inf is not a linear gain"},
        {"an infinite position gain", stateWithModel(withPositionGain(INFINITY)), "\"idGain\" holds inf"},
        {"an absurd position gain", stateWithModel(withPositionGain(1e300)), "\"idGain\" holds 1e+300"},
        {"a source position outside the stage", stateWithModel(withSourcePosition(99999)),
         "\"positionIndex\" holds 99999 is not a source position (-1 for none) from -1 to 55"},
        {"the lowest source position", stateWithModel(withSourcePosition(INT_MIN)), "holds -2147483648 is not a source"},
        {"source position 0, neither none nor a placement", stateWithModel(withSourcePosition(0)),
         "stage position 0: stereo input: source \"Left\": \"positionIndex\" holds 0, which names no source position"},
        {"true as the position", json{{"version", 0}, {"data", {{"custom", {{"positionIndex", true}}}}}}.dump(),
         "\"custom\".\"positionIndex\" is a boolean, not a number"},
        {"too many positions", stateWithModel(modelOf(65)), "the stage has 65 positions, more than 64"},
        // A state writes its parameters as numbers: one of another type is not taken as its default.
        {"a parameter as a string", json{{"version", 0}, {"data", {{"parameters", {{"dryWet", "0.25"}}}}}}.dump(),
         "\"parameters\".\"dryWet\" is a string (\"0.25\"), not a number"},
        {"a parameter as a boolean", json{{"version", 0}, {"data", {{"parameters", {{"bypass", true}}}}}}.dump(),
         "\"parameters\".\"bypass\" is a boolean (true), not a number"},
        {"a parameter as an array", json{{"version", 0}, {"data", {{"parameters", {{"width", json::array({1.0})}}}}}}.dump(),
         "\"parameters\".\"width\" is an array, not a number"},
        {"oversized GUI data",
         json{{"version", 0}, {"data", {{"meta", {{"gui", {{"lastPresetPath", std::string(70000, 'p')}}}}}}}}.dump(),
         "the GUI data (\"meta\") takes 70029 bytes as written, more than the 65536 bytes (64 KB) a state holds"},
        {"GUI data larger as written", "{\"version\":0,\"data\":{\"meta\":[" + shortNumbers + "]}}",
         "the GUI data (\"meta\") takes 135001 bytes as written"},
        {"GUI data past what is read of it",
         json{{"version", 0}, {"data", {{"meta", std::string(600000, 'p')}}}}.dump(),
         "the GUI data (\"meta\") takes more than 512 KB of text, and a state holds at most 65536 bytes"},
        {"too many values", "{\"version\":0,\"data\":{\"parameters\":{" + manyIds + "}}}",
         "the document holds more than 65536 values"},
        {"a long text nothing reads", "{\"version\":0,\"data\":{\"unread\":\"" + std::string(70000, 'x') + "\"}}",
         "a text is longer than 64 KB"},
        // A position the stage lacks is no fault of a state, but it does not save a broken one.
        {"a broken model at a position it lacks",
         json{{"version", 0},
              {"data", {{"custom", {{"positionIndex", 99}, {"dataModel", hqz::ValueTree::toBase64Binary(infiniteWetGain)}}}}}}
             .dump(),
         "\"wetGainMatrix\" holds inf"},
    };
}

// Every plug-in of this executable is made here: the first one finds an "init" preset without positions,
// so that the process-wide default model is the built-in one.
std::unique_ptr<StagePlugin> makeCreatorPlugin()
{
    static const bool prepared = [] {
        writeSetting("presetCreation", "true");
        hqz::ValueTree noPositions(data::keys::dataModel);
        data::ensureStage(noPositions);
        writeText(systemPresetFolder() / "init", stateWithModel(noPositions));
        return true;
    }();
    (void)prepared;
    return makePlugin();
}

std::string logText()
{
    return readText(userProductFolder() / "logs" / "log.txt");
}

} // namespace

TEST(StagePluginStateBounds, InitWithoutPositionsFallsBackToTheBuiltInModel)
{
    auto plugin = makeCreatorPlugin();
    EXPECT_EQ(plugin->getDataModel().getChildWithType(data::keys::stage).getNumChildren(), 37);
    EXPECT_NE(logText().find("the \"init\" preset gives no model: the built-in stage is used"), std::string::npos);
}

TEST(StagePluginStateBounds, BadStatesAreRefusedWholeWithTheirReason)
{
    auto plugin = makeCreatorPlugin();
    plugin->setParameterMappedValue(plugin->getParameterIndex("dryWet"), 0.25f);
    const std::string before = stateOf(*plugin);
    for (const BadInput& input : badInputs()) {
        EXPECT_FALSE(restore(*plugin, input.text)) << input.what;
        EXPECT_NE(plugin->getLastStateRefusal().find(input.reason), std::string::npos)
            << input.what << ": " << plugin->getLastStateRefusal();
        EXPECT_EQ(stateOf(*plugin), before) << input.what;
    }
    // A block one byte over the limit is refused before it is read.
    std::vector<char> huge(hqz::stage::kMaxStateBytes + 1, ' ');
    EXPECT_FALSE(plugin->setState(huge.data(), static_cast<int>(huge.size())));
    EXPECT_NE(plugin->getLastStateRefusal().find("larger than 64 MB"), std::string::npos);
}

TEST(StagePluginStateBounds, BadInitPresetsGiveNoModelAndSayWhy)
{
    auto plugin = makeCreatorPlugin(); // the log goes to the test's folder
    for (const BadInput& input : badInputs()) {
        writeText(systemPresetFolder() / "init", input.text);
        EXPECT_FALSE(hqz::stage::loadDefaultDataModel(0).has_value()) << input.what;
        EXPECT_NE(logText().find(input.reason), std::string::npos) << input.what;
    }
    writeText(systemPresetFolder() / "init", stateWithModel(modelOf(3)));
    EXPECT_TRUE(hqz::stage::loadDefaultDataModel(0).has_value());
}

TEST(StagePluginStateBounds, WhatIsSavedReadsAgain)
{
    auto plugin = makeCreatorPlugin();
    // A state of exactly the limit: the largest model and GUI data the plug-in keeps, padded with blanks.
    hqz::ValueTree largest = modelOf(data::kMaxStagePositions);
    hqz::ValueTree stage = largest.getChildWithType(data::keys::stage);
    for (int p = 0; p < stage.getNumChildren(); ++p) {
        hqz::ValueTree config = data::getPositionNode(stage, p);
        data::setTitle(config, std::string(data::kMaxModelTextBytes, 't'));
    }
    json state = json::parse(stateWithModel(largest));
    state["data"]["meta"] = {{"gui", {{"lastPresetPath", std::string(60000, 'p')}}}};
    std::string text = state.dump();
    text.resize(hqz::stage::kMaxStateBytes, ' ');
    ASSERT_TRUE(restore(*plugin, text)) << plugin->getLastStateRefusal();
    const std::string saved = stateOf(*plugin);
    EXPECT_LT(saved.size(), hqz::stage::kMaxStateBytes);
    ASSERT_TRUE(restore(*plugin, saved)) << plugin->getLastStateRefusal();
    EXPECT_EQ(stateOf(*plugin), saved);
    EXPECT_EQ(plugin->getDataModel().getChildWithType(data::keys::stage).getNumChildren(), data::kMaxStagePositions);
    // A full stage takes no further position, so the saved model stays one that reads.
    plugin->getImpulseViewModel().addPosition();
    EXPECT_EQ(stateOf(*plugin), saved);
}

TEST(StagePluginStateBounds, GuiDataIsMeasuredAsWrittenWhenSavedAndWhenRead)
{
    auto plugin = makeCreatorPlugin();
    // {"gui":{"lastPresetPath":"pp..."}} takes 29 bytes besides its path.
    const auto guiData = [](std::size_t written) {
        return json{{"gui", {{"lastPresetPath", std::string(written - 29, 'p')}}}};
    };
    struct Row {
        const char* what;
        std::size_t written;
        bool escaped; // every letter of the path as \u0070, six bytes of text for one written
        bool kept;
    } rows[] = {
        {"exactly the limit", 65536, false, true},
        {"the limit, spelled with escapes", 65536, true, true},
        {"one byte more", 65537, false, false},
        {"one byte more, spelled with escapes", 65537, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const json meta = guiData(row.written);
        ASSERT_EQ(hqz::stage::writtenGuiDataSize(meta), row.written);
        const std::string path(row.written - 29, 'p');
        // Saving keeps and writes it only within the limit...
        EXPECT_EQ(plugin->setGuiData(meta), row.kept);
        EXPECT_EQ(stateOf(*plugin).find(path) != std::string::npos, row.kept);
        // ...and reading applies the same rule, however the text spells it.
        std::string text = json{{"version", 0}, {"data", {{"meta", meta}}}}.dump();
        if (row.escaped) {
            std::string spelled;
            for (char c : text)
                spelled += c == 'p' ? std::string("\\u0070") : std::string(1, c);
            text = spelled;
        }
        EXPECT_EQ(restore(*plugin, text), row.kept) << plugin->getLastStateRefusal();
        if (!row.kept)
            EXPECT_NE(plugin->getLastStateRefusal().find("more than the 65536 bytes (64 KB) a state holds"),
                      std::string::npos)
                << plugin->getLastStateRefusal();
        else
            EXPECT_NE(stateOf(*plugin).find(path), std::string::npos);
    }
}

TEST(StagePluginStateBounds, HostSetStateAnswersFalseAndKeepsTheState)
{
    using namespace Steinberg;
    makeCreatorPlugin(); // settings and "init" in place
    auto* effect = new Toolkit::vst3::VST3WrapperEffect();
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
    Vst::IComponent* component = effect;
    host::MemoryStream before;
    ASSERT_EQ(component->getState(&before), kResultOk);

    const BadInput bad = badInputs()[1]; // no positions
    std::vector<unsigned char> bytes = {'S', 'i', 'z', 'e', 0, 0, 0, 0};
    const auto length = static_cast<std::uint32_t>(bad.text.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<unsigned char>(length >> (8 * i));
    bytes.insert(bytes.end(), bad.text.begin(), bad.text.end());
    host::MemoryStream refused(bytes);
    EXPECT_EQ(component->setState(&refused), kResultFalse);
    host::MemoryStream after;
    ASSERT_EQ(component->getState(&after), kResultOk);
    EXPECT_EQ(after.data, before.data);

    before.position = 0;
    EXPECT_EQ(component->setState(&before), kResultOk) << "its own state is taken";
    effect->terminate();
    effect->release();
}

// The editor writes sources that cannot sound: a new position's, before a placement is chosen, and the
// placements 1 to 55 it offers at any of its angles, most of which the pack holds no recording of. Such a
// state loads and saves as it was (nothing the user set is lost), and the plug-in says why its position
// is silent.
TEST(StagePluginStateBounds, SilentStagesTheEditorWritesLoadAndAreReported)
{
    auto plugin = makeCreatorPlugin();
    struct Row {
        const char* what;
        std::optional<int> left, right; // source positions, none when the new position's are kept
        int leftAngle, rightAngle;
        const char* reason; // empty when the position plays
    };
    const Row rows[] = {
        {"a new position", std::nullopt, std::nullopt, 0, 0,
         "stage position 0 plays no reverb: none of its sources has a recording (\"Left\" at no source position; "
         "\"Right\" at none)"},
        {"-1 for both", -1, -1, 300, 300, "(\"Left\" at no source position; \"Right\" at none)"},
        {"placements without a recording", 9, 55, 300, 300,
         "(\"Left\" at source position 9, angle 300; \"Right\" at 55, angle 300); the impulse pack records 16 at "
         "angle 300"},
        {"an angle without recordings", 53, 16, 60, 0,
         "(\"Left\" at source position 53, angle 60; \"Right\" at 16, angle 0); the impulse pack records 53 at "
         "angle 0; none at angle 60"},
        {"one source that sounds", 9, 16, 300, 300, ""},
        {"both sound", 53, 16, 0, 300, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        hqz::ValueTree model = modelOf(2);
        hqz::ValueTree config = data::getPositionNode(model.getChildWithType(data::keys::stage), 0);
        hqz::ValueTree left = config.getChildWithType(data::keys::left), right = config.getChildWithType(data::keys::right);
        if (row.left)
            data::setPositionIndex(left, *row.left);
        if (row.right)
            data::setPositionIndex(right, *row.right);
        data::setAngle(left, row.leftAngle);
        data::setAngle(right, row.rightAngle);
        ASSERT_TRUE(restore(*plugin, stateWithModel(model))) << plugin->getLastStateRefusal();
        const std::string saved = stateOf(*plugin);
        ASSERT_TRUE(restore(*plugin, saved)) << plugin->getLastStateRefusal();
        EXPECT_EQ(stateOf(*plugin), saved);

        Toolkit::StateRefusalRequest silent{};
        ASSERT_TRUE(plugin->handleRequest("getSilentStage", &silent));
        const std::string reason = silent.reason;
        if (*row.reason == '\0') {
            EXPECT_EQ(reason, "");
            continue;
        }
        EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
        EXPECT_NE(logText().find("the restored stage is silent: " + reason), std::string::npos);
    }
    EXPECT_FALSE(plugin->handleRequest("getSilentStage", nullptr));
}

// A state whose stored model lacks the position the state names (written by hand, or by another program)
// is taken with its model; the position falls back to the one the model starts at, and the plug-in says so.
TEST(StagePluginStateBounds, AStoredModelLackingTheStatesPositionIsTakenAtItsOwnPosition)
{
    auto plugin = makeCreatorPlugin();
    hqz::ValueTree model = modelOf(3);
    hqz::ValueTree stage = model.getChildWithType(data::keys::stage);
    data::setCurrentPositionIndex(stage, 1);
    const json state = {
        {"version", 0},
        {"data",
         {{"parameters", {{"dryWet", 0.25}}},
          {"custom", {{"positionIndex", 7}, {"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}};
    ASSERT_TRUE(restore(*plugin, state.dump())) << plugin->getLastStateRefusal();
    EXPECT_EQ(plugin->getImpulseViewModel().getNumberOfAvailablePositions(), 3);
    EXPECT_EQ(plugin->getImpulseViewModel().getCurrentPositionIndex(), 1);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(plugin->getParameterIndex("dryWet")), 0.25f);
    const std::string note = "\"custom\".\"positionIndex\" 7 names no stage position (the stage has 3): the "
                             "default position 1 is taken instead";
    EXPECT_EQ(plugin->getLastStateFallback(), note);
    EXPECT_NE(logText().find("state: " + note), std::string::npos);
    const std::string saved = stateOf(*plugin);
    ASSERT_TRUE(restore(*plugin, saved));
    EXPECT_EQ(plugin->getLastStateFallback(), "");
    EXPECT_EQ(stateOf(*plugin), saved);
}

namespace {

constexpr int kSignalBlock = 256;
constexpr float kSignalRate = 48000.0f;

// The same noise for every instance: block b of the run.
void noiseBlock(StereoBuffers& io, int b)
{
    std::mt19937 random(static_cast<unsigned>(1000 + b));
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    for (auto& channel : io.in)
        for (float& s : channel)
            s = noise(random);
}

double energyOf(const StereoBuffers& io)
{
    double sum = 0.0;
    for (const auto& channel : io.out)
        for (float s : channel)
            sum += double(s) * s;
    return sum;
}

// Starts a plug-in as a host does, playing in real time (chains change with their fades).
void startPlaying(StagePlugin& plugin)
{
    plugin.setSampleRate(kSignalRate);
    plugin.setMaxBlockSize(kSignalBlock);
    ASSERT_TRUE(plugin.start());
    ASSERT_TRUE(plugin.getProcessor().waitForPendingBuild());
}

} // namespace

// A position fresh from ADD, its sources not placed yet, plays no reverb as soon as it is selected (not the
// chain that played before): the wet path is silent, the dry path plays as set. Its saved state, loaded
// into a new instance, plays the same.
TEST(StagePluginStateBounds, ANewPositionPlaysNoReverbAtOnceAndAsItsStateLoads)
{
    const int switchBlocks = static_cast<int>(0.1 * kSignalRate / kSignalBlock) + 6; // fade out, fade in
    const int heardBlocks = 40;
    for (const float amount : {1.0f, 0.5f}) {
        SCOPED_TRACE("Amount " + std::to_string(amount));
        auto plugin = makeCreatorPlugin();
        plugin->setParameterMappedValue(plugin->getParameterIndex("dryWet"), amount);
        selectPositionInSmallPack(*plugin);
        startPlaying(*plugin);
        StereoBuffers io(kSignalBlock);
        int b = 0;
        double before = 0.0;
        for (; b < 40; ++b) {
            noiseBlock(io, b);
            io.run(*plugin);
            before += energyOf(io);
        }
        ASSERT_GT(before, 1e-3) << "the reverb plays before";

        auto& stageView = plugin->getImpulseViewModel();
        const int added = stageView.getNumberOfAvailablePositions();
        stageView.addPosition();
        stageView.setCurrentPositionIndex(added);
        ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
        for (const int end = b + switchBlocks; b < end; ++b) {
            noiseBlock(io, b);
            io.run(*plugin);
        }
        std::vector<std::vector<float>> heard;
        double wet = 0.0;
        for (int i = 0; i < heardBlocks; ++i, ++b) {
            noiseBlock(io, b);
            io.run(*plugin);
            heard.push_back(io.out[0]);
            heard.push_back(io.out[1]);
            wet += energyOf(io);
        }
        if (amount == 1.0f)
            EXPECT_EQ(wet, 0.0) << "fully wet, the new position is silent";
        else
            EXPECT_GT(wet, 1e-3) << "the dry path plays";

        // The state names the new position and holds it; a new instance plays the same from its start.
        const std::string saved = stateOf(*plugin);
        EXPECT_EQ(json::parse(saved)["data"]["custom"]["positionIndex"], added);
        auto reloaded = makeCreatorPlugin();
        ASSERT_TRUE(restore(*reloaded, saved)) << reloaded->getLastStateRefusal();
        EXPECT_EQ(reloaded->getImpulseViewModel().getCurrentPositionIndex(), added);
        startPlaying(*reloaded);
        StereoBuffers again(kSignalBlock);
        // The dry path's delay line and ramps hold the same once the same input has played a while.
        const int from = b - heardBlocks;
        for (int r = from - 8; r < from; ++r) {
            noiseBlock(again, r);
            again.run(*reloaded);
        }
        for (int i = 0; i < heardBlocks; ++i) {
            noiseBlock(again, from + i);
            again.run(*reloaded);
            ASSERT_EQ(again.out[0], heard[2 * static_cast<std::size_t>(i)]) << "block " << i;
            ASSERT_EQ(again.out[1], heard[2 * static_cast<std::size_t>(i) + 1]) << "block " << i;
        }
    }
}
