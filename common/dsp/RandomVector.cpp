/*
 * Fills n floats from a default-seeded mt19937, so the same n always returns identical values.
 */
#include "common/dsp/RandomVector.h"

#include <random>

namespace hqz::common::dsp {

std::vector<float> randomVector(size_t n)
{
    std::mt19937 generator;
    std::vector<float> values(n);
    for (float& v : values)
        v = static_cast<float>(std::generate_canonical<double, 53>(generator));
    return values;
}

} // namespace hqz::common::dsp
