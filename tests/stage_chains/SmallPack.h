#pragma once
// The small generated pack (positions 53 at 0 degrees and 16 at 300 degrees, 8192-sample impulses),
// built once per test executable, and helpers to make position descriptions for it.

#include "products/stage/ConfigData.h"
#include "products/stage/PositionProcessorDTO.h"
#include "products/stage/VPackData.h"
#include "tools/stagepack/StagePackBuilder.h"

#include <memory>
#include <vector>

namespace chains_test {

inline const hqz::stagepack::StagePack& smallPackSource()
{
    static const hqz::stagepack::StagePack source = hqz::stagepack::buildStagePack(hqz::stagepack::StagePackOptions::small());
    return source;
}

inline std::shared_ptr<const hqz::stage::data::VPackData> smallPack()
{
    static const std::shared_ptr<const hqz::stage::data::VPackData> pack =
        std::make_shared<const hqz::stage::data::VPackData>(smallPackSource().bytes.data(), smallPackSource().bytes.size());
    return pack;
}

inline hqz::stage::audioprocessor::PositionData position(int index, int angle)
{
    hqz::stage::audioprocessor::PositionData p;
    p.positionIndex = index;
    p.angle = angle;
    p.wetGainMatrix.assign(9, std::vector<double>(51, 0.0));
    p.delayMatrix.assign(9, std::vector<double>(51, 0.0));
    return p;
}

// Left microphone to the left speaker, right to right, centre to both.
inline hqz::stage::audioprocessor::PositionData stereoPosition(int index, int angle)
{
    auto p = position(index, angle);
    p.wetGainMatrix[0][0] = 0.8;
    p.wetGainMatrix[2][1] = 0.6;
    p.wetGainMatrix[1][0] = 0.5;
    p.wetGainMatrix[1][1] = 0.5;
    return p;
}

inline hqz::stage::audioprocessor::PositionProcessorDTO dtoOf(std::vector<hqz::stage::audioprocessor::PositionData> positions,
                                                              double timeRatio = 1.0)
{
    hqz::stage::audioprocessor::PositionProcessorDTO dto;
    dto.positions = std::move(positions);
    dto.timeRatio = timeRatio;
    return dto;
}

inline hqz::stage::audioprocessor::ConfigData stereoConfig(double rate = 44100.0, int block = 128)
{
    return hqz::stage::audioprocessor::ConfigData{3, 3, block, rate};
}

} // namespace chains_test
