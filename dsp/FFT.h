#pragma once

#include "dsp/AlignedBuffer.h"

namespace hqz::dsp {

// Real FFT of one power-of-two size, unnormalised: forward then inverse multiplies by size().
// Spectra are split: bins() real parts and bins() imaginary parts (DC to Nyquist, all kept).
//
// Construction plans the transforms (or reuses the plans already made for this size) under one
// process-wide lock; never construct on the audio thread. forward and inverse neither lock nor
// allocate, and one object may be used by one thread at a time (its scratch is its own). The time-domain
// arrays given to forward and inverse must be 64-byte aligned (AlignedBuffer); spectra may lie anywhere.
class FFT {
public:
    explicit FFT(unsigned size); // size: power of two >= 4; throws VConverror(-3) when planning fails
    ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    unsigned size() const { return size_; }
    unsigned bins() const { return size_ / 2 + 1; }

    void forward(const float* timeIn, float* re, float* im);
    void inverse(const float* re, const float* im, float* timeOut);

private:
    unsigned size_;
    void* forwardPlan_;
    void* inversePlan_;
    AlignedBuffer scratch_; // interleaved complex bins
};

} // namespace hqz::dsp
