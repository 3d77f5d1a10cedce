/*
 * Tests the two-way conversion between a stage position node and the JSON description that
 * PositionViewModel builds with toDTO and reads back with fromDTO. The fixture builds a stage with
 * one position, treats that position's first two children as the Left and Right sources, and binds
 * the model to the position. Tests can attach a ChangeLog to record which properties a write
 * touches, or compare base64 snapshots of the whole stage to prove nothing changed. The cases
 * cover the defaults reported for a new position, round trips that store only unstored defaults,
 * malformed input refused before any write, output-mask column mapping, short model arrays, and
 * cut-off times taken from overrides or a pack's cached onsets.
 */
#include "products/stage/PositionViewModel.h"
#include "tests/stage_chains/SmallPack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace data = hqz::stage::data;
using hqz::ValueTree;
using hqz::stage::view_model::PositionViewModel;
using json = nlohmann::json;

namespace {

// Records every property change as "type.property" in arrival order, so a test can compare the
// exact set and sequence of writes.
struct ChangeLog : ValueTree::Listener {
    void valueTreePropertyChanged(ValueTree& tree, const std::string& property) override
    {
        changes.push_back(tree.getType() + "." + property);
    }
    std::vector<std::string> changes;
};

struct ConversionTest : ::testing::Test {
    ConversionTest()
    {
        // Builds one position, numbered 0, on a fresh stage; the constructor's remaining lines
        // bind the model with an output mask of 3, bits 0 and 1.
        data::initCurrentPositionIndex(stage);
        data::addStagePosition(stage);
        config = data::getPositionNode(stage, 0);
        left = config.getChild(0);
        right = config.getChild(1);
        model.setNode(config, 3);
    }
    // Detaches the log from all three trees so none of them keeps a pointer to it once the fixture
    // is gone.
    ~ConversionTest() override { stopListening(); }

    void listen()
    {
        for (ValueTree* t : {&config, &left, &right})
            t->addListener(&log);
    }
    void stopListening()
    {
        for (ValueTree* t : {&config, &left, &right})
            t->removeListener(&log);
    }
    // Serialises the whole stage, so two equal snapshots mean no write reached any node, not just
    // the three watched ones.
    std::string snapshot() const { return ValueTree::toBase64Binary(stage); }

    ValueTree stage{data::keys::stage};
    ValueTree config, left, right;
    // The second argument is the pack, as in the pack test below; with none, every source reports
    // no impulse and its cut-offs come only from overrides.
    PositionViewModel model{nullptr, nullptr};
    ChangeLog log;
};

} // namespace

TEST_F(ConversionTest, NewPositionDescription)
{
    // Input mask 3 yields two source objects (bits 0 and 1); output mask 3 yields two columns per
    // matrix row.
    const json dto = model.toDTO(3, 3);
    EXPECT_EQ(dto["gain"], 1.0);
    EXPECT_EQ(dto["impulseTitle"], "");
    ASSERT_EQ(dto["impulses"].size(), 2u);
    for (const auto& source : dto["impulses"]) {
        EXPECT_EQ(source["positionIndex"], -1);
        EXPECT_EQ(source["angle"], 0);
        EXPECT_EQ(source["isImpulseAvailable"], false);
        // Nine rows of two cells: the row count is fixed, while the column count follows the set
        // bits of the output mask.
        EXPECT_EQ(source["wetGainMatrix"], json(std::vector<std::vector<float>>(9, {0.0f, 0.0f})));
        EXPECT_EQ(source["delayMatrix"], json(std::vector<std::vector<float>>(9, {0.0f, 0.0f})));
        // The solo list keeps 51 entries whatever the output mask; the 52-flag case in the
        // malformed test is refused.
        EXPECT_EQ(source["wetSolos"], json(std::vector<bool>(51, false)));
        EXPECT_EQ(source["dryGainVector"], json(std::vector<double>{0.0, 0.0}));
        EXPECT_EQ(source["drySolo"], false);
        EXPECT_EQ(source["dryMute"], false);
        EXPECT_EQ(source["dryDelay"], 0.0);
        EXPECT_EQ(source["cutOffOverrides"], json(std::vector<double>(9, 0.0)));
    }
    ASSERT_EQ(dto["eq"].size(), 5u);
    // Default band frequencies start at 40 and step by 400.
    const double frequencies[] = {40, 440, 840, 1240, 1640};
    for (int b = 0; b < 5; ++b) {
        const auto& band = dto["eq"][b];
        EXPECT_EQ(band["frequency"], frequencies[b]);
        EXPECT_EQ(band["gain"], 1.0);
        // The expected q is the float 0.64 widened to double, so it must be compared with this
        // exact value, not 0.64.
        EXPECT_EQ(band["q"], 0.63999998569488525);
        EXPECT_EQ(band["type"], 0);
        EXPECT_EQ(band["enabled"], false);
    }
    // An input mask of 0 leaves "impulses" null instead of an empty array.
    EXPECT_TRUE(model.toDTO(0, 3)["impulses"].is_null());
}

