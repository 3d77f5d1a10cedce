// Logging, the default data model and its "init" preset, preferences and clipboard files.
#include "PluginFixture.h"

#include "common/utils/ValueTreeArchive.h"
#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/ImpulseViewModel.h"
#include "products/stage/Logging.h"
#include "products/stage/Preferences.h"
#include "toolkit_multiwindow/gui/SquirrelPresets.h"
#include "products/stage/StageDataModel.h"
#include "resources/FactoryPresets.h"
#include "resources/StagePack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

using namespace stage_plugin_test;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A model of three new stage positions showing position 1.
hqz::ValueTree threePositionModel()
{
    hqz::ValueTree model(hqz::stage::data::keys::dataModel);
    hqz::ValueTree stage = hqz::stage::data::ensureStage(model);
    for (int i = 0; i < 3; ++i)
        hqz::stage::data::addStagePosition(stage);
    hqz::stage::data::setCurrentPositionIndex(stage, 1);
    return model;
}

std::string initPresetText()
{
    json state = {{"version", 0},
                  {"data", {{"custom", {{"positionIndex", 1}, {"dataModel", hqz::ValueTree::toBase64Binary(threePositionModel())}}}}}};
    return state.dump();
}

// Every plug-in of this executable is made here, so that the "init" preset is in place before the first
// one loads the process-wide default model.
std::unique_ptr<StagePlugin> makePluginWithPreset()
{
    static const bool written = [] {
        writeText(systemPresetFolder() / "Init", initPresetText());
        return true;
    }();
    (void)written;
    return makePlugin();
}

int shownPosition(StagePlugin& plugin)
{
    return plugin.getImpulseViewModel().getCurrentPositionIndex();
}

} // namespace

