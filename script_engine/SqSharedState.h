#pragma once
// The state that every machine of one engine instance shares: the allocator context, interned strings,
// the metamethod names, the reference table of native holders, registry and constants, the chain of
// collectable objects and the cycle collector, the default delegates and the scratch pad.
//
// Threading: one thread at a time; nothing here locks.
// Lifetime: the opener makes the context (SQAllocatorContext::Create), then the state (Create), then the
// root machine, which it stores in _root_vm, and fills the default delegates. Destroy finalizes the root
// machine and everything still alive and frees it; the context is destroyed after the state.
//
// The collector: objects are freed by reference counting the moment their last reference goes; cycles
// are reclaimed only by CollectGarbage. Marking starts from the root machine, the reference table, the
// registry, the constants, the metamethod map and the default delegates, and walks reached objects
// breadth-first through the mark chain (no recursion, so deep structures cannot overflow the stack).
// Every object left unmarked is finalized (its references dropped, which breaks the cycles it is on) and
// freed when nothing holds it any more.

#include "script_engine/SqObject.h"
#include "script_engine/SqRefTable.h"
#include "script_engine/SqVector.h"

class StringTable;

struct SQSharedState {
    explicit SQSharedState(SQAllocatorContext* ctx);
    ~SQSharedState();
    SQSharedState(const SQSharedState&) = delete;
    SQSharedState& operator=(const SQSharedState&) = delete;

    // Allocated through the hooks, constructed and initialised; throws SQOutOfMemory (nothing leaks).
    static SQSharedState* Create(SQAllocatorContext* ctx);
    static void Destroy(SQSharedState* ss);

    // String table, names, metamethod map, registry and constants. Throws SQOutOfMemory.
    void Init();

    // Metamethod number of a string value; -1 for anything else.
    SQInteger GetMetaMethodIdxByName(const SQObject& name) const;
    // The scratch buffer, at least size bytes for size > 0 (grown to size + size/2, halved when it is
    // 32 times larger than asked). Throws SQOutOfMemory.
    SQChar* GetScratchPad(SQInteger size);
    SQInteger ScratchPadSize() const { return _scratchpadsize; }

    // Runs the cycle collector; returns the number of steps of the sweep (restarts after a freed object
    // included). vm is the machine that asked; it is reached through the root machine. A request made
    // while a collection runs (from a release hook) does nothing and returns 0.
    SQInteger CollectGarbage(SQVM* vm);
    static void MarkObject(const SQObject& o, SQMarkChain& chain);
    static void MarkCollectable(SQCollectable* c, SQMarkChain& chain);

    SQAllocatorContext* _alloc_ctx;
    sqvector<SQObjectPtr>* _metamethods = nullptr;
    SQObjectPtr _metamethodsmap;
    sqvector<SQObjectPtr>* _systemstrings = nullptr;
    sqvector<SQObjectPtr>* _types = nullptr;
    StringTable* _stringtable = nullptr;
    RefTable _refs_table;
    SQObjectPtr _registry;
    SQObjectPtr _consts;
    SQObjectPtr _constructoridx;
    SQCollectable* _gc_chain = nullptr;
    SQMarkChain* _gc_marking = nullptr; // the chain of marked objects while a collection runs
    SQObjectPtr _root_vm;
    SQObjectPtr _table_default_delegate;
    SQObjectPtr _array_default_delegate;
    SQObjectPtr _string_default_delegate;
    SQObjectPtr _number_default_delegate;
    SQObjectPtr _generator_default_delegate;
    SQObjectPtr _closure_default_delegate;
    SQObjectPtr _thread_default_delegate;
    SQObjectPtr _class_default_delegate;
    SQObjectPtr _instance_default_delegate;
    SQObjectPtr _weakref_default_delegate;
    // Collectables whose release was put off because releases nested too deeply (SQCollectable::Release).
    static constexpr SQInteger kMaxReleaseDepth = 64;
    SQInteger _releaseDepth = 0;
    SQCollectable* _pendingRelease = nullptr;
    SQCOMPILERERROR _compilererrorhandler = nullptr;
    SQPRINTFUNCTION _printfunc = nullptr;
    bool _debuginfo = false;
    bool _notifyallexceptions = false;

private:
    void FinalizeAndReleaseUnreached(SQInteger* steps);

    SQChar* _scratchpad = nullptr;
    SQInteger _scratchpadsize = 0;
};

// The interned string of a text in this state (len < 0: up to the first 0 byte).
SQObjectPtr SQStr(SQSharedState* ss, const SQChar* s, SQInteger len = -1);
