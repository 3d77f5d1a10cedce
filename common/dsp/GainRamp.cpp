/*
 * Scales or mixes audio by a gain that approaches each new target one sample at a time. retarget
 * marks a change larger than epsilon as ramping. process and mixInto then move current towards the
 * gain on every sample and switch to kSettled once within epsilon. Otherwise they use fast
 * constant-gain loops.
 */
#include "common/dsp/GainRamp.h"

#include <cmath>

namespace hqz::common::dsp {

// The steady-state loops below are plain element-wise loops that the compiler vectorises; they are the
// places where the shared vector-maths class (multiply by a constant, add scaled) takes over once it
// is available to this library.

float GainRamp::smoothingCoefficient(double sampleRate)
{
    // tau is the time constant in samples. At 48000 Hz it is 480, giving a coefficient of 1 -
    // exp(-1/480) ≈ 0.00208.
    const double tau = 0.01 * sampleRate;
    if (!(tau > 0.0))
        return 1.0f;
    return static_cast<float>(1.0 - std::exp(-1.0 / tau));
}

void GainRamp::retarget(float gain)
{
    if (std::fabs(gain - target) > epsilon)
        state = kRamping;
    target = gain;
}

void GainRamp::process(float* samples, float gain, int n)
{
    retarget(gain);
    if (n < 1)
        return;
    // In process, kSettled lasts one call and becomes kSteady here. mixInto treats kSettled like
    // steady.
    if (state == kSettled)
        state = kSteady;
    if (state == kSteady) {
        if (gain == 1.0f)
            return;
        // A near-zero gain clears the block. A gain within epsilon of 1, but not exactly 1, leaves
        // the samples untouched.
        if (std::fabs(gain) < epsilon) {
            for (int i = 0; i < n; ++i)
                samples[i] = 0.0f;
        } else if (std::fabs(gain - 1.0f) > epsilon) {
            for (int i = 0; i < n; ++i)
                samples[i] *= gain;
        }
        return;
    }
    float g = current;
    for (int i = 0; i < n; ++i) {
        g += (gain - g) * coefficient;
        samples[i] *= g;
    }
    current = g;
    if (std::fabs(current - gain) < epsilon)
        state = kSettled;
}

void GainRamp::mixInto(float* destination, const float* source, float gain, int n)
{
    retarget(gain);
    if (n < 1)
        return;
    if (state != kRamping) {
        if (!(std::fabs(gain) > epsilon))
            return;
        if (std::fabs(gain - 1.0f) < epsilon) {
            for (int i = 0; i < n; ++i)
                destination[i] += source[i];
        } else {
            for (int i = 0; i < n; ++i)
                destination[i] += source[i] * gain;
        }
        return;
    }
    float g = current;
    for (int i = 0; i < n; ++i) {
        g += (gain - g) * coefficient;
        destination[i] += g * source[i];
    }
    current = g;
    if (std::fabs(current - gain) < epsilon)
        state = kSettled;
}

void GainRamp::settle(float gain)
{
    target = gain;
    current = gain;
    state = kSteady;
}

void GainRamp::reset()
{
    state = kSteady;
    current = 0.0f;
}

} // namespace hqz::common::dsp
