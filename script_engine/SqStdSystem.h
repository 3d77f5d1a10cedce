#pragma once
// The system library: getenv, system, clock, time, date, remove, rename. Registered into the root table
// by the script host. Every function runs on the calling script's thread; system() blocks until the
// command ends.

#include "script_engine/SqTypes.h"

// SQ_ERROR when memory runs out.
SQRESULT sqstd_register_systemlib(HSQUIRRELVM v);
