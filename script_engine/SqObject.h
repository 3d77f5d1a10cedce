#pragma once
// Script values and the reference-counted object protocol.
//
// A value (SQObject) is a 32-bit type tag and a 64-bit payload: integers, floats and bools live in the
// low 32 bits with the upper 32 bits zero; every reference-counted kind holds a pointer to an object
// derived from SQRefCounted (always its first and only base chain, so the pointer is the object's).
// SQObjectPtr is the counting holder; plain SQObject copies hold no reference.
//
// Objects of the kinds table, array, userdata, closure, native closure, generator, thread, class and
// instance are collectable: they sit on their shared state's chain from construction to destruction and
// the cycle collector (SqSharedState) can find and break cycles among them. Counts are plain integers:
// one thread uses a shared state at a time.

#include "script_engine/SqMemory.h"
#include "script_engine/SqTypes.h"

#include <bit>
#include <concepts>
#include <cstdint>
#include <utility>

struct SQSharedState;
struct SQRefCounted;
struct SQCollectable;
struct SQWeakRef;

union SQObjectValue {
    uint64_t raw;
    SQInteger nInteger;
    SQFloat fFloat;
    SQUserPointer pUserPointer;
    SQRefCounted* pRefCounted;
};

struct SQObject {
    SQObjectType _type;
    SQObjectValue _unVal;

    bool IsNull() const { return _type == OT_NULL; }
    // Same tag and same payload word: the identity used for table keys and the reference table.
    bool RawEquals(const SQObject& o) const { return _type == o._type && _unVal.raw == o._unVal.raw; }
};
static_assert(sizeof(SQObject) == 16, "a value is a 32-bit tag and a 64-bit payload");

inline constexpr SQObject _null_ = {OT_NULL, {0}};
inline constexpr SQObject _true_ = {OT_BOOL, {1}};
inline constexpr SQObject _false_ = {OT_BOOL, {0}};

inline SQObjectType type(const SQObject& o) { return o._type; }

// Name of a type tag by its raw type ("integer", "function", ...); null for an unknown raw type.
const SQChar* IdType2Name(SQObjectType type);
inline const SQChar* GetTypeName(const SQObject& o) { return IdType2Name(o._type); }

// ---- reference counting ----

struct SQRefCounted {
    static constexpr SQUnsignedInteger kMarkBit = 0x80000000u; // set while a collection has marked the object

    SQUnsignedInteger _uiRef = 0;
    SQWeakRef* _weakref = nullptr; // created on first request, cleared when either side dies

    SQRefCounted() = default;
    SQRefCounted(const SQRefCounted&) = delete;
    SQRefCounted& operator=(const SQRefCounted&) = delete;
    // Sets the value of this object's weak reference, if any, to null.
    virtual ~SQRefCounted();
    // Runs when the last reference goes: frees the object (or, for some kinds, decides not to).
    virtual void Release() = 0;

    // The object's one weak reference, created on first use with the given tag (throws on out of memory).
    SQWeakRef* GetWeakRef(SQObjectType type);
};

inline void sq_addref(SQRefCounted* p) { ++p->_uiRef; }
inline void sq_release(SQRefCounted* p)
{
    if (--p->_uiRef == 0) p->Release();
}

struct SQWeakRef final : SQRefCounted {
    static constexpr SQObjectType kObjectType = OT_WEAKREF;
    SQObject _obj = _null_; // the referenced value; holds no count on it
    void Release() override;
};

// The value a container read yields: the referenced value (null once gone) for a stored weak reference.
inline const SQObject& _realval(const SQObject& o)
{
    return o._type == OT_WEAKREF ? static_cast<SQWeakRef*>(o._unVal.pRefCounted)->_obj : o;
}

// ---- the counting holder ----

struct SQObjectPtr : SQObject {
    SQObjectPtr() : SQObject(_null_) {}
    SQObjectPtr(const SQObject& o) : SQObject{o._type, {o._unVal.raw}} { AddRef(); }
    SQObjectPtr(const SQObjectPtr& o) : SQObject{o._type, {o._unVal.raw}} { AddRef(); }
    SQObjectPtr(SQObjectPtr&& o) noexcept : SQObject{o._type, {o._unVal.raw}}
    {
        o._type = OT_NULL;
        o._unVal.raw = 0;
    }
    SQObjectPtr(SQInteger i) : SQObject{OT_INTEGER, {ScalarWord(i)}} {}
    SQObjectPtr(SQFloat f) : SQObject{OT_FLOAT, {ScalarWord(f)}} {}
    // Only a real bool: a pointer must never convert to a bool value.
    template <typename B>
        requires std::same_as<B, bool>
    SQObjectPtr(B b) : SQObject{OT_BOOL, {b ? 1u : 0u}}
    {
    }
    explicit SQObjectPtr(SQUserPointer p) : SQObject{OT_USERPOINTER, {0}} { _unVal.pUserPointer = p; }
    // Any engine object whose class names its tag in kObjectType.
    template <typename T, typename = decltype(T::kObjectType)>
    SQObjectPtr(T* p) : SQObject{T::kObjectType, {0}}
    {
        _unVal.pRefCounted = static_cast<SQRefCounted*>(p);
        AddRef();
    }
    SQObjectPtr(SQObjectType t, SQRefCounted* p) : SQObject{t, {0}}
    {
        _unVal.pRefCounted = p;
        AddRef();
    }
    ~SQObjectPtr() { DropRef(_type, _unVal); }