// Two plug-ins exist, but only the first is started, and it is started twice. The log must hold
// exactly two start lines and a single session line, and that session line must be the log's first
// line. A second plug-in made in the same process writes no session line of its own, and
// debug-level lines stay out at the info level.
TEST(StagePluginLogging, FirstPluginOpensTheSessionOnce)
{
    auto first = makePluginWithPreset();
    auto second = makePluginWithPreset();
    first->setSampleRate(44100.0f);
    first->setMaxBlockSize(64);
    ASSERT_TRUE(first->start());
    first->stop();
    ASSERT_TRUE(first->start());
    const std::string log = readText(userProductFolder() / "logs" / "log.txt");
    std::size_t starts = 0;
    // Each search resumes one character past the previous match, so every occurrence is counted
    // exactly once and the loop ends when find returns npos.
    for (auto at = log.find("] start()"); at != std::string::npos; at = log.find("] start()", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u) << "one line per start";
    const std::string opening = "Starting log session for Tessaran Stage Reverb Lite 1.1.592";
    ASSERT_NE(log.find(opening), std::string::npos) << log;
    // The first '\n' ends the log's first line, so a session line found before it must start on
    // that first line.
    EXPECT_LT(log.find(opening), log.find('\n')) << "the session line comes first";
    EXPECT_EQ(log.find(opening, log.find(opening) + 1), std::string::npos) << "a second plug-in shares the logger";
    EXPECT_NE(log.find("] init"), std::string::npos);
    EXPECT_EQ(log.find("setupChannelConfig3D"), std::string::npos) << "debug lines stay out at level info";
}

// A folder occupying a log name cannot be opened as a file, so openLogSink moves on to the next
// numbered name: log.txt blocked gives log1.txt, and with log1.txt also made a folder it gives
// log2.txt.
TEST(StagePluginLogging, BlockedFilesGiveTheNextName)
{
    const fs::path folder = testRoot() / "blocked-logs";
    fs::create_directories(folder / "log.txt");
    EXPECT_EQ(hqz::stage::openLogSink(folder.string()).fileName, "log1.txt");
    // The log1.txt entry is removed so that a folder can take its place and block the second
    // choice too.
    fs::remove(folder / "log1.txt");
    fs::create_directories(folder / "log1.txt");
    EXPECT_EQ(hqz::stage::openLogSink(folder.string()).fileName, "log2.txt");
    // A regular file cannot hold a subfolder, so the logs folder beneath it can never be created
    // and the sink comes back null.
    writeText(folder / "plain-file", "x");
    EXPECT_EQ(hqz::stage::openLogSink((folder / "plain-file" / "logs").string()).sink, nullptr)
        << "a folder that cannot exist leaves the plug-in without a log";
}

TEST(StagePluginDefaultModel, CategoryOfTheOutputLayout)
{
    struct Row {
        std::uint64_t mask;
        int category;
    };
    // Each mask sets only its lowest bits, so these rows pin the category boundaries: zero to two
    // bits give 0, three to six bits give 1, and seven up to fifty-one bits give 2.
    const Row rows[] = {{0, 0}, {0x1, 0}, {0x3, 0}, {0x7, 1}, {0x3F, 1}, {0x7F, 2}, {(1ull << 51) - 1, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(hqz::stage::outputLayoutCategory(row.mask), row.category) << row.mask;
}

TEST(StagePluginDefaultModel, InitPresetIsFoundByNameOnly)
{
    // These decoys share the name in other forms: one with an extension, one inside a subfolder.
    // The listing shows they exist, yet the model still comes from the top-level "Init" file
    // alone, with its three positions.
    writeText(systemPresetFolder() / "init.json", "{}");
    writeText(systemPresetFolder() / "sub" / "init", "{}");
    Toolkit::SquirrelPresets presets;
    presets.init(hqz::stage::presetFolderName().c_str(), nullptr, nullptr);
    EXPECT_EQ(presets.listPresets(true), (std::vector<std::string>{"Init", "init.json", "sub/", "sub/init"}));
    const auto model = hqz::stage::loadDefaultDataModel(0);
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->getChildWithType("stage").getNumChildren(), 3);
    // The decoys are removed so later tests see only the "Init" preset in this folder.
    fs::remove(systemPresetFolder() / "init.json");
    fs::remove_all(systemPresetFolder() / "sub");
}

// The "init" preset's state with the given model.
std::string presetWithModel(const json& model)
{
    // Unlike initPresetText, the dataModel field here takes any JSON value, so callers can put in
    // a base64 string of their own or a value of the wrong type.
    return json{{"version", 0}, {"data", {{"custom", {{"positionIndex", 1}, {"dataModel", model}}}}}}.dump();
}

// A three-position model whose position 1 has an integer where a number with a fraction belongs.
hqz::ValueTree modelOfTheWrongKind()
{
    hqz::ValueTree model = threePositionModel();
    hqz::ValueTree config = hqz::stage::data::getPositionNode(model.getChildWithType("stage"), 1);
    // The frequency of the first EQ band is stored as an int32, while the model reader expects a
    // number with a fraction. Reading this model therefore fails to bind, with the reason "is an
    // integer where a number belongs".
    config.setProperty(hqz::stage::data::eqKey(0, hqz::stage::data::keys::frequency), std::int32_t{40});
    return model;
}

TEST(StagePluginDefaultModel, UnreadableInitPresetGivesNoModel)
{
    auto plugin = makePluginWithPreset(); // the log goes to the test's folder
    // This text is 200000 characters long and nested 100000 levels deep. The reader bounds nesting
    // depth, so the expected result is no model at all.
    const std::string deepModel = std::string(100000, '[') + std::string(100000, ']');
    // The rows fail at successive stages: empty text, text that is not JSON, no custom object,
    // custom without a dataModel, a model string that is not base64, a model that is a number, and
    // a model nested too deep.
    const std::string contents[] = {"", "not json", "{}", "{\"version\":0,\"data\":{\"custom\":{}}}",
                                    "{\"version\":0,\"data\":{\"custom\":{\"dataModel\":\"@@@\"}}}",
                                    "{\"version\":0,\"data\":{\"custom\":{\"dataModel\":5}}}",
                                    "{\"version\":0,\"data\":{\"custom\":{\"dataModel\":" + deepModel + "}}}"};
    for (const std::string& content : contents) {
        writeText(systemPresetFolder() / "Init", content);
        // Only the first 80 characters are printed, which keeps a failure message readable for the
        // deep-nesting row.
        EXPECT_FALSE(hqz::stage::loadDefaultDataModel(0).has_value()) << content.substr(0, 80);
    }
    // The good preset is written back so that tests after this one still find a three-position
    // "Init".
    writeText(systemPresetFolder() / "Init", initPresetText());
    EXPECT_TRUE(hqz::stage::loadDefaultDataModel(0).has_value());
}

// The factory preset as installed reads as the built-in model; any other text goes through the preset
// reader, even one of the same length.
TEST(StagePluginDefaultModel, FactoryInitPresetGivesTheBuiltInModel)
{
    auto plugin = makePluginWithPreset(); // the log goes to the test's folder
    const std::string factory(hqz::resources::initPreset());
    std::string sameLength = factory;
    // The first byte is replaced rather than removed, so the text keeps the factory length. A
    // check on length alone could not tell this text apart from the factory one.
    sameLength[0] = '['; // no longer JSON
    // Models are compared through their binary archives, so the whole tree must match the built-in
    // model, not just its top node.
    const std::string builtIn = hqz::ValueTreeArchive::toBinary(hqz::stage::builtInDataModel());
    struct Row {
        const char* what;
        std::string text;
        bool read;
    };
    const Row rows[] = {
        {"the factory preset", factory, true},
        {"the factory preset with a blank after it", factory + " ", true},
        {"one byte changed", sameLength, false},
        {"cut short", factory.substr(0, factory.size() - 1), false},
    };
    for (const auto& row : rows) {
        writeText(systemPresetFolder() / "Init", row.text);
        const auto model = hqz::stage::loadDefaultDataModel(0);
        ASSERT_EQ(model.has_value(), row.read) << row.what;
        if (model) {
            EXPECT_EQ(hqz::ValueTreeArchive::toBinary(*model), builtIn) << row.what;
        }
    }
    writeText(systemPresetFolder() / "Init", initPresetText());
}

TEST(StagePluginDefaultModel, DamagedOrHostileInitPresetIsRefusedWithItsReason)
{
    auto plugin = makePluginWithPreset(); // the log goes to the test's folder
    const fs::path init = systemPresetFolder() / "Init";
    const auto logText = [] { return readText(userProductFolder() / "logs" / "log.txt"); };
    struct Row {
        const char* what;
        std::function<void()> make;
        const char* logged;
    };
    const Row rows[] = {
        {"a model that would not bind",
         [&] { writeText(init, presetWithModel(hqz::ValueTree::toBase64Binary(modelOfTheWrongKind()))); },
         "is an integer where a number belongs"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(init.c_str(), 0600), 0); }, "is not a regular file"},
        {"a file larger than a preset may be",
         [&] {
             writeText(init, "{}");
             // The file is grown to one byte past the preset limit, so it is refused on its size
             // before any parsing happens.
             fs::resize_file(init, Toolkit::SquirrelPresets::kMaxPresetBytes + 1);
         },
         "is larger than 64 MB"},
    };
    for (const auto& row : rows) {
        fs::remove(init);
        row.make();
        EXPECT_FALSE(hqz::stage::loadDefaultDataModel(0).has_value()) << row.what;
        // logText rereads the whole log each time, so the reason only has to appear somewhere
        // among the lines written so far.
        EXPECT_NE(logText().find(row.logged), std::string::npos) << row.what;
    }
    // The last row's oversized file is removed before the good preset is written back for later
    // tests.
    fs::remove(init);
    writeText(init, initPresetText());
}

