#pragma once
// The tools' built-in dry test signal: a click, then four short notes with a gap after each, left to
// right; 3 s of interleaved stereo. stage-render renders it when no input file is given; editor-host
// --play loops it through the plug-in.

#include <vector>

namespace hqz::tools {

// Interleaved stereo frames (left, right) at the sample rate.
std::vector<float> dryTestSignal(double sampleRate);

} // namespace hqz::tools
