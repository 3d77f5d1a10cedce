#pragma once
// The string library: format (bounded, "C"-locale numbers), strip/lstrip/rstrip, split, and the class
// "regexp" over the engine of SqRegExp.h. Registered into the root table by the script host.

#include "script_engine/SqTypes.h"

// SQ_ERROR when memory runs out.
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

// format(fmt, ...) for a native caller: the arguments are at stack positions nformatstringidx onward
// (the format string first). On success the text is in output (valid until the next scratch-pad use).
SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output);
