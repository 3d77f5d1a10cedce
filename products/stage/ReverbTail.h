#pragma once
// The reverb's tail as hosts are told it: how long the output may keep sounding after the input stops.
//
// The bound is fixed when processing is set up (it never changes block by block; hosts read it when they
// activate the plug-in): the longest impulse of the pack plus the largest delay of the stage model in use,
// stretched as the chain build stretches impulses (and their delays) for the largest reverb time, plus
// room for the microphones' arrival offsets, at the rate being set up. Pure functions; any thread, never
// the audio thread.

#include "common/utils/ValueTree.h"
#include "products/stage/VPackData.h"

namespace hqz::stage {

// Room for the microphones' arrival offsets the chain build adds to the model's delays.
inline constexpr double kTailDelayRoomSeconds = 0.1;

// Seconds of the longest impulse stream in the pack, read from the streams' headers without decoding
// (a stream whose header gives no length is decoded). 0 for a pack without readable streams.
double longestImpulseSeconds(const data::VPackData& pack);

// The largest delay in seconds of any source of any stage position of the data model (the root "dataModel"
// node), bounded as the engine bounds delays (data::kMaxDelaySeconds); 0 when no delay is positive.
// Matrices that cannot be read count as none.
double largestModelDelaySeconds(const ValueTree& dataModel);

// How much the chain build stretches impulses (and their delays) for largestReverbTime: the ratio to
// nominalReverbTime when that is above 1, else 1.
double reverbStretch(double largestReverbTime, double nominalReverbTime);

// Samples of tail at sampleRate for impulses of impulseSeconds delayed by up to delaySeconds and played at
// largestReverbTime, the chain build stretching impulses by largestReverbTime / nominalReverbTime when that
// is above 1. 0 for a rate that is not positive.
int reverbTailSamples(double impulseSeconds, double delaySeconds, double largestReverbTime, double nominalReverbTime,
                      double sampleRate);

} // namespace hqz::stage
