/*
 * Tests ImpulseAudioViewModel, which builds a PositionProcessorDTO from the stage's current
 * position for a ProcessorControl and applies the width and reverb-time parameters. FakeProcessor
 * records each set-up, hand-over and impulse gain, and refuses a set-up equal to the one before
 * it. The fixture binds a two-position stage whose sources point at pack positions 53 and 54 with
 * unit wet gains, and sets width 1 and reverb time 1.8. The tests trace when a new description is
 * handed over and when it is not: after binding, gesture ends, edits that change the description,
 * syncs, set-ups and position switches, and after plug-in teardown. The tests also cover the width
 * rule and how editability limits hand-overs.
 */
#include "StageFakes.h"

#include "products/stage/ImpulseAudioViewModel.h"
#include "products/stage/InterPluginViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace data = hqz::stage::data;
using hqz::ValueTree;
using hqz::stage::audioviewmodel::ImpulseAudioViewModel;
using hqz::stage::audioviewmodel::PositionProcessorDTO;
using namespace stage_model_test;

namespace {

struct FakeProcessor : hqz::stage::audioviewmodel::ProcessorControl {
    bool setup(const hqz::stage::audioviewmodel::ConfigData& config, hqz::stage::audioviewmodel::LoaderPool&,
               hqz::RealtimeThreadPool&) override
    {
        // Returning false for a repeated configuration lets a test see that an unchanged set-up is
        // not followed by a new hand-over.
        if (!setups.empty() && setups.back() == config)
            return false;
        setups.push_back(config);
        return true;
    }
    void setNewData(const PositionProcessorDTO& dto) override { handed.push_back(dto); }
    void setImpulseGain(float gain) override { gains.push_back(gain); }

    std::vector<hqz::stage::audioviewmodel::ConfigData> setups;
    std::vector<PositionProcessorDTO> handed;
    std::vector<float> gains;
};

using Matrix = std::vector<std::vector<double>>;

Matrix ones()
{
    // Nine rows of 51 unit cells, the full size of a model wet matrix.
    return Matrix(9, std::vector<double>(51, 1.0));
}

// A stage of two positions whose sources all point at pack position 53, angle 0, with unit wet gains.
ValueTree playableStage()
{
    ValueTree stage = stageWithPositions(2);
    for (int p = 0; p < 2; ++p) {
        ValueTree config = data::getPositionNode(stage, p);
        for (int s = 0; s < 2; ++s) {
            ValueTree source = config.getChild(s);
            // Position p's sources point at pack position 53 + p, so a hand-over shows which
            // position it came from.
            data::setPositionIndex(source, 53 + p);
            data::setMatrix(source, ones(), data::keys::wetGainMatrix);
        }
    }
    return stage;
}

struct AudioViewModelTest : ::testing::Test {
    AudioViewModelTest()
    {
        plugin->setParameterMappedValue(plugin->widthIndex, 1.0f);
        // With a reverb time of 1.8 s the time ratio is 1, and width 1 leaves the wet gains
        // unchanged.
        plugin->setParameterMappedValue(plugin->reverbTimeIndex, 1.8f);
    }
    ValueTree source(int position, int index) { return data::getPositionNode(stage, position).getChild(index); }
    const PositionProcessorDTO& last() const { return processor.handed.back(); }
    // Wrapping the change in an edit begin and end makes the view model see a completed gesture.
    void gesture(int index, float plain)
    {
        plugin->setParameterEditing(index, true);
        plugin->setParameterMappedValue(index, plain);
        plugin->setParameterEditing(index, false);
    }

    PluginHolder plugin;
    FakeProcessor processor;
    bool editable = true;
    ValueTree stage = playableStage();
    // The editability function reads the fixture's flag at call time, so a test can change it
    // before binding.
    ImpulseAudioViewModel vm{&processor, plugin.plugin, plugin->widthIndex, plugin->reverbTimeIndex,
                             [this] { return editable; }};
};

} // namespace

