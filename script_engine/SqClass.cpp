/*
 * Classes map each member key in a _members table to a tagged index, where the kind bits select
 * _defaultvalues for fields or _methods for methods; metamethods are kept by number in
 * _metamethods. Derived classes copy their base's vectors and clone its table, so inherited keys
 * keep their indices. An instance is one allocation: the header, one value per class field
 * initialised from the defaults, and then zeroed user data. Creating an instance locks its class
 * and every base, after which NewSlot returns false. Instances use the class's _members table as
 * their delegate.
 */
#include "script_engine/SqClass.h"

#include "script_engine/SqClosure.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqTable.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The index shares its bits with the kind tag, so an index above MEMBER_INDEX_MASK cannot be
// encoded and is reported as out of memory.
SQObjectPtr MemberIndex(SQInteger kind, SQUnsignedInteger idx)
{
    if (idx > SQUnsignedInteger(MEMBER_INDEX_MASK)) throw SQOutOfMemory();
    return SQObjectPtr(SQInteger(kind | SQInteger(idx)));
}

bool IsFunction(const SQObject& o)
{
    return o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE;
}

} // namespace

// ---- class ----

SQClass* SQClass::Create(SQSharedState* ss, SQClass* base)
{
    return sqmem::allocAndConstruct<SQClass>(ss->_alloc_ctx, sizeof(SQClass), ss, base);
}

namespace {
std::atomic<uint64_t> classSerials{0};
}

SQClass::SQClass(SQSharedState* ss, SQClass* base)
    : SQCollectable(ss), _defaultvalues(ss->_alloc_ctx), _methods(ss->_alloc_ctx), _metamethods(ss->_alloc_ctx),
      _serial(classSerials.fetch_add(1, std::memory_order_relaxed) + 1)
{
    try {
        if (base) {
            _defaultvalues.copy(base->_defaultvalues);
            _methods.copy(base->_methods);
            _metamethods.copy(base->_metamethods);
            // Cloning the base table keeps every inherited key pointing at the same position in
            // the copied vectors.
            _members = base->_members ? base->_members->Clone() : SQTable::Create(ss, 0);
        } else {
            _members = SQTable::Create(ss, 0);
        }
        sq_addref(_members);
        // Sized so that any metamethod number below MT_LAST indexes a slot.
        _metamethods.resize(MT_LAST);
    } catch (...) {
        // If a copy or clone throws, the table reference is dropped before rethrowing; no base
        // reference has been taken yet.
        if (_members) sq_release(_members);
        throw;
    }
    if (base) {
        _base = base;
        sq_addref(_base);
    }
}

SQClass::~SQClass()
{
    Finalize();
}

