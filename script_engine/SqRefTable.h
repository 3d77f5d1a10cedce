#pragma once
// The values that native code holds with sq_addref: a small counting hash set of values, owned by the
// shared state and marked as a root by the collector. Buckets and nodes share one block from the hooks.

#include "script_engine/SqObject.h"
#include "script_engine/SqMemory.h"

class RefTable {
public:
    RefTable() = default;
    RefTable(const RefTable&) = delete;
    RefTable& operator=(const RefTable&) = delete;
    ~RefTable();

    // Allocates the first 4 nodes. Throws SQOutOfMemory.
    void Init(SQAllocatorContext* ctx);
    // One more native reference to the value (found by tag and payload). Throws SQOutOfMemory when the
    // table must grow and cannot; the table is then unchanged.
    void AddRef(const SQObject& obj);
    // One fewer; true when that was the last one (the node is freed); false when more remain or the
    // value was never added.
    bool Release(const SQObject& obj);
    // Number of native references held on the value (0 when absent).
    SQUnsignedInteger RefCount(const SQObject& obj) const;

    void Mark(SQMarkChain& chain);
    void Finalize();

private:
    struct RefNode {
        SQObjectPtr obj;
        SQUnsignedInteger refs = 0;
        RefNode* next = nullptr;
    };
    RefNode* Get(const SQObject& obj, SQHash& mainpos) const;
    RefNode* Add(SQHash mainpos, const SQObject& obj);
    void AllocNodes(SQUnsignedInteger size);
    void Resize(SQUnsignedInteger size);
    void FreeBlock(RefNode** buckets, RefNode* nodes, SQUnsignedInteger count);

    SQAllocatorContext* _ctx = nullptr;
    SQUnsignedInteger _numofslots = 0;
    SQUnsignedInteger _slotused = 0;
    RefNode* _nodes = nullptr;
    RefNode* _freelist = nullptr;
    RefNode** _buckets = nullptr;
};