TEST_F(ConversionTest, WritingBackItsOwnDescriptionStoresOnlyTheDefaultsItReported)
{
    // Both edits are made before listening starts, so only the writes that fromDTO performs are
    // logged.
    data::setCutOffOverride(left, 2, 0.5);
    data::setPositionIndex(right, 53);
    listen();
    model.fromDTO(model.toDTO(3, 3), 3, 3);
    // The first write-back stores exactly the defaults that were reported but not yet stored:
    // three position properties and Left's positionIndex of -1. Right already holds 53, so it is
    // not rewritten.
    EXPECT_EQ(log.changes, (std::vector<std::string>{"position.idTitle", "position.dryDelay", "position.dryMute",
                                                     "Left.positionIndex"}));
    log.changes.clear();
    // Now every reported value is stored, so a second round trip must produce no change
    // notifications at all.
    model.fromDTO(model.toDTO(3, 3), 3, 3);
    EXPECT_TRUE(log.changes.empty());
    EXPECT_EQ(data::getCutOffOverride(left, 2), 0.5f);
    EXPECT_EQ(data::getPositionIndex(left), -1);
}

TEST_F(ConversionTest, MalformedDescriptionsAreRefusedBeforeAnyWrite)
{
    const json good = model.toDTO(3, 3);
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
    };
    // Each case spoils one field. Some break the structure or a type; the rest give values the
    // model cannot hold: a title longer than 1024 characters, 52 solo flags against the model's
    // 51, infinite or float-overflowing numbers, a dry delay of 86400, a position index of 0,
    // 99999 or -0.5 (cut to 0), type 7, or a NaN frequency.
    const Case cases[] = {
        {"not an object", [](json& d) { d = json::array(); }},
        {"no impulses", [](json& d) { d.erase("impulses"); }},
        {"no gain", [](json& d) { d.erase("gain"); }},
        {"title a number", [](json& d) { d["impulseTitle"] = 3; }},
        {"three bands", [](json& d) { d["eq"].erase(3); d["eq"].erase(3); }},
        {"band without q", [](json& d) { d["eq"][4].erase("q"); }},
        {"band type fraction string", [](json& d) { d["eq"][1]["type"] = "peak"; }},
        {"no dryDelay", [](json& d) { d["impulses"][0].erase("dryDelay"); }},
        {"no drySolo", [](json& d) { d["impulses"][0].erase("drySolo"); }},
        {"no dryGainVector", [](json& d) { d["impulses"][0].erase("dryGainVector"); }},
        {"no cut-offs in second source", [](json& d) { d["impulses"][1].erase("cutOffOverrides"); }},
        {"eight cut-offs", [](json& d) { d["impulses"][0]["cutOffOverrides"].erase(8); }},
        {"cut-off a string", [](json& d) { d["impulses"][1]["cutOffOverrides"][4] = "x"; }},
        {"ten matrix rows", [](json& d) { d["impulses"][0]["wetGainMatrix"].push_back({1.0, 1.0}); }},
        {"row not an array", [](json& d) { d["impulses"][1]["delayMatrix"][0] = 1.0; }},
        {"cell a string", [](json& d) { d["impulses"][0]["wetGainMatrix"][8][1] = "1"; }},
        {"angle beyond int", [](json& d) { d["impulses"][1]["angle"] = 1e20; }},
        {"position index text", [](json& d) { d["impulses"][0]["positionIndex"] = "5"; }},
        {"solo a number", [](json& d) { d["impulses"][0]["wetSolos"][0] = 1; }},
        {"source not an object", [](json& d) { d["impulses"][1] = 7; }},
        // More than a model may hold, so that what the editor writes a state always reads again.
        {"title over 1 KB", [](json& d) { d["impulseTitle"] = std::string(1025, 't'); }},
        {"52 solo flags", [](json& d) { d["impulses"][1]["wetSolos"] = std::vector<bool>(52, false); }},
        {"an absurd gain", [](json& d) { d["gain"] = 1e300; }},
        {"an infinite wet gain", [](json& d) { d["impulses"][1]["wetGainMatrix"][3][0] = INFINITY; }},
        {"a wet gain past float", [](json& d) { d["impulses"][0]["wetGainMatrix"][0][1] = 1e39; }},
        {"an infinite dry gain", [](json& d) { d["impulses"][0]["dryGainVector"][1] = -INFINITY; }},
        {"an infinite delay", [](json& d) { d["impulses"][1]["delayMatrix"][8][1] = INFINITY; }},
        {"a dry delay of a day", [](json& d) { d["impulses"][0]["dryDelay"] = 86400.0; }},
        {"an infinite cut-off", [](json& d) { d["impulses"][0]["cutOffOverrides"][2] = INFINITY; }},
        {"a source position outside the stage", [](json& d) { d["impulses"][1]["positionIndex"] = 99999; }},
        {"source position 0", [](json& d) { d["impulses"][0]["positionIndex"] = 0; }},
        {"a source position cut to 0", [](json& d) { d["impulses"][1]["positionIndex"] = -0.5; }},
        {"a filter type past notch", [](json& d) { d["eq"][3]["type"] = 7; }},
        {"a NaN band frequency", [](json& d) { d["eq"][0]["frequency"] = std::nan(""); }},
    };
    for (const auto& c : cases) {
        json dto = good;
        dto["gain"] = 0.5; // would be the first write
        // A second edit inside a source, so a write that had started on the sources before the
        // check failed would also show in the snapshot.
        dto["impulses"][0]["wetGainMatrix"][0][0] = 0.25;
        c.spoil(dto);
        const std::string before = snapshot();
        EXPECT_THROW(model.fromDTO(dto, 3, 3), std::invalid_argument) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
    }
    // A model array of the wrong kind is found before the first write as well.
    config.setProperty("inputGainVector", hqz::ValueData(1.0));
    const std::string before = snapshot();
    json dto = good;
    dto["gain"] = 0.5;
    // Reading the scalar where an array is stored throws bad_variant_access rather than
    // invalid_argument, and the snapshot shows it still happens before any write.
    EXPECT_THROW(model.fromDTO(dto, 3, 3), std::bad_variant_access);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(ConversionTest, CutOffEntriesAboveOneMillisecondBecomeOverrides)
{
    // Only numbers strictly above 0.001 set an override, and 2 becomes 2.0f. The entries 0.001, 0,
    // negative values, null and booleans all leave the override cleared.
    const std::pair<json, std::optional<float>> cases[] = {
        {0.0011, 0.0011f}, {0.001, std::nullopt}, {0, std::nullopt},     {nullptr, std::nullopt},
        {false, std::nullopt}, {true, std::nullopt}, {2, 2.0f}, {-3.0, std::nullopt},
    };
    for (const auto& [entry, expected] : cases) {
        // The override is reset to 0.7 on every pass, so an empty result proves this entry cleared
        // it.
        data::setCutOffOverride(left, 4, 0.7);
        json dto = model.toDTO(3, 3);
        dto["impulses"][0]["cutOffOverrides"][4] = entry;
        model.fromDTO(dto, 3, 3);
        EXPECT_EQ(data::getCutOffOverride(left, 4), expected) << entry.dump();
    }
}

