/*
 * Builds, runs and tears down the state that all machines of one engine instance share. Create
 * allocates through the context's hooks and then runs Init, which builds the string table, the
 * name vectors, the metamethod map, the registry and the constants table. If Init throws, the
 * half-built state is destroyed and the exception is rethrown. CollectGarbage moves every reached
 * object from _gc_chain onto a separate mark chain, so what stays behind is unreached; it
 * finalizes and releases those objects, then splices the marked ones back onto _gc_chain. The
 * destructor drops the roots in turn, sweeps, and then frees whatever is still on the chain
 * whatever its count.
 */
#include "script_engine/SqSharedState.h"

#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"

#include <new>

namespace {

// Init pushes these in this order, so a name's index in _systemstrings is its position here.
const SQChar* const kSystemStrings[] = {"null", "table", "array", "closure", "string", "userdata", "integer", "float",
    "userpointer", "function", "generator", "thread", "class", "instance", "bool"};

// Sized MT_LAST so every metamethod number has a name. Index i here is the number
// GetMetaMethodIdxByName returns for that name, and the index at which the name sits in
// _metamethods.
const SQChar* const kMetaMethodNames[MT_LAST] = {"_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get",
    "_typeof", "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};

// Allocates a T through the context's hooks and hands the context to T's constructor; pairs with
// DeleteInContext.
template <typename T>
T* NewInContext(SQAllocatorContext* ctx)
{
    return sqmem::allocAndConstruct<T>(ctx, sizeof(T), ctx);
}

// Takes the pointer by reference and nulls it, so a second call on the same member, or a call on
// one never built, does nothing.
template <typename T>
void DeleteInContext(SQAllocatorContext* ctx, T*& p)
{
    if (!p) return;
    sqmem::destroyAndFree(ctx, p);
    p = nullptr;
}

} // namespace

SQObjectPtr SQStr(SQSharedState* ss, const SQChar* s, SQInteger len)
{
    return SQObjectPtr(SQString::Create(ss, s, len));
}

SQSharedState::SQSharedState(SQAllocatorContext* ctx) : _alloc_ctx(ctx)
{
}

// Init runs only after the object exists, so Destroy can undo whatever Init built before it threw.
// Pointer members start as null and table members are type-checked in the destructor, so parts
// never made are skipped.
SQSharedState* SQSharedState::Create(SQAllocatorContext* ctx)
{
    SQSharedState* ss = sqmem::allocAndConstruct<SQSharedState>(ctx, sizeof(SQSharedState), ctx);
    try {
        ss->Init();
    } catch (...) {
        Destroy(ss);
        throw;
    }
    return ss;
}

void SQSharedState::Destroy(SQSharedState* ss)
{
    if (!ss) return;
    // The context is read out first because it is stored inside the state being freed.
    SQAllocatorContext* ctx = ss->_alloc_ctx;
    sqmem::destroyAndFree(ctx, ss);
}

void SQSharedState::Init()
{
    // The string table must come first: every SQStr call below interns through it.
    _stringtable = sqmem::allocAndConstruct<StringTable>(_alloc_ctx, sizeof(StringTable), _alloc_ctx);
    _refs_table.Init(_alloc_ctx);
    _metamethods = NewInContext<sqvector<SQObjectPtr>>(_alloc_ctx);
    _systemstrings = NewInContext<sqvector<SQObjectPtr>>(_alloc_ctx);
    _types = NewInContext<sqvector<SQObjectPtr>>(_alloc_ctx);
    // Created before the loop so each metamethod name can be added with its number.
    _metamethodsmap = SQTable::Create(this, MT_LAST - 1);
    for (const SQChar* name : kSystemStrings) _systemstrings->push_back(SQStr(this, name));
    for (SQInteger i = 0; i < MT_LAST; ++i) {
        SQObjectPtr name = SQStr(this, kMetaMethodNames[i]);
        _metamethods->push_back(name);
        // Maps the interned name to its integer index i, which GetMetaMethodIdxByName reads back.
        _table(_metamethodsmap)->NewSlot(name, SQObjectPtr(i));
    }
    _constructoridx = SQStr(this, "constructor");
    _registry = SQTable::Create(this, 0);
    _consts = SQTable::Create(this, 0);
}

// Order matters: the tables are finalized and nulled, then the root machine, the default delegates
// and the reference table are dropped, so that the sweep below finds them unreached.
SQSharedState::~SQSharedState()
{
    _constructoridx.Null();
    for (SQObjectPtr* t : {&_registry, &_consts, &_metamethodsmap}) {
        // Finalize before Null: a table on a cycle would otherwise stay alive through the cycle
        // after this reference goes.
        if (t->_type == OT_TABLE) _table(*t)->Finalize();
        t->Null();
    }
    if (_systemstrings) {
        while (!_systemstrings->empty()) _systemstrings->pop_back();
    }
    if (sq_iscollectable(_root_vm._type)) sq_objectof<SQCollectable>(_root_vm)->Finalize();
    _root_vm.Null();
    for (SQObjectPtr* d : {&_table_default_delegate, &_array_default_delegate, &_string_default_delegate,
             &_number_default_delegate, &_generator_default_delegate, &_closure_default_delegate,
             &_thread_default_delegate, &_class_default_delegate, &_instance_default_delegate,
             &_weakref_default_delegate}) {
        d->Null();
    }
    _refs_table.Finalize();
    // A null pointer means no step count is kept.
    FinalizeAndReleaseUnreached(nullptr);
    // Whatever is still alive is held by something that outlived its machine: free it regardless.
    while (SQCollectable* c = _gc_chain) {
        // The count is forced to zero so Release frees the object even though something still
        // refers to it.
        c->_uiRef = 0;
        c->Release();
        if (_gc_chain == c) SQCollectable::RemoveFromChain(&_gc_chain, c); // a release hook kept it alive
    }
    // The vectors and the string table are freed only once the chain is empty.
    DeleteInContext(_alloc_ctx, _types);
    DeleteInContext(_alloc_ctx, _systemstrings);
    DeleteInContext(_alloc_ctx, _metamethods);
    DeleteInContext(_alloc_ctx, _stringtable);
    if (_scratchpad) sq_vm_free(_alloc_ctx, _scratchpad);
}

SQInteger SQSharedState::GetMetaMethodIdxByName(const SQObject& name) const
{
    // Also gives -1 before Init has built the map or after the destructor has nulled it.
    if (name._type != OT_STRING || _metamethodsmap._type != OT_TABLE) return -1;
    SQObjectPtr idx;
    if (_table(_metamethodsmap)->Get(name, idx)) return idx._unVal.nInteger;
    return -1;
}

// Example: with an empty pad, size 100 gives 100 + 50 = 150. A later size 4 finds 150 >= 4 << 5 =
// 128 and halves the pad to 75. A further size 4 finds 75 < 128 and keeps it. A size of 0 or less
// returns the current pad unchanged, which may be null.
SQChar* SQSharedState::GetScratchPad(SQInteger size)
{
    if (size > 0) {
        SQInteger newsize = -1;
        if (_scratchpadsize < size) {
            newsize = size + (size >> 1);
            if (newsize < size) newsize = size; // the sum overflowed 32 bits
        } else if (_scratchpadsize >= (int64_t(size) << 5)) {
            newsize = _scratchpadsize >> 1;
        }
        if (newsize > 0) {
            _scratchpad = static_cast<SQChar*>(_scratchpad ? sqmem::realloc(_alloc_ctx, _scratchpad, uint64_t(newsize))
                                                           : sqmem::alloc(_alloc_ctx, uint64_t(newsize)));
            _scratchpadsize = newsize;
        }
    }
    return _scratchpad;
}

// The mark bit, together with the move off _gc_chain onto the mark chain, is what lets an object
// survive the sweep. Because of the early return each object is marked once, so walking a cycle
// ends.
void SQSharedState::MarkCollectable(SQCollectable* c, SQMarkChain& chain)
{
    if (c->IsMarked()) return;
    c->_uiRef |= SQRefCounted::kMarkBit;
    SQCollectable::RemoveFromChain(&c->_sharedstate->_gc_chain, c);
    chain.Append(c);
}

// Values whose type is not collectable are ignored.
void SQSharedState::MarkObject(const SQObject& o, SQMarkChain& chain)
{
    if (sq_iscollectable(o._type)) MarkCollectable(sq_objectof<SQCollectable>(o), chain);
}

// Walks the chain of unreached objects: each is finalized under a temporary reference; one that nothing
// holds any more is freed and the walk starts again at the head (freeing may have unlinked any other).
void SQSharedState::FinalizeAndReleaseUnreached(SQInteger* steps)
{
    SQCollectable* t = _gc_chain;
    while (t) {
        // The temporary reference stops t from being freed while its own Finalize drops references
        // that lead back to it.
        ++t->_uiRef;
        t->Finalize();
        --t->_uiRef;
        // Releasing t may free other objects on the chain, so t->_next could be stale; the walk
        // restarts from the head instead.
        if (t->_uiRef == 0) {
            t->Release();
            t = _gc_chain;
        } else {
            t = t->_next;
        }
        if (steps) ++*steps;
    }
}

SQInteger SQSharedState::CollectGarbage(SQVM*)
{
    if (_gc_marking) return 0; // asked again from a release hook while a collection runs
    // The mark chain lives on this stack frame. _gc_marking points to it only while the collection
    // runs and is cleared before returning.
    SQMarkChain chain;
    _gc_marking = &chain;
    MarkObject(_root_vm, chain);
    _refs_table.Mark(chain);
    MarkObject(_registry, chain);
    MarkObject(_consts, chain);
    MarkObject(_metamethodsmap, chain);
    for (const SQObjectPtr* d : {&_table_default_delegate, &_array_default_delegate, &_string_default_delegate,
             &_number_default_delegate, &_generator_default_delegate, &_thread_default_delegate,
             &_closure_default_delegate, &_class_default_delegate, &_instance_default_delegate,
             &_weakref_default_delegate}) {
        MarkObject(*d, chain);
    }
    // Breadth-first: each Mark appends what it reaches at the tail, and this loop visits those too
    // because it reads _next after the call.
    for (SQCollectable* c = chain.head; c; c = c->_next) c->Mark(chain);

    SQInteger steps = 0;
    // Every reached object is now off _gc_chain, so the sweep sees only unreached objects.
    FinalizeAndReleaseUnreached(&steps);

    // Mark bits are cleared before the splice so the next collection starts with nothing marked.
    for (SQCollectable* c = chain.head; c; c = c->_next) c->UnMark();
    // Objects still on the old chain are alive but held only from outside the roots (a native holder
    // without sq_addref, a function prototype's literal): they stay collectable.
    if (chain.tail) {
        chain.tail->_next = _gc_chain;
        if (_gc_chain) _gc_chain->_prev = chain.tail;
        _gc_chain = chain.head;
    }
    _gc_marking = nullptr;
    return steps;
}
