#pragma once
// Least-squares fit of a sine of known frequency to a stretch of signal.

#include <cmath>
#include <cstddef>
#include <vector>

namespace hqz::test {

struct SineFit {
    double amplitude = 0.0;
    double phase = 0.0;    // radians, of sin(w n + phase)
    double residual = 0.0; // RMS of what the sine does not explain
};

// Fits a sin(w n) + b cos(w n) + c to x[begin, end), w in radians per sample.
SineFit fitSine(const float* x, size_t begin, size_t end, double w);
SineFit fitSine(const double* x, size_t begin, size_t end, double w);

std::vector<float> sine(size_t n, double w, double amplitude);

inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

} // namespace hqz::test
