/*
 * Keeps the registered packets in a vector that is searched linearly by identifier text. Each
 * entry has a dirty flag that SetDirty raises and Dispatch clears.
 */
#include "platform/aax/AAX_CPacketDispatcher.h"

AAX_CPacketDispatcher::Entry* AAX_CPacketDispatcher::find(AAX_CParamID identifier)
{
    // The std::string comparison is by text, so a different pointer with the same characters
    // matches; a null identifier never matches.
    for (auto& entry : entries)
        if (identifier != nullptr && entry.identifier == identifier)
            return &entry;
    return nullptr;
}

const AAX_CPacketDispatcher::Entry* AAX_CPacketDispatcher::find(AAX_CParamID identifier) const
{
    return const_cast<AAX_CPacketDispatcher*>(this)->find(identifier);
}

AAX_Result AAX_CPacketDispatcher::RegisterPacket(AAX_CParamID identifier, AAX_CFieldIndex field,
                                                 const AAX_IPacketHandler& handler)
{
    if (identifier == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (find(identifier) != nullptr)
        return AAX_ERROR_DUPLICATE_ID;
    // The handler is cloned, so the caller's object may be a temporary; the packet starts with
    // zeroed data.
    entries.push_back(Entry{identifier, AAX_CPacket(field), std::unique_ptr<AAX_IPacketHandler>(handler.Clone())});
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::SetDirty(AAX_CParamID identifier)
{
    Entry* entry = find(identifier);
    if (entry == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    entry->dirty = true;
    return AAX_SUCCESS;
}

AAX_Result AAX_CPacketDispatcher::Dispatch()
{
    AAX_Result result = AAX_SUCCESS;
    for (auto& entry : entries) {
        if (!entry.dirty)
            continue;
        // The flag is cleared before the call, so a failing handler is not called again on the
        // next Dispatch unless the packet is marked again.
        entry.dirty = false;
        const AAX_Result called = entry.handler->Call(entry.identifier.c_str(), entry.packet);
        if (result == AAX_SUCCESS)
            result = called;
    }
    return result;
}

AAX_CFieldIndex AAX_CPacketDispatcher::FieldOf(AAX_CParamID identifier) const
{
    const Entry* entry = find(identifier);
    return entry != nullptr ? entry->packet.GetID() : -1;
}