// Models are kept per layout category within a plug-in. An edit made under category 0 survives a
// switch to another mask of the same category (0x1). A switch to category 1 (0x3F) brings a
// separate model without the edit. Returning with 0x3 brings back the edited category 0 model.
TEST(StagePluginDefaultModel, EachCategoryKeepsItsOwnModel)
{
    auto plugin = makePluginWithPreset();
    EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 3) << "the init preset's model";
    EXPECT_EQ(shownPosition(*plugin), 1) << "the model's own position without a setting";
    EXPECT_FALSE(plugin->getPendingPositionIndex().has_value());

    const hqz::ValueTree stereo = plugin->getDataModel();
    plugin->getDataModel().setProperty("edited", true);
    plugin->setDefaultDataModel(0x1);
    EXPECT_EQ(plugin->getDataModel(), stereo) << "one and two speakers share a category";
    plugin->setDefaultDataModel(0x3F);
    EXPECT_EQ(plugin->getLayoutCategory(), 1);
    EXPECT_NE(plugin->getDataModel(), stereo);
    EXPECT_FALSE(plugin->getDataModel().hasProperty("edited"));
    plugin->setDefaultDataModel(0x3);
    EXPECT_EQ(plugin->getDataModel(), stereo);
    EXPECT_TRUE(plugin->getDataModel().hasProperty("edited"));
}

