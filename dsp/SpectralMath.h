#pragma once

namespace hqz::dsp {

// The two vector operations on the engine's hot path, kept in one place so that their implementation
// can be exchanged without touching the callers. Neither allocates nor locks.

// For i in [0, n): acc += a * b on split complex arrays (real and imaginary parts in separate arrays).
// Every index is combined alike, DC and Nyquist included.
void convolveCombine(float* accRe, float* accIm, const float* aRe, const float* aIm, const float* bRe,
                     const float* bIm, int n);

// For i in [0, n): data[i] += other[i].
void addInto(float* data, const float* other, int n);

} // namespace hqz::dsp
