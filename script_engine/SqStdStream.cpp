// The stream base class.

#include "script_engine/SqStdStream.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqStdBlob.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <cstring>
#include <vector>

namespace {

// Implements the script methods of the std_stream base class on top of the SQStream virtual
// interface, plus helpers that build, derive and fill stream classes. Every method first resolves
// `this` through Self, which rejects an instance with the wrong tag or a stream that is missing or
// invalid. It then calls the stream's virtual operations and pushes at most one result. The base
// class is created once and cached in the registry, and derived classes take it as their base.
// sqstd_attachstream hands a native stream to an instance whose release hook later deletes it.
const SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

// The stream of `this`, or null with the error set.
SQStream* Self(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (sq_getinstanceup(v, 1, &p, SQSTD_STREAM_TYPE_TAG) != SQ_OK) {
        sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    SQStream* s = static_cast<SQStream*>(p);
    if (!s || !s->IsValid()) {
        sq_throwerror(v, "the stream is invalid");
        return nullptr;
    }
    return s;
}

SQInteger stream_readblob(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    SQInteger size = tointeger(Arg(v, 2));
    // The request is clamped to what remains before the end: with Len 10 and Tell 7, asking for 5
    // reads 3. At the end of the stream the call throws instead of making an empty blob.
    const SQInteger left = self->Len() - self->Tell();
    if (size > left) size = left;
    if (size <= 0) return sq_throwerror(v, "no data left to read");
    std::vector<unsigned char> data(size_t(size), 0);
    const SQInteger got = self->Read(data.data(), size);
    // A short read still succeeds; the blob is sized to the bytes actually read.
    if (got <= 0) return sq_throwerror(v, "no data left to read");
    SQBlob* blob = sqstd_createblob(v, got);
    if (!blob) return SQ_ERROR;
    std::memcpy(blob->Data(), data.data(), size_t(got));
    return 1;
}

template <typename T>
bool ReadValue(SQStream* s, T& out)
{
    // Only a full-size read counts, so a value cut off at the end of the stream gives "io error"
    // and nothing is pushed.
    return s->Read(&out, SQInteger(sizeof out)) == SQInteger(sizeof out);
}

SQInteger stream_readn(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    bool ok = true;
    // The format is the character code of the letter, as when a script passes 'i'.
    switch (tointeger(Arg(v, 2))) {
    case 'l':
    case 'i': {
        int32_t x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushinteger(v, x);
        break;
    }
    case 's': {
        int16_t x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushinteger(v, x);
        break;
    }
    case 'w': {
        uint16_t x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushinteger(v, x);
        break;
    }
    case 'c': {
        int8_t x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushinteger(v, x);
        break;
    }
    case 'b': {
        uint8_t x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushinteger(v, x);
        break;
    }
    case 'f': {
        float x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushfloat(v, x);
        break;
    }
    case 'd': {
        double x = 0;
        ok = ReadValue(self, x);
        if (ok) sq_pushfloat(v, SQFloat(x));
        break;
    }
    default: return sq_throwerror(v, "invalid format");
    }
    if (!ok) return sq_throwerror(v, "io error");
    return 1;
}

template <typename T>
SQInteger WriteValue(HSQUIRRELVM v, SQStream* s, T x)
{
    if (s->Write(&x, SQInteger(sizeof x)) != SQInteger(sizeof x)) return sq_throwerror(v, "io error");
    return 0;
}

SQInteger stream_writen(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    const SQObjectPtr& val = Arg(v, 2);
    // Both conversions are made up front, and each case narrows to its own width, so writen(300,
    // 'b') writes the byte 44.
    const SQInteger i = tointeger(val);
    const SQFloat f = tofloat(val);
    switch (tointeger(Arg(v, 3))) {
    case 'l':
    case 'i': return WriteValue(v, self, int32_t(i));
    case 's': return WriteValue(v, self, int16_t(i));
    case 'w': return WriteValue(v, self, uint16_t(i));
    case 'c': return WriteValue(v, self, int8_t(i));
    case 'b': return WriteValue(v, self, uint8_t(i));
    case 'f': return WriteValue(v, self, float(f));
    case 'd': return WriteValue(v, self, double(f));
    default: return sq_throwerror(v, "invalid format");
    }
}

SQInteger stream_writeblob(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    SQUserPointer p = nullptr;
    if (sq_getinstanceup(v, 2, &p, SQSTD_BLOB_TYPE_TAG) != SQ_OK || !p) return sq_throwerror(v, "invalid parameter");
    SQBlob* blob = static_cast<SQBlob*>(p);
    // The whole blob is written from its first byte, whatever the blob's own read position is.
    if (self->Write(blob->Data(), blob->Len()) != blob->Len()) return sq_throwerror(v, "io error");
    return 0;
}

SQInteger stream_seek(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    // Without a third argument the offset counts from the start.
    int origin = SQ_SEEK_SET;
    if (sq_gettop(v) > 2) {
        switch (tointeger(Arg(v, 3))) {
        case 'b': origin = SQ_SEEK_SET; break;
        case 'c': origin = SQ_SEEK_CUR; break;
        case 'e': origin = SQ_SEEK_END; break;
        default: return sq_throwerror(v, "invalid origin");
        }
    }
    // The pushed value is Seek's own result, 0 or -1, not the new position.
    sq_pushinteger(v, self->Seek(tointeger(Arg(v, 2)), origin));
    return 1;
}

SQInteger stream_tell(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    sq_pushinteger(v, self->Tell());
    return 1;
}

SQInteger stream_len(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    sq_pushinteger(v, self->Len());
    return 1;
}

SQInteger stream_eos(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    // Returns no value (null) while data remains, and 1 at the end.
    if (!self->EOS()) return 0;
    sq_pushinteger(v, 1);
    return 1;
}

SQInteger stream_flush(HSQUIRRELVM v)
{
    SQStream* self = Self(v);
    if (!self) return SQ_ERROR;
    // Likewise, 1 after a successful flush and no value when Flush reports non-zero.
    if (self->Flush() != 0) return 0;
    sq_pushinteger(v, 1);
    return 1;
}

const SQRegFunction stream_methods[] = {
    {"readblob", stream_readblob, 2, "xn"},
    {"readn", stream_readn, 2, "xn"},
    {"writeblob", stream_writeblob, -2, "xx"},
    {"writen", stream_writen, 3, "xnn"},
    {"seek", stream_seek, -2, "xnn"},
    {"tell", stream_tell, 1, "x"},
    {"len", stream_len, 1, "x"},
    {"eos", stream_eos, 1, "x"},
    {"flush", stream_flush, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

SQInteger StreamRelease(SQUserPointer p, SQInteger)
{
    // Installed by sqstd_attachstream, so the instance owns the stream and frees it when the
    // instance is released.
    delete static_cast<SQStream*>(p);
    return 1;
}

} // namespace

bool sqstd_getstreamclass(HSQUIRRELVM v, SQObjectPtr& cls)
{
    try {
        SQSharedState* ss = v->_sharedstate;
        SQObjectPtr key = SQStr(ss, "std_stream");
        // A cached slot is reused only when it holds a class; otherwise a new class is built.
        if (_table(ss->_registry)->Get(key, cls) && cls._type == OT_CLASS) return true;
        cls = SQClass::Create(ss, nullptr);
        _class(cls)->_typetag = SQSTD_STREAM_TYPE_TAG;
        // The class is stored in the registry only after its methods register, so a failure leaves
        // nothing cached.
        if (sq_registerfuncs(v, cls, stream_methods) != SQ_OK) return false;
        _table(ss->_registry)->NewSlot(key, cls);
        return true;
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return false;
    }
}

SQRESULT sqstd_declarestreamclass(HSQUIRRELVM v, const SQChar* regname, const SQChar* name, SQUserPointer typetag,
    const SQRegFunction* methods, SQObjectPtr& cls)
{
    SQObjectPtr base;
    if (!sqstd_getstreamclass(v, base)) return SQ_ERROR;
    try {
        SQSharedState* ss = v->_sharedstate;
        // Deriving from the cached base gives every stream class the shared methods above, with
        // its own methods registered on top.
        cls = SQClass::Create(ss, _class(base));
        _class(cls)->_typetag = typetag;
        if (sq_registerfuncs(v, cls, methods) != SQ_OK) return SQ_ERROR;
        _table(ss->_registry)->NewSlot(SQStr(ss, regname), cls);
        _table(v->_roottable)->NewSlot(SQStr(ss, name), cls);
        return SQ_OK;
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
}

SQRESULT sqstd_attachstream(HSQUIRRELVM v, SQInteger idx, SQStream* stream)
{
    // On failure the stream is deleted here, because no release hook exists yet to free it; the
    // hook is set only after the pointer is attached.
    if (sq_setinstanceup(v, idx, stream) != SQ_OK) {
        delete stream;
        return sq_throwerror(v, "cannot create the stream instance");
    }
    sq_setreleasehook(v, idx, StreamRelease);
    return SQ_OK;
}
