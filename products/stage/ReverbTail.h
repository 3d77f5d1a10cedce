#pragma once
// The reverb's tail as hosts are told it: how long the output may keep sounding after the input stops.
//
// The bound is fixed when processing is set up (it never changes block by block): the longest impulse of
// the pack, stretched as the chain build stretches impulses for the largest reverb time, plus room for the
// stage model's extra delays, at the rate being set up. Pure functions; any thread, never the audio thread.

#include "products/stage/VPackData.h"

namespace hqz::stage {

// Extra delays a stage model may add to an impulse (the factory stage's stay well below this).
inline constexpr double kTailDelayRoomSeconds = 0.1;

// Seconds of the longest impulse stream in the pack, read from the streams' headers without decoding
// (a stream whose header gives no length is decoded). 0 for a pack without readable streams.
double longestImpulseSeconds(const data::VPackData& pack);

// Samples of tail at sampleRate for impulses of impulseSeconds played at largestReverbTime, the chain build
// stretching impulses by largestReverbTime / nominalReverbTime when that is above 1. 0 for a rate that is
// not positive.
int reverbTailSamples(double impulseSeconds, double largestReverbTime, double nominalReverbTime, double sampleRate);

} // namespace hqz::stage
