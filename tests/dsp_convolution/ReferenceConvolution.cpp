/*
 * Gives the reference helpers on their own: a double-precision direct convolution, seeded noise in
 * [-1, 1) and the largest sample error, with the same bodies as the copies in the convolution
 * harness.
 */
#include "ReferenceConvolution.h"

#include <algorithm>
#include <cmath>

namespace hqz::dsp::test {

std::vector<double> directConvolution(const Signal& x, const Signal& h, unsigned delay) {
    std::vector<double> out(x.size(), 0.0);
    for (std::size_t k = 0; k < h.size(); ++k) {
        if (h[k] == 0.0f)
            continue;
        // Starting t at k + delay keeps the input index at zero or above; output keeps x's length.
        for (std::size_t t = k + delay; t < x.size(); ++t)
            out[t] += double(h[k]) * double(x[t - k - delay]);
    }
    return out;
}

Signal noise(std::size_t length, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    Signal s(length);
    for (auto& v : s)
        v = distribution(generator);
    return s;
}

double maxError(const std::vector<double>& expected, const Signal& actual) {
    double worst = 0.0;
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(expected[i] - double(actual[i])));
    return worst;
}

} // namespace hqz::dsp::test
