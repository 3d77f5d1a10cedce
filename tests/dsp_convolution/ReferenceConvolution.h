#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace hqz::dsp::test {

using Signal = std::vector<float>;

// Direct convolution in double precision: out[t] = sum over k of h[k] x[t - k - delay].
std::vector<double> directConvolution(const Signal& x, const Signal& h, unsigned delay = 0);

// Deterministic white noise in [-1, 1).
Signal noise(std::size_t length, std::uint32_t seed);

// Largest |a - b| over the first min(a, b) samples.
double maxError(const std::vector<double>& expected, const Signal& actual);

} // namespace hqz::dsp::test
