#pragma once
// The machine sqrun runs scripts on, shared with the script corpus test: the base and all standard
// libraries, the error reporters, and a `print` that writes all its arguments and a line feed through a
// caller-given sink. Header-only; everything runs on the calling thread.

#include "script_engine/SqApi.h"
#include "script_engine/SqStdAux.h"
#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdIo.h"
#include "script_engine/SqStdMath.h"
#include "script_engine/SqStdString.h"
#include "script_engine/SqStdSystem.h"

#include <cstring>
#include <string>

namespace sqrun {

// Where `print` sends its text (one call per argument, then "\n").
using TextSink = void (*)(const char* text);

// Opens the machine; nullptr when memory runs out. The print function (used by the error reporters) is
// the caller's; the `print` slot writes through sink.
template <TextSink sink>
HSQUIRRELVM OpenMachine(SQPRINTFUNCTION printfunc)
{
    HSQUIRRELVM v = sq_open(1024, 4096, 0);
    if (!v) return nullptr;
    sq_setprintfunc(v, printfunc);
    sq_pushroottable(v);
    if (sqstd_register_bloblib(v) != SQ_OK || sqstd_register_iolib(v) != SQ_OK || sqstd_register_systemlib(v) != SQ_OK
        || sqstd_register_mathlib(v) != SQ_OK || sqstd_register_stringlib(v) != SQ_OK) {
        sq_close(v);
        return nullptr;
    }
    sqstd_seterrorhandlers(v);
    sq_pushstring(v, "print", -1);
    sq_newclosure(v, [](HSQUIRRELVM vm) -> SQInteger {
        const SQInteger n = sq_gettop(vm);
        for (SQInteger i = 2; i <= n; ++i) {
            sq_tostring(vm, i);
            const SQChar* s = "";
            sq_getstring(vm, -1, &s);
            sink(s);
            sq_pop(vm, 1);
        }
        sink("\n");
        return 0;
    }, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    return v;
}

// A compiled-script stream held in memory, as a read callback's state.
struct StreamFeed {
    const std::string* bytes;
    size_t pos = 0;
};

inline SQInteger ReadFromString(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    if (size <= 0) return 0;
    auto* f = static_cast<StreamFeed*>(up);
    const size_t left = f->bytes->size() - f->pos;
    if (left == 0) return -1;
    const size_t n = left < size_t(size) ? left : size_t(size);
    std::memcpy(data, f->bytes->data() + f->pos, n);
    f->pos += n;
    return SQInteger(n);
}

// The machine's last error as text.
inline std::string LastError(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    sq_tostring(v, -1);
    const SQChar* s = "";
    sq_getstring(v, -1, &s);
    std::string r = s;
    sq_pop(v, 2);
    return r;
}

} // namespace sqrun
