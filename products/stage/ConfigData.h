#pragma once
// What the impulse audio processor is configured with at activation: channel layouts, the largest host
// block and the sample rate. Passed by value.

#include <cstdint>

namespace hqz::stage::audioprocessor {

struct ConfigData {
    uint64_t inputMask = 0;  // speaker mask of the input channels
    uint64_t outputMask = 0; // speaker mask of the output channels
    int32_t maxBlockSize = 0;
    double sampleRate = 0.0;

    bool operator==(const ConfigData&) const = default;
};

} // namespace hqz::stage::audioprocessor
