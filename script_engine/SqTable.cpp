/*
 * Implements a hash table whose entries all live in one node array. Each key has a main position
 * from its hash, and colliding keys are chained through free nodes of the same array. _firstfree
 * scans downward for an unused node; when none remains, Rehash rebuilds the array larger, the same
 * size or smaller, depending on how many nodes are used. Removal only empties a node and may set
 * _shrinkPending, which the next insert of a new key acts on. Iteration positions are node indices
 * plus one.
 */
#include "script_engine/SqTable.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"

#include <new>
#include <utility>

namespace {
constexpr SQInteger kMinNodes = 4;
}

SQTable* SQTable::Create(SQSharedState* ss, SQInteger initialSize)
{
    return sqmem::allocAndConstruct<SQTable>(ss->_alloc_ctx, sizeof(SQTable), ss, initialSize);
}

SQTable::SQTable(SQSharedState* ss, SQInteger initialSize) : SQDelegable(ss)
{
    // Rounds up to a power of two and at least 4 so MainPosition can mask: initialSize 10 gives
    // 16.
    SQInteger pow2 = kMinNodes;
    while (pow2 < initialSize) {
        if (pow2 > (INT32_MAX >> 1)) throw SQOutOfMemory();
        pow2 <<= 1;
    }
    AllocNodes(pow2);
}

SQTable::~SQTable()
{
    SetDelegate(nullptr);
    ReleaseNodes(_nodes, _numofnodes);
}

void SQTable::Free()
{
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}

SQHash SQTable::MainPosition(const SQObject& key) const
{
    return HashObj(key) & SQHash(_numofnodes - 1);
}

void SQTable::AllocNodes(SQInteger size)
{
    auto* nodes = static_cast<_HashNode*>(sqmem::alloc(_sharedstate->_alloc_ctx, sqmem::arrayBytes(uint64_t(size), sizeof(_HashNode))));
    for (SQInteger i = 0; i < size; ++i) new (&nodes[i]) _HashNode;
    _nodes = nodes;
    _numofnodes = size;
    // The free-node search starts at the last node and moves downward.
    _firstfree = &_nodes[size - 1];
}

void SQTable::ReleaseNodes(_HashNode* nodes, SQInteger count)
{
    if (!nodes) return;
    for (SQInteger i = 0; i < count; ++i) nodes[i].~_HashNode();
    sq_vm_free(_sharedstate->_alloc_ctx, nodes);
}

SQTable::_HashNode* SQTable::_Get(const SQObject& key, SQHash hash) const
{
    for (_HashNode* n = &_nodes[hash]; n; n = n->next) {
        if (n->key.RawEquals(key)) return n;
    }
    return nullptr;
}

bool SQTable::Set(const SQObject& key, const SQObject& val)
{
    // A null key marks an empty node, so it is never stored. Set only changes existing keys and
    // returns false when the key is absent.
    if (key.IsNull()) return false;
    if (_HashNode* n = _Get(key, MainPosition(key))) {
        n->val = val;
        return true;
    }
    return false;
}

bool SQTable::NewSlot(const SQObject& key, const SQObject& val)
{
    if (key.IsNull()) return false;
    if (_HashNode* n = _Get(key, MainPosition(key))) {
        n->val = val;
        // An existing key is updated, yet this returns false; true means a new slot was made.
        return false;
    }
    if (_shrinkPending) {
        _shrinkPending = false;
        // key and val may live in the node array that the rehash frees.
        const SQObjectPtr k(key), v(val);
        try {
            Rehash(false);
        } catch (const SQOutOfMemory&) {
            // keeping the larger node array is fine
        }
        return _NewSlot(k, v);
    }
    return _NewSlot(key, val);
}

// Inserts a key known to be absent.
bool SQTable::_NewSlot(const SQObject& key, const SQObject& val)
{
    _HashNode* mp = &_nodes[MainPosition(key)];
    if (!mp->key.IsNull()) {
        _HashNode* f = _firstfree;
        _HashNode* othern = &_nodes[MainPosition(mp->key)];
        // If the occupant of the main position came from another chain, it moves to the free node
        // and its predecessor is relinked, so the new key takes its own main position. Otherwise
        // the new key goes into the free node, linked right after its main position.
        if (mp > f && othern != mp) {
            // The colliding node is not in its main position: move it to the free node.
            while (othern->next != mp) othern = othern->next;
            othern->next = f;
            f->key = std::move(mp->key);
            f->val = std::move(mp->val);
            f->next = mp->next;
            mp->next = nullptr;
        } else {
            f->next = mp->next;
            mp->next = f;
            mp = f;
        }
    }
    mp->key = key;
    // Leaves _firstfree on a node that is empty and has no next link. A node emptied by Remove
    // that still links onward is skipped, so only a rehash reclaims it.
    for (;;) {
        if (_firstfree->key.IsNull() && _firstfree->next == nullptr) {
            mp->val = val;
            ++_usednodes;
            return true;
        }
        if (_firstfree == _nodes) break;
        --_firstfree;
    }
    // No free node left: grow with the new key in place, then store its value. key and val may live in
    // the node array that the rehash frees.
    const SQObjectPtr k(key), v(val);
    try {
        Rehash(true);
    } catch (...) {
        // Rehash throws before changing the array, so mp still points into it; clearing the key
        // undoes the half-made insert.
        mp->key.Null();
        throw;
    }
    // The node moved during the rehash, so the key is found again before its value is stored.
    _Get(k, MainPosition(k))->val = v;
    return true;
}

