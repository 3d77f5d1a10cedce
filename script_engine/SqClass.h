#pragma once
// Classes and their instances.
//
// A class maps member names (its members table) to member indices: bit 24 marks a method (index into
// _methods), bit 25 a field (index into _defaultvalues). Metamethods (closures stored under a metamethod
// name) live apart in _metamethods. A derived class starts as a copy of its base's members, methods,
// default values and metamethods.
//
// Locking: creating the first instance of a class (or of any class derived from it) locks it and every
// base; a locked class refuses every NewSlot, which the machine reports as kModifyInstantiatedError.
//
// An instance is one block: the header, one field value per default value of its class, then the class's
// user-data size in bytes for native code (_userpointer points at them). It holds its class counted and
// uses the class's members table as its delegate (also counted, so the delegate cannot dangle when a
// collection finalizes the class first).

#include "script_engine/SqObject.h"
#include "script_engine/SqVector.h"

struct SQClassMember {
    SQObjectPtr val;
    SQObjectPtr attrs;
};
using SQClassMemberVec = sqvector<SQClassMember>;

inline constexpr SQInteger MEMBER_TYPE_METHOD = 0x01000000;
inline constexpr SQInteger MEMBER_TYPE_FIELD = 0x02000000;
inline constexpr SQInteger MEMBER_INDEX_MASK = 0x00FFFFFF;
inline bool _ismethod(const SQObject& o) { return (o._unVal.nInteger & MEMBER_TYPE_METHOD) != 0; }
inline bool _isfield(const SQObject& o) { return (o._unVal.nInteger & MEMBER_TYPE_FIELD) != 0; }
inline SQUnsignedInteger _member_idx(const SQObject& o) { return SQUnsignedInteger(o._unVal.nInteger & MEMBER_INDEX_MASK); }

struct SQTable;
struct SQInstance;

struct SQClass final : SQCollectable {
    static constexpr SQObjectType kObjectType = OT_CLASS;
    static constexpr const SQChar* kModifyInstantiatedError = "trying to modify a class that has already been instantiated";

    SQTable* _members = nullptr; // counted; null after Finalize
    SQClass* _base = nullptr;    // counted
    SQClassMemberVec _defaultvalues;
    SQClassMemberVec _methods;
    sqvector<SQObjectPtr> _metamethods; // MT_LAST entries
    SQObjectPtr _attributes;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    bool _locked = false;
    SQInteger _udsize = 0;
    // Unique among all classes the process ever makes (from 1): with the class locked, a key's member
    // descriptor stays what it is, so the machine's member caches key on this number.
    uint64_t _serial;

    // A class with the base's members, methods, default values and metamethods (not its type tag, hook
    // or user-data size). Throws SQOutOfMemory.
    static SQClass* Create(SQSharedState* ss, SQClass* base);

    // False when locked. A field's default is replaced whatever the value; a closure under a metamethod
    // name becomes that metamethod; a function or static value becomes (or replaces) a method; any other
    // value becomes a new field. Throws SQOutOfMemory.
    bool NewSlot(SQSharedState* ss, const SQObject& key, const SQObject& val, bool bstatic);
    // A field's default value (seen through weak references) or a method's value; false for no member.
    bool Get(const SQObject& key, SQObjectPtr& val) const;
    bool SetAttributes(const SQObject& key, const SQObject& val);
    bool GetAttributes(const SQObject& key, SQObjectPtr& outval) const;
    // The members table's walk; the value is the method or the field's default value.
    SQInteger Next(const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const;
    // Locks this class and every base.
    void Lock();
    // A new instance (locks the class). Throws SQOutOfMemory.
    SQInstance* CreateInstance();

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    // Calls the release hook (type tag, 0) when set, then frees the class.
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQClass(SQSharedState* ss, SQClass* base);
    ~SQClass() override;
};

struct SQInstance final : SQDelegable {
    static constexpr SQObjectType kObjectType = OT_INSTANCE;

    SQClass* _class = nullptr; // counted; null once finalized
    SQUserPointer _userpointer = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    SQInteger _memsize = 0;  // bytes of the whole block
    SQInteger _nvalues = 0;  // field values following the header

    // Fields are copies of the class's default values (a stored weak reference stays one); the user-data
    // bytes are zeroed. Locks the class. Throws SQOutOfMemory.
    static SQInstance* Create(SQSharedState* ss, SQClass* theclass);
    // Same class and block size, copies of the fields and of the user-data bytes; null for an instance
    // that a collection has finalized. Throws SQOutOfMemory.
    SQInstance* Clone(SQSharedState* ss) const;

    SQObjectPtr* Values() const
    {
        return reinterpret_cast<SQObjectPtr*>(reinterpret_cast<char*>(const_cast<SQInstance*>(this)) + sizeof(SQInstance));
    }
    SQInteger UserDataSize() const;

    // A field's value (through weak references) or the class's method; false for no member.
    bool Get(const SQObject& key, SQObjectPtr& val) const;
    // Overwrites a field; false for anything else.
    bool Set(const SQObject& key, const SQObject& val);
    // The class's metamethod when set.
    bool GetMetaMethod(SQVM* vm, SQMetaMethod mm, SQObjectPtr& res) override;
    // True for the instance's class and its bases.
    bool InstanceOf(const SQClass* trg) const;

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    // Calls the release hook (user pointer, 0) under a temporary reference; frees the instance only when
    // nothing took a new reference meanwhile.
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQInstance(SQSharedState* ss, SQClass* c, SQInteger nvalues, SQInteger memsize);
    ~SQInstance() override;
};

inline SQClass* _class(const SQObject& o) { return sq_objectof<SQClass>(o); }
inline SQInstance* _instance(const SQObject& o) { return sq_objectof<SQInstance>(o); }
