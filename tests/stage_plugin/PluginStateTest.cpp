// The state chunk: its written form, round trips, refused blocks and the A/B snapshots.
#include "PluginFixture.h"

#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/StageDataModel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

TEST(StagePluginState, AcceptedAndRefusedVersions)
{
    struct Row {
        const char* version;
        bool accepted;
    };
    const Row rows[] = {{"0", true},     {"-3", true},   {"0.9", true},  {"false", true},    {"1", false},
                        {"1.5", false},  {"true", false}, {"\"0\"", false}, {"null", false}, {"[0]", false},
                        {"1e300", false}};
    for (const auto& row : rows) {
        auto plugin = makePlugin();
        const std::string text = std::string("{\"version\":") + row.version + ",\"data\":{}}";
        EXPECT_EQ(restore(*plugin, text), row.accepted) << text;
    }
}

TEST(StagePluginState, RefusedBlocksChangeNothing)
{
    const char* blocks[] = {
        "not json",
        "{\"data\":{\"parameters\":{\"dryWet\":0.1}}}",
        "{\"version\":0}",
        "{\"version\":0,\"data\":{\"parameters\":[0.1]}}",
        "{\"version\":0,\"data\":{\"parameters\":5}}",
        "{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":{\"positionIndex\":\"two\"}}}",
        "{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":{\"positionIndex\":1e20}}}",
        "{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":0.1},\"custom\":[1]}}",
        "{\"version\":{},\"data\":{}}",
        "[0]",
    };
    for (const char* block : blocks) {
        auto plugin = makePlugin();
        setPlain(*plugin, "dryWet", 0.7f);
        const std::string before = stateOf(*plugin);
        EXPECT_FALSE(restore(*plugin, block)) << block;
        EXPECT_EQ(stateOf(*plugin), before) << block;
    }
}

TEST(StagePluginState, AcceptedOddBlocks)
{
    auto plugin = makePlugin();
    setPlain(*plugin, "dryWet", 0.7f);
    const std::string before = stateOf(*plugin);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{}}"));
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":5}"));
    EXPECT_EQ(stateOf(*plugin), before);
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"parameters\":{\"dryWet\":\"x\",\"nothing\":1}}}"));
    EXPECT_FLOAT_EQ(plain(*plugin, "dryWet"), 1.0f) << "absent and wrongly typed values return to the default";
    EXPECT_TRUE(restore(*plugin, "{\"version\":0,\"data\":{\"custom\":{\"positionIndex\":0.7}}}"));
    EXPECT_EQ(plugin->getPendingPositionIndex(), 0);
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

TEST(StagePluginAB, SnapshotFromInitListsEverythingButBypass)
{
    auto plugin = makePlugin();
    const json& snapshot = plugin->getABSnapshot();
    EXPECT_EQ(snapshot["parameters"].size(), 136u);
    EXPECT_FALSE(snapshot["parameters"].contains("bypass"));
    EXPECT_EQ(snapshot["custom"], json({{"positionIndex", 0}}));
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