TEST(WidthRule, RowsScaleWithTheWidth)
{
    // Decibel values converted to linear gain: 9 dB is about 2.818, while −70 dB and −140 dB are
    // about 3.2e-4 and 1e-7.
    const float nine = std::pow(10.0f, 9.0f / 20.0f);
    const float minus70 = std::pow(10.0f, -70.0f / 20.0f);
    const float minus140 = std::pow(10.0f, -140.0f / 20.0f);
    struct Case {
        float halfWidth;
        bool second;
        std::array<float, 9> rowGain;
    };
    // Half-width 0.5 leaves every row at unity. Above it, rows 5 and 6 are boosted. Below it, rows
    // 0, 2, 3 and 4 are scaled by the half-width, rows 5 and 6 drop by 70 dB per quarter, and rows
    // 7 and 8 never change. Row 1 stays at 1 unless the second flag is set.
    const Case cases[] = {
        {1.0f, false, {1, 1, 1, 1, 1, nine, nine, 1, 1}},
        {0.5f, false, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {0.25f, false, {0.5f, 1, 0.5f, 0.5f, 0.5f, minus70, minus70, 1, 1}},
        {0.25f, true, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, minus70, minus70, 1, 1}},
        {0.0f, false, {0, 1, 0, 0, 0, minus140, minus140, 1, 1}},
        {0.0f, true, {0, 0, 0, 0, 0, minus140, minus140, 1, 1}},
    };
    for (const auto& c : cases) {
        Matrix wet = ones();
        hqz::stage::audioviewmodel::applyWidth(wet, c.halfWidth, c.second);
        // Only the first and last columns are checked. The tolerance is relative, plus a tiny
        // absolute term so that zero rows compare too.
        for (int m = 0; m < 9; ++m)
            for (int s : {0, 50})
                EXPECT_NEAR(wet[m][s], c.rowGain[m], 1e-6 * c.rowGain[m] + 1e-12)
                    << c.halfWidth << " " << c.second << " row " << m;
    }
    Matrix shortMatrix(3, std::vector<double>(2, 1.0)); // rows that are not there are skipped
    hqz::stage::audioviewmodel::applyWidth(shortMatrix, 1.0f, true);
    EXPECT_EQ(shortMatrix, Matrix(3, std::vector<double>(2, 1.0)));
}

TEST_F(AudioViewModelTest, ReverbTimeGivesTheTimeRatio)
{
    vm.setDataModel(stage);
    // The ratio is the new time divided by 1.8: 3.6 gives 2, 0.9 gives 0.5, and 2.7 gives 1.5
    // computed in float.
    const std::pair<float, double> cases[] = {{3.6f, 2.0}, {0.9f, 0.5}, {1.8f, 1.0}, {2.7f, double(2.7f / 1.8f)}};
    for (const auto& [seconds, ratio] : cases) {
        gesture(plugin->reverbTimeIndex, seconds);
        EXPECT_DOUBLE_EQ(last().timeRatio, ratio) << seconds;
    }
}

TEST_F(AudioViewModelTest, SetDataModelHandsOverTheCurrentPosition)
{
    data::setTitle(stage, "unused");
    ValueTree config = data::getPositionNode(stage, 0);
    // In the description, model type 6 appears as 7 and model type 0 appears as 10.
    data::setEqType(config, 2, 6);
    data::setEqEnabled(config, 2, true);
    config.setProperty("dryDelay", 0.01);
    ValueTree left = source(0, 0);
    data::setCutOffOverride(left, 4, 0.02);
    vm.setDataModel(stage);
    ASSERT_EQ(processor.handed.size(), 1u);
    const auto& dto = last();
    ASSERT_EQ(dto.positions.size(), 2u);
    EXPECT_EQ(dto.positions[0].positionIndex, 53);
    EXPECT_EQ(dto.positions[0].angle, 0);
    EXPECT_EQ(dto.positions[0].wetGainMatrix, ones()); // width 100 %
    EXPECT_EQ(dto.positions[0].cutOffOverrides[4], static_cast<double>(0.02f));
    // Microphone 3 has no override, so its optional entry is empty.
    EXPECT_FALSE(dto.positions[0].cutOffOverrides[3]);
    EXPECT_EQ(dto.eqBands[2].type, 7);
    EXPECT_EQ(dto.eqBands[2].enabled, 1.0f);
    EXPECT_EQ(dto.eqBands[0].type, 10);
    // Band 1 still holds the default 440 Hz frequency of a new position.
    EXPECT_FLOAT_EQ(dto.eqBands[1].frequency, 440.0f);
    EXPECT_EQ(dto.dryDelay, 0.01);
    EXPECT_EQ(processor.gains.back(), 1.0f);
}

