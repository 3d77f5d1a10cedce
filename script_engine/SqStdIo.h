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

// SQ_ERROR when memory runs out.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
