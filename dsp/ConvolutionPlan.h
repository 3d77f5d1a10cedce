#pragma once

#include <vector>

namespace hqz::dsp {

// Result codes of the convolution engine.
enum ConvolutionResult : int {
    kConvolutionOk = 0,
    kConvolutionWrongState = -1,
    kConvolutionInvalid = -2,
    kConvolutionOutOfMemory = -3,
    kConvolutionThreadFailed = -4, // a partition worker thread could not be created
};

// One run of equal partitions: `count` partitions of `size` samples covering the impulse from `offset` on.
// `level` is minus the number of octaves from the block size to `size` (the worker's priority offset).
struct SegmentPlan {
    unsigned size = 0;
    unsigned count = 0;
    unsigned offset = 0;
    int level = 0;

    bool operator==(const SegmentPlan&) const = default;
};

// Checks the parameters of a plan: 1..64 inputs and outputs, block a power of two in 16..8192, first
// partition a power of two with 64 <= firstPartition, block <= firstPartition <= 16 x block, largest
// partition a power of two with firstPartition <= maxPartition <= 8192. kConvolutionOk or kConvolutionInvalid.
int checkPlanParameters(unsigned inputs, unsigned outputs, unsigned block, unsigned firstPartition,
                        unsigned maxPartition);

// The non-uniform partitioning of an impulse of `length` samples: sizes double from the first partition,
// each size keeps the fewest partitions that let the next size's delay land where it starts, and the last
// size takes the rest. Empty for length 0. Parameters must have passed checkPlanParameters.
std::vector<SegmentPlan> planPartitions(unsigned inputs, unsigned outputs, unsigned length, unsigned block,
                                        unsigned firstPartition, unsigned maxPartition);

} // namespace hqz::dsp