TEST_F(ConversionTest, OnlyTheOutputColumnsAreMerged)
{
    // Output speakers at indices 0, 2 and 4: three columns.
    const std::uint64_t output = 1u | 4u | 16u;
    // Every cell is set to 9 first, so any cell that fromDTO does not touch is easy to spot.
    auto wet = data::getMatrix(left, "wetGainMatrix");
    for (auto& row : wet)
        for (auto& cell : row)
            cell = 9.0;
    data::setMatrix(left, wet, "wetGainMatrix");

    json dto = model.toDTO(3, output);
    // Three set bits in the mask give three columns per row.
    ASSERT_EQ(dto["impulses"][0]["wetGainMatrix"][0].size(), 3u);
    // Row 0 has five entries: the first three go to model columns 0, 2 and 4, and the extra 7.0s
    // are dropped. Row 1 has a single entry, which lands in column 0.
    dto["impulses"][0]["wetGainMatrix"] = json{{0.5, 0.25, 0.125, 7.0, 7.0}, {0.5}};
    // Four entries against three mask columns: 1, 2 and 3 land in model columns 0, 2 and 4, and
    // the 4.0 is dropped.
    dto["impulses"][0]["dryGainVector"] = json{1.0, 2.0, 3.0, 4.0};
    dto["impulses"][1]["dryGainVector"] = json{8.0, 8.0, 8.0}; // ignored: dry values come from the first source
    model.fromDTO(dto, 3, output);

    wet = data::getMatrix(left, "wetGainMatrix");
    EXPECT_EQ(wet[0][0], 0.5);
    EXPECT_EQ(wet[0][2], 0.25);
    EXPECT_EQ(wet[0][4], 0.125);
    EXPECT_EQ(wet[0][1], 9.0);
    EXPECT_EQ(wet[0][3], 9.0);
    EXPECT_EQ(wet[0][5], 9.0);
    EXPECT_EQ(wet[1][0], 0.5);
    EXPECT_EQ(wet[1][2], 9.0); // the short row leaves the rest alone
    EXPECT_EQ(wet[8][4], 9.0);
    // Dry gains are stored on the position node's inputGainVector. Columns outside the mask, here
    // 1 and 5, stay 0.
    const auto dry = data::getInputGainVector(config);
    EXPECT_EQ(dry[0], 1.0);
    EXPECT_EQ(dry[2], 2.0);
    EXPECT_EQ(dry[4], 3.0);
    EXPECT_EQ(dry[1], 0.0);
    EXPECT_EQ(dry[5], 0.0);
}

