// The state chunk: its written form, round trips, refused blocks and the A/B snapshots.
#include "PluginFixture.h"

#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/StageDataModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <random>

using namespace stage_plugin_test;
using nlohmann::json;

namespace {

void setPlain(StagePlugin& plugin, const char* id, float plain)
{
    plugin.setParameterMappedValue(plugin.getParameterIndex(id), plain);
}

float plain(StagePlugin& plugin, const char* id)
{
    return plugin.getParameterMappedValue(plugin.getParameterIndex(id));
}

} // namespace

TEST(StagePluginState, FreshStateIsCompactSortedJson)
{
    auto plugin = makePlugin();
    const std::string text = stateOf(*plugin);
    EXPECT_EQ(text.rfind("{\"data\":{\"custom\":{\"positionIndex\":31},\"parameters\":{\"bypass\":0.0,\"dryBalance\":0.5,"
                         "\"dryWet\":1.0,\"eq0enabled\":0.0,",
                         0),
              0u)
        << text.substr(0, 200);
    EXPECT_NE(text.find("\"reverbTime\":1.7999999523162842"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 14), "},\"version\":0}");
    EXPECT_EQ(text.find(' '), std::string::npos);
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed["data"]["parameters"].size(), 137u);
}

TEST(StagePluginState, RoundTripIsByteIdentical)
{
    auto plugin = makePlugin();
    setPlain(*plugin, "dryWet", 0.3f);
    setPlain(*plugin, "eq1enabled", 1.0f);
    const std::string first = stateOf(*plugin);
    ASSERT_TRUE(restore(*plugin, first));
    EXPECT_EQ(stateOf(*plugin), first);
}

TEST(StagePluginState, RandomValuesCarryToANewInstance)
{
    auto source = makePlugin();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < source->getParameterCount(); ++i)
        source->setParameterValue(i, unit(random));
    const std::string text = stateOf(*source);
    auto target = makePlugin();
    ASSERT_TRUE(restore(*target, text));
    for (int i = 0; i < source->getParameterCount(); ++i)
        EXPECT_EQ(target->getParameterMappedValue(i), source->getParameterMappedValue(i)) << source->getParameterId(i);
    EXPECT_EQ(stateOf(*target), text);
}

TEST(StagePluginState, RestoredWidthAndReverbTimeReachTheEngine)
{
    auto plugin = makePlugin();
    auto state = json::parse(stateOf(*plugin));
    state["data"]["parameters"]["reverbTime"] = 3.0;
    state["data"]["parameters"]["width"] = 0.5;
    state["data"]["parameters"]["eq2gain"] = 2.0;
    state["data"]["parameters"]["eq2enabled"] = 1.0;
    state["data"].erase("custom");
    ASSERT_TRUE(restore(*plugin, state.dump()));
    ASSERT_TRUE(plugin->getImpulseViewModel().getStage().isValid());
    EXPECT_FLOAT_EQ(plugin->getImpulseAudioViewModel().getReverbTime(), 3.0f);
    EXPECT_FLOAT_EQ(plugin->getImpulseAudioViewModel().getHalfWidth(), 0.25f);
    const auto stage = plugin->getImpulseViewModel().getStage();
    const auto config = hqz::stage::data::getPositionNode(stage, hqz::stage::data::getCurrentPositionIndex(stage));
    EXPECT_NEAR(hqz::stage::data::getEqGain(config, 2), 2.0, 1e-5);
    EXPECT_TRUE(hqz::stage::data::getEqEnabled(config, 2));
}

TEST(StagePluginState, OnlyVersionZeroIsAccepted)
{
    // The plug-in writes 0; a negative, fractional or boolean version is no state of any version.
    struct Row {
        const char* version;
        bool accepted;
    };
    const Row rows[] = {{"0", true},      {"0.0", true},    {"-0", true},    {"-1", false},   {"-3", false},
                        {"0.5", false},   {"0.9", false},   {"false", false}, {"true", false}, {"1", false},
                        {"1.5", false},   {"\"0\"", false}, {"null", false}, {"[0]", false},  {"1e300", false}};
    for (const auto& row : rows) {
        auto plugin = makePlugin();
        const std::string text = std::string("{\"version\":") + row.version + ",\"data\":{}}";
        EXPECT_EQ(restore(*plugin, text), row.accepted) << text;
        if (!row.accepted) {
            EXPECT_NE(plugin->getLastStateRefusal().find("\"version\""), std::string::npos)
                << text << ": " << plugin->getLastStateRefusal();
        }
    }
}

