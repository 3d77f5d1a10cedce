/*
 * Builds 3 s of interleaved stereo: a one-sample click of 0.8 on both channels, then four notes,
 * each four harmonics weighted 1/h² under a 5 ms rise and exponential decay, panned left to right
 * at equal power.
 */
#include "tools/stage-render/TestSignal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace hqz::tools {

std::vector<float> dryTestSignal(double sampleRate)
{
    // Truncates seconds to frames: at 48000 Hz, 3 s gives 144000 frames and the click lands on
    // frame 2400.
    const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * sampleRate); };
    const std::size_t length = at(3.0);
    std::vector<float> frames(length * 2, 0.0f);
    const std::size_t click = at(0.05);
    frames[click * 2] = frames[click * 2 + 1] = 0.8f;
    const double notes[] = {261.63, 329.63, 392.0, 523.25};
    constexpr double kPi = 3.14159265358979323846;
    for (int n = 0; n < 4; ++n) {
        const std::size_t start = at(0.6 + 0.55 * n);
        const std::size_t duration = at(0.3);
        const float pan = static_cast<float>(n) / 3.0f;
        // The length bound keeps every write inside the buffer; the last note spans 2.25 s to 2.55
        // s.
        for (std::size_t i = 0; i < duration && start + i < length; ++i) {
            const double t = static_cast<double>(i) / sampleRate;
            const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 9.0);
            double tone = 0.0;
            for (int harmonic = 1; harmonic <= 4; ++harmonic)
                tone += std::sin(2.0 * kPi * notes[n] * harmonic * t) / (harmonic * harmonic);
            const float s = static_cast<float>(0.3 * envelope * tone);
            // Pan 0 gives gains 1 and 0, pan 1 gives 0 and 1; the squared gains always sum to 1.
            frames[(start + i) * 2] += s * std::sqrt(1.0f - pan);
            frames[(start + i) * 2 + 1] += s * std::sqrt(pan);
        }
    }
    return frames;
}

} // namespace hqz::tools
