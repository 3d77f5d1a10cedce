/*
 * Tests the stage data layer, a set of free functions that read and write typed properties on
 * ValueTree nodes. A stage's children are positions, each holding a stereo node with Left and
 * Right sources and a mono node with a Mono source. The tests pin the exact shape of a new
 * position and how the current index stays in range on add and remove. They also cover how setters
 * clamp or ignore values, and how getters treat absent or wrongly typed properties. checkDataModel
 * must reject outside models with a message naming the path to the fault. The last test ties the
 * built-in binary model to the factory preset text.
 */
#include "products/stage/StageDataModel.h"

#include "common/utils/ValueTreeArchive.h"
#include "products/stage/DefaultDataModel.h"
#include "resources/FactoryPresets.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <string>
#include <variant>
#include <vector>

namespace data = hqz::stage::data;
namespace keys = hqz::stage::data::keys;
using hqz::ValueTree;

namespace {

// A stage whose only property is the current index, which reads -1 until a position is added.
ValueTree newStage()
{
    ValueTree stage(keys::stage);
    data::initCurrentPositionIndex(stage);
    return stage;
}

struct PropertyLog : ValueTree::Listener {
    // Records every property change notification by name, repeats included, so the count of
    // notifications can be checked.
    void valueTreePropertyChanged(ValueTree&, const std::string& property) override { names.push_back(property); }
    std::vector<std::string> names;
};

void expectZeroMatrix(const ValueTree& source, const std::string& key)
{
    // Stored matrices have 9 rows of 51 columns. In a new source, every cell is 0.
    const auto m = data::getMatrix(source, key);
    ASSERT_EQ(m.size(), 9u) << key;
    for (const auto& row : m)
        EXPECT_EQ(row, std::vector<double>(51, 0.0)) << key;
}

} // namespace

TEST(StageDataModel, NewPositionMatchesTheGoldenTree)
{
    ValueTree stage = newStage();
    data::addStagePosition(stage);
    ASSERT_EQ(stage.getNumChildren(), 1);
    const ValueTree position = stage.getChild(0);
    EXPECT_EQ(position.getType(), keys::inputConfigImpulse);
    ASSERT_EQ(position.getNumChildren(), 2);

    // Child 0 is the stereo configuration and child 1 the mono one. The view model tests rely on
    // this order.
    const ValueTree stereo = position.getChild(0);
    const ValueTree mono = position.getChild(1);
    EXPECT_EQ(stereo.getType(), "position");
    ASSERT_EQ(stereo.getNumChildren(), 2);
    EXPECT_EQ(stereo.getChild(0).getType(), "Left");
    EXPECT_EQ(stereo.getChild(1).getType(), "Right");
    ASSERT_EQ(mono.getNumChildren(), 1);
    EXPECT_EQ(mono.getChild(0).getType(), "Mono");

    for (const ValueTree& config : {stereo, mono}) {
        // 1 gain + master eq flag + 5 x 5 bands + drySolo + inputGainVector; nothing else in a new node.
        EXPECT_EQ(config.getNumProperties(), 29);
        EXPECT_EQ(config.getProperty("idGain"), hqz::ValueData(1.0));
        EXPECT_EQ(config.getProperty("eq_enabled"), hqz::ValueData(false));
        EXPECT_EQ(config.getProperty("drySolo"), hqz::ValueData(false));
        EXPECT_FALSE(config.hasProperty("idTitle"));
        EXPECT_FALSE(config.hasProperty("dryMute"));
        EXPECT_FALSE(config.hasProperty("dryDelay"));
        EXPECT_EQ(data::getInputGainVector(config), std::vector<double>(51, 0.0));
        const double frequencies[] = {40, 440, 840, 1240, 1640};
        for (int b = 0; b < 5; ++b) {
            EXPECT_EQ(config.getProperty("idEq" + std::to_string(b) + "frequency"), hqz::ValueData(frequencies[b]));
            // The literal is the double value of the float nearest 0.64, so the stored q compares
            // exactly.
            EXPECT_EQ(config.getProperty("idEq" + std::to_string(b) + "q"), hqz::ValueData(0.63999998569488525));
            EXPECT_EQ(config.getProperty("idEq" + std::to_string(b) + "gain"), hqz::ValueData(1.0));
            EXPECT_EQ(config.getProperty("idEq" + std::to_string(b) + "type"), hqz::ValueData(std::int32_t{0}));
            EXPECT_EQ(config.getProperty("idEq" + std::to_string(b) + "enabled"), hqz::ValueData(false));
        }
        for (int s = 0; s < config.getNumChildren(); ++s) {
            const ValueTree source = config.getChild(s);
            // The four stored properties are the two matrices, angle and wetSolo. wetSolo must be
            // stored, because an absent one reads as 9 flags rather than 51, and positionIndex is
            // absent, so its getter gives an empty optional.
            EXPECT_EQ(source.getNumProperties(), 4);
            expectZeroMatrix(source, "wetGainMatrix");
            expectZeroMatrix(source, "delayMatrix");
            EXPECT_EQ(source.getProperty("angle"), hqz::ValueData(std::int32_t{0}));
            EXPECT_EQ(data::getWetSolo(source), std::vector<bool>(51, false));
            EXPECT_FALSE(data::getPositionIndex(source));
        }
    }
}