// Objects or arrays nested `levels` deep around a number.
std::string nested(int levels)
{
    return std::string(static_cast<std::size_t>(levels), '[') + "1" + std::string(static_cast<std::size_t>(levels), ']');
}

TEST(StagePluginState, HostileBlocksAreRefusedWithTheirReasonAndChangeNothing)
{
    const std::string deep = nested(100000);
    const std::string justTooDeep = nested(63); // 65 levels with "data" and the block
    struct Row {
        std::string block;
        const char* reason;
    };
    const Row rows[] = {
        {"not json", "not JSON"},
        {"{\"data\":{\"parameters\":{\"dryWet\":0.1}}}", "no \"version\""},
        {"{\"version\":0}", "no \"data\""},
        {"[0]", "not an object"},
        {"{\"version\":{},\"data\":{}}", "\"version\""},
        {"{\"version\":0,\"data\":5}", "\"data\" is number"},
        {"{\"version\":0,\"data\":\"text\"}", "\"data\" is string"},
        {"{\"version\":0,\"data\":[1]}", "\"data\" is array"},
        {"{\"version\":0,\"data\":null}", "\"data\" is null"},
        {"{\"version\":0,\"data\":{\"parameters\":[0.1]}}", "\"parameters\" is array"},
        {"{\"version\":0,\"data\":{\"parameters\":5}}", "\"parameters\" is number"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":[1]}}", "\"custom\" is array"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":{\"positionIndex\":\"two\"}}}", "positionIndex"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":{\"positionIndex\":1e20}}}", "positionIndex"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1,\"deep\":" + deep + "}}}", "deeper than 64"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":{\"deep\":" + deep + "}}}", "deeper than 64"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"meta\":" + deep + "}}", "deeper than 64"},
        {"{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"meta\":" + justTooDeep + "}}", "deeper than 64"},
        {"{\"version\":" + deep + ",\"data\":{}}", "deeper than 64"},
        // Reading stops at the first level too many: what follows is never read, let alone built.
        {std::string(10 << 20, '['), "deeper than 64"},
        {"{\"version\":0,\"data\":{\"meta\":" + std::string(63, '[') + " not read", "deeper than 64"},
    };
    auto plugin = makePlugin();
    setPlain(*plugin, "dryWet", 0.7f);
    const std::string before = stateOf(*plugin);
    for (const auto& row : rows) {
        const std::string shown = row.block.substr(0, 120);
        EXPECT_FALSE(restore(*plugin, row.block)) << shown;
        EXPECT_NE(plugin->getLastStateRefusal().find(row.reason), std::string::npos)
            << shown << ": " << plugin->getLastStateRefusal();
        EXPECT_EQ(stateOf(*plugin), before) << shown;
    }
    // The same checks guard the plug-in's own entry for parsed state data.
    EXPECT_FALSE(plugin->loadState(json::parse("{\"meta\":" + deep + "}")));
    EXPECT_FALSE(plugin->loadState(5));
    EXPECT_EQ(stateOf(*plugin), before);
    // A block one level shallower is accepted.
    ASSERT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"meta\":" + nested(62) + "}}"));
    EXPECT_TRUE(plugin->getLastStateRefusal().empty());
}

TEST(StagePluginState, AcceptedOddBlocks)
{
    auto plugin = makePlugin();
    setPlain(*plugin, "dryWet", 0.7f);
    const std::string before = stateOf(*plugin);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{}}"));
    EXPECT_EQ(stateOf(*plugin), before);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":null,\"nothing\":1}}}"));
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 1.0f) << "absent and null values return to the default";
    // Whole numbers are taken as they are written, with or without a fraction.
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"parameters\":{\"bypass\":1,\"dryWet\":0}}}"));
    const std::string withInts = stateOf(*plugin);
    EXPECT_FLOAT_EQ(plain(*plugin, "bypass"), 1.0f);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"parameters\":{\"bypass\":1.0,\"dryWet\":0.0}}}"));
    EXPECT_EQ(stateOf(*plugin), withInts);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":0.7}}}"));
    EXPECT_EQ(plugin->getPendingPositionIndex(), 0);
}