TEST(StagePluginDefaultModel, InstancesEditTheirOwnModelOnly)
{
    namespace data = hqz::stage::data;
    auto first = makePluginWithPreset();
    auto second = makePluginWithPreset();
    // defaultDataModel(0) is the process-wide model for category 0. The test checks that edits
    // made through one instance never reach it.
    const hqz::ValueTree shared = hqz::stage::defaultDataModel(0);
    const auto sourceOf = [](const hqz::ValueTree& model) {
        // This is the first source node of position 0 under mask 3.
        return data::getSourceNodes(data::getPositionNode(model.getChildWithType("stage"), 0), 3).front();
    };
    const data::Matrix factory = data::getMatrix(sourceOf(shared), data::keys::wetGainMatrix);
    // The matrix must have kMicrophones rows, so that changed[2][1] below is in range.
    ASSERT_EQ(factory.size(), static_cast<std::size_t>(data::kMicrophones));

    hqz::ValueTree edited = sourceOf(first->getDataModel());
    data::Matrix changed = factory;
    changed[2][1] = 0.125;
    data::setMatrix(edited, changed, data::keys::wetGainMatrix);
    // Every wet solo is switched on in the first instance only. Solo index 0 reading false below
    // shows the switch stayed in that instance.
    data::setWetSolo(edited, std::vector<bool>(data::kMicrophones, true));
    EXPECT_EQ(data::getMatrix(sourceOf(first->getDataModel()), data::keys::wetGainMatrix), changed);

    for (const hqz::ValueTree& model : {second->getDataModel(), shared}) {
        EXPECT_EQ(data::getMatrix(sourceOf(model), data::keys::wetGainMatrix), factory);
        EXPECT_EQ(data::getWetSolo(sourceOf(model)), data::getWetSolo(sourceOf(hqz::stage::defaultDataModel(0))));
        EXPECT_FALSE(data::getWetSolo(sourceOf(model))[0]);
    }
    // A later instance starts from the factory model again.
    auto third = makePluginWithPreset();
    EXPECT_EQ(data::getMatrix(sourceOf(third->getDataModel()), data::keys::wetGainMatrix), factory);
}

TEST(StagePluginDefaultModel, DefaultPositionSettingIsValidated)
{
    struct Row {
        const char* setting;
        int shown;
        bool pending;
    };
    // The model has positions 0 to 2. "2" is valid, so it is shown and left pending. The other
    // rows are out of range, do not fit an int, or are not numbers; each leaves the model's own
    // position 1 with nothing pending.
    const Row rows[] = {{"2", 2, true}, {"-1", 1, false}, {"7", 1, false}, {"1e30", 1, false}, {"abc", 1, false}};
    for (const auto& row : rows) {
        writeSetting("defaultPositionIndex", row.setting);
        auto plugin = makePluginWithPreset();
        EXPECT_EQ(shownPosition(*plugin), row.shown) << row.setting;
        EXPECT_EQ(plugin->getPendingPositionIndex().has_value(), row.pending) << row.setting;
    }
    // The setting is written back as "-1", which the rows show behaves like having no setting.
    writeSetting("defaultPositionIndex", "-1");
}

TEST(StagePluginFiles, PreferencesRoundTripInTheirWrittenForm)
{
    // The file is not written yet, so loading gives null.
    EXPECT_TRUE(hqz::stage::loadPreferences().is_null());
    const json value = {{"zoom", 1.5}, {"names", {"a", "\xc3\xa9"}}};
    ASSERT_TRUE(hqz::stage::savePreferences(value));
    EXPECT_EQ(hqz::stage::loadPreferences(), value);
    const std::string text = readText(userProductFolder() / "Preferences.json");
    // The file is written with keys in sorted order ("names" before "zoom"), a four-space indent,
    // CRLF line ends and no final newline. The second name's bytes appear as they are, not
    // escaped.
    EXPECT_EQ(text, "{\r\n    \"names\": [\r\n        \"a\",\r\n        \"\xc3\xa9\"\r\n    ],\r\n    \"zoom\": 1.5\r\n}");
}

