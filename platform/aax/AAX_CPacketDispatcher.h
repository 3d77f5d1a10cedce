#pragma once
// Parameter packets: each parameter that the algorithm reads has a data-in port (a field of the
// algorithm context). When the host changes a parameter, its packet is marked dirty; the next
// GenerateCoefficients hands every dirty packet to the handler registered for the parameter.
// Used on the host's main thread.

#include "platform/aax/AAX.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The data of one packet, bound for one data-in port.
class AAX_CPacket {
public:
    explicit AAX_CPacket(AAX_CFieldIndex field) : field(field) {}
    AAX_CFieldIndex GetID() const { return field; }
    // Room for a value of at most 8 bytes.
    template <typename T>
    T* GetPtr()
    {
        static_assert(sizeof(T) <= sizeof(data));
        return reinterpret_cast<T*>(data);
    }

private:
    AAX_CFieldIndex field;
    alignas(8) unsigned char data[8] = {};
};

class AAX_IPacketHandler {
public:
    virtual ~AAX_IPacketHandler() = default;
    virtual AAX_IPacketHandler* Clone() const = 0;
    virtual AAX_Result Call(AAX_CParamID identifier, AAX_CPacket& packet) const = 0;
};

class AAX_CPacketDispatcher {
public:
    // Registers a copy of handler for the parameter's packets to port field. Refused for a null or
    // already registered identifier.
    AAX_Result RegisterPacket(AAX_CParamID identifier, AAX_CFieldIndex field, const AAX_IPacketHandler& handler);
    // Marks the parameter's packet for the next Dispatch; AAX_ERROR_INVALID_PARAMETER_ID when none is
    // registered.
    AAX_Result SetDirty(AAX_CParamID identifier);
    // Calls the handler of every dirty packet, in registration order, and clears the marks. The first
    // failing handler's result is returned; the others still run.
    AAX_Result Dispatch();
    // The port field of a parameter's packet, -1 when none is registered.
    AAX_CFieldIndex FieldOf(AAX_CParamID identifier) const;

private:
    struct Entry {
        std::string identifier;
        AAX_CPacket packet;
        std::unique_ptr<AAX_IPacketHandler> handler;
        bool dirty = false;
    };
    Entry* find(AAX_CParamID identifier);
    const Entry* find(AAX_CParamID identifier) const;

    std::vector<Entry> entries;
};
