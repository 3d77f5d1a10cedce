/*
 * Implements the shared parts of the object model: type names, the link between an object and its
 * one SQWeakRef, the intrusive chains that collectable objects live on, and their release path. A
 * collectable joins the shared state's chain when constructed. When destroyed it leaves that
 * chain, or the marking chain during a collection. Release frees objects directly up to a nesting
 * limit and queues deeper ones on the shared state's pending list, which the outermost release
 * drains. SetDelegate keeps delegate chains free of cycles.
 */
#include "script_engine/SqObject.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqTable.h"

#include <new>

const SQChar* IdType2Name(SQObjectType type)
{
    // Switches on sq_rawtype of the tag, and several tags share one name: both userdata kinds read
    // as "userdata", and closures, native closures and function prototypes all read as "function".
    switch (sq_rawtype(type)) {
    case sq_rawtype(OT_NULL): return "null";
    case sq_rawtype(OT_INTEGER): return "integer";
    case sq_rawtype(OT_FLOAT): return "float";
    case sq_rawtype(OT_BOOL): return "bool";
    case sq_rawtype(OT_STRING): return "string";
    case sq_rawtype(OT_TABLE): return "table";
    case sq_rawtype(OT_ARRAY): return "array";
    case sq_rawtype(OT_USERDATA):
    case sq_rawtype(OT_USERPOINTER): return "userdata";
    case sq_rawtype(OT_CLOSURE):
    case sq_rawtype(OT_NATIVECLOSURE):
    case sq_rawtype(OT_FUNCPROTO): return "function";
    case sq_rawtype(OT_GENERATOR): return "generator";
    case sq_rawtype(OT_THREAD): return "thread";
    case sq_rawtype(OT_CLASS): return "class";
    case sq_rawtype(OT_INSTANCE): return "instance";
    case sq_rawtype(OT_WEAKREF): return "weakref";
    default: return nullptr;
    }
}

SQRefCounted::~SQRefCounted()
{
    // The weak reference can outlive the object, so its value is set to null and later reads
    // through _realval see null.
    if (_weakref) {
        _weakref->_obj = _null_;
        _weakref = nullptr;
    }
}

SQWeakRef* SQRefCounted::GetWeakRef(SQObjectType type)
{
    if (!_weakref) {
        _weakref = new SQWeakRef; // weak references come from the process heap, not the hooks
        _weakref->_obj._type = type;
        // Clearing the whole word first keeps its upper half zero, which RawEquals compares,
        // wherever a pointer is narrower than 64 bits.
        _weakref->_obj._unVal.raw = 0;
        _weakref->_obj._unVal.pRefCounted = this;
    }
    return _weakref;
}

void SQWeakRef::Release()
{
    // Unlinks from the referent only while it still exists. When the referent died first, its
    // destructor has already set _obj to null, which is not reference-counted.
    if (sq_isrefcounted(_obj._type)) _obj._unVal.pRefCounted->_weakref = nullptr;
    delete this;
}

void SQMarkChain::Append(SQCollectable* c)
{
    // Appending at the tail keeps reached objects in the order they were found.
    c->_prev = tail;
    c->_next = nullptr;
    if (tail) tail->_next = c;
    else head = c;
    tail = c;
}

void SQMarkChain::Remove(SQCollectable* c)
{
    if (c->_prev) c->_prev->_next = c->_next;
    else head = c->_next;
    if (c->_next) c->_next->_prev = c->_prev;
    else tail = c->_prev;
    c->_next = c->_prev = nullptr;
}

SQCollectable::SQCollectable(SQSharedState* ss) : _sharedstate(ss)
{
    // Construction pushes the object at the head of the chain.
    AddToChain(&ss->_gc_chain, this);
}

SQCollectable::~SQCollectable()
{
    // A marked object is on the marking chain during a collection, and an unmarked one is on the
    // shared state's chain.
    if (IsMarked()) {
        if (_sharedstate->_gc_marking) _sharedstate->_gc_marking->Remove(this);
    } else {
        RemoveFromChain(&_sharedstate->_gc_chain, this);
    }
}

void SQCollectable::Release()
{
    SQSharedState* ss = _sharedstate;
    // Past kMaxReleaseDepth nested releases, the object is unlinked from its chain and pushed on
    // the pending list through _next instead of being freed now.
    if (ss->_releaseDepth >= SQSharedState::kMaxReleaseDepth) {
        // Nothing can reach the object any more but its weak reference: cut that now, free it later.
        if (_weakref) {
            _weakref->_obj = _null_;
            _weakref = nullptr;
        }
        if (IsMarked()) {
            if (ss->_gc_marking) ss->_gc_marking->Remove(this);
            UnMark();
        } else {
            RemoveFromChain(&ss->_gc_chain, this);
        }
        _next = ss->_pendingRelease;
        ss->_pendingRelease = this;
        return;
    }
    ++ss->_releaseDepth;
    Free();
    // Only the outermost release drains the list. Free calls made while draining run at depth 2
    // and can queue more objects, which the same loop picks up.
    if (ss->_releaseDepth == 1) {
        while (SQCollectable* c = ss->_pendingRelease) {
            ss->_pendingRelease = c->_next;
            // With both _next and _prev null, the destructor's RemoveFromChain leaves the
            // neighbours and the chain head untouched.
            c->_next = nullptr;
            c->Free();
        }
    }
    --ss->_releaseDepth;
}

void SQCollectable::AddToChain(SQCollectable** chain, SQCollectable* c)
{
    c->_prev = nullptr;
    c->_next = *chain;
    if (*chain) (*chain)->_prev = c;
    *chain = c;
}

void SQCollectable::RemoveFromChain(SQCollectable** chain, SQCollectable* c)
{
    if (c->_prev) c->_prev->_next = c->_next;
    else if (*chain == c) *chain = c->_next;
    if (c->_next) c->_next->_prev = c->_prev;
    c->_next = c->_prev = nullptr;
}

bool SQDelegable::GetMetaMethod(SQVM*, SQMetaMethod mm, SQObjectPtr& res)
{
    if (!_delegate) return false;
    return _delegate->Get((*_sharedstate->_metamethods)[SQUnsignedInteger(mm)], res);
}

bool SQDelegable::SetDelegate(SQTable* mt)
{
    // Walks the proposed delegate chain: setting a's delegate to b fails when b, or any table b
    // delegates to, is a itself.
    for (SQTable* t = mt; t; t = t->_delegate) {
        if (static_cast<SQDelegable*>(t) == this) return false;
    }
    // The new table is counted before the old one is released, so setting the current delegate
    // again never drops its count to zero.
    if (mt) sq_addref(mt);
    SQTable* old = _delegate;
    _delegate = mt;
    if (old) sq_release(old);
    return true;
}