// A state names a position this stage does not have: saved with another stage (with preset creation on and
// positions added, opened with it off, so that its model is not taken), or written by hand. It is taken
// whole but for its position: the parameters and the GUI data are restored, the position is the one a new
// instance starts at (not the one the instance was at), the log and the request "getStateFallback" say so,
// and what is saved then reads back as it is.
TEST(StagePluginState, APositionTheStageLacksFallsBackToTheDefaultPosition)
{
    namespace data = hqz::stage::data;
    const auto fresh = makePlugin();
    const int start = fresh->getImpulseViewModel().getCurrentPositionIndex();
    const int count = fresh->getImpulseViewModel().getNumberOfAvailablePositions();
    ASSERT_GT(count, 3);
    // The Ardour case: 39 positions when saved, the current one added last but one.
    hqz::ValueTree bigger = fresh->getDataModel().createCopy();
    hqz::ValueTree biggerStage = bigger.getChildWithType(data::keys::stage);
    data::addStagePosition(biggerStage);
    data::addStagePosition(biggerStage);
    data::setCurrentPositionIndex(biggerStage, count + 1);
    struct Row {
        const char* what;
        json custom;
        int named;
    } const rows[] = {
        {"saved with a larger stage", {{"positionIndex", count + 1}, {"dataModel", hqz::ValueTree::toBase64Binary(bigger)}}, count + 1},
        {"the position count", {{"positionIndex", count}}, count},
        {"far past the end", {{"positionIndex", 1000000}}, 1000000},
        {"negative", {{"positionIndex", -1}}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto plugin = makePlugin();
        plugin->getImpulseViewModel().setCurrentPositionIndex((start + 5) % count);
        const json state = {{"version", 0},
                            {"data",
                             {{"parameters", {{"dryWet", 0.25}, {"width", 1.5}}},
                              {"custom", row.custom},
                              {"meta", {{"zoom", 2}}}}}};
        ASSERT_TRUE(restore(*plugin, state.dump())) << plugin->getLastStateRefusal();
        EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.25f);
        EXPECT_FLOAT_EQ(plain(*plugin, "width"), 1.5f);
        EXPECT_FLOAT_EQ(plain(*plugin, "reverbTime"), plain(*fresh, "reverbTime")) << "absent: the default";
        EXPECT_EQ(plugin->getImpulseViewModel().getNumberOfAvailablePositions(), count) << "no model is taken";
        EXPECT_EQ(plugin->getImpulseViewModel().getCurrentPositionIndex(), start);
        const std::string note = "\"custom\".\"positionIndex\" " + std::to_string(row.named) +
                                 " names no stage position (the stage has " + std::to_string(count) +
                                 "): the default position " + std::to_string(start) + " is taken instead";
        EXPECT_EQ(plugin->getLastStateFallback(), note);
        Toolkit::StateRefusalRequest told{};
        ASSERT_TRUE(plugin->handleRequest("getStateFallback", &told));
        EXPECT_EQ(std::string(told.reason), note);
        EXPECT_NE(readText(userProductFolder() / "logs" / "log.txt").find("state: " + note), std::string::npos);

        const json saved = json::parse(stateOf(*plugin));
        EXPECT_EQ(saved["data"]["custom"]["positionIndex"], start);
        EXPECT_EQ(saved["data"]["meta"], json({{"zoom", 2}}));
        ASSERT_TRUE(restore(*plugin, saved.dump()));
        EXPECT_EQ(plugin->getLastStateFallback(), "") << "a state taken as saved clears the note";
        ASSERT_TRUE(plugin->handleRequest("getStateFallback", &told));
        EXPECT_STREQ(told.reason, "");
    }
    EXPECT_FALSE(fresh->handleRequest("getStateFallback", nullptr));
}