void SQTable::Rehash(bool force)
{
    const SQInteger oldsize = _numofnodes < kMinNodes ? kMinNodes : _numofnodes;
    SQInteger newsize;
    // Example with 8 nodes: 6 or more used doubles to 16, and 2 or fewer halves to 4. Otherwise a
    // forced call rebuilds at 8, which recovers nodes held only by chain links, and an unforced
    // call returns without change.
    if (_usednodes >= oldsize - oldsize / 4) {
        if (oldsize > (INT32_MAX >> 1)) throw SQOutOfMemory();
        newsize = oldsize * 2;
    } else if (_usednodes <= oldsize / 4 && oldsize > kMinNodes) {
        newsize = oldsize / 2;
    } else if (force) {
        newsize = oldsize;
    } else {
        return;
    }
    _HashNode* const nold = _nodes;
    const SQInteger oldcount = _numofnodes;
    AllocNodes(newsize); // throws before anything changed
    _usednodes = 0;
    for (SQInteger i = 0; i < oldcount; ++i) {
        _HashNode& old = nold[i];
        if (old.key.IsNull()) continue;
        _NewSlot(old.key, old.val); // fits: the new array has room for every used node
    }
    ReleaseNodes(nold, oldcount);
}

bool SQTable::Remove(const SQObject& key)
{
    if (key.IsNull()) return false;
    _HashNode* n = _Get(key, MainPosition(key));
    if (!n) return false;
    // Unlink first, release after: a release hook may look at this table.
    SQObjectPtr oldKey = std::move(n->key);
    SQObjectPtr oldVal = std::move(n->val);
    --_usednodes;
    // Shrinking waits for the next new key, so a run of removals never reallocates.
    if (_usednodes <= _numofnodes / 4 && _numofnodes > kMinNodes) _shrinkPending = true;
    return true;
}

SQInteger SQTable::Next(bool getweakrefs, const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const
{
    // A non-integer position starts at 0; a negative one ends iteration at once.
    SQInteger idx = refpos._type == OT_INTEGER ? refpos._unVal.nInteger : 0;
    if (idx < 0) return -1;
    for (; idx < _numofnodes; ++idx) {
        const _HashNode& n = _nodes[idx];
        if (!n.key.IsNull()) {
            outkey = n.key;
            // With getweakrefs the stored value is returned as is; otherwise _realval is applied
            // to it.
            outval = getweakrefs ? static_cast<const SQObject&>(n.val) : _realval(n.val);
            return idx + 1;
        }
    }
    return -1;
}

SQTable* SQTable::Clone() const
{
    // The copy starts with as many nodes as the source and is filled entry by entry. If an insert
    // throws, the partial copy is released; the delegate is attached only after every entry is in.
    SQTable* nt = Create(_sharedstate, _numofnodes);
    try {
        SQObjectPtr key, val;
        SQObjectPtr pos(SQInteger(0));
        SQInteger ridx;
        while ((ridx = Next(true, pos, key, val)) != -1) {
            nt->NewSlot(key, val);
            pos = ridx;
        }
    } catch (...) {
        nt->Release();
        throw;
    }
    nt->SetDelegate(_delegate);
    return nt;
}

// Empties every node; releases happen with the node already empty.
static void EmptyNodes(SQTable::_HashNode* nodes, SQInteger count)
{
    for (SQInteger i = 0; i < count; ++i) {
        SQObjectPtr oldKey = std::move(nodes[i].key);
        SQObjectPtr oldVal = std::move(nodes[i].val);
        nodes[i].next = nullptr;
    }
}

void SQTable::Clear()
{
    EmptyNodes(_nodes, _numofnodes);
    _usednodes = 0;
    // Resetting _firstfree to the top makes every emptied node findable again. The forced rehash
    // then shrinks the array or rebuilds it at the same size.
    _firstfree = &_nodes[_numofnodes - 1];
    try {
        Rehash(true);
    } catch (const SQOutOfMemory&) {
        // the emptied node array stays in use
    }
    _shrinkPending = false;
}

void SQTable::Finalize()
{
    // Empties the nodes without rehashing and drops the delegate, so the table holds no references
    // to entries or delegate afterward.
    EmptyNodes(_nodes, _numofnodes);
    _usednodes = 0;
    _firstfree = &_nodes[_numofnodes - 1];
    SetDelegate(nullptr);
}

void SQTable::Mark(SQMarkChain& chain)
{
    if (_delegate) SQSharedState::MarkCollectable(_delegate, chain);
    // Every node is visited, including empty ones whose key and value are null.
    for (SQInteger i = 0; i < _numofnodes; ++i) {
        SQSharedState::MarkObject(_nodes[i].val, chain);
        SQSharedState::MarkObject(_nodes[i].key, chain);
    }
}