TEST(StagePluginFiles, ClipboardMissingOrBrokenIsNull)
{
    EXPECT_TRUE(hqz::stage::getClipboardData().is_null());
    writeText(userProductFolder() / "Clipboard.json", "{broken");
    EXPECT_TRUE(hqz::stage::getClipboardData().is_null());
    ASSERT_TRUE(hqz::stage::setClipboardData(json::array({1, 2})));
    EXPECT_EQ(hqz::stage::getClipboardData(), json::array({1, 2}));
    fs::remove(userProductFolder() / "Clipboard.json");
    // A folder at the clipboard path makes writing fail, and setClipboardData reports the failure
    // as false. The folder is left in place, and the next test clears it with remove_all.
    fs::create_directories(userProductFolder() / "Clipboard.json");
    EXPECT_FALSE(hqz::stage::setClipboardData(1)) << "a file that cannot be written";
}

// Only regular files of at most 64 MB, nested at most 64 deep, are read; a FIFO is never waited on.
TEST(StagePluginFiles, PreferencesAndClipboardThatAreNoRegularFilesOrTooLargeAreNull)
{
    using Reader = json (*)();
    // Function pointers let the same checks run against both files.
    const std::pair<const char*, Reader> files[] = {{"Preferences.json", &hqz::stage::loadPreferences},
                                                    {"Clipboard.json", &hqz::stage::getClipboardData}};
    for (const auto& [name, read] : files) {
        SCOPED_TRACE(name);
        const fs::path path = userProductFolder() / name;
        // remove_all is used because Clipboard.json may still be a folder left by the previous
        // test.
        fs::remove_all(path);
        fs::create_directories(userProductFolder());
        // A FIFO with no writer would block an ordinary read. Getting null back shows the file
        // type is checked before reading.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        EXPECT_TRUE(read().is_null()) << "a FIFO";
        fs::remove(path);
        {
            // A valid JSON text (one string) one byte over the limit.
            std::ofstream out(path, std::ios::binary);
            // 64 << 20 is 67108864. The string holds one 'a' fewer than that, and the two quotes
            // bring the file to 67108865 bytes, one over the limit.
            out << '"' << std::string((std::size_t{64} << 20) - 1, 'a') << '"';
        }
        EXPECT_TRUE(read().is_null()) << "larger than 64 MB";
        fs::remove(path);
        {
            // Nesting is bounded while reading, as for states: 65 levels are refused, 64 are read.
            std::ofstream out(path, std::ios::binary);
            out << std::string(65, '[') << std::string(65, ']');
        }
        EXPECT_TRUE(read().is_null()) << "nested too deep";
        {
            // The trunc flag overwrites the 65-level text in place with one exactly at the limit.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << std::string(64, '[') << std::string(64, ']');
        }
        EXPECT_FALSE(read().is_null()) << "64 levels";
        fs::remove(path);
    }
}

