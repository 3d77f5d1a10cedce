#pragma once
// One-pole gain smoother: every gain that changes while audio runs (placement, balance, wet and dry
// levels, the output stage) goes through one.
//
// A plain value of 20 bytes, owned by its processor or chain and never reallocated while audio runs.
// Called on the audio thread; never allocates, locks or throws. In steady state it costs nothing at
// unity gain, a clear (or nothing) at zero gain and a plain multiply otherwise; only a changing gain pays
// for the per-sample update.

#include <cstdint>

namespace hqz::common::dsp {

struct GainRamp {
    static constexpr int32_t kRamping = 0;
    static constexpr int32_t kSettled = 1; // settled during the last block
    static constexpr int32_t kSteady = 2;

    float epsilon = 5e-5f;    // closeness threshold
    float target = 0.0f;      // last gain asked for
    int32_t state = kSteady;
    float coefficient = 1.0f; // one-pole coefficient, set by the owner (see smoothingCoefficient)
    float current = 0.0f;     // smoothed gain

    // 1 - exp(-1 / (0.01 x sampleRate)), a 10 ms time constant; 1 when 0.01 x sampleRate is not positive.
    static float smoothingCoefficient(double sampleRate);

    // Scales `samples` in place by the smoothed gain towards `gain`.
    void process(float* samples, float gain, int n);
    // Adds `source` times the smoothed gain towards `gain` into `destination`.
    void mixInto(float* destination, const float* source, float gain, int n);
    // Steady, with the smoothed gain back at 0.
    void reset();
    // Steady at `gain` at once, without a ramp: for a ramp that starts with its first block of audio.
    void settle(float gain);

private:
    // Records a new gain; a change larger than `epsilon` restarts the ramp.
    void retarget(float gain);
};

static_assert(sizeof(GainRamp) == 20);

} // namespace hqz::common::dsp