TEST_F(AudioViewModelTest, WidthReachesTheEngineAtGestureEndOnly)
{
    vm.setDataModel(stage);
    const int width = plugin->widthIndex;
    plugin->setParameterEditing(width, true);
    // During the gesture the view model hands nothing over; only the end of the gesture does.
    plugin->setParameterMappedValue(width, 2.0f);
    EXPECT_EQ(processor.handed.size(), 1u);
    plugin->setParameterEditing(width, false);
    ASSERT_EQ(processor.handed.size(), 2u);
    // Width 2 gives row 5 the 9 dB boost of half-width 1. Width 1 later gives unity, matching
    // half-width 0.5.
    EXPECT_NEAR(last().positions[0].wetGainMatrix[5][0], std::pow(10.0f, 9.0f / 20.0f), 1e-6);

    // Host automation without a gesture changes the parameter, not the engine...
    plugin->setParameterMappedValue(width, 1.0f);
    plugin->setParameterMappedValue(plugin->reverbTimeIndex, 3.6f);
    EXPECT_EQ(processor.handed.size(), 2u);
    // ...until the plug-in restores its parameters and syncs: a restored project sounds as saved.
    vm.syncParameters();
    ASSERT_EQ(processor.handed.size(), 3u);
    EXPECT_EQ(last().positions[0].wetGainMatrix, ones());
    EXPECT_DOUBLE_EQ(last().timeRatio, 2.0);
    vm.syncParameters();
    EXPECT_EQ(processor.handed.size(), 3u);
}

TEST_F(AudioViewModelTest, AnEqualDescriptionIsHandedOverOnce)
{
    vm.setDataModel(stage);
    ValueTree config = data::getPositionNode(stage, 0);
    // Title changes and rewriting the same matrix rebuild an equal description, so nothing new is
    // handed over. The q change alters the description and is handed over.
    data::setTitle(config, "a"); // rebuilds an equal description
    data::setTitle(config, "b");
    ValueTree left = source(0, 0);
    data::setMatrix(left, ones(), data::keys::wetGainMatrix);
    EXPECT_EQ(processor.handed.size(), 1u);
    data::setEqQ(config, 1, 2.0);
    EXPECT_EQ(processor.handed.size(), 2u);
    data::setGain(config, 0.5); // the gain goes straight to the running chain
    EXPECT_EQ(processor.handed.size(), 2u);
    EXPECT_EQ(processor.gains.back(), 0.5f);
}

TEST_F(AudioViewModelTest, SoloRules)
{
    vm.setDataModel(stage);
    ValueTree config = data::getPositionNode(stage, 0);
    // A dry solo silences every wet cell of both sources.
    data::setDrySolo(config, true);
    for (const auto& position : last().positions)
        EXPECT_EQ(position.wetGainMatrix, Matrix(9, std::vector<double>(51, 0.0)));

    // A wet solo in the Left source: the Right source is silent, the Left keeps its soloed rows. The flag
    // list is shorter than the rows: missing flags count as false.
    ValueTree left = source(0, 0);
    // Only Left's row 1 is soloed, so every other row of Left and all of Right become zero.
    data::setWetSolo(left, {false, true});
    const auto& dto = last();
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(dto.positions[0].wetGainMatrix[m][0], m == 1 ? 1.0 : 0.0) << m;
    EXPECT_EQ(dto.positions[1].wetGainMatrix, Matrix(9, std::vector<double>(51, 0.0)));
}

TEST_F(AudioViewModelTest, WithoutPresetCreationOnlyTheSelectionIsHeard)
{
    // Editing is off from the start, so only switching position hands over a description, and it
    // is built from the edited model.
    editable = false;
    vm.setDataModel(stage);
    ValueTree left = source(0, 0);
    data::setMatrix(left, Matrix(9, std::vector<double>(51, 0.5)), data::keys::wetGainMatrix);
    EXPECT_EQ(processor.handed.size(), 1u);
    data::setCurrentPositionIndex(stage, 1);
    ASSERT_EQ(processor.handed.size(), 2u);
    EXPECT_EQ(last().positions[0].positionIndex, 54);
    data::setCurrentPositionIndex(stage, 0);
    EXPECT_EQ(last().positions[0].wetGainMatrix[0][0], 0.5);
}

TEST_F(AudioViewModelTest, AnEmptyEditabilityFunctionMeansNotEditable)
{
    // An empty editability function is treated as not editable: model edits hand nothing over and
    // do not throw.
    ImpulseAudioViewModel plain(&processor, plugin.plugin, plugin->widthIndex, plugin->reverbTimeIndex, {});
    plain.setDataModel(stage);
    const std::size_t before = processor.handed.size();
    ValueTree config = data::getPositionNode(stage, 0);
    EXPECT_NO_THROW(data::setEqQ(config, 1, 3.0));
    EXPECT_EQ(processor.handed.size(), before);
}

