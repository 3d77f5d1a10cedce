#pragma once
// The effect-parameters object of an instance: the host creates it through the effect's factory procedure,
// initialises it with its controller, and then calls the operations below on its main thread. A plug-in
// derives from it, sets up its parameters and packets in EffectInit, and overrides what it needs.
//
// Host automation: the host applies a value with UpdateParameterNormalizedValue (which marks the packet
// dirty) and then calls GenerateCoefficients, which hands the dirty packets to their handlers. Edits that
// start in the plug-in go to the host through TouchParameter, SetParameterNormalizedValue and
// ReleaseParameter.

#include "platform/aax/AAX_CPacketDispatcher.h"
#include "platform/aax/AAX_CParameter.h"
#include "platform/aax/AAX_IController.h"

class AAX_CEffectParameters {
public:
    AAX_CEffectParameters() = default;
    AAX_CEffectParameters(const AAX_CEffectParameters&) = delete;
    AAX_CEffectParameters& operator=(const AAX_CEffectParameters&) = delete;
    virtual ~AAX_CEffectParameters() = default;

    // Stores the host's interfaces and runs EffectInit; its result is the answer.
    virtual AAX_Result Initialize(AAX_IController* controller, AAX_IAutomationDelegate* automation);
    virtual AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size);
    // Fills a private-data block of the algorithm context that the host has just made: zeros here.
    virtual AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const;

    // Chunks: the base keeps none of its own.
    virtual AAX_Result GetNumberOfChunks(std::int32_t* count) const;
    virtual AAX_Result GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const;
    virtual AAX_Result GetChunkSize(AAX_CTypeID id, std::uint32_t* size);
    // On entry chunk->fSize holds the room for data the host made (the size GetChunkSize gave).
    virtual AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk);
    virtual AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk);

    // Parameters by identifier.
    virtual AAX_Result GetNumberOfParameters(std::int32_t* count) const;
    virtual AAX_Result GetParameterNormalizedValue(AAX_CParamID id, double* value) const;
    virtual AAX_Result UpdateParameterNormalizedValue(AAX_CParamID id, double value);
    virtual AAX_Result GetParameterValueString(AAX_CParamID id, AAX_CString* text, std::int32_t maxLength) const;
    virtual AAX_Result GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_CString& text) const;
    virtual AAX_Result GenerateCoefficients();

    // Edits from the plug-in to the host.
    AAX_Result TouchParameter(AAX_CParamID id);
    AAX_Result ReleaseParameter(AAX_CParamID id);
    AAX_Result SetParameterNormalizedValue(AAX_CParamID id, double value);

    AAX_IController* Controller() const { return controller; }
    const AAX_CParameterManager& ParameterManager() const { return mParameterManager; }
    const AAX_CPacketDispatcher& PacketDispatcher() const { return mPacketDispatcher; }

protected:
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

    AAX_CParameterManager mParameterManager;
    AAX_CPacketDispatcher mPacketDispatcher;

private:
    AAX_IController* controller = nullptr;
    AAX_IAutomationDelegate* automation = nullptr;
};

// The factory procedure of procedure id kAAX_ProcPtrID_Create_EffectParameters.
using AAX_CEffectParametersCreateProc = AAX_CEffectParameters* (*)();
