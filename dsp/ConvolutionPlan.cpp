/*
 * Validates plan parameters and cuts an impulse into runs of equal partitions whose sizes grow by
 * powers of two. A cost model weighs the multiply-accumulate work of keeping more partitions of
 * one size against the transforms that a new size adds.
 */
#include "dsp/ConvolutionPlan.h"

#include <algorithm>

namespace hqz::dsp {

namespace {

bool isPowerOfTwo(unsigned v) { return v != 0 && (v & (v - 1)) == 0; }

// Floor of log2; 0 and 1 both give 0.
unsigned log2Of(unsigned v) {
    unsigned r = 0;
    while (v > 1) {
        v >>= 1;
        ++r;
    }
    return r;
}

unsigned long long ceilDiv(unsigned long long a, unsigned long long b) { return (a + b - 1) / b; }

} // namespace

int checkPlanParameters(unsigned inputs, unsigned outputs, unsigned block, unsigned firstPartition,
                        unsigned maxPartition) {
    if (inputs < 1 || inputs > 64 || outputs < 1 || outputs > 64)
        return kConvolutionInvalid;
    if (!isPowerOfTwo(block) || block < 16 || block > 8192)
        return kConvolutionInvalid;
    if (!isPowerOfTwo(firstPartition) || firstPartition < 64 || firstPartition < block ||
        firstPartition > 16 * block)
        return kConvolutionInvalid;
    if (!isPowerOfTwo(maxPartition) || maxPartition > 8192 || maxPartition < firstPartition)
        return kConvolutionInvalid;
    return kConvolutionOk;
}

std::vector<SegmentPlan> planPartitions(unsigned inputs, unsigned outputs, unsigned length, unsigned block,
                                        unsigned firstPartition, unsigned maxPartition) {
    // Relative cost of one more partition of a size (multiply-accumulate work) against one more size
    // (its transforms), in single precision.
    const float partitionCost = 3.0f * float(inputs) * float(outputs) * (1.0f / float(std::min(inputs, outputs)));
    const float levelCost = 1.0f * float(inputs + outputs);
    const unsigned growth = (4.0f * partitionCost <= levelCost) ? 2u : 1u;
    unsigned step = 1;
    if (growth == 2 && ((maxPartition / firstPartition) & 0xAAAAu) == 0)
        step = 2;

    unsigned minimum = 2 + (firstPartition == block ? 1u : 0u) + (step != 1 ? 4u : 0u);
    int level = -int(log2Of(firstPartition / block));
    unsigned size = firstPartition;
    unsigned long long covered = 0;
    std::vector<SegmentPlan> plan;
    // Example with one input and one output (partitionCost 3, levelCost 2), block and first
    // partition 256, length 10000: 256 x 3, 512 x 2, 1024 x 2 and 2048 x 2, then 4096 x 1 for the
    // last 2064 samples, at levels 0 to -4.
    while (covered < length) {
        const unsigned finishing = unsigned(ceilDiv(length - covered, size));
        unsigned count = finishing;
        // Moving the rest to the next size would save rest - ceil(rest / 2^step) partitions; when
        // that saving outweighs a new size, this size keeps only its minimum. For 256 in the
        // example: rest 37 saves 18, and 18 x 3 > 2.
        if (size < maxPartition && finishing > minimum) {
            const unsigned rest = finishing - minimum;
            const unsigned saved = rest - unsigned(ceilDiv(rest, 1u << step));
            if (float(saved) * partitionCost > levelCost)
                count = minimum;
        }
        plan.push_back({size, count, unsigned(covered), level});
        covered += (unsigned long long)size * count;
        if (covered < length) {
            size <<= step;
            level -= int(step);
            step = growth;
            minimum = growth == 1 ? 2 : 6;
        }
    }
    return plan;
}

} // namespace hqz::dsp