TEST_F(AudioViewModelTest, ConfigureSetsUpAndHandsOverUnconditionally)
{
    hqz::stage::audioviewmodel::LoaderPool loader(1, 0, "test loader");
    hqz::RealtimeThreadPool deleter(1, "test deleter");
    // No stage bound yet: the set-up happens, nothing is handed over, nothing throws.
    vm.configure(4, 3, 256, 48000.0, loader, deleter);
    ASSERT_EQ(processor.setups.size(), 1u);
    // The input mask recorded in the set-up is 3, both source bits.
    EXPECT_EQ(processor.setups[0].inputMask, 3u); // a mono input still feeds both sources
    EXPECT_EQ(processor.setups[0].maxBlockSize, 256);
    EXPECT_TRUE(processor.handed.empty());

    vm.setDataModel(stage);
    EXPECT_EQ(processor.handed.size(), 1u);
    // FakeProcessor refuses the identical set-up, and nothing is handed over after it. After the
    // changed set-up the same description is handed over again.
    vm.configure(4, 3, 256, 48000.0, loader, deleter); // nothing changed in the processor
    EXPECT_EQ(processor.handed.size(), 1u);
    vm.configure(3, 3, 512, 48000.0, loader, deleter);
    EXPECT_EQ(processor.handed.size(), 2u); // an equal description, handed over again after a set-up
}

TEST_F(AudioViewModelTest, SourcesNotPlacedFeedNoReverbAndMissingPositionsHandNothingOver)
{
    // A source without an angle or a source position (a new position's) is handed over as one that feeds
    // no reverb; the other source keeps its place.
    ValueTree right = source(0, 1);
    // Erasing the angle directly, without a change notification, makes Right look like a source
    // that was never placed.
    right.getSharedObject()->properties.erase("angle");
    vm.setDataModel(stage);
    ASSERT_EQ(processor.handed.size(), 1u);
    ASSERT_EQ(last().positions.size(), 2u);
    EXPECT_EQ(last().positions[0].positionIndex, 53);
    EXPECT_EQ(last().positions[1].positionIndex, -1) << "none";
    EXPECT_EQ(last().positions[1].wetGainMatrix, Matrix(9, std::vector<double>(51, 0.0)));
    // Position 7 does not exist, so switching to it hands nothing over, while switching to 1 does.
    data::setCurrentPositionIndex(stage, 7);
    EXPECT_EQ(processor.handed.size(), 1u) << "an index without a position hands nothing over";
    data::setCurrentPositionIndex(stage, 1);
    EXPECT_EQ(processor.handed.size(), 2u);
    EXPECT_EQ(last().positions[1].positionIndex, 54);
}

TEST_F(AudioViewModelTest, AfterThePluginIsGoneNotificationsAreIgnored)
{
    vm.setDataModel(stage);
    // An unknown notification code returns false, and the teardown code returns true.
    EXPECT_FALSE(vm.notify(2, nullptr));
    EXPECT_TRUE(vm.notify(Toolkit::kPluginDestroyed, nullptr));
    int index = plugin->widthIndex;
    plugin->setParameterMappedValue(index, 2.0f);
    // After teardown, an editing notification is still accepted but no longer leads to a
    // hand-over.
    EXPECT_TRUE(vm.notify(Toolkit::kParameterEditing, &index));
    EXPECT_EQ(processor.handed.size(), 1u);
}

TEST(LinkedReverbTime, EndingALinkedGestureHandsOneDescriptionToEachInstance)
{
    struct Instance {
        PluginHolder plugin;
        FakeProcessor processor;
        ValueTree stage = playableStage();
        ImpulseAudioViewModel audio{&processor, plugin.plugin, plugin->widthIndex, plugin->reverbTimeIndex,
                                    [] { return true; }};
        hqz::stage::view_model::InterPluginViewModel link{plugin.plugin};
    };
    // Two complete instances, each with its own plug-in, processor, stage and link, so the test
    // can check that an edit on one reaches the other.
    Instance a, b;
    a.audio.setDataModel(a.stage);
    b.audio.setDataModel(b.stage);
    // Values set during a's linked gesture reach neither engine. Ending the gesture hands exactly
    // one description to each instance.
    a.link.setReverbTailTimeEditing(true);
    for (float v : {0.6f, 0.7f, 0.8f})
        a.link.setReverbTailTimeValue(v);
    EXPECT_EQ(a.processor.handed.size(), 1u);
    EXPECT_EQ(b.processor.handed.size(), 1u);
    a.link.setReverbTailTimeEditing(false);
    EXPECT_EQ(a.processor.handed.size(), 2u);
    EXPECT_EQ(b.processor.handed.size(), 2u);
}
