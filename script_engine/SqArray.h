#pragma once
// The script array: a vector of values. Reads see through weak references. Growing operations throw
// SQOutOfMemory and leave the array unchanged.

#include "script_engine/SqObject.h"
#include "script_engine/SqVector.h"

struct SQArray final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_ARRAY;

    // n null elements. Throws SQOutOfMemory.
    static SQArray* Create(SQSharedState* ss, SQInteger n);

    SQInteger Size() const { return SQInteger(_values.size()); }
    bool Get(SQInteger idx, SQObjectPtr& val) const
    {
        if (idx < 0 || idx >= Size()) return false;
        val = _realval(_values[SQUnsignedInteger(idx)]);
        return true;
    }
    bool Set(SQInteger idx, const SQObject& val)
    {
        if (idx < 0 || idx >= Size()) return false;
        _values[SQUnsignedInteger(idx)] = val;
        return true;
    }
    void Append(const SQObject& o) { _values.push_back(SQObjectPtr(o)); }
    void Extend(const SQArray* a);
    void Reserve(SQInteger n);
    void Resize(SQInteger n, const SQObject& fill = _null_);
    // 0 <= idx <= size; later elements move up.
    bool Insert(SQInteger idx, const SQObject& val);
    // 0 <= idx < size; later elements move down.
    bool Remove(SQInteger idx);
    SQObjectPtr& Top() const { return _values.top(); }
    void Pop() { _values.pop_back(); }
    // From the integer position (anything else counts as 0): key = index, value; returns index + 1 or -1.
    SQInteger Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const;
    SQArray* Clone() const;

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

    sqvector<SQObjectPtr> _values;

private:
    friend struct sqmem::ObjectAccess;
    SQArray(SQSharedState* ss, SQInteger n);
    ~SQArray() override = default;
};

inline SQArray* _array(const SQObject& o) { return sq_objectof<SQArray>(o); }
