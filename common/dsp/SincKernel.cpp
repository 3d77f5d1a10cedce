/*
 * Builds the Kaiser-windowed sinc table once per process and evaluates it between entries by cubic
 * interpolation. instance() hands out the single shared table, which is kept alive at exit.
 */
#include "common/dsp/SincKernel.h"

#include "common/utils/ProcessResources.h"

#include <cmath>
#include <numbers>

namespace hqz::common::dsp {

const SincKernel& SincKernel::instance()
{
    // Read by chain builds, which may still run while the process exits.
    static const KeptAtExit<SincKernel> kernel;
    return *kernel;
}

SincKernel::SincKernel() : table(kLength, 0.0f)
{
    const double halfWidth = kZeroCrossings;
    const double norm = std::cyl_bessel_i(0.0, kKaiserBeta);
    for (int32_t i = 0; i < kLength; ++i) {
        const int32_t offset = i - kCentre;
        if (offset == 0) {
            table[i] = 1.0f;
            continue;
        }
        if (offset % kEntriesPerZeroCrossing == 0)
            continue; // exact zero crossings (the first entry is the outermost one)
        const double x = static_cast<double>(offset) / kEntriesPerZeroCrossing;
        const double sinc = std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = x / halfWidth;
        // The window is I0(beta·sqrt(1-r²))/I0(beta), with r running from -1 to 1 across the 32
        // zero crossings on each side. It is 1 at the centre.
        const double window = std::cyl_bessel_i(0.0, kKaiserBeta * std::sqrt(1.0 - r * r)) / norm;
        table[i] = static_cast<float>(sinc * window);
    }
}

double SincKernel::at(double position) const
{
    const double fi = std::floor(position);
    // A floor below -2 or above kLength lies wholly outside the table. Inside this range, entry()
    // returns 0 for taps past either end, so interpolation near the edges blends towards 0.
    if (fi < -2.0 || fi > kLength)
        return 0.0;
    const int64_t i = static_cast<int64_t>(position); // truncation, as the table is addressed
    const double u = position - static_cast<double>(i);
    const double P0 = entry(i - 1), P1 = entry(i), P2 = entry(i + 1), P3 = entry(i + 2);
    return P0 - (((3.0 * P2 * (u - 2.0) + P3 - P3 * u) * u - 3.0 * P1 * (u - 2.0) * (u - 1.0) +
                  ((u - 4.0) * u + 6.0) * P0) *
                 (u + 1.0)) /
                    6.0;
}

} // namespace hqz::common::dsp