TEST(StageDataModel, AddingSelectsTheFirstPositionOnly)
{
    ValueTree stage = newStage();
    // The index is -1 before any position exists. Only the first add selects position 0, and later
    // adds keep the current index.
    EXPECT_EQ(data::getCurrentPositionIndex(stage), -1);
    data::addStagePosition(stage);
    EXPECT_EQ(data::getCurrentPositionIndex(stage), 0);
    data::setCurrentPositionIndex(stage, 0);
    data::addStagePosition(stage);
    EXPECT_EQ(data::getCurrentPositionIndex(stage), 0);
    EXPECT_EQ(data::getPositionNodes(stage).size(), 2u);
    // A full stage takes no more: every model the editor makes is one a state may hold.
    for (int i = 2; i < data::kMaxStagePositions + 3; ++i)
        data::addStagePosition(stage);
    EXPECT_EQ(stage.getNumChildren(), data::kMaxStagePositions);
}

TEST(StageDataModel, RemovalKeepsTheCurrentIndexInRange)
{
    // Worked cases: removing the current last position 2 of 3 pulls the index back to 1. Removing
    // index 0 shifts a current 2 down to 1. Removing index 7 removes nothing, but a stored 5 is
    // still clamped to 2.
    struct Case {
        int positions, current, removed, expectedCount, expectedCurrent;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 0},  {1, 0, 5, 1, 0},  {1, 0, -1, 1, 0}, // the last position stays
        {3, 2, 2, 2, 1},  {3, 2, 0, 2, 1},  {3, 0, 0, 2, 0},  // pulled back / kept as it is
        {3, 1, 7, 3, 1},  {3, 5, 7, 3, 2},  {3, 1, -1, 3, 1}, // nothing removed, clamped only when past the end
        {4, 3, 2, 3, 2},
    };
    for (const auto& c : cases) {
        ValueTree stage = newStage();
        for (int i = 0; i < c.positions; ++i)
            data::addStagePosition(stage);
        // Captured before removal so the shifted child can be compared by identity.
        const ValueTree second = stage.getChild(1);
        data::setCurrentPositionIndex(stage, c.current);
        data::removeStagePosition(stage, c.removed);
        EXPECT_EQ(stage.getNumChildren(), c.expectedCount) << c.positions << "/" << c.current << "/" << c.removed;
        EXPECT_EQ(data::getCurrentPositionIndex(stage), c.expectedCurrent)
            << c.positions << "/" << c.current << "/" << c.removed;
        if (c.positions == 3 && c.current == 0 && c.removed == 0) {
            EXPECT_EQ(stage.getChild(0), second); // index 0 now designates the former second position
        }
    }
}

TEST(StageDataModel, AngleIsStoredOnlyWithinAFullCircle)
{
    // Angles from 0 to 360 are stored. Anything else, including INT32_MIN, is ignored and keeps
    // the earlier 90.
    const std::pair<int, int> cases[] = {{0, 0}, {360, 360}, {361, 90}, {-1, 90}, {INT32_MIN, 90}, {180, 180}};
    for (const auto& [angle, expected] : cases) {
        ValueTree source = data::createSourceNode("Left");
        data::setAngle(source, 90);
        data::setAngle(source, angle);
        EXPECT_EQ(data::getAngle(source), expected) << angle;
    }
}

