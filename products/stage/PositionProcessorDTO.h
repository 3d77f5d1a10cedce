#pragma once
// What one processing chain is built from: per source position the pack position, angle, the
// microphone-by-speaker gain and delay matrices and cut-off overrides; the five equaliser bands; the
// reverb-time ratio. All values are copies (nothing points back into the data model); a DTO is moved into
// the chain build.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace hqz::stage::audioprocessor {

struct PositionData {
    int32_t positionIndex = 0; // stage position number in the pack
    int32_t angle = 0;         // source angle in degrees, as stored in the pack
    // [microphone 0..8][speaker index 0..50]: linear gain of the microphone into that output speaker.
    std::vector<std::vector<double>> wetGainMatrix;
    // [microphone][speaker index]: extra delay in seconds.
    std::vector<std::vector<double>> delayMatrix;
    // Per microphone: when set, the time in seconds at which its impulse is cut on (instead of its onset).
    std::array<std::optional<double>, 9> cutOffOverrides{};
};

struct EqBand {
    int32_t type = 0;        // filter type code of the biquad (0: no filtering)
    float frequency = 1000.0f;
    float gain = 1.0f;       // linear
    float q = 0.707f;
    float enabled = 0.0f;    // the band is on when this is not 0
};

struct PositionProcessorDTO {
    // Entry 0 feeds the left convolution input, entry 1 the right one; a single entry feeds both.
    std::vector<PositionData> positions;
    std::array<EqBand, 5> eqBands{};
    double dryDelay = 0.0;  // kept for comparison by the control side; the engine does not use it
    double timeRatio = 1.0; // reverb time over the impulses' nominal 1.8 s
};

// Filter type code of a data-model equaliser type (peak, low shelf, high shelf, high cut, low cut,
// band pass, notch); 0 for anything else.
inline int32_t filterTypeOfEqType(int modelType)
{
    constexpr int32_t codes[] = {10, 1, 2, 4, 5, 6, 7};
    return modelType >= 0 && modelType < 7 ? codes[modelType] : 0;
}

} // namespace hqz::stage::audioprocessor