TEST(StagePluginState, GuiDataIsKeptAndInvalidTextNeverFails)
{
    auto plugin = makePlugin();
    ASSERT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"meta\":{\"zoom\":2}}}"));
    auto state = json::parse(stateOf(*plugin));
    EXPECT_EQ(state["data"]["meta"], json({{"zoom", 2}}));
    plugin->setGuiData(json{{"name", std::string("bad \xff text")}});
    EXPECT_GT(stateOf(*plugin).size(), 0u);
}

TEST(StagePluginState, GuiDataTooDeepIsNeitherTakenNorSaved)
{
    // The GUI hands its data over when the state is saved; data nested too deeply to write is left out.
    struct DeepGui : Toolkit::PluginObserver {
        bool notify(int, void* data) override
        {
            *static_cast<json*>(data) = json::parse(nested(100000));
            return true;
        }
    } gui;
    auto plugin = makePlugin();
    EXPECT_FALSE(plugin->setGuiData(json::parse(nested(100000))));
    plugin->addObserver(&gui, Toolkit::kSaveGuiData);
    const json saved = json::parse(stateOf(*plugin));
    plugin->removeObserver(&gui, Toolkit::kSaveGuiData);
    EXPECT_FALSE(saved["data"].contains("meta"));
    EXPECT_TRUE(saved["data"].contains("parameters"));
}

TEST(StagePluginAB, SnapshotFromInitListsEverythingButBypass)
{
    auto plugin = makePlugin();
    const json& snapshot = plugin->getABSnapshot();
    EXPECT_EQ(snapshot["parameters"].size(), 136u);
    EXPECT_FALSE(snapshot["parameters"].contains("bypass"));
    // Taken after the default stage was chosen: its current position.
    EXPECT_EQ(snapshot["custom"], json({{"positionIndex", plugin->getImpulseViewModel().getCurrentPositionIndex()}}));
    EXPECT_EQ(json::parse(stateOf(*plugin))["data"]["custom"], snapshot["custom"]);
    EXPECT_FALSE(snapshot.contains("meta"));
}

TEST(StagePluginAB, SwitchingTwiceReturnsTheFirstStateAndKeepsBypass)
{
    auto plugin = makePlugin();
    setPlain(*plugin, "dryWet", 0.25f);
    plugin->copyABState();
    setPlain(*plugin, "dryWet", 0.75f);
    setPlain(*plugin, "bypass", 1.0f);
    plugin->switchABState();
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.25f);
    EXPECT_FLOAT_EQ(plain(*plugin, "bypass"), 1.0f) << "a snapshot never switches the bypass";
    plugin->switchABState();
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.75f);
    plugin->switchABState();
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.25f);
    EXPECT_FLOAT_EQ(plain(*plugin, "bypass"), 1.0f);
}

TEST(StagePluginAB, PositionMustBeAnIntegerNamingAPosition)
{
    auto plugin = makePlugin();
    json snapshot = plugin->getABState();
    snapshot["parameters"]["dryWet"] = 0.5;
    snapshot["positionIndex"] = 2.7;
    EXPECT_FALSE(plugin->setABState(snapshot));
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.5f) << "parameters are applied first";
    snapshot["positionIndex"] = 40;
    EXPECT_FALSE(plugin->setABState(snapshot));
    snapshot["positionIndex"] = 0;
    EXPECT_TRUE(plugin->setABState(snapshot));
}

namespace {

// Reads the stage the way the editor's preset-creation view does on every notification it gets: the number
// of positions, each position's description and the current position. What it reads last is what the
// editor shows; an exception is what the editor reports as a script error.
struct PositionReader : Toolkit::PluginObserver {
    explicit PositionReader(StagePlugin& plugin) : plugin(plugin) { plugin.addObserver(this, Toolkit::kGuiNotification); }
    ~PositionReader() { plugin.removeObserver(this, Toolkit::kGuiNotification); }
    bool notify(int, void*) override
    {
        auto& model = plugin.getImpulseViewModel();
        try {
            count = model.getNumberOfAvailablePositions();
            for (int i = 0; i < count; ++i)
                model.getPositionDTO(i);
            current = model.getCurrentPositionIndex();
        } catch (const std::exception& e) {
            errors += std::string(e.what()) + "\n";
        }
        return true;
    }
    StagePlugin& plugin;
    int count = -1;
    int current = -1;
    std::string errors;
};

// Puts the setting back when a test ends, also when it fails.
struct PresetCreationOff {
    ~PresetCreationOff() { writeSetting("presetCreation", "false"); }
};

} // namespace

