#pragma once
// Reproducible noise: n floats from a fresh std::mt19937 with its default seed (5489), each the 53-bit
// canonical double (std::generate_canonical) converted to float, so uniform in [0, 1). The same n always
// yields the same vector, and a longer vector starts with the shorter one.

#include <cstddef>
#include <vector>

namespace hqz::common::dsp {

std::vector<float> randomVector(size_t n);

} // namespace hqz::common::dsp
