// sqc: compiles one script file into a compiled-script stream.
//   sqc [--debug] <input script> <output stream>
// --debug emits line operations for the debug hook. `embed` paths are relative to the current directory.
// Exit status 0 on success; 1 with "file:line:column: message" on a compile error; 2 on usage or I/O errors.

#include "script_engine/SqApi.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqStream.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void ReportCompileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    std::fprintf(stderr, "%s:%d:%d: %s\n", source, int(line), int(column), desc);
}

SQInteger WriteToVector(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* out = static_cast<std::vector<char>*>(up);
    out->insert(out->end(), static_cast<char*>(data), static_cast<char*>(data) + size);
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    bool debug = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--debug") == 0) debug = true;
        else paths.push_back(argv[i]);
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: sqc [--debug] <input script> <output stream>\n");
        return 2;
    }
    std::ifstream in(paths[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "sqc: cannot read %s\n", paths[0]);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HSQUIRRELVM v = sq_open(1024, 4096, 0);
    if (!v) {
        std::fprintf(stderr, "sqc: out of memory\n");
        return 2;
    }
    sq_setcompilererrorhandler(v, ReportCompileError);
    sq_enabledebuginfo(v, debug ? SQTrue : SQFalse);
    int status = 0;
    std::vector<char> stream;
    if (sq_compilebuffer(v, text.data(), SQInteger(text.size()), paths[0], SQTrue) != SQ_OK) {
        status = 1;
    } else if (sq_writeclosure(v, WriteToVector, &stream) != SQ_OK) {
        std::fprintf(stderr, "sqc: cannot write the compiled stream\n");
        status = 2;
    } else {
        std::ofstream out(paths[1], std::ios::binary | std::ios::trunc);
        out.write(stream.data(), std::streamsize(stream.size()));
        if (!out) {
            std::fprintf(stderr, "sqc: cannot write %s\n", paths[1]);
            status = 2;
        }
    }
    sq_close(v);
    return status;
}
