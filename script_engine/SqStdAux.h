#pragma once
// The error reporters the script host installs: an error handler that prints an uncaught error and the
// call stack with the locals of the ten innermost levels, and a compiler error handler that prints the
// source, line and column. Both print through the machine's print function and print nothing when none
// is set.

#include "script_engine/SqTypes.h"

// Prints the call stack and the locals of v's current call levels.
void sqstd_printcallstack(HSQUIRRELVM v);
// Installs both reporters on v.
void sqstd_seterrorhandlers(HSQUIRRELVM v);
