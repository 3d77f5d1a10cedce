// The io library.

#include "script_engine/SqStdIo.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqStream.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <cstring>
#include <memory>

// Returns the count fread moved, which can be short at end of file or on error; a size of 0 or
// less gives 0.
SQInteger SQFile::Read(void* buffer, SQInteger size)
{
    if (size <= 0) return 0;
    return SQInteger(std::fread(buffer, 1, size_t(size), _handle));
}

SQInteger SQFile::Write(const void* buffer, SQInteger size)
{
    if (size <= 0) return 0;
    return SQInteger(std::fwrite(buffer, 1, size_t(size), _handle));
}

SQInteger SQFile::Flush() { return std::fflush(_handle) == 0 ? 0 : -1; }

// ftell's long is clamped to INT32_MAX. Its -1 on failure passes through, and EOS relies on that.
SQInteger SQFile::Tell()
{
    const long p = std::ftell(_handle);
    return p > INT32_MAX ? INT32_MAX : SQInteger(p);
}

// Seeks to the end, reads the position there as the length, and seeks back to where it was. It
// returns -1 if the position cannot be read or moved.
SQInteger SQFile::Len()
{
    const long prev = std::ftell(_handle);
    if (prev < 0 || std::fseek(_handle, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(_handle);
    std::fseek(_handle, prev, SEEK_SET);
    return size > INT32_MAX ? INT32_MAX : SQInteger(size);
}

// An unknown origin returns -1 before the handle is touched.
SQInteger SQFile::Seek(SQInteger offset, int origin)
{
    int whence = SEEK_SET;
    switch (origin) {
    case SQ_SEEK_CUR: whence = SEEK_CUR; break;
    case SQ_SEEK_END: whence = SEEK_END; break;
    case SQ_SEEK_SET: whence = SEEK_SET; break;
    default: return -1;
    }
    return std::fseek(_handle, long(offset), whence) == 0 ? 0 : -1;
}

// At the end when the position equals the length; a stream without positions (a pipe, a terminal) asks
// the handle's end-of-file flag.
bool SQFile::EOS()
{
    const SQInteger pos = Tell();
    if (pos < 0) return std::feof(_handle) != 0;
    return pos == Len();
}

// Only an owned handle is closed; the standard streams are wrapped unowned. The pointer is cleared
// either way, so a second Close does nothing.
void SQFile::Close()
{
    if (_handle && _owns) std::fclose(_handle);
    _handle = nullptr;
}

// Reads up to two bytes to find a leading mark: 0xFA 0xFA for a compiled closure, the three-byte
// UTF-8 mark, or a UTF-16 mark in either byte order. With no mark, the bytes already read are kept
// in _pending so Next still delivers them.
bool SqScriptSource::Open(std::FILE* f, const char*& error)
{
    _file = f;
    const int b0 = Byte();
    const int b1 = b0 == EOF ? EOF : Byte();
    if (b0 == 0xFA && b1 == 0xFA) {
        _kind = Kind::Compiled;
        return true;
    }
    if (b0 == 0xEF && b1 == 0xBB) {
        const int b2 = Byte();
        // A file that stops right after the first two bytes of the UTF-8 mark is reported as an io
        // error.
        if (b2 == EOF) {
            error = "io error";
            return false;
        }
        if (b2 != 0xBF) {
            error = "Unrecognozed ecoding";
            return false;
        }
        _kind = Kind::Utf8;
        return true;
    }
    if (b0 == 0xFF && b1 == 0xFE) {
        _kind = Kind::Utf16Le;
        return true;
    }
    if (b0 == 0xFE && b1 == 0xFF) {
        _kind = Kind::Utf16Be;
        return true;
    }
    _kind = Kind::Bytes;
    // An empty file leaves nothing pending, so Next ends at once.
    for (int b : {b0, b1})
        if (b != EOF) _pending[_npending++] = b;
    return true;
}

// Feeds the lexer one byte per character, with 0 marking the end of input. Once _ended is set,
// every later call returns 0.
SQInteger SqScriptSource::Next()
{
    if (_ended) return 0;
    int c = EOF;
    switch (_kind) {
    case Kind::Compiled: break;
    case Kind::Bytes:
        c = _next < _npending ? _pending[_next++] : Byte();
        break;
    case Kind::Utf8: {
        const int lead = Byte();
        if (lead == EOF) break;
        int extra = 0;
        unsigned code = 0;
        // Decodes a UTF-8 sequence but keeps only the low 8 bits of the code point: U+00E9 gives
        // 0xE9, U+20AC gives 0xAC. An invalid lead byte or a sequence cut short ends the input.
        if (lead < 0x80) code = unsigned(lead);
        else if ((lead & 0xE0) == 0xC0) extra = 1, code = unsigned(lead & 0x1F);
        else if ((lead & 0xF0) == 0xE0) extra = 2, code = unsigned(lead & 0x0F);
        else if ((lead & 0xF8) == 0xF0) extra = 3, code = unsigned(lead & 0x07);
        else break; // invalid lead byte
        bool cut = false;
        for (int i = 0; i < extra; ++i) {
            const int cont = Byte();
            if (cont == EOF) {
                cut = true;
                break;
            }
            code = (code << 6) | unsigned(cont & 0x3F);
        }
        if (!cut) c = int(code & 0xFF);
        break;
    }
    case Kind::Utf16Le:
    case Kind::Utf16Be: {
        const int a = Byte();
        const int b = a == EOF ? EOF : Byte();
        if (b == EOF) break;
        // In a two-byte unit the first byte is the low one for little-endian and the second for
        // big-endian; the other byte is dropped. A trailing odd byte ends the input.
        c = (_kind == Kind::Utf16Le ? a : b) & 0xFF; // the low byte of the unit
        break;
    }
    }
    // A character of 0 also ends the input, since 0 is the end marker the lexer receives.
    if (c == EOF || c == 0) {
        _ended = true;
        return 0;
    }
    return SQInteger(static_cast<unsigned char>(c));
}

namespace {

const SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

// Path and mode must both be strings and go to fopen as given; the new SQFile owns the handle.
SQInteger file_constructor(HSQUIRRELVM v)
{
    SQUserPointer old = nullptr;
    if (sq_getinstanceup(v, 1, &old, SQSTD_FILE_TYPE_TAG) != SQ_OK) return SQ_ERROR;
    if (old) return sq_throwerror(v, "the file is already open");
    const SQObjectPtr& path = Arg(v, 2);
    const SQObjectPtr& mode = Arg(v, 3);
    if (path._type != OT_STRING || mode._type != OT_STRING) return sq_throwerror(v, "wrong parameter");
    std::FILE* f = std::fopen(_stringval(path), _stringval(mode));
    if (!f) return sq_throwerror(v, "cannot open file");
    return sqstd_attachstream(v, 1, new SQFile(f, true)) == SQ_OK ? 0 : SQ_ERROR;
}

SQInteger file_typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "file", -1);
    return 1;
}

const SQRegFunction file_methods[] = {
    {"constructor", file_constructor, 3, "x"},
    {"_typeof", file_typeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

// Callback for sq_readclosure: a read that moves no bytes reports -1.
SQInteger FileRead(SQUserPointer file, SQUserPointer data, SQInteger size)
{
    if (size <= 0) return 0;
    const size_t n = std::fread(data, 1, size_t(size), static_cast<std::FILE*>(file));
    return n == 0 ? -1 : SQInteger(n);
}

SQInteger FileWrite(SQUserPointer file, SQUserPointer data, SQInteger size)
{
    if (size <= 0) return 0; // an empty block may come without a buffer
    return SQInteger(std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(file)));
}

// Lets FileHandle close its file on every return path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Reads argument idx when it is present; a missing argument counts as false.
bool OptionalFlag(HSQUIRRELVM v, SQInteger idx)
{
    SQBool flag = SQFalse;
    if (sq_gettop(v) >= idx) sq_getbool(v, idx, &flag);
    return flag != SQFalse;
}

// The loaded closure stays on the stack as the return value; the optional third argument chooses
// raiseerror.
SQInteger io_loadfile(HSQUIRRELVM v)
{
    const SQChar* path = _stringval(Arg(v, 2));
    const bool raiseerror = OptionalFlag(v, 3);
    return sqstd_loadfile(v, path, raiseerror ? SQTrue : SQFalse) == SQ_OK ? 1 : SQ_ERROR;
}

SQInteger io_dofile(HSQUIRRELVM v)
{
    const SQChar* path = _stringval(Arg(v, 2));
    const bool raiseerror = OptionalFlag(v, 3);
    // Always asks for the script's return value, which is the native's result.
    return sqstd_dofile(v, path, SQTrue, raiseerror ? SQTrue : SQFalse) == SQ_OK ? 1 : SQ_ERROR;
}

SQInteger io_writeclosuretofile(HSQUIRRELVM v)
{
    const SQChar* path = _stringval(Arg(v, 2));
    // "wb+" truncates an existing file. The closure is pushed because sq_writeclosure writes the
    // one on top of the stack, and it is popped afterwards.
    FileHandle f(std::fopen(path, "wb+"));
    if (!f) return sq_throwerror(v, "cannot open the file");
    const SQObjectPtr closure(Arg(v, 3)); // the stack may move when pushing
    v->Push(closure);
    const SQRESULT r = sq_writeclosure(v, FileWrite, f.get());
    v->Pop();
    return r == SQ_OK ? 0 : SQ_ERROR;
}

const SQRegFunction io_funcs[] = {
    {"loadfile", io_loadfile, -2, ".sb"},
    {"dofile", io_dofile, -2, ".sb"},
    {"writeclosuretofile", io_writeclosuretofile, 3, ".sc"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// A compiled file is rewound because the detection consumed its first bytes. Text goes to the
// compiler through SqScriptSource, which has already skipped the mark.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* path, SQBool raiseerror)
{
    FileHandle f(std::fopen(path, "rb"));
    if (!f) return sq_throwerror(v, "cannot open the file");
    SqScriptSource source;
    const char* error = nullptr;
    if (!source.Open(f.get(), error)) return sq_throwerror(v, error);
    if (source.GetKind() == SqScriptSource::Kind::Compiled) {
        std::rewind(f.get());
        return sq_readclosure(v, FileRead, f.get());
    }
    return sq_compile(v, SqScriptSource::LexFeed, &source, path, raiseerror);
}

// On success the stack holds the script's result when retval is set and nothing otherwise; on
// failure the closure is popped.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* path, SQBool retval, SQBool raiseerror)
{
    if (sqstd_loadfile(v, path, raiseerror) != SQ_OK) return SQ_ERROR;
    sq_pushroottable(v);
    if (sq_call(v, 1, retval, raiseerror) != SQ_OK) {
        sq_pop(v, 1);
        return SQ_ERROR;
    }
    if (retval) sq_remove(v, -2);
    else sq_pop(v, 1);
    return SQ_OK;
}

SQRESULT sqstd_register_iolib(HSQUIRRELVM v)
{
    SQObjectPtr cls;
    if (sqstd_declarestreamclass(v, "std_file", "file", SQSTD_FILE_TYPE_TAG, file_methods, cls) != SQ_OK) return SQ_ERROR;
    try {
        // Each standard stream is wrapped without ownership, so closing the wrapper never closes
        // the stream, and it is stored in the root table under its name.
        const std::pair<const char*, std::FILE*> standard[] = {{"stdout", stdout}, {"stdin", stdin}, {"stderr", stderr}};
        for (const auto& [name, handle] : standard) {
            SQObjectPtr inst(_class(cls)->CreateInstance());
            // The instance is pushed because sqstd_attachstream finds it by stack index; it is
            // popped on both paths.
            v->Push(inst);
            if (sqstd_attachstream(v, -1, new SQFile(handle, false)) != SQ_OK) {
                v->Pop();
                return SQ_ERROR;
            }
            v->Pop();
            _table(v->_roottable)->NewSlot(SQStr(v->_sharedstate, name), inst);
        }
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
    return sq_registerfuncs(v, v->_roottable, io_funcs);
}
