#pragma once
// Interned strings and the string table.
//
// For one shared state at most one string object exists for any byte sequence, so equal strings are the
// same object and compare by pointer. A string's bytes never change; they are followed by a 0 byte.
// A string lives in its state's table from creation until its last reference goes.

#include "script_engine/SqObject.h"
#include "script_engine/SqMemory.h"

#include <cmath>
#include <cstdint>

// Hash of l bytes: all bytes of a string shorter than 32 bytes, a sample of longer ones.
SQHash _hashstr(const SQChar* s, size_t l);

struct SQString final : SQRefCounted {
    static constexpr SQObjectType kObjectType = OT_STRING;

    SQSharedState* _sharedstate = nullptr;
    SQString* _next = nullptr; // next string in the same bucket
    SQInteger _len = 0;
    SQHash _hash = 0;
    SQChar _val[1];            // _len bytes and a 0 byte

    // The interned string of len bytes (len < 0: up to the first 0 byte). Throws SQOutOfMemory.
    static SQString* Create(SQSharedState* ss, const SQChar* s, SQInteger len = -1);
    // Removes the string from its table and frees it.
    void Release() override;

    // Iteration over the characters: from the integer position (anything else counts as 0) yields the
    // position as key and the byte as a signed 8-bit integer; returns the next position, -1 at the end
    // (also for a negative position).
    SQInteger Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const;

private:
    friend class StringTable;
    SQString() = default;
    ~SQString() override = default;
};

inline SQString* _string(const SQObject& o) { return sq_objectof<SQString>(o); }
inline const SQChar* _stringval(const SQObject& o) { return _string(o)->_val; }

class StringTable {
public:
    explicit StringTable(SQAllocatorContext* ctx); // throws SQOutOfMemory
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The interned string; len < 0 measures up to the first 0 byte. Throws SQOutOfMemory.
    SQString* Add(const SQChar* s, SQInteger len);
    // Unlinks the string, destroys and frees it.
    void Remove(SQString* s);

    SQInteger BucketCount() const { return _numofslots; }
    SQInteger StringCount() const { return _slotused; }

private:
    void Resize(SQInteger size);

    SQString** _strings = nullptr;
    SQUnsignedInteger _numofslots = 0;
    SQUnsignedInteger _slotused = 0;
    SQAllocatorContext* _ctx;
};

// Hash of a key: a string's hash, an integer's or bool's value, a float truncated toward zero, the
// object pointer's low 32 bits shifted right by 3 for other kinds.
inline SQHash HashObj(const SQObject& key)
{
    switch (key._type) {
    case OT_STRING: return _string(key)->_hash;
    case OT_INTEGER:
    case OT_BOOL: return SQHash(key._unVal.nInteger);
    case OT_FLOAT: {
        // Out-of-range floats would be undefined to convert; they only need some fixed position.
        const SQFloat f = key._unVal.fFloat;
        if (!(f > -2147483648.0f && f < 2147483648.0f)) return std::isnan(f) ? 0u : (f > 0 ? 0x7FFFFFFFu : 0x80000000u);
        return SQHash(SQInteger(f));
    }
    default: return SQHash(int32_t(uint32_t(uintptr_t(key._unVal.pRefCounted))) >> 3);
    }
}
