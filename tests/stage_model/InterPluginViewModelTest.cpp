/*
 * Tests that inter-plugin view models, linked through one process-wide communicator, share dry/wet
 * and reverb tail gestures. Beginning an edit on one instance starts a parameter gesture on every
 * other instance. Each value change moves the others by the same change from their own starting
 * value, stopping at 0 and 1. Ending the edit closes every gesture. PluginHolder supplies fake
 * plugins with parameters and observers. A destroyed view model must leave the communicator and
 * stop receiving changes.
 */
#include "StageFakes.h"

#include "products/stage/InterPluginViewModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using hqz::stage::view_model::InterPluginViewModel;
using namespace stage_model_test;

namespace {

struct EditingLog : Toolkit::PluginObserver {
    // Records the parameter index passed through data. The test expects two entries for one edit,
    // one when it begins and one when it ends.
    bool notify(int, void* data) override
    {
        edges.push_back(*static_cast<int*>(data));
        return true;
    }
    std::vector<int> edges;
};

} // namespace

TEST(InterPluginLinking, OneInstanceBehavesLikeAnOrdinaryGesture)
{
    PluginHolder plugin;
    InterPluginViewModel vm(plugin.plugin);
    EditingLog log;
    plugin->addObserver(&log, 1);
    const int dryWet = plugin->dryWetIndex;
    plugin->setParameterValue(dryWet, 0.3f);
    vm.setDryWetEditing(true);
    EXPECT_TRUE(plugin->isParameterEditing(dryWet));
    vm.setDryWetValue(0.45f);
    EXPECT_FLOAT_EQ(plugin->getParameterValue(dryWet), 0.45f);
    vm.setDryWetEditing(false);
    EXPECT_FALSE(plugin->isParameterEditing(dryWet));
    // One begin and one end for dry/wet give exactly two entries.
    EXPECT_EQ(log.edges, (std::vector<int>{dryWet, dryWet}));
    plugin->removeObserver(&log, 1);
}

TEST(InterPluginLinking, OtherInstancesMoveByTheSameChangeAndStopAtTheirEnds)
{
    PluginHolder first, second;
    InterPluginViewModel a(first.plugin), b(second.plugin);
    for (const auto& [index, setter] :
         {std::pair{first->dryWetIndex, &InterPluginViewModel::setDryWetValue},
          std::pair{first->reverbTimeIndex, &InterPluginViewModel::setReverbTailTimeValue}}) {
        const bool dryWet = index == first->dryWetIndex;
        // Worked case: first goes from 0.2 to 0.5, a change of +0.3, so second moves from 0.7 to
        // 1.0. At 0.6 the change is +0.4 and second stays clamped at 1.0. At 0.1 the change is
        // -0.1, so second reads 0.6. This shows the change is taken from the gesture's base, not
        // from the clamped value.
        first->setParameterValue(index, 0.2f);
        second->setParameterValue(index, 0.7f);
        dryWet ? a.setDryWetEditing(true) : a.setReverbTailTimeEditing(true);
        EXPECT_TRUE(second->isParameterEditing(index));
        (a.*setter)(0.5f);
        EXPECT_FLOAT_EQ(first->getParameterValue(index), 0.5f);
        EXPECT_FLOAT_EQ(second->getParameterValue(index), 1.0f);
        (a.*setter)(0.6f);
        EXPECT_FLOAT_EQ(first->getParameterValue(index), 0.6f);
        EXPECT_FLOAT_EQ(second->getParameterValue(index), 1.0f);
        (a.*setter)(0.1f);
        EXPECT_NEAR(second->getParameterValue(index), 0.6f, 1e-6f);
        dryWet ? a.setDryWetEditing(false) : a.setReverbTailTimeEditing(false);
        EXPECT_FALSE(second->isParameterEditing(index));
    }
}

TEST(InterPluginLinking, ADestroyedInstanceHearsNothingMore)
{
    PluginHolder first, second;
    InterPluginViewModel a(first.plugin);
    auto b = std::make_unique<InterPluginViewModel>(second.plugin);
    // The communicator is shared by every view model in the process, so the count is compared
    // relative to its value before the reset.
    const auto communicator = hqz::common::utils::InterPluginCommunicator::getInstance();
    const std::size_t linked = communicator->size();
    b.reset();
    EXPECT_EQ(communicator->size(), linked - 1);
    second->setParameterValue(second->dryWetIndex, 0.1f);
    a.setDryWetEditing(true);
    a.setDryWetValue(0.9f);
    a.setDryWetEditing(false);
    // After b is destroyed, second keeps its 0.1 and is never put into an edit.
    EXPECT_FLOAT_EQ(second->getParameterValue(second->dryWetIndex), 0.1f);
    EXPECT_FALSE(second->isParameterEditing(second->dryWetIndex));
}

// Linking that begins in the middle of a drag: the dragging instance's first linked message may be a
// move. Every instance then moves by the change from its own value at that moment, never from the base
// of an earlier gesture (nor from 0 in a fresh instance), and the end closes every gesture.
TEST(InterPluginLinking, AMoveWithoutABeginStartsFromEveryInstancesCurrentValue)
{
    PluginHolder first, second;
    InterPluginViewModel a(first.plugin), b(second.plugin);
    for (const auto& [index, setValue, setEditing] :
         {std::tuple{first->dryWetIndex, &InterPluginViewModel::setDryWetValue, &InterPluginViewModel::setDryWetEditing},
          std::tuple{first->reverbTimeIndex, &InterPluginViewModel::setReverbTailTimeValue,
                     &InterPluginViewModel::setReverbTailTimeEditing}}) {
        for (const bool earlierGesture : {false, true}) {
            SCOPED_TRACE(earlierGesture ? "after a linked gesture" : "fresh");
            // The earlier gesture leaves 0.1 behind as an old base. The rounds below check that
            // this base is not reused.
            if (earlierGesture) {
                first->setParameterValue(index, 0.1f);
                (a.*setEditing)(true);
                (a.*setValue)(0.2f);
                (a.*setEditing)(false);
            }
            // The move to 0.83 is -0.03 from 0.86, so second goes from 0.76 to 0.73. The move to
            // 0.80 is -0.06, so second reaches 0.70. The move alone puts second into an edit.
            first->setParameterValue(index, 0.86f);
            second->setParameterValue(index, 0.76f);
            (a.*setValue)(0.83f);
            EXPECT_NEAR(first->getParameterValue(index), 0.83f, 1e-6f);
            EXPECT_NEAR(second->getParameterValue(index), 0.73f, 1e-6f);
            EXPECT_TRUE(second->isParameterEditing(index));
            (a.*setValue)(0.80f);
            EXPECT_NEAR(second->getParameterValue(index), 0.70f, 1e-6f);
            (a.*setEditing)(false);
            EXPECT_FALSE(first->isParameterEditing(index));
            EXPECT_FALSE(second->isParameterEditing(index));
        }
    }
}
