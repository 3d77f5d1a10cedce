#pragma once
// Userdata: a block of native payload bytes with an optional delegate, type tag and release hook. Header
// and payload are one block from the hooks; the payload is 16-byte aligned.

#include "script_engine/SqObject.h"

struct alignas(16) SQUserData final : SQDelegable {
    static constexpr SQObjectType kObjectType = OT_USERDATA;

    SQInteger _size = 0;
    SQRELEASEHOOK _hook = nullptr;
    SQUserPointer _typetag = nullptr;

    // A zero-filled payload of size bytes (size >= 0). Throws SQOutOfMemory.
    static SQUserData* Create(SQSharedState* ss, SQInteger size);
    // The same with the payload left as it comes from the allocator, for a caller that writes it whole.
    static SQUserData* CreateUnfilled(SQSharedState* ss, SQInteger size);
    SQUserPointer Payload() { return reinterpret_cast<char*>(this) + sizeof(SQUserData); }

    void Mark(SQMarkChain& chain) override;
    void Finalize() override { SetDelegate(nullptr); }
    // Calls the release hook (payload, size) when set, then frees the block.
    void Free() override;

private:
    friend struct sqmem::ObjectAccess;
    SQUserData(SQSharedState* ss, SQInteger size) : SQDelegable(ss), _size(size) {}
    ~SQUserData() override { SetDelegate(nullptr); }
};

inline SQUserData* _userdata(const SQObject& o) { return sq_objectof<SQUserData>(o); }