TEST_F(ConversionTest, FewerSourceObjectsWriteFewerSources)
{
    json dto = model.toDTO(3, 3);
    dto["gain"] = 0.5;
    dto["impulses"][0]["positionIndex"] = 16;
    // Nine solo flags are accepted, far fewer than the 51 that toDTO reports.
    dto["impulses"][0]["wetSolos"] = std::vector<bool>(9, true);
    dto["impulses"][1]["positionIndex"] = 53;
    dto["impulses"].erase(1);
    model.fromDTO(dto, 3, 3);
    EXPECT_EQ(data::getPositionIndex(left), 16);
    EXPECT_EQ(data::getWetSolo(left), std::vector<bool>(9, true));
    // Right was left out of the description, so its positionIndex, which never had a value, stays
    // without one.
    EXPECT_FALSE(data::getPositionIndex(right));

    // An empty source list still applies the position-level fields: gain, title and band flags.
    dto["impulses"] = json::array();
    dto["gain"] = 0.25;
    dto["impulseTitle"] = "hall";
    dto["eq"][2]["enabled"] = true;
    model.fromDTO(dto, 3, 3);
    EXPECT_EQ(data::getGain(config), 0.25);
    EXPECT_EQ(data::getTitle(config), "hall");
    EXPECT_TRUE(data::getEqEnabled(config, 2));
}

