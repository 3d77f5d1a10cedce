// sqrun: runs a script given as source text or as a compiled-script stream (head FA FA).
//   sqrun <script or stream> [arguments...]
// The machine has the base and all standard libraries and the error reporters (which print to standard
// output). The main function is called with the root table as `this` and the arguments as strings.
// `print` writes its arguments' text and a line feed to standard output. An integer result becomes the exit status;
// a compile or run-time error is reported on standard error with exit status 1 (2 for usage errors).

#include "script_engine/SqApi.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqStdAux.h"
#include "script_engine/SqStdBlob.h"
#include "script_engine/SqStdIo.h"
#include "script_engine/SqStdMath.h"
#include "script_engine/SqStdString.h"
#include "script_engine/SqStdSystem.h"
#include "script_engine/SqStream.h"

#include <cstdarg>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void ReportCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    std::fprintf(stderr, "%s:%d:%d: %s\n", source, int(line), int(column), desc);
}

void PrintToStdout(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vprintf(fmt, args);
    va_end(args);
}

SQInteger Print(HSQUIRRELVM v)
{
    const SQInteger n = sq_gettop(v);
    for (SQInteger i = 2; i <= n; ++i) {
        sq_tostring(v, i);
        const SQChar* s = "";
        sq_getstring(v, -1, &s);
        std::fputs(s, stdout);
        sq_pop(v, 1);
    }
    std::fputc('\n', stdout);
    return 0;
}

struct StreamFeed {
    const std::string* bytes;
    size_t pos = 0;
};

SQInteger ReadFromString(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* f = static_cast<StreamFeed*>(up);
    const size_t left = f->bytes->size() - f->pos;
    if (left == 0) return -1;
    const size_t n = left < size_t(size) ? left : size_t(size);
    std::memcpy(data, f->bytes->data() + f->pos, n);
    f->pos += n;
    return SQInteger(n);
}

std::string LastError(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    sq_tostring(v, -1);
    const SQChar* s = "";
    sq_getstring(v, -1, &s);
    std::string r = s;
    sq_pop(v, 2);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sqrun <script or stream> [arguments...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sqrun: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HSQUIRRELVM v = sq_open(1024, 4096, 0);
    if (!v) {
        std::fprintf(stderr, "sqrun: out of memory\n");
        return 2;
    }
    sq_setprintfunc(v, PrintToStdout);
    sq_pushroottable(v);
    if (sqstd_register_bloblib(v) != SQ_OK || sqstd_register_iolib(v) != SQ_OK || sqstd_register_systemlib(v) != SQ_OK
        || sqstd_register_mathlib(v) != SQ_OK || sqstd_register_stringlib(v) != SQ_OK) {
        std::fprintf(stderr, "sqrun: out of memory\n");
        sq_close(v);
        return 2;
    }
    sqstd_seterrorhandlers(v);
    sq_setcompilererrorhandler(v, ReportCompileError);
    sq_pushstring(v, "print", -1);
    sq_newclosure(v, Print, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);

    int status = 0;
    SQRESULT loaded;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFA && uint8_t(bytes[1]) == 0xFA) {
        StreamFeed feed{&bytes};
        loaded = sq_readclosure(v, ReadFromString, &feed);
        if (loaded != SQ_OK) std::fprintf(stderr, "sqrun: %s: %s\n", argv[1], LastError(v).c_str());
    } else {
        loaded = sq_compilebuffer(v, bytes.data(), SQInteger(bytes.size()), argv[1], SQTrue);
    }
    if (loaded != SQ_OK) {
        status = 1;
    } else {
        sq_pushroottable(v);
        for (int i = 2; i < argc; ++i) sq_pushstring(v, argv[i], -1);
        if (sq_call(v, argc - 1, SQTrue, SQTrue) != SQ_OK) {
            std::fprintf(stderr, "sqrun: %s\n", LastError(v).c_str());
            status = 1;
        } else {
            SQInteger result = 0;
            if (sq_gettype(v, -1) == OT_INTEGER && sq_getinteger(v, -1, &result) == SQ_OK) status = int(result & 0xFF);
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
    }
    sq_close(v);
    return status;
}
