#include "products/stage/ReverbTail.h"

#include "products/stage/PositionProcessorChainBuilder.h"
#include "products/stage/StageDataModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace hqz::stage {
namespace {

constexpr std::size_t kBlobVectorSize = 16; // bytes before each stream in its blob

using audioprocessor::PositionProcessorChainBuilder;

// Samples from a FLAC stream's first block ("fLaC", then the stream-information block whose
// bytes 10-17 hold 20 bits of rate, 3 of channels, 5 of sample size and 36 of total samples).
bool readStreamLength(const std::uint8_t* stream, std::size_t size, std::uint64_t& samples)
{
    constexpr std::size_t kNeeded = 8 + 18;
    if (size < kNeeded || stream[0] != 'f' || stream[1] != 'L' || stream[2] != 'a' || stream[3] != 'C' ||
        (stream[4] & 0x7F) != 0)
        return false;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | stream[8 + 10 + i];
    samples = bits & ((std::uint64_t(1) << 36) - 1);
    return samples > 0;
}

} // namespace

double longestImpulseSeconds(const data::VPackData& pack)
{
    // The chain build plays every stream at the pack's rate.
    const double packRate = PositionProcessorChainBuilder::kPackRate;
    double longest = 0.0;
    for (const auto& entry : pack.entries()) {
        if (entry.offset > pack.size() || pack.size() - entry.offset < kBlobVectorSize)
            continue;
        const std::size_t start = static_cast<std::size_t>(entry.offset) + kBlobVectorSize;
        const std::size_t room = std::min<std::uint64_t>(entry.size, pack.size() - start);
        std::uint64_t samples = 0;
        if (readStreamLength(pack.data() + start, room, samples)) {
            longest = std::max(longest, static_cast<double>(samples) / packRate);
            continue;
        }
        try {
            // No length in the header: the stream itself, from its first sample.
            if (const auto impulse = pack.loadImpulse(entry, std::int64_t{0}))
                longest = std::max(longest, static_cast<double>(impulse->size()) / packRate);
        } catch (...) {
            // An undecodable stream never plays.
        }
    }
    return longest;
}

double largestModelDelaySeconds(const ValueTree& dataModel)
{
    double largest = 0.0;
    const ValueTree stage = dataModel.getChildWithType(data::keys::stage);
    for (int p = 0; p < stage.getNumChildren(); ++p) {
        const ValueTree position = stage.getChild(p);
        if (position.getType() != data::keys::inputConfigImpulse)
            continue;
        // Both configurations (stereo and mono input) and every source of each.
        for (int c = 0; c < position.getNumChildren(); ++c) {
            const ValueTree config = position.getChild(c);
            for (int s = 0; s < config.getNumChildren(); ++s) {
                try {
                    const data::Matrix delays = data::getMatrix(config.getChild(s), data::keys::delayMatrix);
                    // Only the cells the chain build reads.
                    for (int m = 0; m < data::kMicrophones; ++m)
                        for (int k = 0; k < data::kSpeakerIndices; ++k)
                            largest = std::max(largest, data::boundedDelay(data::matrixCell(delays, m, k)));
                } catch (const std::exception&) {
                    // Not a source node, or no readable delays: nothing to cover.
                }
            }
        }
    }
    return largest;
}

double reverbStretch(double largestReverbTime, double nominalReverbTime)
{
    return nominalReverbTime > 0.0 && largestReverbTime > nominalReverbTime ? largestReverbTime / nominalReverbTime : 1.0;
}

int reverbTailSamples(double impulseSeconds, double delaySeconds, double largestReverbTime, double nominalReverbTime,
                      double sampleRate)
{
    if (!(sampleRate > 0.0) || !(impulseSeconds >= 0.0))
        return 0;
    const double delay = std::isfinite(delaySeconds) ? std::clamp(delaySeconds, 0.0, data::kMaxDelaySeconds) : 0.0;
    const double stretch = reverbStretch(largestReverbTime, nominalReverbTime);
    const double samples = std::ceil(stretch * sampleRate * (impulseSeconds + delay + kTailDelayRoomSeconds));
    return static_cast<int>(std::min<double>(samples, std::numeric_limits<int>::max()));
}

} // namespace hqz::stage