TEST(StageDataModel, RemovingACutOffOverrideNotifiesOnlyWhenOneWasThere)
{
    ValueTree source = data::createSourceNode("Left");
    PropertyLog log;
    source.addListener(&log);
    // A Value bound to the property before it exists follows both the set and the later removal.
    hqz::Value live = source.getPropertyAsValue("cutOffOverride3");

    // Removing an override that is absent notifies nothing. A set followed by a removal notifies
    // once each.
    data::setCutOffOverride(source, 3, std::nullopt);
    EXPECT_TRUE(log.names.empty());

    data::setCutOffOverride(source, 3, 0.25);
    EXPECT_EQ(data::getCutOffOverride(source, 3), 0.25f);
    EXPECT_EQ(live.getValue(), hqz::ValueData(0.25));

    data::setCutOffOverride(source, 3, std::nullopt);
    EXPECT_EQ(log.names, (std::vector<std::string>{"cutOffOverride3", "cutOffOverride3"}));
    EXPECT_FALSE(source.hasProperty("cutOffOverride3"));
    EXPECT_FALSE(data::getCutOffOverride(source, 3));
    EXPECT_TRUE(live.getValue().isEmpty());
    source.removeListener(&log);
}

TEST(StageDataModel, GettersWithoutDefaultsRefuseAbsentOrForeignKinds)
{
    ValueTree bare("position");
    ValueTree source("Left");
    // Getters with defaults give 9 false flags, a gain of 1.0 or an empty title. Getters without
    // defaults throw std::bad_variant_access, also on an invalid handle.
    EXPECT_EQ(data::getWetSolo(source), std::vector<bool>(9, false));
    EXPECT_EQ(data::getGain(bare), 1.0);
    EXPECT_EQ(data::getTitle(ValueTree()), "");
    EXPECT_THROW(data::getInputGainVector(bare), std::bad_variant_access);
    EXPECT_THROW(data::getMatrix(source, "wetGainMatrix"), std::bad_variant_access);
    EXPECT_THROW(data::getEqQ(bare, 0), std::bad_variant_access);
    EXPECT_THROW(data::getCurrentPositionIndex(ValueTree()), std::bad_variant_access);
    bare.setProperty("idGain", hqz::ValueData(std::int32_t{1}));
    // A gain stored as int32 is not converted to double but refused.
    EXPECT_THROW(data::getGain(bare), std::bad_variant_access);
    source.setProperty("wetGainMatrix", hqz::ValueData(std::vector<hqz::ValueData>{hqz::ValueData(1.0)}));
    EXPECT_THROW(data::getMatrix(source, "wetGainMatrix"), std::bad_variant_access);
    // Setters on an invalid handle do nothing.
    ValueTree invalid;
    data::setGain(invalid, 2.0);
    EXPECT_EQ(data::getGain(invalid), 1.0);
}

TEST(StageDataModel, PositionNodesSkipForeignChildren)
{
    ValueTree stage = newStage();
    data::addStagePosition(stage);
    // getPositionNodes skips foreign children. For an inputConfigImpulse without children, it
    // yields an invalid handle in that slot.
    stage.addChild(ValueTree("somethingElse"), -1);
    stage.addChild(ValueTree("inputConfigImpulse"), -1);
    const auto nodes = data::getPositionNodes(stage);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0], stage.getChild(0).getChild(0));
    EXPECT_FALSE(nodes[1].isValid());
    EXPECT_FALSE(data::getPositionNode(stage, 1).isValid());
    EXPECT_FALSE(data::getPositionNode(stage, -1).isValid());
}

TEST(StageDataModel, ShortStoredArraysReadAsZeroAndArePaddedBeforeWrites)
{
    // matrixCell reads 0 for any row or column that is missing or negative. toSchemaShape pads the
    // matrix to 9 × 51 and keeps values already present.
    const data::Matrix shortMatrix = {{1.0, 2.0}, {}};
    EXPECT_EQ(data::matrixCell(shortMatrix, 0, 1), 2.0);
    EXPECT_EQ(data::matrixCell(shortMatrix, 1, 0), 0.0);
    EXPECT_EQ(data::matrixCell(shortMatrix, 8, 50), 0.0);
    EXPECT_EQ(data::matrixCell(shortMatrix, -1, 0), 0.0);
    data::Matrix padded = shortMatrix;
    data::toSchemaShape(padded);
    ASSERT_EQ(padded.size(), 9u);
    EXPECT_EQ(padded[0][1], 2.0);
    for (const auto& row : padded)
        EXPECT_EQ(row.size(), 51u);
}