// With preset creation on, a switch takes the whole model along: a position added on B is gone on A (and
// back on B), and the editor reading the stage on every notification never meets a position that is not
// there. Preset creation is either on when the instance is made (its first snapshot then holds the default
// stage, and the first switch to B is taken) or turned on later.
TEST(StagePluginAB, PresetCreationSwitchTakesTheModelsPositionsAlong)
{
    PresetCreationOff restoreSetting;
    for (const bool onAtStart : {true, false}) {
        SCOPED_TRACE(onAtStart ? "preset creation on at the start" : "preset creation turned on later");
        writeSetting("presetCreation", onAtStart ? "true" : "false");
        auto plugin = makePlugin();
        plugin->getSettings().setString("presetCreation", "true");
        auto& model = plugin->getImpulseViewModel();
        PositionReader editor(*plugin);
        const int positions = model.getNumberOfAvailablePositions();
        ASSERT_GT(positions, 3);
        model.setCurrentPositionIndex(2);
        setPlain(*plugin, "dryWet", 0.25f);

        ASSERT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
        EXPECT_EQ(model.getNumberOfAvailablePositions(), positions);
        setPlain(*plugin, "dryWet", 0.75f);
        model.addPosition();
        model.setCurrentPositionIndex(positions);
        EXPECT_EQ(editor.count, positions + 1);
        EXPECT_EQ(editor.current, positions);

        ASSERT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
        EXPECT_EQ(model.getNumberOfAvailablePositions(), positions);
        EXPECT_EQ(model.getCurrentPositionIndex(), 2);
        EXPECT_EQ(editor.count, positions);
        EXPECT_EQ(editor.current, 2);
        EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.25f);

        ASSERT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
        EXPECT_EQ(editor.count, positions + 1);
        EXPECT_EQ(editor.current, positions);
        EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.75f);
        EXPECT_EQ(editor.errors, "");
    }
}

// A side stored by a switch without preset creation holds its position beside the parameters; a switch
// with preset creation on goes back to that position too.
TEST(StagePluginAB, PresetCreationSwitchToASideTakenWithoutItKeepsItsPosition)
{
    auto plugin = makePlugin();
    auto& model = plugin->getImpulseViewModel();
    model.setCurrentPositionIndex(2);
    ASSERT_TRUE(plugin->switchABState());
    model.setCurrentPositionIndex(5);
    plugin->getSettings().setString("presetCreation", "true");
    PresetCreationOff restoreSetting;
    ASSERT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
    EXPECT_EQ(model.getCurrentPositionIndex(), 2);
    ASSERT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
    EXPECT_EQ(model.getCurrentPositionIndex(), 5);
}

// A snapshot that cannot be loaded leaves the plug-in, and the snapshot, as they were: the switch reports
// that it was refused. Here the stored model breaks the model's rules (a source at position 0, which the
// editor never writes).
TEST(StagePluginAB, RefusedSwitchChangesNothing)
{
    namespace data = hqz::stage::data;
    auto plugin = makePlugin();
    plugin->getSettings().setString("presetCreation", "true");
    PresetCreationOff restoreSetting;
    auto& model = plugin->getImpulseViewModel();
    hqz::ValueTree left = data::getPositionNode(model.getStage(), 0).getChildWithType(data::keys::left);
    const auto placed = data::getPositionIndex(left);
    ASSERT_TRUE(placed);
    data::setPositionIndex(left, 0);
    plugin->copyABState();
    const json stored = plugin->getABSnapshot();
    data::setPositionIndex(left, *placed);
    setPlain(*plugin, "dryWet", 0.4f);
    EXPECT_FALSE(plugin->switchABState());
    EXPECT_NE(plugin->getLastStateRefusal().find("names no source position"), std::string::npos)
        << plugin->getLastStateRefusal();
    EXPECT_TRUE(plugin->getABSnapshot() == stored) << "the snapshot stays";
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.4f);
    EXPECT_EQ(data::getPositionIndex(left), placed);
}

