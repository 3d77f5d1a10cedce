/*
 * Counts the native references held on each script value in a chained hash table. The bucket heads
 * and the nodes share one block, with the bucket heads first. AddRef finds the value's bucket by
 * hash and raises its node's count. When no node is free, it first doubles the table. Release
 * lowers the count and returns the node to the free list when it reaches zero. Mark walks the node
 * array rather than the chains and marks every node whose value is not null.
 */
#include "script_engine/SqRefTable.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"

#include <new>
#include <utility>

void RefTable::Init(SQAllocatorContext* ctx)
{
    _ctx = ctx;
    // Starting at 4 and only ever doubling keeps the slot count a power of two, which every mask
    // with _numofslots - 1 relies on.
    AllocNodes(4);
}

RefTable::~RefTable()
{
    FreeBlock(_buckets, _nodes, _numofslots);
}

void RefTable::FreeBlock(RefNode** buckets, RefNode* nodes, SQUnsignedInteger count)
{
    if (!buckets) return;
    // The nodes were built with placement new, so they are destroyed by hand. The buckets pointer
    // is the start of the single block, so freeing it frees the nodes too.
    for (SQUnsignedInteger i = 0; i < count; ++i) nodes[i].~RefNode();
    sq_vm_free(_ctx, buckets);
}

void RefTable::AllocNodes(SQUnsignedInteger size)
{
    const uint64_t bytes = uint64_t(size) * (sizeof(RefNode*) + sizeof(RefNode));
    void* block = sqmem::alloc(_ctx, sqmem::checkedSize(bytes));
    auto** buckets = static_cast<RefNode**>(block);
    auto* nodes = reinterpret_cast<RefNode*>(buckets + size);
    for (SQUnsignedInteger i = 0; i < size; ++i) {
        buckets[i] = nullptr;
        new (&nodes[i]) RefNode;
        nodes[i].next = i + 1 < size ? &nodes[i + 1] : nullptr;
    }
    _buckets = buckets;
    _nodes = nodes;
    _freelist = &nodes[0];
    _numofslots = size;
    _slotused = 0;
}

void RefTable::Resize(SQUnsignedInteger size)
{
    RefNode** const oldBuckets = _buckets;
    RefNode* const oldNodes = _nodes;
    const SQUnsignedInteger oldCount = _numofslots;
    AllocNodes(size); // throws before anything changed
    for (SQUnsignedInteger i = 0; i < oldCount; ++i) {
        RefNode& old = oldNodes[i];
        if (old.obj.IsNull()) continue;
        // Each bucket is recomputed against the new mask. For example, with 4 slots growing to 8,
        // a hash of 13 moves from bucket 1 to bucket 5.
        SQHash mainpos = HashObj(old.obj) & (_numofslots - 1);
        RefNode* n = Add(mainpos, old.obj);
        n->refs = old.refs;
    }
    FreeBlock(oldBuckets, oldNodes, oldCount);
}

RefTable::RefNode* RefTable::Get(const SQObject& obj, SQHash& mainpos) const
{
    mainpos = HashObj(obj) & (_numofslots - 1);
    for (RefNode* n = _buckets[mainpos]; n; n = n->next) {
        if (n->obj.RawEquals(obj)) return n;
    }
    return nullptr;
}

RefTable::RefNode* RefTable::Add(SQHash mainpos, const SQObject& obj)
{
    RefNode* n = _freelist;
    _freelist = n->next;
    n->obj = obj;
    n->refs = 0;
    n->next = _buckets[mainpos];
    _buckets[mainpos] = n;
    ++_slotused;
    return n;
}

void RefTable::AddRef(const SQObject& obj)
{
    SQHash mainpos;
    RefNode* n = Get(obj, mainpos);
    if (!n) {
        if (!_freelist) {
            // After doubling, the mainpos that Get computed still uses the old mask, so it is
            // computed again before Add.
            Resize(_numofslots * 2);
            mainpos = HashObj(obj) & (_numofslots - 1);
        }
        n = Add(mainpos, obj);
    }
    ++n->refs;
}

bool RefTable::Release(const SQObject& obj)
{
    SQHash mainpos;
    RefNode* n = Get(obj, mainpos);
    if (!n) return false;
    if (--n->refs != 0) return false;
    // Walks the bucket's chain through the link pointers to unhook n. Get found n in this very
    // chain, so the walk always reaches it.
    RefNode** link = &_buckets[mainpos];
    while (*link != n) link = &(*link)->next;
    *link = n->next;
    n->next = _freelist;
    _freelist = n;
    --_slotused;
    SQObjectPtr released = std::move(n->obj); // dropped after the node is back on the free list
    return true;
}

SQUnsignedInteger RefTable::RefCount(const SQObject& obj) const
{
    SQHash mainpos;
    const RefNode* n = Get(obj, mainpos);
    return n ? n->refs : 0;
}

void RefTable::Mark(SQMarkChain& chain)
{
    for (SQUnsignedInteger i = 0; i < _numofslots; ++i) {
        if (!_nodes[i].obj.IsNull()) SQSharedState::MarkObject(_nodes[i].obj, chain);
    }
}

void RefTable::Finalize()
{
    for (SQUnsignedInteger i = 0; i < _numofslots; ++i) _nodes[i].obj.Null();
}
