/*
 * Both overloads forward to one template that computes in double and casts to the caller's type
 * only at the end.
 */
#include "products/stage/PanLaw.h"

#include <cmath>
#include <numbers>

namespace hqz::stage::audioprocessor {

namespace {

template <typename T>
void pan(T x, int kind, bool compensated, T& first, T& second)
{
    const double position = static_cast<double>(x);
    const double angle = position * std::numbers::pi / 2.0;
    double a = 0.0, b = 0.0, compensation = 1.0;
    switch (kind) {
    case 0:
        // Example: x 0.25 gives 1 and 0.5, x 0.75 gives 0.5 and 1, and x 0.5 gives 1 and 1.
        a = position > 0.5 ? 2.0 * (1.0 - position) : 1.0;
        b = position < 0.5 ? 2.0 * position : 1.0;
        break;
    case 1:
        a = std::cos(angle);
        b = std::sin(angle);
        compensation = 1.4142135;
        break;
    case 2: {
        const double c = std::cos(angle), s = std::sin(angle);
        // At x 0.5, cos and sin are about 0.7071 and norm is about 1.1892, so each gain is about
        // 0.5946; compensated, each is about 1.0.
        const double norm = std::sqrt(c + s);
        a = c / norm;
        b = s / norm;
        compensation = 1.6817929;
        break;
    }
    case 3:
        a = 1.0 - position;
        b = position;
        compensation = 2.0;
        break;
    default:
        // Returns before either output is written.
        return;
    }
    // For kinds 1 to 3 the factor brings both gains at x 0.5 to about 1.
    if (compensated) {
        a *= compensation;
        b *= compensation;
    }
    first = static_cast<T>(a);
    second = static_cast<T>(b);
}

} // namespace

void panLaw(double x, int kind, bool compensated, double& first, double& second)
{
    pan(x, kind, compensated, first, second);
}

void panLaw(float x, int kind, bool compensated, float& first, float& second)
{
    pan(x, kind, compensated, first, second);
}

} // namespace hqz::stage::audioprocessor