void SQClass::Free()
{
    if (_hook) _hook(_typetag, 0);
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

void SQClass::Lock()
{
    // Walks the base chain, so a base gains no slots once any derived instance exists.
    for (SQClass* c = this; c; c = c->_base) c->_locked = true;
}

bool SQClass::NewSlot(SQSharedState* ss, const SQObject& key, const SQObject& val, bool bstatic)
{
    if (_locked || !_members) return false;
    SQObjectPtr temp;
    const bool isMember = _members->Get(key, temp);
    // A key that already names a field only replaces its default, whatever the new value is.
    if (isMember && _isfield(temp)) {
        _defaultvalues[_member_idx(temp)].val = val;
        return true;
    }
    if (IsFunction(val)) {
        const SQInteger mm = ss->GetMetaMethodIdxByName(key);
        // A function stored under a metamethod name goes only to _metamethods and is not reachable
        // through Get or Next.
        if (mm != -1) {
            _metamethods[SQUnsignedInteger(mm)] = val;
            return true;
        }
    }
    if (IsFunction(val) || bstatic) {
        if (!isMember) {
            // The index is taken before push_back, so it is the new element's position; with three
            // methods it is 3.
            const SQObjectPtr idx = MemberIndex(MEMBER_TYPE_METHOD, _methods.size());
            _methods.push_back(SQClassMember{SQObjectPtr(val), SQObjectPtr()});
            try {
                _members->NewSlot(key, idx);
            } catch (...) {
                _methods.pop_back();
                throw;
            }
        } else {
            _methods[_member_idx(temp)].val = val;
        }
        return true;
    }
    // Plain values become fields; if the key held a method, it is repointed at the new field.
    const SQObjectPtr idx = MemberIndex(MEMBER_TYPE_FIELD, _defaultvalues.size());
    _defaultvalues.push_back(SQClassMember{SQObjectPtr(val), SQObjectPtr()});
    try {
        _members->NewSlot(key, idx);
    } catch (...) {
        _defaultvalues.pop_back();
        throw;
    }
    return true;
}

bool SQClass::Get(const SQObject& key, SQObjectPtr& val) const
{
    SQObjectPtr idx;
    if (!_members || !_members->Get(key, idx)) return false;
    // Fields yield the class default, not any instance's value.
    if (_isfield(idx)) val = _realval(_defaultvalues[_member_idx(idx)].val);
    else val = _methods[_member_idx(idx)].val;
    return true;
}

bool SQClass::SetAttributes(const SQObject& key, const SQObject& val)
{
    SQObjectPtr idx;
    if (!_members || !_members->Get(key, idx)) return false;
    if (_isfield(idx)) _defaultvalues[_member_idx(idx)].attrs = val;
    else _methods[_member_idx(idx)].attrs = val;
    return true;
}

bool SQClass::GetAttributes(const SQObject& key, SQObjectPtr& outval) const
{
    SQObjectPtr idx;
    if (!_members || !_members->Get(key, idx)) return false;
    outval = _isfield(idx) ? _defaultvalues[_member_idx(idx)].attrs : _methods[_member_idx(idx)].attrs;
    return true;
}

SQInteger SQClass::Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const
{
    if (!_members) return -1;
    SQObjectPtr idx;
    // Iteration order and the -1 end marker come from the members table; values are resolved as in
    // Get.
    const SQInteger next = _members->Next(false, refpos, outkey, idx);
    if (next != -1) {
        if (_isfield(idx)) outval = _realval(_defaultvalues[_member_idx(idx)].val);
        else outval = _methods[_member_idx(idx)].val;
    }
    return next;
}

SQInstance* SQClass::CreateInstance()
{
    return SQInstance::Create(_sharedstate, this);
}

void SQClass::Mark(SQMarkChain& chain)
{
    if (_members) SQSharedState::MarkCollectable(_members, chain);
    if (_base) SQSharedState::MarkCollectable(_base, chain);
    SQSharedState::MarkObject(_attributes, chain);
    for (SQUnsignedInteger i = 0; i < _defaultvalues.size(); ++i) {
        SQSharedState::MarkObject(_defaultvalues[i].val, chain);
        SQSharedState::MarkObject(_defaultvalues[i].attrs, chain);
    }
    for (SQUnsignedInteger i = 0; i < _methods.size(); ++i) {
        SQSharedState::MarkObject(_methods[i].val, chain);
        SQSharedState::MarkObject(_methods[i].attrs, chain);
    }
    for (SQUnsignedInteger i = 0; i < _metamethods.size(); ++i) SQSharedState::MarkObject(_metamethods[i], chain);
}

void SQClass::Finalize()
{
    // Pointers are cleared before release, so code run by a release sees nothing left to release.
    _attributes.Null();
    _defaultvalues.resize(0);
    _methods.resize(0);
    _metamethods.resize(0);
    if (SQTable* members = _members) {
        _members = nullptr;
        sq_release(members);
    }
    if (SQClass* base = _base) {
        _base = nullptr;
        sq_release(base);
    }
}

// ---- instance ----

SQInstance* SQInstance::Create(SQSharedState* ss, SQClass* theclass)
{
    const SQInteger nvalues = SQInteger(theclass->_defaultvalues.size());
    // Computed in 64 bits; two fields and a user-data size of 16 give sizeof(SQInstance) +
    // 2*sizeof(SQObjectPtr) + 16 bytes, which is rejected above INT32_MAX.
    const uint64_t bytes = uint64_t(sizeof(SQInstance)) + uint64_t(nvalues) * sizeof(SQObjectPtr) + uint64_t(theclass->_udsize);
    if (sqmem::checkedSize(bytes) > SQUnsignedInteger(INT32_MAX)) throw SQOutOfMemory();
    const SQInteger memsize = SQInteger(bytes);
    SQInstance* inst = sqmem::allocAndConstruct<SQInstance>(ss->_alloc_ctx, bytes, ss, theclass, nvalues, memsize);
    SQObjectPtr* values = inst->Values();
    // Slots are built in place from the class defaults; _nvalues is set afterwards, and the
    // destructor destroys exactly that many.
    for (SQInteger i = 0; i < nvalues; ++i) new (&values[i]) SQObjectPtr(theclass->_defaultvalues[SQUnsignedInteger(i)].val);
    inst->_nvalues = nvalues;
    if (theclass->_udsize > 0) {
        // User data sits straight after the value slots in the same block.
        inst->_userpointer = values + nvalues;
        std::memset(inst->_userpointer, 0, size_t(theclass->_udsize));
    }
    theclass->Lock();
    return inst;
}

SQInstance::SQInstance(SQSharedState* ss, SQClass* c, SQInteger, SQInteger memsize) : SQDelegable(ss), _class(c), _memsize(memsize)
{
    sq_addref(_class);
    // Member lookups through the delegate reach the class table.
    SetDelegate(c->_members);
}

SQInstance::~SQInstance()
{
    // A null _class means Finalize has already run.
    if (_class) Finalize();
    SQObjectPtr* values = Values();
    for (SQInteger i = 0; i < _nvalues; ++i) values[i].~SQObjectPtr();
    _nvalues = 0;
}

SQInteger SQInstance::UserDataSize() const
{
    // Recovers the user-data size from the block size; in the example above it gives 16.
    return _memsize - SQInteger(sizeof(SQInstance)) - _nvalues * SQInteger(sizeof(SQObjectPtr));
}

// Copies the value slots and raw user bytes into a block of the same size; a finalized instance
// cannot be cloned and yields null.
SQInstance* SQInstance::Clone(SQSharedState* ss) const
{
    if (!_class) return nullptr;
    SQInstance* inst = sqmem::allocAndConstruct<SQInstance>(ss->_alloc_ctx, uint64_t(_memsize), ss, _class, _nvalues, _memsize);
    SQObjectPtr* src = Values();
    SQObjectPtr* dst = inst->Values();
    for (SQInteger i = 0; i < _nvalues; ++i) new (&dst[i]) SQObjectPtr(src[i]);
    inst->_nvalues = _nvalues;
    const SQInteger udsize = UserDataSize();
    if (udsize > 0) {
        inst->_userpointer = dst + _nvalues;
        std::memcpy(inst->_userpointer, src + _nvalues, size_t(udsize));
    }
    return inst;
}

bool SQInstance::Get(const SQObject& key, SQObjectPtr& val) const
{
    SQObjectPtr idx;
    if (!_class || !_class->_members || !_class->_members->Get(key, idx)) return false;
    if (_isfield(idx)) {
        const SQUnsignedInteger i = _member_idx(idx);
        // A field index beyond this instance's slots reads as a missing key.
        if (i >= SQUnsignedInteger(_nvalues)) return false;
        val = _realval(Values()[i]);
    } else {
        val = _class->_methods[_member_idx(idx)].val;
    }
    return true;
}

bool SQInstance::Set(const SQObject& key, const SQObject& val)
{
    SQObjectPtr idx;
    // Only fields are writable; methods and unknown keys return false.
    if (!_class || !_class->_members || !_class->_members->Get(key, idx) || !_isfield(idx)) return false;
    const SQUnsignedInteger i = _member_idx(idx);
    if (i >= SQUnsignedInteger(_nvalues)) return false;
    Values()[i] = val;
    return true;
}

bool SQInstance::GetMetaMethod(SQVM*, SQMetaMethod mm, SQObjectPtr& res)
{
    if (!_class || SQUnsignedInteger(mm) >= _class->_metamethods.size()) return false;
    const SQObjectPtr& m = _class->_metamethods[SQUnsignedInteger(mm)];
    // A null slot means the class defines no such metamethod.
    if (m.IsNull()) return false;
    res = m;
    return true;
}

bool SQInstance::InstanceOf(const SQClass* trg) const
{
    // The instance's own class counts, as does every base.
    for (const SQClass* c = _class; c; c = c->_base) {
        if (c == trg) return true;
    }
    return false;
}

void SQInstance::Mark(SQMarkChain& chain)
{
    if (_class) SQSharedState::MarkCollectable(_class, chain);
    if (_delegate) SQSharedState::MarkCollectable(_delegate, chain);
    SQObjectPtr* values = Values();
    for (SQInteger i = 0; i < _nvalues; ++i) SQSharedState::MarkObject(values[i], chain);
}

void SQInstance::Finalize()
{
    SQObjectPtr* values = Values();
    for (SQInteger i = 0; i < _nvalues; ++i) values[i].Null();
    SetDelegate(nullptr);
    if (SQClass* c = _class) {
        _class = nullptr;
        sq_release(c);
    }
}

void SQInstance::Free()
{
    // Holds an extra reference during the hook, so the hook cannot free the instance while it
    // runs.
    ++_uiRef;
    if (_hook) _hook(_userpointer, 0);
    if (--_uiRef == 0) {
        sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
    } else if (!_prev && _sharedstate->_gc_chain != this) {
        // The hook took a new reference after a put-off release had taken the instance off the chain.
        AddToChain(&_sharedstate->_gc_chain, this);
    }
}
