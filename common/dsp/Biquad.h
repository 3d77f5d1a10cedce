#pragma once
// Second-order IIR filter of the audio engine (equaliser bands and shelves).
//
// A filter is designed from a type code, a linear gain, a frequency, a sample rate and a quality factor.
// The design writes `target`; the coefficients used for processing move towards it by a linear
// per-sample ramp. Switching a filter on or off cross-fades between the dry and the filtered signal over
// one block.
//
// Threads: a Biquad belongs to one channel of one chain. `setFilter`, `setCoefficients`, `reset` and the
// `process` calls run on the audio thread (or on the chain build before the chain is handed over); they
// never allocate, lock or throw. Designs are computed in double precision, as is the filter arithmetic.

#include <cstdint>

namespace hqz::common::dsp {

// H(z) = k (1 + z1 z^-1 + z2 z^-2) / (1 - c1 z^-1 - c2 z^-2). The default set passes the signal unchanged.
struct BiquadCoefficients {
    double k = 1.0;  // b0 / a0
    double c1 = 0.0; // -a1 / a0
    double c2 = 0.0; // -a2 / a0
    double z1 = 0.0; // b1 / b0
    double z2 = 0.0; // b2 / b0

    bool operator==(const BiquadCoefficients&) const = default;
};

// Moves `current` towards a set in `steps` equal increments.
struct CoefficientRamp {
    BiquadCoefficients current;
    int32_t steps = 0;
    double increment[5] = {0.0, 0.0, 0.0, 0.0, 0.0};

    // Starts a ramp from `current` to `to` over `n` steps (n below 1 counts as 1).
    void start(const BiquadCoefficients& to, int n);
};

// Filter type codes of `setFilter`.
namespace BiquadType {
inline constexpr int kNone = 0;      // a design leaves the coefficients as they are
inline constexpr int kLowShelf = 1;
inline constexpr int kHighShelf = 2;
inline constexpr int kPeaking = 3;   // cookbook peaking filter
inline constexpr int kLowPass = 4;   // high cut
inline constexpr int kHighPass = 5;  // low cut
inline constexpr int kBandPass = 6;  // band pass scaled by the gain
inline constexpr int kNotch = 7;
inline constexpr int kParametric = 10; // peaking filter with a bandwidth from q
// Any other code designs a filter that passes the signal unchanged.
} // namespace BiquadType

class IBiquad {
public:
    virtual ~IBiquad() = default;

    // Clears the filter state and moves the coefficients to the target at the next sample.
    virtual void reset() = 0;
    // Designs `target` and ramps towards it over `rampSamples` samples. A gain within 0.001 of 1 is
    // designed as 0.999.
    virtual void setFilter(int type, double gain, double frequency, double sampleRate, double q, bool enabled,
                           int rampSamples) = 0;
    virtual void process(double* samples, int n) = 0;
    virtual void process(const float* in, float* out, int n) = 0;
    virtual void process(const double* in, double* out, int n) = 0;
    // Response of `target` in dB at an angular frequency (radians per sample); NaN when not finite.
    virtual double magnitudeAt(double angle) const = 0;
    // The same at the angle a / b.
    virtual double magnitudeAt(double a, double b) const = 0;
    virtual BiquadCoefficients getCoefficients() const = 0; // copy of `target`
    virtual void setCoefficients(const BiquadCoefficients& coefficients, bool enabled, int rampSamples) = 0;
    // True while the filter is on or still cross-fading off.
    virtual bool isActive() const = 0;
    virtual void process(float* samples, int n) = 0;
};

class Biquad final : public IBiquad {
public:
    // Type 3 (peaking) with coefficients that pass the signal unchanged, enabled and active.
    Biquad();
    Biquad(const Biquad&) = default;
    Biquad& operator=(const Biquad&) = default;

    void reset() override;
    // Designs keep the filter stable and finite whatever the input: the frequency is limited to
    // [1e-5, 0.49] of the sample rate (the parametric type: 2 f to [2e-5, 0.99]), q to [1e-3, 1e3] and
    // the gain to [1e-6, 1e6]. A design with a non-finite argument or a sample rate that is not
    // positive leaves `target` as it is (enabled state and ramp are still applied).
    void setFilter(int type, double gain, double frequency, double sampleRate, double q, bool enabled,
                   int rampSamples) override;
    void process(double* samples, int n) override;
    void process(const float* in, float* out, int n) override;
    void process(const double* in, double* out, int n) override;
    double magnitudeAt(double angle) const override;
    double magnitudeAt(double a, double b) const override;
    BiquadCoefficients getCoefficients() const override { return target; }
    void setCoefficients(const BiquadCoefficients& coefficients, bool enabled, int rampSamples) override;
    bool isActive() const override { return active || enabled; }
    void process(float* samples, int n) override;

    // Puts the filter at rest in its requested state: the target coefficients and the on/off state hold
    // from the next sample, with no ramp and no cross-fade. For a filter that has not processed sound yet
    // (a new chain's), whose first block must not depend on how long that block is.
    void settle();

    // The set the filter currently processes with (moves along the ramp).
    const BiquadCoefficients& currentCoefficients() const { return coefficients; }
    int filterType() const { return type; }

    // Writes the normalised set of one design into `out` and returns true; returns false and leaves
    // `out` alone for type 0 (keep the previous set) and for arguments that leave the design undefined
    // (non-finite values, a sample rate that is not positive).
    static bool design(int type, double gain, double frequency, double sampleRate, double q,
                       BiquadCoefficients& out);

private:
    template <typename In, typename Out>
    void run(const In* in, Out* out, int n);
    void stepRamp();

    BiquadCoefficients coefficients;
    BiquadCoefficients target;
    CoefficientRamp ramp;
    double w1 = 0.0;
    double w2 = 0.0;
    bool enabled = true;
    bool active = true;
    int32_t type = BiquadType::kPeaking;
};

} // namespace hqz::common::dsp
