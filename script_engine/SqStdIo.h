#pragma once
// The io library: class "file" (a stream over a C runtime file handle, derived from "std_stream") and the
// root slots "stdin", "stdout", "stderr" over the process's standard streams (never closed by scripts).
// A file opened by a script owns its handle and closes it when the instance is released. Scripts can
// only open files by path: a user pointer is never taken for a file handle.

#include "script_engine/SqStdStream.h"

#include <cstdio>

class SQFile final : public SQStream {
public:
    SQFile(std::FILE* handle, bool owns) : _handle(handle), _owns(owns) {}
    ~SQFile() override { Close(); }

    SQInteger Read(void* buffer, SQInteger size) override;
    SQInteger Write(const void* buffer, SQInteger size) override;
    SQInteger Flush() override;
    SQInteger Tell() override;
    SQInteger Len() override;
    SQInteger Seek(SQInteger offset, int origin) override;
    bool IsValid() override { return _handle != nullptr; }
    bool EOS() override;
    void Close();

private:
    std::FILE* _handle;
    bool _owns;
};

// A script file as the compiler's character feed. The first bytes decide the encoding: 0xFAFA (read as a
// little-endian 16-bit value) marks a compiled-script stream; EF BB BF UTF-8 text, whose characters are
// decoded and passed on truncated to 8 bits (an invalid lead byte or a cut sequence ends the text);
// FF FE / FE FF 16-bit text (little / big endian), each unit passed on as one 8-bit character; anything
// else is passed on byte by byte from the start. The handle is borrowed, never closed.
class SqScriptSource {
public:
    enum class Kind { Compiled, Bytes, Utf8, Utf16Le, Utf16Be };

    // Reads the marks; false with "Unrecognozed ecoding" (EF BB without BF) or "io error" (EF BB at the end).
    bool Open(std::FILE* f, const char*& error);
    Kind GetKind() const { return _kind; }
    // The next character, 0 at the end of the text. As a compiler feed: LexFeed(this).
    SQInteger Next();
    static SQInteger LexFeed(SQUserPointer source) { return static_cast<SqScriptSource*>(source)->Next(); }

private:
    int Byte() { return std::fgetc(_file); }
    std::FILE* _file = nullptr;
    Kind _kind = Kind::Bytes;
    int _pending[2] = {0, 0}; // bytes read ahead while looking for a mark, passed on first
    int _npending = 0;
    int _next = 0;
    bool _ended = false;
};

// Pushes the function of a script file (source text in any of the encodings above, or a compiled-script
// stream) without running it; the file's path is the source name. On failure pushes nothing: "cannot open
// the file", an encoding error, or a compile error (reported to the compile-error handler when raiseerror).
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* path, SQBool raiseerror);
// sqstd_loadfile, then calls the function with the root table as `this` (raiseerror also goes to the
// call); with retval its result is pushed.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* path, SQBool retval, SQBool raiseerror);

// The "file" class, the standard stream slots and the root functions loadfile, dofile and
// writeclosuretofile. SQ_ERROR when memory runs out.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