// With preset creation off, a state's model is ignored, and its positionIndex is checked against
// the model the plug-in already holds. Index 4 names no position in three, so the state is taken
// at the default position and the reason is recorded as a fallback. Index 2 is valid and stays
// pending, and saved states leave out the model.
TEST(StagePluginState, DataModelTravelsOnlyInPresetCreationMode)
{
    hqz::ValueTree fivePositions = threePositionModel();
    hqz::ValueTree stage = fivePositions.getChildWithType("stage");
    hqz::stage::data::addStagePosition(stage);
    hqz::stage::data::addStagePosition(stage);
    const json chunk = {{"version", 0},
                        {"data", {{"custom", {{"positionIndex", 4}, {"dataModel", hqz::ValueTree::toBase64Binary(fivePositions)}}}}}};

    writeSetting("presetCreation", "false");
    {
        auto plugin = makePluginWithPreset();
        // Position 4 is not one of the model that stays: the state is taken at the default position.
        EXPECT_TRUE(restore(*plugin, chunk.dump()));
        EXPECT_NE(plugin->getLastStateFallback().find("\"positionIndex\" 4 names no stage position (the stage has 3)"),
                  std::string::npos)
            << plugin->getLastStateFallback();
        json second = chunk;
        second["data"]["custom"]["positionIndex"] = 2;
        ASSERT_TRUE(restore(*plugin, second.dump()));
        EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 3) << "the model stays";
        EXPECT_EQ(plugin->getPendingPositionIndex(), 2);
        EXPECT_FALSE(json::parse(stateOf(*plugin))["data"]["custom"].contains("dataModel"));
    }
    writeSetting("presetCreation", "true");
    {
        auto plugin = makePluginWithPreset();
        // With preset creation on, an unreadable model refuses the whole state, and the
        // three-position model remains. A readable five-position model is taken, position 4 is
        // shown, and the saved state carries both the model and the index.
        json broken = chunk;
        broken["data"]["custom"]["dataModel"] = "AAA";
        broken["data"]["custom"]["positionIndex"] = 2; // a position of the model that stays
        EXPECT_FALSE(restore(*plugin, broken.dump())) << "an unreadable model refuses the whole state";
        EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 3);
        ASSERT_TRUE(restore(*plugin, chunk.dump()));
        EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 5);
        EXPECT_EQ(shownPosition(*plugin), 4);
        const json saved = json::parse(stateOf(*plugin));
        EXPECT_TRUE(saved["data"]["custom"]["dataModel"].is_string());
        EXPECT_EQ(saved["data"]["custom"]["positionIndex"], 4);
    }
    writeSetting("presetCreation", "false");
}

TEST(StagePluginState, ModelThatWouldNotBindRefusesTheWholeState)
{
    writeSetting("presetCreation", "true");
    {
        auto plugin = makePluginWithPreset();
        const float dryWet = plugin->getParameterMappedValue(plugin->getParameterIndex("dryWet"));
        const std::string before = stateOf(*plugin);
        json chunk = json::parse(before);
        chunk["data"]["parameters"]["dryWet"] = 0.125;
        hqz::ValueTree model = modelOfTheWrongKind();
        hqz::ValueTree stage = model.getChildWithType("stage");
        // A fourth position is added and index 3 is chosen, so the index is valid for the new
        // model. The refusal can then come only from the integer frequency.
        hqz::stage::data::addStagePosition(stage);
        chunk["data"]["custom"]["dataModel"] = hqz::ValueTree::toBase64Binary(model);
        chunk["data"]["custom"]["positionIndex"] = 3;
        EXPECT_FALSE(restore(*plugin, chunk.dump()));
        EXPECT_NE(plugin->getLastStateRefusal().find("stage position 1: stereo input: \"idEq0frequency\" is an integer"),
                  std::string::npos)
            << plugin->getLastStateRefusal();
        EXPECT_EQ(plugin->getParameterMappedValue(plugin->getParameterIndex("dryWet")), dryWet) << "parameters untouched";
        EXPECT_EQ(plugin->getDataModel().getChildWithType("stage").getNumChildren(), 3) << "model untouched";
        // The saved state is identical to the one taken before the restore. That shows a refused
        // restore changed nothing, the dryWet parameter included.
        EXPECT_EQ(stateOf(*plugin), before);
    }
    writeSetting("presetCreation", "false");
}

