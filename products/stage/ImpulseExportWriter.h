#pragma once
// Writes the impulses of one source position to a folder, one mono 32-bit float WAV file per microphone at
// the pack's 44.1 kHz: "impulse_<position>_<angle>_<microphone>.wav". Each impulse starts at its cut-off
// override when one is given (seconds), else at its detected onset, as the engine would load it.
//
// Called on the GUI thread; decodes impulses (slow) and writes files. Throws std::runtime_error when a file
// cannot be written; files written before stay.

#include "products/stage/VPackData.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace hqz::stage {

void writeImpulseFiles(const std::string& folder, const std::vector<const data::ImpulsePack::Entry*>& impulses,
                       const std::array<std::optional<float>, 9>& cutOffOverrides, const data::VPackData& pack);

// The bytes of a mono IEEE-float WAV file.
std::vector<char> monoFloatWav(const std::vector<float>& samples, int sampleRate);

} // namespace hqz::stage
