/*
 * Keeps every string of a shared state interned in a chained hash table. Create goes through
 * StringTable::Add, which returns the existing object for equal bytes or allocates a new one.
 * Release hands a string to Remove when its last reference goes. The bucket count is a power of
 * two, so a hash picks its bucket by masking.
 */
#include "script_engine/SqString.h"

#include "script_engine/SqSharedState.h"

#include <cstddef>
#include <cstring>
#include <new>

SQHash _hashstr(const SQChar* s, size_t l)
{
    // Seeded with the length, then takes one byte per round while l is at least step. The pointer
    // advances by one byte each round, so leading bytes are hashed. Example: l = 100 gives step 3
    // and 33 rounds over the first 33 bytes; l = 20 gives step 1 and all 20 bytes.
    SQHash h = SQHash(l);
    const size_t step = (l >> 5) | 1;
    for (; l >= step; l -= step) {
        // Each byte is sign-extended and then kept to 16 bits: 0x80 contributes 0xFF80, while 0x41
        // contributes 0x41.
        const SQHash c = uint16_t(int16_t(static_cast<signed char>(*s++)));
        h = h ^ ((h << 5) + (h >> 2) + c);
    }
    return h;
}

SQString* SQString::Create(SQSharedState* ss, const SQChar* s, SQInteger len)
{
    SQString* str = ss->_stringtable->Add(s, len);
    str->_sharedstate = ss;
    return str;
}

void SQString::Release()
{
    _sharedstate->_stringtable->Remove(this);
}

SQInteger SQString::Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const
{
    const SQInteger idx = refpos._type == OT_INTEGER ? refpos._unVal.nInteger : 0;
    if (idx >= 0 && idx < _len) {
        outkey = idx;
        // Bytes come out signed: 0xE9 yields -23.
        outval = SQInteger(static_cast<signed char>(_val[idx]));
        return idx + 1;
    }
    return -1;
}

StringTable::StringTable(SQAllocatorContext* ctx) : _ctx(ctx)
{
    // Must be a power of two, because Add, Remove and Resize select buckets with size - 1 as a
    // mask.
    constexpr SQUnsignedInteger kInitialBuckets = 4;
    _strings = static_cast<SQString**>(sqmem::alloc(_ctx, kInitialBuckets * sizeof(SQString*)));
    std::memset(_strings, 0, kInitialBuckets * sizeof(SQString*));
    _numofslots = kInitialBuckets;
}

StringTable::~StringTable()
{
    // Strings still alive here are leaked references of the owner; they are freed with the table.
    for (SQUnsignedInteger i = 0; i < _numofslots; ++i) {
        for (SQString* s = _strings[i]; s;) {
            SQString* next = s->_next;
            s->~SQString();
            sq_vm_free(_ctx, s);
            s = next;
        }
    }
    sq_vm_free(_ctx, _strings);
}

SQString* StringTable::Add(const SQChar* s, SQInteger len)
{
    const size_t length = len < 0 ? std::strlen(s) : size_t(len);
    // The cap keeps the length plus its 0 byte within a signed 32-bit _len.
    if (length > size_t(INT32_MAX) - 1) throw SQOutOfMemory();
    const SQHash h = _hashstr(s, length);
    for (SQString* t = _strings[h & (_numofslots - 1)]; t; t = t->_next) {
        // Equal length and equal bytes mean the same string; an empty string skips memcmp.
        if (size_t(t->_len) == length && (length == 0 || std::memcmp(s, t->_val, length) == 0)) return t;
    }
    void* block = sqmem::alloc(_ctx, uint64_t(sizeof(SQString)) + length); // _val[1] holds the 0 byte
    SQString* t = new (block) SQString;
    if (length) std::memcpy(t->_val, s, length);
    t->_val[length] = 0;
    t->_len = SQInteger(length);
    t->_hash = h;
    SQString*& bucket = _strings[h & (_numofslots - 1)];
    t->_next = bucket;
    bucket = t;
    ++_slotused;
    // Grows when strings outnumber buckets: the 5th string in 4 buckets doubles them to 8.
    if (_slotused > _numofslots) Resize(SQInteger(_numofslots * 2));
    return t;
}

void StringTable::Resize(SQInteger size)
{
    // A table that cannot grow keeps its buckets: longer chains, still correct.
    void* block = sq_vm_malloc(_ctx, sqmem::checkedSize(uint64_t(size) * sizeof(SQString*)));
    if (!block) return;
    auto* buckets = static_cast<SQString**>(block);
    std::memset(buckets, 0, size_t(size) * sizeof(SQString*));
    for (SQUnsignedInteger i = 0; i < _numofslots; ++i) {
        for (SQString* s = _strings[i]; s;) {
            SQString* next = s->_next;
            // Buckets are recomputed from the stored _hash, so no string bytes are read again.
            SQString*& bucket = buckets[s->_hash & (SQUnsignedInteger(size) - 1)];
            s->_next = bucket;
            bucket = s;
            s = next;
        }
    }
    sq_vm_free(_ctx, _strings);
    _strings = buckets;
    _numofslots = SQUnsignedInteger(size);
}

void StringTable::Remove(SQString* s)
{
    SQString** link = &_strings[s->_hash & (_numofslots - 1)];
    while (*link && *link != s) link = &(*link)->_next;
    // A string not found in its bucket leaves the table unchanged.
    if (!*link) return;
    *link = s->_next;
    --_slotused;
    s->~SQString();
    sq_vm_free(_ctx, s);
}
