#include "tools/stagepack/StageGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace hqz::stagepack {

float bandCentre(int band)
{
    return 62.5f * static_cast<float>(1 << band);
}

const std::array<float, bandCount>& StageGeometry::rt60()
{
    // Long, warm bass; about 1.8 s through the middle; the top octaves shortened by the absorbing
    // ceiling and by the air.
    static const std::array<float, bandCount> times = {2.6f, 2.35f, 2.1f, 1.9f, 1.8f, 1.65f, 1.4f, 1.05f, 0.7f};
    return times;
}

std::array<float, bandCount> StageGeometry::absorption(int surface) const
{
    // Relative absorption of the surfaces: two side walls, front wall, back wall, floor, ceiling.
    static const std::array<float, surfaceCount> weight = {1.0f, 1.0f, 1.1f, 0.9f, 0.55f, 1.35f};
    const float areas[surfaceCount] = {hall.depth * hall.height, hall.depth * hall.height,
                                       hall.width * hall.height, hall.width * hall.height,
                                       hall.width * hall.depth,  hall.width * hall.depth};
    float totalArea = 0, weightedArea = 0;
    for (int s = 0; s < surfaceCount; ++s) {
        totalArea += areas[s];
        weightedArea += areas[s] * weight[static_cast<size_t>(s)];
    }
    std::array<float, bandCount> alpha{};
    for (int b = 0; b < bandCount; ++b) {
        const float mean = 0.161f * hall.volume() / (totalArea * rt60()[static_cast<size_t>(b)]);
        alpha[static_cast<size_t>(b)] =
            std::min(0.95f, mean * weight[static_cast<size_t>(surface)] * totalArea / weightedArea);
    }
    return alpha;
}

const std::array<float, bandCount>& StageGeometry::airLoss()
{
    // dB per metre at about 50 % humidity, as amplitude nepers per metre.
    static const std::array<float, bandCount> loss = [] {
        const std::array<float, bandCount> dbPerMetre = {0.0f,   0.0f,  0.001f, 0.002f, 0.005f,
                                                         0.011f, 0.03f, 0.09f,  0.25f};
        std::array<float, bandCount> np{};
        for (size_t b = 0; b < np.size(); ++b)
            np[b] = dbPerMetre[b] / 8.685889f;
        return np;
    }();
    return loss;
}

float StageGeometry::directivity(int band, float cosAngle)
{
    static const std::array<float, bandCount> beaming = {0.0f, 0.0f, 0.1f, 0.25f, 0.4f, 0.55f, 0.7f, 0.8f, 0.85f};
    const float b = beaming[static_cast<size_t>(band)];
    return 1.0f - b + b * 0.5f * (1.0f + cosAngle);
}

const std::vector<StagePair>& StageGeometry::stagePairs()
{
    static const std::vector<StagePair> pairs = {{16, 300}, {17, 300}, {34, 300}, {43, 60}, {52, 0},
                                                 {52, 300}, {53, 0},   {53, 300}, {54, 0},  {54, 300}};
    return pairs;
}

Vec3 StageGeometry::sourcePosition(int positionIndex)
{
    // Orchestra grid: position = row * 10 + column; 10 columns 2.2 m apart centred on the hall's axis,
    // rows 1.6 m apart behind the conductor (who stands at y = 7.5); rows 4 and 5 stand on risers.
    if (positionIndex < 0 || positionIndex >= 60)
        throw std::invalid_argument("stage position outside the orchestra grid");
    const int row = positionIndex / 10;
    const int column = positionIndex % 10;
    Vec3 p;
    p.x = 15.0f + (static_cast<float>(column) - 4.5f) * 2.2f;
    p.y = 9.0f + static_cast<float>(row) * 1.6f;
    p.z = row >= 4 ? 1.8f : 1.2f;
    return p;
}

Vec3 StageGeometry::facing(int angle)
{
    const double a = angle * std::numbers::pi / 180.0;
    return {static_cast<float>(std::sin(a)), static_cast<float>(-std::cos(a)), 0.0f};
}

Vec3 StageGeometry::microphonePosition(int kind, int microphone)
{
    // Set 1: decca-style main tree above the conductor, surrounds towards the hall, outriggers, and a far
    // pair high up near the front wall. Set 2: a higher, wider and more distant arrangement.
    static const Vec3 set1[microphoneCount] = {{13.5f, 7.0f, 3.6f},  {15.0f, 7.8f, 3.6f}, {16.5f, 7.0f, 3.6f},
                                               {9.0f, 3.0f, 3.2f},   {21.0f, 3.0f, 3.2f}, {8.0f, 9.0f, 3.6f},
                                               {22.0f, 9.0f, 3.6f},  {11.0f, 1.5f, 7.5f}, {19.0f, 1.5f, 7.5f}};
    static const Vec3 set2[microphoneCount] = {{13.0f, 5.5f, 5.0f},  {15.0f, 6.2f, 5.2f}, {17.0f, 5.5f, 5.0f},
                                               {5.0f, 2.0f, 2.5f},   {25.0f, 2.0f, 2.5f}, {5.5f, 11.0f, 4.5f},
                                               {24.5f, 11.0f, 4.5f}, {13.0f, 0.8f, 10.0f}, {17.0f, 0.8f, 10.0f}};
    if (microphone < 0 || microphone >= microphoneCount || (kind != 1 && kind != 2))
        throw std::invalid_argument("no such microphone");
    return kind == 1 ? set1[microphone] : set2[microphone];
}

std::vector<ImpulsePlacement> StageGeometry::impulses(const std::vector<StagePair>& pairs,
                                                 const std::vector<int>& kinds) const
{
    std::vector<ImpulsePlacement> placements;
    for (int kind : kinds)
        for (const StagePair& pair : pairs)
            for (int m = 0; m < microphoneCount; ++m) {
                ImpulsePlacement placement;
                placement.kind = kind;
                placement.positionIndex = pair.positionIndex;
                placement.angle = pair.angle;
                placement.microphone = m;
                placement.source = sourcePosition(pair.positionIndex);
                placement.mic = microphonePosition(kind, m);
                placement.seed = 0x5354414745ull ^ (static_cast<uint64_t>(kind) << 40) ^
                            (static_cast<uint64_t>(pair.positionIndex) << 24) ^
                            (static_cast<uint64_t>(pair.angle) << 8) ^ static_cast<uint64_t>(m);
                placements.push_back(placement);
            }
    return placements;
}

} // namespace hqz::stagepack
