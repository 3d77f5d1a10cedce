/*
 * Keeps an array's elements in one growable vector of SQObjectPtr. All memory comes from the
 * shared state's allocation context, both for the object and for its storage. Reads go through
 * _realval, so a weak reference comes back as the value it points to.
 */
#include "script_engine/SqArray.h"

#include "script_engine/SqSharedState.h"

SQArray* SQArray::Create(SQSharedState* ss, SQInteger n)
{
    return sqmem::allocAndConstruct<SQArray>(ss->_alloc_ctx, sizeof(SQArray), ss, n);
}

SQArray::SQArray(SQSharedState* ss, SQInteger n) : SQCollectable(ss), _values(ss->_alloc_ctx)
{
    if (n > 0) _values.resize(SQUnsignedInteger(n));
}

void SQArray::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

void SQArray::Extend(const SQArray* a)
{
    const SQUnsignedInteger n = a->_values.size(); // fixed first: a may be this array
    // Reserving the whole final size first means any allocation failure happens before the first
    // element is appended.
    _values.reserve(sqmem::checkedSize(uint64_t(_values.size()) + n));
    for (SQUnsignedInteger i = 0; i < n; ++i) _values.push_back(SQObjectPtr(a->_values[i]));
}

void SQArray::Reserve(SQInteger n)
{
    if (n > 0) _values.reserve(SQUnsignedInteger(n));
}

void SQArray::Resize(SQInteger n, const SQObject& fill)
{
    // A negative or zero n empties the array. New slots all get fill, so Resize(3, x) on [a] gives
    // [a, x, x].
    _values.resize(n > 0 ? SQUnsignedInteger(n) : 0, SQObjectPtr(fill));
}

bool SQArray::Insert(SQInteger idx, const SQObject& val)
{
    if (idx < 0 || idx > Size()) return false;
    _values.insert(SQUnsignedInteger(idx), SQObjectPtr(val));
    return true;
}

bool SQArray::Remove(SQInteger idx)
{
    if (idx < 0 || idx >= Size()) return false;
    _values.remove(SQUnsignedInteger(idx));
    return true;
}

SQInteger SQArray::Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const
{
    // A non-integer position starts iteration at 0. With three elements, position 2 yields key 2
    // and returns 3, and position 3 returns -1 to end the loop.
    const SQInteger idx = refpos._type == OT_INTEGER ? refpos._unVal.nInteger : 0;
    if (idx < 0 || idx >= Size()) return -1;
    outkey = idx;
    outval = _realval(_values[SQUnsignedInteger(idx)]);
    return idx + 1;
}

SQArray* SQArray::Clone() const
{
    SQArray* a = Create(_sharedstate, 0);
    // If the copy throws, the half-built clone is released before the exception goes on, so
    // nothing leaks.
    try {
        a->_values.copy(_values);
    } catch (...) {
        a->Release();
        throw;
    }
    return a;
}

void SQArray::Mark(SQMarkChain& chain)
{
    for (SQUnsignedInteger i = 0; i < _values.size(); ++i) SQSharedState::MarkObject(_values[i], chain);
}

void SQArray::Finalize()
{
    // Dropping the elements here releases every reference the array holds, including any that lead
    // back to itself.
    _values.resize(0);
}
