#pragma once
// Places the factory stage positions on the recorded stage.
//
// The pack holds a few recorded source places (position, angle). A source meant to sound at another place
// on the stage takes the nearest recorded place, mirrored across the hall's axis when that is nearer (the
// hall and both microphone sets are symmetric, so swapping the left and right microphones of every pair
// mirrors the source), and its microphones are then corrected towards the wanted place: each
// microphone's level follows the ratio of the two direct-path distances and its arrival the difference of
// the two travel times. Sources further back also arrive later as a whole (the travel time beyond the
// front edge of the stage). The matrices route the recorded microphones to a stereo output: the main
// tree's left and right to their sides and its centre to both, the outriggers, surrounds and far pair each
// to their own side.
//
// Pure functions; any thread.

#include "common/utils/ValueTree.h"
#include "products/stage/StageDataModel.h"
#include "tools/stagepreset/PositionTable.h"

#include <string>

namespace hqz::stagepreset {

struct SourcePlacement
{
    int positionIndex = 0; // the recorded place in the pack
    int angle = 0;
    bool mirrored = false;
    stage::data::Matrix wetGains; // [microphone][speaker index], 9 x 51
    stage::data::Matrix delays;   // seconds, 9 x 51
};

// A source at `pan` (-1 far left .. +1 far right) and `depth` (0 front .. 1 back), both clamped.
SourcePlacement placeSource(double pan, double depth);

// The stage data model of the table: one position per row, titled, with the left and right input channels
// at pan -/+ width / 2 and the mono input at the section's centre; the default row is current.
ValueTree buildStageModel(const PositionTable& table);

// The preset file's text: a state block whose "data"."custom"."dataModel" holds the model's binary archive
// in base64.
std::string presetText(const ValueTree& model);

} // namespace hqz::stagepreset
