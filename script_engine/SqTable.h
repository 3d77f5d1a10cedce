#pragma once
// The hash table of the engine: script tables, the root table, the registry, delegates and class member
// maps. Chained scatter table with Brent's variation: every node lives in one array; a key's chain starts
// at its main position (HashObj AND node count - 1) and collisions take the first free node found moving
// toward the array's start.
//
// Keys are compared by tag and payload word: 1 and 1.0 are different keys, and strings (interned) compare
// by content. Null is never a key. Values read through Get and Next are seen through weak references.
//
// Removing a slot never moves other slots: a table shrinks only at its next insertion of a new key, so a
// walk with Next stays valid while slots are removed (each remaining slot is visited exactly once).
// Growth and shrink points: a table grows to twice its nodes when an insertion finds no free node and at
// least three quarters are used; it halves (never below 4) when at most a quarter is used.

#include "script_engine/SqObject.h"
#include "script_engine/SqString.h"

struct SQTable final : SQDelegable {
    static constexpr SQObjectType kObjectType = OT_TABLE;

    struct _HashNode {
        SQObjectPtr val;
        SQObjectPtr key;
        _HashNode* next = nullptr;
    };

    // Node count: the smallest power of two >= 4 and >= initialSize. Throws SQOutOfMemory.
    static SQTable* Create(SQSharedState* ss, SQInteger initialSize);

    // The stored value of the key's slot (a weak reference as stored), or null; the pointer is valid until
    // the table changes.
    const SQObjectPtr* Find(const SQObject& key) const
    {
        const _HashNode* n = FindNode(key);
        return n ? &n->val : nullptr;
    }
    // The node of the key's slot, or null; valid until the table changes.
    const _HashNode* FindNode(const SQObject& key) const
    {
        if (key.IsNull()) return nullptr;
        for (const _HashNode* n = &_nodes[HashObj(key) & SQHash(_numofnodes - 1)]; n; n = n->next) {
            if (n->key.RawEquals(key)) return n;
        }
        return nullptr;
    }
    // Whether the address is one of the table's nodes now (a node remembered from an earlier lookup may
    // since have been freed by a rehash; only such a node may then be read).
    bool OwnsNode(const void* n) const
    {
        const auto at = reinterpret_cast<uintptr_t>(n), first = reinterpret_cast<uintptr_t>(_nodes);
        return at >= first && at < first + uintptr_t(_numofnodes) * sizeof(_HashNode) &&
               (at - first) % sizeof(_HashNode) == 0;
    }
    bool Get(const SQObject& key, SQObjectPtr& val) const
    {
        const SQObjectPtr* v = Find(key);
        if (!v) return false;
        val = _realval(*v);
        return true;
    }
    // Adds or overwrites; true when a slot was added. Throws SQOutOfMemory (the table is then unchanged).
    bool NewSlot(const SQObject& key, const SQObject& val);
    // Overwrites an existing slot; false when the key is absent or null.
    bool Set(const SQObject& key, const SQObject& val);
    // Empties the key's slot; false when absent.
    bool Remove(const SQObject& key);
    // From node index refpos (an integer; anything else counts as 0) the next live slot; returns its
    // index + 1, or -1 when none is left (also for a negative position). getweakrefs: the stored value, not the value it refers to.
    SQInteger Next(bool getweakrefs, const SQObject& refpos, SQObjectPtr& outkey, SQObjectPtr& outval) const;
    SQInteger CountUsed() const { return _usednodes; }
    SQInteger NodeCount() const { return _numofnodes; }
    // Same node count, every slot (weak references as stored) and the same delegate. Throws SQOutOfMemory.
    SQTable* Clone() const;
    void Clear();

    void Mark(SQMarkChain& chain) override;
    void Finalize() override;
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQTable(SQSharedState* ss, SQInteger initialSize);
    ~SQTable() override;

    _HashNode* _Get(const SQObject& key, SQHash hash) const;
    bool _NewSlot(const SQObject& key, const SQObject& val);
    void AllocNodes(SQInteger size);
    void Rehash(bool force);
    void ReleaseNodes(_HashNode* nodes, SQInteger count);
    SQHash MainPosition(const SQObject& key) const;

    _HashNode* _firstfree = nullptr;
    _HashNode* _nodes = nullptr;
    SQInteger _numofnodes = 0;
    SQInteger _usednodes = 0;
    bool _shrinkPending = false;
};

inline SQTable* _table(const SQObject& o) { return sq_objectof<SQTable>(o); }
