// The blob library.

#include "script_engine/SqStdBlob.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Size and capacity both start at size, all bytes zero; the position starts at 0.
SQBlob::SQBlob(SQInteger size) : _buf(size_t(size), 0), _size(size) {}

// Reads at most the bytes between the position and the size. A negative request, or a read at the
// end, gives 0 and leaves the position alone.
SQInteger SQBlob::Read(void* buffer, SQInteger size)
{
    const SQInteger n = std::min(size, _size - _pos);
    if (n <= 0) return 0;
    std::memcpy(buffer, _buf.data() + _pos, size_t(n));
    _pos += n;
    return n;
}

// Copies either the whole size or nothing. Example: size 10, capacity 10, position 8, writing 5
// needs 13, so the buffer grows to max(20, 13) = 20 and the size becomes 13.
SQInteger SQBlob::Write(const void* buffer, SQInteger size)
{
    if (size <= 0) return 0;
    const int64_t needed = int64_t(_pos) + size;
    // Positions stay within 32-bit range; a write that would pass it is refused with 0.
    if (needed > INT32_MAX) return 0;
    if (needed > Capacity()) _buf.resize(size_t(std::max<int64_t>(int64_t(_size) * 2, needed)), 0);
    std::memcpy(_buf.data() + _pos, buffer, size_t(size));
    _pos += size;
    _size = std::max(_size, _pos);
    return size;
}

// The target is computed in 64 bits so position plus offset cannot wrap. A target outside 0..size,
// or an unknown origin, returns -1 and leaves the position as it was.
SQInteger SQBlob::Seek(SQInteger offset, int origin)
{
    int64_t target = 0;
    switch (origin) {
    case SQ_SEEK_SET: target = offset; break;
    case SQ_SEEK_CUR: target = int64_t(_pos) + offset; break;
    case SQ_SEEK_END: target = int64_t(_size) + offset; break;
    default: return -1;
    }
    if (target < 0 || target > _size) return -1;
    _pos = SQInteger(target);
    return 0;
}

// Shrinking drops the tail bytes; growing keeps the data and zero-fills the rest. The capacity
// becomes exactly n.
void SQBlob::Resize(SQInteger n)
{
    std::vector<unsigned char> fresh(size_t(n), 0);
    std::memcpy(fresh.data(), _buf.data(), size_t(std::min(n, _size)));
    _buf.swap(fresh);
    _size = std::min(_size, n);
    _pos = std::min(_pos, n);
}

namespace {

// Script argument i, where 1 is the instance, read relative to the frame's stack base.
const SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

// Fails both when argument 1 is not tagged as a blob and when the instance holds no blob yet. In
// the second case the error is set but the null pointer is still returned, and callers check for
// null.
SQBlob* Self(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (sq_getinstanceup(v, 1, &p, SQSTD_BLOB_TYPE_TAG) != SQ_OK) {
        sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    if (!p) sq_throwerror(v, "the blob is invalid");
    return static_cast<SQBlob*>(p);
}

// The size argument is optional and defaults to 0. The check on the old user pointer refuses a
// second constructor call on the same instance.
SQInteger blob_constructor(HSQUIRRELVM v)
{
    SQInteger size = 0;
    if (sq_gettop(v) > 1) size = tointeger(Arg(v, 2));
    if (size < 0) return sq_throwerror(v, "cannot create blob with negative size");
    SQUserPointer old = nullptr;
    if (sq_getinstanceup(v, 1, &old, SQSTD_BLOB_TYPE_TAG) != SQ_OK) return SQ_ERROR;
    if (old) return sq_throwerror(v, "the blob is already constructed");
    return sqstd_attachstream(v, 1, new SQBlob(size)) == SQ_OK ? 0 : SQ_ERROR;
}

SQInteger blob_resize(HSQUIRRELVM v)
{
    SQBlob* self = Self(v);
    if (!self) return SQ_ERROR;
    const SQInteger n = tointeger(Arg(v, 2));
    if (n < 0) return sq_throwerror(v, "resize failed");
    self->Resize(n);
    return 0;
}

template <typename T>
SQInteger SwapUnits(HSQUIRRELVM v)
{
    SQBlob* self = Self(v);
    if (!self) return SQ_ERROR;
    // Whole units only: a length of 5 with 2-byte units swaps bytes 0-1 and 2-3 and leaves byte 4
    // as it is.
    const SQInteger units = self->Len() / SQInteger(sizeof(T));
    unsigned char* d = self->Data();
    for (SQInteger i = 0; i < units; ++i) std::reverse(d + i * SQInteger(sizeof(T)), d + (i + 1) * SQInteger(sizeof(T)));
    return 0;
}

// The byte index of argument 2, or -1 with the error set.
SQInteger Index(HSQUIRRELVM v, SQBlob* self)
{
    const SQInteger i = tointeger(Arg(v, 2));
    if (i < 0 || i >= self->Len()) {
        sq_throwerror(v, "index out of range");
        return -1;
    }
    return i;
}

SQInteger blob_set(HSQUIRRELVM v)
{
    SQBlob* self = Self(v);
    if (!self) return SQ_ERROR;
    const SQInteger i = Index(v, self);
    if (i < 0) return SQ_ERROR;
    // Only the low 8 bits are stored (300 stores 44), yet the value pushed back is the full
    // argument.
    self->Data()[i] = static_cast<unsigned char>(tointeger(Arg(v, 3)) & 0xFF);
    v->Push(Arg(v, 3));
    return 1;
}

SQInteger blob_get(HSQUIRRELVM v)
{
    SQBlob* self = Self(v);
    if (!self) return SQ_ERROR;
    const SQInteger i = Index(v, self);
    if (i < 0) return SQ_ERROR;
    sq_pushinteger(v, self->Data()[i]);
    return 1;
}

SQInteger blob_typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "blob", -1);
    return 1;
}