TEST_F(ConversionTest, OutOfCircleAnglesAreIgnoredWhileTheRestApplies)
{
    // Neither 400 nor -1 is a valid angle, so Left must keep 90 while the positionIndex in the
    // same source object is still applied.
    data::setAngle(left, 90);
    for (int angle : {400, -1}) {
        json dto = model.toDTO(3, 3);
        dto["impulses"][0]["angle"] = angle;
        const int position = angle < 0 ? -1 : 55; // "none" and the last position the editor offers
        dto["impulses"][0]["positionIndex"] = position;
        model.fromDTO(dto, 3, 3);
        EXPECT_EQ(data::getAngle(left), 90);
        EXPECT_EQ(data::getPositionIndex(left), position);
    }
}

TEST_F(ConversionTest, ShortModelArraysReadAsZeroAndArePaddedOnWrite)
{
    // Left's wet matrix is cut to one row holding a single cell, and the position's input gain
    // vector is emptied.
    left.setProperty("wetGainMatrix", hqz::ValueData(std::vector<hqz::ValueData>{
                                          hqz::ValueData(std::vector<hqz::ValueData>{hqz::ValueData(0.5)})}));
    config.setProperty("inputGainVector", hqz::ValueData(std::vector<hqz::ValueData>{}));
    json dto = model.toDTO(3, 3);
    // The missing cell is read as 0 and the missing rows are added, so the description still has
    // its full 9 by 2 shape.
    EXPECT_EQ(dto["impulses"][0]["wetGainMatrix"][0], json({0.5, 0.0}));
    EXPECT_EQ(dto["impulses"][0]["wetGainMatrix"].size(), 9u);
    dto["impulses"][0]["wetGainMatrix"][8][1] = 0.75;
    dto["impulses"][0]["dryGainVector"][1] = 0.5;
    model.fromDTO(dto, 3, 3);
    const auto wet = data::getMatrix(left, "wetGainMatrix");
    ASSERT_EQ(wet.size(), 9u);
    EXPECT_EQ(wet[8][1], 0.75);
    // Writing back pads the input gain vector to 51 entries and the wet matrix to 9 rows.
    EXPECT_EQ(data::getInputGainVector(config).size(), 51u);
}

TEST(ConversionWithPack, CutOffTimesComeFromOverridesOrCachedOnsets)
{
    const auto pack = chains_test::smallPack();
    ValueTree stage(data::keys::stage);
    data::initCurrentPositionIndex(stage);
    data::addStagePosition(stage);
    ValueTree config = data::getPositionNode(stage, 0);
    ValueTree left = config.getChild(0);
    // Only Left gets a pack position; the override on microphone 1 must win over any onset the
    // pack has found.
    data::setPositionIndex(left, 53);
    data::setCutOffOverride(left, 1, 0.125);
    PositionViewModel model(nullptr, pack);
    model.setNode(config, 3);

    // Position 53 at angle 0 has nine impulse entries, one per wet-matrix row.
    const auto entries = pack->findImpulses(53, 0);
    ASSERT_EQ(entries.size(), 9u);
    ASSERT_TRUE(pack->loadImpulse(*entries[0])); // analyses microphone 0's onset
    const double onset0 = static_cast<double>(pack->cachedOnset(*entries[0]));
    ASSERT_GT(onset0, 0.0);

    const json dto = model.toDTO(3, 3);
    const json& source = dto["impulses"][0];
    EXPECT_EQ(source["isImpulseAvailable"], true);
    // With a pack, the row count of each wet matrix equals the number of pack channel names.
    EXPECT_EQ(source["wetGainMatrix"].size(), pack->channelNames().size());
    // The onset is in samples: dividing by 44100 gives seconds, which is then rounded through
    // float. For example, 441 samples give 0.01 s as a float.
    EXPECT_EQ(source["cutOffOverrides"][0], static_cast<double>(static_cast<float>(onset0 / 44100.0)));
    EXPECT_EQ(source["cutOffOverrides"][1], 0.125);
    EXPECT_EQ(source["cutOffOverrides"][2], 0.0); // not analysed yet
    EXPECT_EQ(dto["impulses"][1]["isImpulseAvailable"], false); // the Right source has no position number
}