// A snapshot whose position was removed since is taken as a state would be: its parameters, at the
// position a new instance starts at.
TEST(StagePluginAB, SwitchToAPositionRemovedSinceTakesTheDefaultPosition)
{
    auto plugin = makePlugin();
    auto& model = plugin->getImpulseViewModel();
    const int start = model.getCurrentPositionIndex();
    const int positions = model.getNumberOfAvailablePositions();
    model.addPosition();
    model.setCurrentPositionIndex(positions);
    setPlain(*plugin, "dryWet", 0.25f);
    plugin->copyABState();
    model.removePosition(positions);
    model.setCurrentPositionIndex(2);
    plugin->getSettings().setString("presetCreation", "true");
    PresetCreationOff restoreSetting;
    setPlain(*plugin, "dryWet", 0.4f);
    EXPECT_TRUE(plugin->switchABState()) << plugin->getLastStateRefusal();
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 0.25f);
    EXPECT_EQ(model.getCurrentPositionIndex(), start);
    EXPECT_NE(plugin->getLastStateFallback().find("names no stage position"), std::string::npos);
}

TEST(StagePluginState, EveryChangeButAParameterTellsTheObserversTheStateChanged)
{
    // The host adapters mark the host's project as changed on kStateChanged; parameter changes reach the
    // host through the parameter notifications instead.
    struct Recorder : Toolkit::PluginObserver {
        bool notify(int, void*) override
        {
            ++changes;
            return true;
        }
        int changes = 0;
    };
    using Edit = std::function<void(StagePlugin&)>;
    const auto editDto = [](const std::function<void(json&)>& change) {
        return [change](StagePlugin& p) {
            auto& model = p.getImpulseViewModel();
            json dto = model.getPositionDTO(1);
            change(dto);
            model.setPositionDTO(1, dto);
        };
    };
    const std::string preset = [] {
        auto source = makePlugin();
        source->getImpulseViewModel().setCurrentPositionIndex(2);
        return stateOf(*source);
    }();
    struct Case {
        const char* what;
        Edit edit;
        bool changes;
    };
    const Case cases[] = {
        {"a stage position chosen", [](StagePlugin& p) { p.getImpulseViewModel().setCurrentPositionIndex(1); }, true},
        {"a mixer level", editDto([](json& d) { d["gain"] = d["gain"].get<double>() * 0.5 + 0.1; }), true},
        {"an impulse's dry mute", editDto([](json& d) { d["impulses"][0]["dryMute"] = !d["impulses"][0]["dryMute"].get<bool>(); }), true},
        {"an equaliser band", editDto([](json& d) { d["eq"][0]["gain"] = d["eq"][0]["gain"].get<double>() + 3.0; }), true},
        {"a preset loaded", [&](StagePlugin& p) { ASSERT_TRUE(restore(p, preset)); }, true},
        {"an A/B copy", [](StagePlugin& p) { p.copyABState(); }, true},
        {"an A/B switch", [](StagePlugin& p) { p.switchABState(); }, true},
        {"a parameter", [](StagePlugin& p) { setPlain(p, "dryWet", 0.4f); }, false},
        {"an equaliser parameter", [](StagePlugin& p) { setPlain(p, "eq1enabled", 1.0f); }, false},
    };
    for (const Case& c : cases) {
        auto plugin = makePlugin();
        Recorder recorder;
        plugin->addObserver(&recorder, Toolkit::kStateChanged);
        c.edit(*plugin);
        plugin->removeObserver(&recorder, Toolkit::kStateChanged);
        if (c.changes)
            EXPECT_GE(recorder.changes, 1) << c.what;
        else
            EXPECT_EQ(recorder.changes, 0) << c.what;
    }
}
