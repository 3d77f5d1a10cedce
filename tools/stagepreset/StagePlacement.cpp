#include "tools/stagepreset/StagePlacement.h"

#include "tools/stagepack/StageGeometry.h"
#include "toolkit_multiwindow/Speakers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace hqz::stagepreset {
namespace {

using stagepack::StageGeometry;
using stagepack::Vec3;
namespace data = stage::data;

constexpr int kMainSet = 1;
constexpr int kLeftColumn = 0;
constexpr int kRightColumn = 1;

// Microphones in pack order: L, C, R, SL, SR, WA, WB, MLL, MLR. Each pair's mirror image.
constexpr std::array<int, data::kMicrophones> kMirror = {2, 1, 0, 4, 3, 6, 5, 8, 7};
// Stereo routing of every microphone: gain into the left and the right output.
constexpr std::array<std::array<double, 2>, data::kMicrophones> kRouting = {{
    {1.0, 0.0},   // L: main tree
    {0.6, 0.6},   // C
    {0.0, 1.0},   // R
    {0.5, 0.0},   // SL: surrounds
    {0.0, 0.5},   // SR
    {0.45, 0.0},  // WA: outriggers
    {0.0, 0.45},  // WB
    {0.4, 0.0},   // MLL: far pair
    {0.0, 0.4},   // MLR
}};
// Microphones that carry the direct sound strongly enough for their level to follow the source distance;
// the others hear mostly the hall, whose level does not depend on where the source stands.
constexpr std::array<bool, data::kMicrophones> kDirect = {true, true, true, false, false, true, true, false, false};
constexpr double kMinCorrection = 0.3;
constexpr double kMaxCorrection = 3.0;
// The direct sound is also panned between the outputs by level (an equal-power law over this share of
// the pan) and by time (the far output later by up to this many seconds), so that a section sits as far
// to its side as the stage drawing shows; the hall itself stays as wide as it was recorded.
constexpr double kPanStrength = 0.7;
constexpr double kMaxInterChannelDelay = 0.0006;
// Depth is heard as less direct sound against more hall: beyond the distances themselves, the direct
// microphones lose and the others gain this much at the back of the stage.
constexpr double kBackDirectDb = -3.0;
constexpr double kBackHallDb = 2.0;

double distance(const Vec3& a, const Vec3& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct Stage
{
    double centreX = 0, halfWidth = 1, frontY = 0, backY = 1;
    double frontZ = 0, backZ = 0;

    static const Stage& get()
    {
        static const Stage stage = [] {
            Stage s;
            s.centreX = StageGeometry{}.hall.width / 2.0;
            s.frontY = std::numeric_limits<double>::max();
            s.backY = std::numeric_limits<double>::lowest();
            s.halfWidth = 0.0;
            for (const auto& pair : StageGeometry::stagePairs()) {
                const Vec3 p = StageGeometry::sourcePosition(pair.positionIndex);
                s.halfWidth = std::max(s.halfWidth, std::fabs(p.x - s.centreX));
                if (p.y < s.frontY) {
                    s.frontY = p.y;
                    s.frontZ = p.z;
                }
                if (p.y > s.backY) {
                    s.backY = p.y;
                    s.backZ = p.z;
                }
            }
            return s;
        }();
        return stage;
    }

    Vec3 place(double pan, double depth) const
    {
        return {static_cast<float>(centreX + pan * halfWidth), static_cast<float>(frontY + depth * (backY - frontY)),
                static_cast<float>(frontZ + depth * (backZ - frontZ))};
    }
};

struct Recorded
{
    stagepack::StagePair pair;
    bool mirrored = false;
    Vec3 heardAt; // where the source sounds from once the microphones are routed (mirrored or not)
};

Recorded nearestRecorded(const Vec3& target)
{
    const Stage& stage = Stage::get();
    Recorded best;
    double bestCost = std::numeric_limits<double>::max();
    for (const auto& pair : StageGeometry::stagePairs()) {
        const Vec3 p = StageGeometry::sourcePosition(pair.positionIndex);
        for (const bool mirrored : {false, true}) {
            Vec3 heard = p;
            if (mirrored)
                heard.x = static_cast<float>(2.0 * stage.centreX - p.x);
            // Depth weighs more than side: levels and times correct the side well, while the hall's
            // response to a place further back is only in the recording.
            const double dx = (heard.x - target.x) / stage.halfWidth;
            const double dy = 2.0 * (heard.y - target.y) / (stage.backY - stage.frontY);
            // Sources facing the conductor are preferred where a place was recorded at several angles.
            const double cost = dx * dx + dy * dy + (pair.angle == 0 ? 0.0 : 1e-3);
            if (cost < bestCost) {
                bestCost = cost;
                best = {pair, mirrored, heard};
            }
        }
    }
    return best;
}

data::Matrix zeroMatrix()
{
    return data::Matrix(data::kMicrophones, std::vector<double>(data::kSpeakerIndices, 0.0));
}

} // namespace

SourcePlacement placeSource(double pan, double depth)
{
    const Stage& stage = Stage::get();
    const Vec3 target = stage.place(std::clamp(pan, -1.0, 1.0), std::clamp(depth, 0.0, 1.0));
    const Recorded recorded = nearestRecorded(target);
    const double c = stagepack::speedOfSound;

    // Travel beyond the front edge of the stage, heard at the main tree's centre microphone.
    const Vec3 centreMic = StageGeometry::microphonePosition(kMainSet, 1);
    const double frontDistance = distance(stage.place(0.0, 0.0), centreMic);
    const double preDelay = std::max(0.0, distance(target, centreMic) - frontDistance) / c;

    // Per microphone (as heard, before mirroring): level and arrival corrections.
    std::array<double, data::kMicrophones> gain{}, shift{};
    double earliestShift = std::numeric_limits<double>::max();
    for (int m = 0; m < data::kMicrophones; ++m) {
        const Vec3 mic = StageGeometry::microphonePosition(kMainSet, m);
        const double wanted = distance(target, mic);
        const double heard = distance(recorded.heardAt, mic);
        gain[m] = kDirect[m] ? std::clamp(heard / wanted, kMinCorrection, kMaxCorrection) : 1.0;
        shift[m] = (wanted - heard) / c;
        if (kDirect[m])
            earliestShift = std::min(earliestShift, shift[m]);
    }

    const double q = std::clamp(pan, -1.0, 1.0);
    const double angle = (kPanStrength * q + 1.0) * std::numbers::pi / 4.0;
    const std::array<double, 2> panGain = {std::cos(angle) * std::numbers::sqrt2, std::sin(angle) * std::numbers::sqrt2};
    const std::array<double, 2> panDelay = {q > 0 ? q * kMaxInterChannelDelay : 0.0, q < 0 ? -q * kMaxInterChannelDelay : 0.0};
    const double d = std::clamp(depth, 0.0, 1.0);
    const double directDepthGain = std::pow(10.0, kBackDirectDb * d / 20.0);
    const double hallDepthGain = std::pow(10.0, kBackHallDb * d / 20.0);

    SourcePlacement placement;
    placement.positionIndex = recorded.pair.positionIndex;
    placement.angle = recorded.pair.angle;
    placement.mirrored = recorded.mirrored;
    placement.wetGains = zeroMatrix();
    placement.delays = zeroMatrix();
    for (int m = 0; m < data::kMicrophones; ++m) {
        // Row of the pack's microphone that plays the part of microphone m.
        const auto row = static_cast<size_t>(recorded.mirrored ? kMirror[m] : m);
        const double delay = std::max(0.0, preDelay + shift[m] - earliestShift);
        for (const int column : {kLeftColumn, kRightColumn}) {
            const auto k = static_cast<size_t>(column);
            if (kDirect[m]) {
                placement.wetGains[row][k] = kRouting[m][k] * gain[m] * panGain[k] * directDepthGain;
                placement.delays[row][k] = delay + panDelay[k];
            } else {
                placement.wetGains[row][k] = kRouting[m][k] * hallDepthGain;
                placement.delays[row][k] = delay;
            }
        }
    }
    return placement;
}

ValueTree buildStageModel(const PositionTable& table)
{
    ValueTree root(data::keys::dataModel);
    ValueTree stage = data::ensureStage(root);

    std::vector<double> dryGains(data::kSpeakerIndices, 0.0);
    dryGains[Toolkit::speakerToIndex(Toolkit::Speaker::L)] = 1.0;
    dryGains[Toolkit::speakerToIndex(Toolkit::Speaker::R)] = 1.0;
    const auto write = [](ValueTree source, const SourcePlacement& placement) {
        data::setPositionIndex(source, placement.positionIndex);
        data::setAngle(source, placement.angle);
        data::setMatrix(source, placement.wetGains, data::keys::wetGainMatrix);
        data::setMatrix(source, placement.delays, data::keys::delayMatrix);
    };
    for (const PositionRow& row : table.rows) {
        data::addStagePosition(stage);
        ValueTree position = stage.getChild(stage.getNumChildren() - 1);
        const double half = row.width / 2.0;
        ValueTree stereo = position.getChild(data::inputConfigIndex(Toolkit::Speaker::L | Toolkit::Speaker::R));
        ValueTree mono = position.getChild(data::inputConfigIndex(Toolkit::Speaker::C));
        write(data::getSourceNode(stereo, Toolkit::Speaker::L), placeSource(row.pan - half, row.depth));
        write(data::getSourceNode(stereo, Toolkit::Speaker::R), placeSource(row.pan + half, row.depth));
        write(data::getSourceNode(mono, Toolkit::Speaker::C), placeSource(row.pan, row.depth));
        for (ValueTree config : {stereo, mono}) {
            data::setTitle(config, row.title);
            data::setInputGainVector(config, dryGains);
        }
    }
    data::setCurrentPositionIndex(stage, table.defaultIndex);
    return root;
}

std::string presetText(const ValueTree& model)
{
    const nlohmann::json state = {{"version", 0},
                                  {"data", {{"custom", {{"dataModel", ValueTree::toBase64Binary(model)}}}}}};
    return state.dump();
}

} // namespace hqz::stagepreset