    // Stores are always inlined: the interpreter's register writes are the hottest code of the engine.
    [[gnu::always_inline]] SQObjectPtr& operator=(const SQObjectPtr& o) { return Assign(o); }
    [[gnu::always_inline]] SQObjectPtr& operator=(const SQObject& o) { return Assign(o); }
    [[gnu::always_inline]] SQObjectPtr& operator=(SQObjectPtr&& o) noexcept
    {
        if (this != &o) {
            const SQObject old = *this;
            _type = o._type;
            _unVal.raw = o._unVal.raw;
            o._type = OT_NULL;
            o._unVal.raw = 0;
            DropRef(old._type, old._unVal);
        }
        return *this;
    }
    [[gnu::always_inline]] SQObjectPtr& operator=(SQInteger i) { return AssignScalar(OT_INTEGER, ScalarWord(i)); }
    [[gnu::always_inline]] SQObjectPtr& operator=(SQFloat f) { return AssignScalar(OT_FLOAT, ScalarWord(f)); }
    template <typename B>
        requires std::same_as<B, bool>
    [[gnu::always_inline]] SQObjectPtr& operator=(B b)
    {
        return AssignScalar(OT_BOOL, b ? 1u : 0u);
    }
    template <typename T, typename = decltype(T::kObjectType)>
    SQObjectPtr& operator=(T* p)
    {
        return *this = SQObjectPtr(p);
    }

    void Null() { *this = _null_; }

private:
    void AddRef() const
    {
        if (sq_isrefcounted(_type)) sq_addref(_unVal.pRefCounted);
    }
    static void DropRef(SQObjectType t, SQObjectValue v)
    {
        if (sq_isrefcounted(t)) sq_release(v.pRefCounted);
    }
    // The new value is in place before the old reference goes, so a release that frees the memory
    // around this holder, or reads it, never sees a half-written value.
    // Tag and payload are read and written as the two fields they are, never as one 16-byte block (here
    // and in the moves): a value is most often read right after an instruction wrote its fields one by
    // one, and a wide read of narrower writes waits for them to reach the cache.
    [[gnu::always_inline]] SQObjectPtr& Assign(const SQObject& o)
    {
        const SQObject old = *this;
        const SQObjectType t = o._type;
        const uint64_t word = o._unVal.raw;
        if (sq_isrefcounted(t)) sq_addref(o._unVal.pRefCounted);
        _type = t;
        _unVal.raw = word;
        DropRef(old._type, old._unVal);
        return *this;
    }
    // A number's payload word: its 32 bits in the low half, zero above, written in one store.
    static uint64_t ScalarWord(SQInteger i) { return uint32_t(i); }
    static uint64_t ScalarWord(SQFloat f) { return std::bit_cast<uint32_t>(f); }
    [[gnu::always_inline]] SQObjectPtr& AssignScalar(SQObjectType t, uint64_t word)
    {
        const SQObject old = *this;
        _type = t;
        _unVal.raw = word;
        DropRef(old._type, old._unVal);
        return *this;
    }
};
static_assert(sizeof(SQObjectPtr) == 16);

// ---- collectable objects ----

// The chain that a collection moves reached objects onto; appended at the tail so that the collector
// can walk it breadth-first without recursion or extra memory.
struct SQMarkChain {
    SQCollectable* head = nullptr;
    SQCollectable* tail = nullptr;
    void Append(SQCollectable* c);
    void Remove(SQCollectable* c);
};

struct SQCollectable : SQRefCounted {
    SQCollectable* _next = nullptr;
    SQCollectable* _prev = nullptr;
    SQSharedState* _sharedstate;

    // Puts the object on the shared state's chain.
    explicit SQCollectable(SQSharedState* ss);
    // Leaves whichever chain the object is on.
    ~SQCollectable() override;

    // Frees the object through Free, or, when releases already nest deeply (dropping the head of a long
    // linked structure), after the outermost release in progress: freeing never recurses without bound.
    void Release() final;
    // Kind-specific end of life: release hooks, destruction and freeing.
    virtual void Free() = 0;

    // Marks every value the object references (SQSharedState::MarkObject); called once per collection
    // for each reached object.
    virtual void Mark(SQMarkChain& chain) = 0;
    // Drops every reference that could form a cycle; the object stays valid, empty.
    virtual void Finalize() = 0;

    bool IsMarked() const { return (_uiRef & kMarkBit) != 0; }
    void UnMark() { _uiRef &= ~kMarkBit; }

    static void AddToChain(SQCollectable** chain, SQCollectable* c);
    static void RemoveFromChain(SQCollectable** chain, SQCollectable* c);
};

struct SQTable;

struct SQDelegable : SQCollectable {
    SQTable* _delegate = nullptr; // counted (for an instance: its class's members table)

    using SQCollectable::SQCollectable;
    // Looks the metamethod's name up in the delegate's own slots; false without delegate.
    virtual bool GetMetaMethod(SQVM* vm, SQMetaMethod mm, SQObjectPtr& res);
    // Refuses this object itself and any table whose delegate chain reaches this object (false,
    // nothing changes); null removes the delegate.
    bool SetDelegate(SQTable* mt);
};

inline bool sq_iscollectable(SQObjectType t)
{
    constexpr SQObjectType kinds = sq_rawtype(OT_TABLE) | sq_rawtype(OT_ARRAY) | sq_rawtype(OT_USERDATA) |
        sq_rawtype(OT_CLOSURE) | sq_rawtype(OT_NATIVECLOSURE) | sq_rawtype(OT_GENERATOR) |
        sq_rawtype(OT_THREAD) | sq_rawtype(OT_CLASS) | sq_rawtype(OT_INSTANCE);
    return sq_isrefcounted(t) && (sq_rawtype(t) & kinds) != 0;
}

// Typed access to a value's object; the caller has checked the tag.
template <typename T>
T* sq_objectof(const SQObject& o)
{
    return static_cast<T*>(o._unVal.pRefCounted);
}
