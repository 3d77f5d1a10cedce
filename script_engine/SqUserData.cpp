/*
 * Creates, marks and frees userdata: header and payload come from one allocation of
 * sizeof(SQUserData) plus size bytes, and Free runs the release hook before returning that block.
 */
#include "script_engine/SqUserData.h"

#include "script_engine/SqSharedState.h"
#include "script_engine/SqTable.h"

#include <cstring>

SQUserData* SQUserData::CreateUnfilled(SQSharedState* ss, SQInteger size)
{
    // A negative size is refused as out of memory.
    if (size < 0) throw SQOutOfMemory();
    return sqmem::allocAndConstruct<SQUserData>(ss->_alloc_ctx, uint64_t(sizeof(SQUserData)) + uint64_t(size), ss, size);
}

SQUserData* SQUserData::Create(SQSharedState* ss, SQInteger size)
{
    SQUserData* ud = CreateUnfilled(ss, size);
    std::memset(ud->Payload(), 0, size_t(size));
    return ud;
}

void SQUserData::Mark(SQMarkChain& chain)
{
    if (_delegate) SQSharedState::MarkCollectable(_delegate, chain);
}

void SQUserData::Free()
{
    if (_hook) _hook(Payload(), _size);
    sqmem::destroyAndFree(_sharedstate->_alloc_ctx, this);
}
