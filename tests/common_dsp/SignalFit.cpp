/*
 * Fits a sin(wn) + b cos(wn) + c to a stretch of samples by least squares, solving the 3x3 normal
 * equations with Gauss-Jordan elimination. The result gives amplitude hypot(a, b), phase atan2(b,
 * a) of sin(wn + phase), and the RMS of what is left. sine() makes a test tone starting at phase
 * zero.
 */
#include "tests/common_dsp/SignalFit.h"

#include <cmath>

namespace hqz::test {

namespace {

// n is the absolute sample index, so the phase is measured from sample 0, not from begin.
template <typename T>
SineFit fit(const T* x, size_t begin, size_t end, double w)
{
    // Normal equations of the three basis signals sin, cos and 1.
    double m[3][4] = {};
    for (size_t n = begin; n < end; ++n) {
        const double b[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                m[i][j] += b[i] * b[j];
            m[i][3] += b[i] * x[n];
        }
    }
    for (int c = 0; c < 3; ++c) { // Gauss-Jordan elimination with partial pivoting
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        for (int k = 0; k < 4; ++k)
            std::swap(m[c][k], m[pivot][k]);
        // Clearing rows both above and below the pivot leaves a diagonal matrix, so each unknown
        // is read off with one division.
        for (int r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            for (int k = 0; k < 4; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    double sum = 0.0;
    for (size_t n = begin; n < end; ++n) {
        const double e = x[n] - (a * std::sin(w * n) + b * std::cos(w * n) + c);
        sum += e * e;
    }
    // a sin + b cos equals hypot(a, b) sin(wn + atan2(b, a)); c is left out of the result.
    return {std::hypot(a, b), std::atan2(b, a), std::sqrt(sum / double(end - begin))};
}

} // namespace

SineFit fitSine(const float* x, size_t begin, size_t end, double w) { return fit(x, begin, end, w); }
SineFit fitSine(const double* x, size_t begin, size_t end, double w) { return fit(x, begin, end, w); }

std::vector<float> sine(size_t n, double w, double amplitude)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(w * i));
    return x;
}

} // namespace hqz::test
