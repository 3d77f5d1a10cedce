#pragma once
// Renders the impulse response of one microphone of the synthetic stage:
//   - the direct sound, a band-limited pulse arriving at preRoll + distance / c;
//   - early reflections from image sources of the shoebox (per-band wall absorption, air loss and source
//     directivity, each reflection shaped by a short zero-phase filter built from octave-band weights);
//   - a diffuse tail of Gaussian noise shaped frame by frame in the frequency domain so that every
//     frequency decays with its own reverberation time; its level follows the image-source density of
//     the hall, so the hand-over from discrete reflections to the tail is continuous. The noise seed is
//     per impulse, so tails of different microphones are uncorrelated;
//   - a 20 Hz high-pass (no DC) and a short fade at the end.
// Nothing precedes the direct sound: the samples before it are exactly zero.
//
// Construct once (FFTW planning is not thread-safe); render() may then be called from several threads.

#include "tools/stagepack/StageGeometry.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace hqz::stagepack {

struct RenderedImpulse
{
    std::vector<float> samples; // at hall scale: a direct sound from 1 m away peaks near 1
    double directArrival = 0;   // seconds from the start of the impulse to the centre of the direct pulse
};

class StageSynthesiser
{
public:
    static constexpr int preRollSamples = 128;
    static constexpr int pulseHalfLength = 24;    // the direct pulse spans 2 * 24 + 1 samples
    static constexpr float pulseCutoff = 9000.0f; // Hz
    static constexpr int reflectionHalfLength = 127;
    static constexpr int maxImageOrder = 7;
    static constexpr double mixStart = 0.005;     // seconds after the direct sound
    static constexpr double mixLength = 0.075;    // seconds of hand-over from reflections to the tail
    static constexpr int endFadeLength = 2048;

    explicit StageSynthesiser(StageGeometry geometry = {});
    ~StageSynthesiser();
    StageSynthesiser(const StageSynthesiser&) = delete;
    StageSynthesiser& operator=(const StageSynthesiser&) = delete;

    RenderedImpulse render(const ImpulsePlacement& placement, size_t length) const;

    const StageGeometry& geometry() const { return geometry_; }
    const std::vector<float>& directPulse() const { return pulse_; }

private:
    struct Fft;

    void addDirectAndReflections(const ImpulsePlacement& placement, std::vector<float>& out, double directTime) const;
    void addTail(const ImpulsePlacement& placement, std::vector<float>& out, double directTime) const;

    StageGeometry geometry_;
    std::vector<float> pulse_;                           // centred at pulseHalfLength
    std::vector<std::vector<float>> bandReflections_;    // per band: pulse convolved with the band's filter
    std::vector<std::array<float, surfaceCount>> reflectance_; // [band][surface] amplitude factor
    std::unique_ptr<Fft> fft_;
};

// Shared deterministic random numbers (splitmix64 with Box-Muller); identical on every platform.
class NoiseSource
{
public:
    explicit NoiseSource(uint64_t seed) : state_(seed) {}
    uint64_t next();
    double uniform(); // (0, 1]
    float gaussian();

private:
    uint64_t state_;
    float spare_ = 0;
    bool hasSpare_ = false;
};

} // namespace hqz::stagepack