TEST(StageDataModel, EnsureStageAddsOneStageOnlyToAValidRootWithoutOne)
{
    hqz::ValueTree root(hqz::stage::data::keys::dataModel);
    // On a valid root without a stage, this adds one stage, sets version 1 and leaves the index at
    // -1.
    hqz::ValueTree stage = hqz::stage::data::ensureStage(root);
    ASSERT_TRUE(stage.isValid());
    EXPECT_EQ(root.getNumChildren(), 1);
    EXPECT_EQ(std::get<std::int32_t>(root.getProperty(hqz::stage::data::keys::version)), 1);
    EXPECT_EQ(hqz::stage::data::getCurrentPositionIndex(stage), -1);
    hqz::stage::data::setCurrentPositionIndex(stage, 4);
    EXPECT_EQ(hqz::stage::data::ensureStage(root), stage);
    EXPECT_EQ(root.getNumChildren(), 1);
    EXPECT_EQ(hqz::stage::data::getCurrentPositionIndex(stage), 4) << "an existing stage is left as it is";
    hqz::ValueTree invalid;
    EXPECT_FALSE(hqz::stage::data::ensureStage(invalid).isValid());
}

TEST(StageDataModel, ModelsFromOutsideAreCheckedForWhatTheReadersRead)
{
    // Builds a fresh root with a stage of two positions, so each row spoils its own copy.
    const auto model = [] {
        ValueTree root(keys::dataModel);
        ValueTree stage = data::ensureStage(root);
        data::addStagePosition(stage);
        data::addStagePosition(stage);
        return root;
    };
    const auto stageOf = [](ValueTree& root) { return root.getChildWithType(keys::stage); };
    EXPECT_NO_THROW(data::checkDataModel(model()));
    {
        // The ends of the ranges are taken.
        ValueTree edge = model();
        ValueTree edgeStage = stageOf(edge);
        ValueTree config = data::getPositionNode(edgeStage, 0);
        ValueTree left = config.getChildWithType(keys::left), right = config.getChildWithType(keys::right);
        data::setPositionIndex(left, -1);
        data::setPositionIndex(right, 55);
        ValueTree mono = edgeStage.getChild(0).getChild(1).getChildWithType(keys::mono);
        data::setPositionIndex(mono, 1); // the lowest placement the editor offers
        data::setAngle(right, 360);
        data::setGain(config, -1000.0);
        data::setEqFrequency(config, 0, 0.0);
        data::setEqType(config, 1, 6);
        EXPECT_NO_THROW(data::checkDataModel(edge));
    }

    struct Row {
        // fault names the row, spoil damages the stage in place, and reason must occur in the
        // message. Messages carry a path prefix such as stage position, input and source.
        const char* fault;
        void (*spoil)(ValueTree& stage);
        const char* reason;
    };
    const Row rows[] = {
        {"an integer band frequency",
         [](ValueTree& stage) { data::getPositionNode(stage, 1).setProperty(data::eqKey(2, keys::frequency), std::int32_t{400}); },
         "stage position 1: stereo input: \"idEq2frequency\" is an integer where a number belongs"},
        {"a missing band", [](ValueTree& stage) { data::getPositionNode(stage, 0).getSharedObject()->properties.erase(data::eqKey(4, keys::q)); },
         "\"idEq4q\" is missing"},
        {"an integer in a matrix",
         [](ValueTree& stage) {
             ValueTree mono = stage.getChild(0).getChild(1).getChildWithType(keys::mono);
             mono.setProperty(keys::delayMatrix, std::vector<hqz::ValueData>{std::vector<hqz::ValueData>{std::int32_t{1}}});
         },
         "mono input: source \"Mono\": \"delayMatrix\" holds an integer where a number belongs"},
        {"a text as the title", [](ValueTree& stage) { data::getPositionNode(stage, 0).setProperty(keys::title, 5.0); },
         "\"idTitle\" is a number where a text belongs"},
        {"a foreign stage child", [](ValueTree& stage) { stage.addChild(ValueTree("other"), -1); },
         "stage position 2: a node \"other\""},
        {"a number as the current index", [](ValueTree& stage) { stage.setProperty(keys::currentPositionIndex, 1.0); },
         "\"currentPositionIndex\" is a number where an integer belongs"},
        // What would bind but never play, or cost more than the editor can hold.
        {"no stage", [](ValueTree& stage) { stage.getSharedObject()->parent->children.clear(); }, "the model has no stage"},
        {"no positions", [](ValueTree& stage) { stage.getSharedObject()->children.clear(); }, "the stage has no positions"},
        {"more positions than the editor holds",
         [](ValueTree& stage) {
             // Adding copies for i from 2 to 64 adds 63 positions to the existing 2, giving 65,
             // one more than the limit of 64.
             for (int i = 2; i <= data::kMaxStagePositions; ++i)
                 stage.addChild(stage.getChild(0).createCopy(), -1);
         },
         "the stage has 65 positions, more than 64"},
        {"a position without sources",
         [](ValueTree& stage) { data::getPositionNode(stage, 1).getSharedObject()->children.clear(); },
         "stage position 1: stereo input: no \"Left\" source"},
        {"a position without its right source",
         [](ValueTree& stage) { data::getPositionNode(stage, 0).getSharedObject()->children.pop_back(); },
         "stage position 0: stereo input: no \"Right\" source"},
        {"a position without configurations",
         [](ValueTree& stage) { stage.getChild(1).getSharedObject()->children.clear(); },
         "stage position 1: no input configuration"},
        {"a matrix of ten rows",
         [](ValueTree& stage) {
             ValueTree left = data::getPositionNode(stage, 0).getChildWithType(keys::left);
             data::setMatrix(left, data::Matrix(10, std::vector<double>(51, 0.0)), keys::wetGainMatrix);
         },
         "\"wetGainMatrix\" has more than 9 rows"},
        {"a matrix row of 52 columns",
         [](ValueTree& stage) {
             ValueTree left = data::getPositionNode(stage, 0).getChildWithType(keys::left);
             data::setMatrix(left, data::Matrix(9, std::vector<double>(52, 0.0)), keys::delayMatrix);
         },
         "\"delayMatrix\" has more than 51 columns in a row"},
        {"52 solo flags",
         [](ValueTree& stage) {
             ValueTree left = data::getPositionNode(stage, 0).getChildWithType(keys::left);
             data::setWetSolo(left, std::vector<bool>(52, false));
         },
         "\"wetSolo\" has more than 51 entries"},
        {"a title of more than 1 KB",
         [](ValueTree& stage) {
             ValueTree config = data::getPositionNode(stage, 0);
             data::setTitle(config, std::string(1025, 't'));
         },
         "\"idTitle\" is longer than 1024 bytes"},
        {"seventeen properties of other names",
         [](ValueTree& stage) {
             for (int i = 0; i < 17; ++i)
                 stage.setProperty("other" + std::to_string(i), i);
         },
         "stage: more than 16 properties of other names"},
        {"texts in an array of another name",
         [](ValueTree& stage) {
             stage.setProperty("other", std::vector<hqz::ValueData>{hqz::ValueData(std::string("x"))});
         },
         "\"other\" holds a text"},
        {"a node under a source",
         [](ValueTree& stage) {
             data::getPositionNode(stage, 0).getChildWithType(keys::right).addChild(ValueTree("x"), -1);
         },
         "a source holds nodes"},
        // Numbers that could only play as silence or overflow the engine.
        {"an infinite wet gain",
         [](ValueTree& stage) {
             ValueTree left = data::getPositionNode(stage, 1).getChildWithType(keys::left);
             data::Matrix gains = data::getMatrix(left, keys::wetGainMatrix);
             gains[4][7] = INFINITY;
             data::setMatrix(left, gains, keys::wetGainMatrix);
         },
         "stage position 1: stereo input: source \"Left\": \"wetGainMatrix\" holds inf is not a linear gain from "
         "-1000 to 1000"},
        {"an infinite position gain", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0); data::setGain(node, INFINITY); },
         "\"idGain\" holds inf is not a linear gain"},
        {"an absurd position gain", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0); data::setGain(node, 1e300); },
         "\"idGain\" holds 1e+300 is not a linear gain"},
        {"a source position past the editor's",
         [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0).getChildWithType(keys::right); data::setPositionIndex(node, 99999); },
         "source \"Right\": \"positionIndex\" holds 99999 is not a source position (-1 for none) from -1 to 55"},
        {"source position 0, which the editor never writes",
         [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 1).getChildWithType(keys::left); data::setPositionIndex(node, 0); },
         "stage position 1: stereo input: source \"Left\": \"positionIndex\" holds 0, which names no source position "
         "(-1 for none, 1 to 55 for a placement)"},
        {"a negative source position",
         [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0).getChildWithType(keys::left); data::setPositionIndex(node, INT_MIN); },
         "\"positionIndex\" holds -2147483648 is not a source position"},
        {"an angle past a turn",
         [](ValueTree& stage) { data::getPositionNode(stage, 0).getChildWithType(keys::left).setProperty(keys::angle, 400); },
         "\"angle\" holds 400 is not an angle in degrees from 0 to 360"},
        {"a NaN delay",
         [](ValueTree& stage) {
             ValueTree right = data::getPositionNode(stage, 1).getChildWithType(keys::right);
             data::Matrix delays = data::getMatrix(right, keys::delayMatrix);
             delays[0][0] = std::nan("");
             data::setMatrix(right, delays, keys::delayMatrix);
         },
         "\"delayMatrix\" holds nan is not a time in seconds"},
        {"a dry delay of a day", [](ValueTree& stage) { data::getPositionNode(stage, 0).setProperty(keys::dryDelay, 86400.0); },
         "\"dryDelay\" holds 86400 is not a time in seconds from -1000 to 1000"},
        {"an infinite dry gain",
         [](ValueTree& stage) {
             std::vector<double> dry(51, 0.0);
             dry[50] = -INFINITY;
             ValueTree node = data::getPositionNode(stage, 0); data::setInputGainVector(node, dry);
         },
         "\"inputGainVector\" holds -inf is not a linear gain"},
        {"a cut-off of 1e30 s",
         [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0).getChildWithType(keys::left); data::setCutOffOverride(node, 3, 1e30); },
         "\"cutOffOverride3\" holds 1e+30 is not a time in seconds"},
        {"an unknown filter type", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0); data::setEqType(node, 2, 7); },
         "\"idEq2type\" holds 7 is not a filter type from 0 to 6"},
        {"a NaN quality factor", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 1); data::setEqQ(node, 0, std::nan("")); },
         "\"idEq0q\" holds nan is not a quality factor"},
        {"a negative band frequency", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0); data::setEqFrequency(node, 4, -40.0); },
         "\"idEq4frequency\" holds -40 is not a frequency in Hz from 0 to 1e+06"},
        {"an infinite band gain", [](ValueTree& stage) { ValueTree node = data::getPositionNode(stage, 0); data::setEqGain(node, 1, INFINITY); },
         "\"idEq1gain\" holds inf is not a linear gain"},
    };
    for (const auto& row : rows) {
        ValueTree root = model();
        ValueTree stage = stageOf(root);
        row.spoil(stage);
        // A check that passes counts as a failure. An exception of a type other than
        // std::invalid_argument escapes the try and fails the test.
        try {
            data::checkDataModel(root);
            ADD_FAILURE() << row.fault << " passed";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(row.reason), std::string::npos) << row.fault << ": " << e.what();
        }
    }
}

// The factory model is embedded twice: as the preset text that the bundle installs, and in the binary form
// read at start. Both must give the same tree, and the text of the installed preset the same as the text.
TEST(StageDataModel, BuiltInModelIsTheFactoryPresetsModel)
{
    const std::string_view text = hqz::resources::initPreset();
    // The preset text is parsed into a model. Its binary archive must equal that of the built-in
    // model, whose stage holds 37 positions.
    const auto fromText = hqz::stage::dataModelFromStateText(std::vector<char>(text.begin(), text.end()));
    ASSERT_TRUE(fromText.has_value());
    const hqz::ValueTree builtIn = hqz::stage::builtInDataModel();
    EXPECT_EQ(hqz::ValueTreeArchive::toBinary(builtIn), hqz::ValueTreeArchive::toBinary(*fromText));
    EXPECT_EQ(builtIn.getChildWithType("stage").getNumChildren(), 37);
}
