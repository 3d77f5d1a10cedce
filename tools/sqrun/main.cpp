// sqrun: runs a script given as source text or as a compiled-script stream (head FA FA).
//   sqrun <script or stream> [arguments...]
// The machine has the base and all standard libraries and the error reporters (which print to standard
// output). A script's main function takes no parameters besides `this`: it is called with the root table as
// `this`, and the arguments are the root table's array `arguments`, as strings.
// `print` writes its arguments' text and a line feed to standard output. An integer result becomes the exit
// status; a compile or run-time error is reported on standard error with exit status 1 (2 for usage errors).

#include "script_engine/SqCompiler.h"
#include "script_engine/SqStream.h"
#include "tools/sqrun/ScriptRunner.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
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

void WriteToStdout(const char* text) { std::fputs(text, stdout); }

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
    HSQUIRRELVM v = sqrun::OpenMachine<WriteToStdout>(PrintToStdout);
    if (!v) {
        std::fprintf(stderr, "sqrun: out of memory\n");
        return 2;
    }
    sq_setcompilererrorhandler(v, ReportCompileError);

    int status = 0;
    SQRESULT loaded;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFA && uint8_t(bytes[1]) == 0xFA) {
        sqrun::StreamFeed feed{&bytes};
        loaded = sq_readclosure(v, sqrun::ReadFromString, &feed);
        if (loaded != SQ_OK) std::fprintf(stderr, "sqrun: %s: %s\n", argv[1], sqrun::LastError(v).c_str());
    } else {
        loaded = sq_compilebuffer(v, bytes.data(), SQInteger(bytes.size()), argv[1], SQTrue);
    }
    if (loaded != SQ_OK) {
        status = 1;
    } else {
        sq_pushroottable(v);
        sq_pushroottable(v);
        sq_pushstring(v, "arguments", -1);
        sq_newarray(v, 0);
        for (int i = 2; i < argc; ++i) {
            sq_pushstring(v, argv[i], -1);
            sq_arrayappend(v, -2);
        }
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        if (sq_call(v, 1, SQTrue, SQTrue) != SQ_OK) {
            std::fflush(stdout);
            std::fprintf(stderr, "sqrun: %s\n", sqrun::LastError(v).c_str());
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
