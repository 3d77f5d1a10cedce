#pragma once
// Scope guard for the floating-point environment of a plug-in entry: the plug-in always computes with
// round-to-nearest, whatever rounding mode the host thread uses, and the caller's mode comes back on
// every exit (also by an exception). Only the rounding mode is touched. Never allocates; audio-safe.

#include <cfenv>

namespace Toolkit {

class FloatingPointGuard {
public:
    FloatingPointGuard() noexcept : saved(std::fegetround())
    {
        if (saved != FE_TONEAREST)
            std::fesetround(FE_TONEAREST);
    }
    ~FloatingPointGuard()
    {
        if (saved >= 0 && std::fegetround() != saved)
            std::fesetround(saved);
    }
    FloatingPointGuard(const FloatingPointGuard&) = delete;
    FloatingPointGuard& operator=(const FloatingPointGuard&) = delete;

private:
    int saved;
};

} // namespace Toolkit
