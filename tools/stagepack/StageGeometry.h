#pragma once
// The synthetic scoring stage: a shoebox hall, the source positions of the orchestra grid and the two
// microphone sets. Pure data and small pure functions; safe to use from any thread.
//
// Coordinates are metres in the hall's frame: x across the hall (0..30), y from the front wall behind the
// microphones (0) to the back wall behind the orchestra (20), z up from the floor (0..12). A source at
// angle 0 faces the conductor (towards -y); angles turn the source about the vertical axis, positive
// towards +x.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hqz::stagepack {

struct Vec3
{
    float x = 0, y = 0, z = 0;
};

inline constexpr int sampleRate = 44100;
inline constexpr int fullImpulseLength = 128402;
inline constexpr float speedOfSound = 343.0f;
inline constexpr int microphoneCount = 9;
inline constexpr std::array<const char*, microphoneCount> microphoneNames = {"L",  "C",  "R",   "SL", "SR",
                                                                             "WA", "WB", "MLL", "MLR"};

// Octave bands of every frequency-dependent property: centres 62.5 Hz .. 16 kHz.
inline constexpr int bandCount = 9;
float bandCentre(int band);

struct Hall
{
    float width = 30.0f, depth = 20.0f, height = 12.0f;
    float volume() const { return width * depth * height; }
};

// The six surfaces in the order the image-source walk uses them: x = 0, x = width, y = 0, y = depth,
// floor, ceiling.
inline constexpr int surfaceCount = 6;

struct StagePair
{
    int positionIndex;
    int angle;
};

// One impulse of the pack: microphone `microphone` of set `kind` hearing the source at a position and angle.
struct ImpulsePlacement
{
    int kind = 1;
    int positionIndex = 0;
    int angle = 0;
    int microphone = 0;
    Vec3 source;
    Vec3 mic;
    uint64_t seed = 0; // noise seed of the diffuse tail, distinct for every impulse
};

class StageGeometry
{
public:
    Hall hall;

    // Target reverberation time per octave band, seconds.
    static const std::array<float, bandCount>& rt60();
    // Absorption coefficient of a surface per band, chosen so that Sabine's formula over the hall gives
    // rt60() (hard stage floor, absorbing ceiling clouds).
    std::array<float, bandCount> absorption(int surface) const;
    // Amplitude loss of air per metre, nepers, per band.
    static const std::array<float, bandCount>& airLoss();
    // Amplitude of the source towards a direction at `cosAngle` from its facing direction, per band:
    // omnidirectional in the bass, close to a cardioid in the top octaves.
    static float directivity(int band, float cosAngle);

    // The ten recorded (position, angle) pairs, in stored order.
    static const std::vector<StagePair>& stagePairs();
    static Vec3 sourcePosition(int positionIndex);
    static Vec3 facing(int angle);
    static Vec3 microphonePosition(int kind, int microphone);

    // Every impulse of the pack in stored order: kind 1 first, then by position and angle, then in
    // microphone order.
    std::vector<ImpulsePlacement> impulses(const std::vector<StagePair>& pairs, const std::vector<int>& kinds) const;
};

} // namespace hqz::stagepack