TEST(StagePluginState, ImpossibleDelaysAndCutOffsAreClampedWhenTheModelIsRead)
{
    namespace data = hqz::stage::data;
    writeSetting("presetCreation", "true");
    {
        auto plugin = makePluginWithPreset();
        hqz::ValueTree model = threePositionModel();
        hqz::ValueTree config = data::getPositionNode(model.getChildWithType("stage"), 1);
        for (hqz::ValueTree source : data::getSourceNodes(config, 3)) {
            data::setPositionIndex(source, 53);
            data::setAngle(source, 0);
            data::Matrix wet(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
            // The wet gains are set on the same cells that get the out-of-range delays, so those
            // delays feed paths with a gain.
            wet[0][0] = wet[2][1] = 0.7;
            data::setMatrix(source, wet, data::keys::wetGainMatrix);
            data::Matrix delay(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
            // Within what a model may hold (numbers that are not finite, or past 1000 s, are refused), past
            // what the engine is given.
            delay[0][0] = 900.0;
            delay[2][1] = -900.0;
            data::setMatrix(source, delay, data::keys::delayMatrix);
            data::setCutOffOverride(source, 0, 1000.0);
            // The cut-off overrides lie on both sides of the allowed range: 1000 is expected to be
            // clamped to kMaxCutOffSeconds, and -5 to 0.
            data::setCutOffOverride(source, 2, -5.0);
        }
        const json chunk = {{"version", 0},
                            {"data", {{"custom", {{"positionIndex", 1}, {"dataModel", hqz::ValueTree::toBase64Binary(model)}}}}}};
        ASSERT_TRUE(restore(*plugin, chunk.dump())) << plugin->getLastStateRefusal();
        const auto& handed = plugin->getImpulseAudioViewModel().getLastData();
        ASSERT_TRUE(handed.has_value());
        // The engine is expected to receive two position entries, each with clamped delays and
        // cut-offs.
        ASSERT_EQ(handed->positions.size(), 2u);
        for (const auto& position : handed->positions) {
            EXPECT_EQ(position.delayMatrix[0][0], data::kMaxDelaySeconds);
            EXPECT_EQ(position.delayMatrix[2][1], -data::kMaxDelaySeconds);
            // A cell that was left at zero stays zero, so clamping alters only out-of-range
            // values.
            EXPECT_EQ(position.delayMatrix[1][0], 0.0);
            EXPECT_EQ(position.cutOffOverrides[0], data::kMaxCutOffSeconds);
            EXPECT_EQ(position.cutOffOverrides[2], 0.0);
        }
        // The chain is built (at a size the clamps allow; a low rate keeps it quick) and plays finite samples.
        plugin->setOffline(true);
        plugin->setSampleRate(8000.0f);
        plugin->setMaxBlockSize(256);
        ASSERT_TRUE(plugin->start());
        // The test waits for the chain built at start before any audio runs.
        ASSERT_TRUE(plugin->getProcessor().waitForPendingBuild());
        StereoBuffers io(256);
        // A single unit impulse goes into both input channels at the first sample.
        io.in[0][0] = io.in[1][0] = 1.0f;
        io.run(*plugin);
        for (const auto& channel : io.out)
            for (float s : channel)
                ASSERT_TRUE(std::isfinite(s));
    }
    writeSetting("presetCreation", "false");
}

TEST(StagePluginDefaultModel, BuiltInModelNamesImpulsesOfTheEmbeddedPack)
{
    const auto bytes = hqz::resources::stagePack();
    const hqz::stage::data::VPackData pack(bytes.data(), bytes.size());
    const hqz::ValueTree stage = hqz::stage::builtInDataModel().getChildWithType("stage");
    // The built-in model is expected to hold 37 positions. Each one has config 0 under mask 3 with
    // two sources and config 1 under mask 4 with one source.
    ASSERT_EQ(stage.getNumChildren(), 37);
    for (int p = 0; p < stage.getNumChildren(); ++p) {
        const hqz::ValueTree position = stage.getChild(p);
        const std::pair<hqz::ValueTree, std::uint64_t> configs[] = {{position.getChild(0), 3}, {position.getChild(1), 4}};
        for (const auto& [config, mask] : configs) {
            const auto sources = hqz::stage::data::getSourceNodes(config, mask);
            ASSERT_EQ(sources.size(), mask == 3 ? 2u : 1u) << p;
            for (const auto& source : sources) {
                const auto index = hqz::stage::data::getPositionIndex(source);
                const auto angle = hqz::stage::data::getAngle(source);
                // Both optionals must hold a value before they are dereferenced for the lookup
                // that follows.
                ASSERT_TRUE(index && angle) << p;
                // Each source's index and angle must find nine impulses in the embedded pack.
                EXPECT_EQ(pack.findImpulses(*index, *angle).size(), 9u) << p;
            }
        }
    }
}