// Iteration protocol: null asks for the first index and an integer asks for the one after it.
// Returning 0 without a push ends foreach. Example: a length of 3 yields 0, 1 and 2, then 2 + 1 >=
// 3 ends the loop.
SQInteger blob_nexti(HSQUIRRELVM v)
{
    SQBlob* self = Self(v);
    if (!self) return SQ_ERROR;
    const SQObjectPtr& prev = Arg(v, 2);
    if (prev._type == OT_NULL) {
        if (self->Len() == 0) return 0;
        sq_pushinteger(v, 0);
        return 1;
    }
    if (prev._type != OT_INTEGER) return sq_throwerror(v, "internal error (_nexti) wrong argument type");
    if (prev._unVal.nInteger + 1 >= self->Len() || prev._unVal.nInteger < 0) return 0;
    sq_pushinteger(v, prev._unVal.nInteger + 1);
    return 1;
}

SQInteger blob_casti2f(HSQUIRRELVM v)
{
    // Reinterprets the integer's bits as a float rather than converting the number; bit_cast
    // requires both types to be the same size.
    sq_pushfloat(v, std::bit_cast<SQFloat>(tointeger(Arg(v, 2))));
    return 1;
}

SQInteger blob_castf2i(HSQUIRRELVM v)
{
    sq_pushinteger(v, std::bit_cast<SQInteger>(tofloat(Arg(v, 2))));
    return 1;
}

SQInteger blob_swap2(HSQUIRRELVM v)
{
    // Keeps the low 16 bits and swaps the two bytes: 0x1234 gives 0x3412.
    const uint16_t x = uint16_t(tointeger(Arg(v, 2)));
    sq_pushinteger(v, SQInteger(uint16_t((x << 8) | (x >> 8))));
    return 1;
}

// Reverses four bytes: 0x11223344 gives 0x44332211.
uint32_t Swap32(uint32_t x) { return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24); }

SQInteger blob_swap4(HSQUIRRELVM v)
{
    sq_pushinteger(v, SQInteger(Swap32(uint32_t(tointeger(Arg(v, 2))))));
    return 1;
}

SQInteger blob_swapfloat(HSQUIRRELVM v)
{
    // Byte-swaps the float's bit pattern through a 32-bit unsigned; bit_cast compiles only if
    // SQFloat is 32 bits.
    sq_pushfloat(v, std::bit_cast<SQFloat>(Swap32(std::bit_cast<uint32_t>(tofloat(Arg(v, 2))))));
    return 1;
}

// Each entry gives a name, a function, an argument count (negative meaning at least that many) and
// a type mask. The null entry ends the table.
const SQRegFunction blob_methods[] = {
    {"constructor", blob_constructor, -1, "xn"},
    {"resize", blob_resize, 2, "xn"},
    {"swap2", SwapUnits<uint16_t>, 1, "x"},
    {"swap4", SwapUnits<uint32_t>, 1, "x"},
    {"_set", blob_set, 3, "xnn"},
    {"_get", blob_get, 2, "xn"},
    {"_typeof", blob_typeof, 1, "x"},
    {"_nexti", blob_nexti, 2, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction blob_funcs[] = {
    {"casti2f", blob_casti2f, 2, ".n"},
    {"castf2i", blob_castf2i, 2, ".n"},
    {"swap2", blob_swap2, 2, ".n"},
    {"swap4", blob_swap4, 2, ".n"},
    {"swapfloat", blob_swapfloat, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

// Looks up the class under "std_blob" in the registry, which sqstd_register_bloblib must have set
// up. The instance is pushed before the blob is attached, so it stays on the stack for the caller.
SQBlob* sqstd_createblob(HSQUIRRELVM v, SQInteger size)
{
    try {
        SQObjectPtr cls;
        if (!_table(v->_sharedstate->_registry)->Get(SQStr(v->_sharedstate, "std_blob"), cls) || cls._type != OT_CLASS) {
            sq_throwerror(v, "the blob library is not registered");
            return nullptr;
        }
        SQObjectPtr inst(_class(cls)->CreateInstance());
        v->Push(inst);
        SQBlob* blob = new SQBlob(size);
        if (sqstd_attachstream(v, -1, blob) != SQ_OK) return nullptr;
        return blob;
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return nullptr;
    }
}

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v)
{
    SQObjectPtr cls;
    // The class is declared first, and blob_funcs go into the root table only if that succeeds.
    if (sqstd_declarestreamclass(v, "std_blob", "blob", SQSTD_BLOB_TYPE_TAG, blob_methods, cls) != SQ_OK) return SQ_ERROR;
    return sq_registerfuncs(v, v->_roottable, blob_funcs);
}
