#pragma once
// The math library: float functions of 32-bit floats, rand/srand over a generator of 0..RAND_MAX, abs, and
// the constants "RAND_MAX" and "PI". Registered into the root table by the script host.

#include "script_engine/SqTypes.h"

// SQ_ERROR when memory runs out.
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
