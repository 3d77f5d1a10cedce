/*
 * Implements the base effect-parameters operations. Lookups go through the parameter manager.
 * Host-applied values mark the matching packet in the dispatcher for the next
 * GenerateCoefficients. Plug-in edits are forwarded to the host's automation delegate. Every call
 * that takes an identifier answers AAX_ERROR_INVALID_PARAMETER_ID for an unknown one before it
 * looks at any other argument.
 */
#include "platform/aax/AAX_CEffectParameters.h"

#include <cstring>

// The interfaces are stored before EffectInit runs, so a derived EffectInit can already use
// Controller(); a null automation delegate makes the plug-in-side edits return
// AAX_ERROR_NOT_INITIALIZED.
AAX_Result AAX_CEffectParameters::Initialize(AAX_IController* hostController, AAX_IAutomationDelegate* hostAutomation)
{
    controller = hostController;
    automation = hostAutomation;
    return EffectInit();
}

AAX_Result AAX_CEffectParameters::NotificationReceived(AAX_CTypeID, const void*, std::uint32_t)
{
    return AAX_SUCCESS;
}

// A zero size succeeds without a write, even for a null block; otherwise the whole block is
// zeroed, whatever the field index.
AAX_Result AAX_CEffectParameters::ResetFieldData(AAX_CFieldIndex, void* data, std::uint32_t size) const
{
    if (data == nullptr && size > 0)
        return AAX_ERROR_NULL_OBJECT;
    if (size > 0)
        std::memset(data, 0, size);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetNumberOfChunks(std::int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = 0;
    return AAX_SUCCESS;
}

// No chunk exists here, so every index and chunk id is refused.
AAX_Result AAX_CEffectParameters::GetChunkIDFromIndex(std::int32_t, AAX_CTypeID*) const
{
    return AAX_ERROR_INVALID_CHUNK_INDEX;
}

AAX_Result AAX_CEffectParameters::GetChunkSize(AAX_CTypeID, std::uint32_t*)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::GetChunk(AAX_CTypeID, AAX_SPlugInChunk*)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::SetChunk(AAX_CTypeID, const AAX_SPlugInChunk*)
{
    return AAX_ERROR_INVALID_CHUNK_ID;
}

AAX_Result AAX_CEffectParameters::GetNumberOfParameters(std::int32_t* count) const
{
    if (count == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *count = mParameterManager.NumParameters();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterNormalizedValue(AAX_CParamID id, double* value) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (value == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *value = parameter->GetNormalizedValue();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::UpdateParameterNormalizedValue(AAX_CParamID id, double value)
{
    AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // NaN is refused here as well, so the host gets an error and no packet is marked dirty for a
    // value the parameter would ignore.
    if (std::isnan(value))
        return AAX_ERROR_INVALID_ARGUMENT;
    // The parameter clamps to 0..1 itself, so 1.5 is stored as 1.0.
    parameter->SetNormalizedValue(value);
    mPacketDispatcher.SetDirty(id); // a parameter without a packet has nothing to send
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectParameters::GetParameterValueString(AAX_CParamID id, AAX_CString* text, std::int32_t maxLength) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (text == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // maxLength goes to the display delegate; a false answer becomes AAX_ERROR_INVALID_ARGUMENT.
    return parameter->GetValueString(maxLength, text) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

AAX_Result AAX_CEffectParameters::GetParameterValueFromString(AAX_CParamID id, double* value, const AAX_CString& text) const
{
    const AAX_IParameter* parameter = mParameterManager.GetParameterByID(id);
    if (parameter == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    // With AAX_CParameter, both a null value pointer and a refused text come back false, which
    // becomes AAX_ERROR_INVALID_ARGUMENT.
    return parameter->GetNormalizedValueFromString(text, value) ? AAX_SUCCESS : AAX_ERROR_INVALID_ARGUMENT;
}

AAX_Result AAX_CEffectParameters::GenerateCoefficients()
{
    // Sends only the packets marked since the last call; with none marked the result is
    // AAX_SUCCESS.
    return mPacketDispatcher.Dispatch();
}

AAX_Result AAX_CEffectParameters::TouchParameter(AAX_CParamID id)
{
    if (mParameterManager.GetParameterByID(id) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return automation != nullptr ? automation->PostTouchRequest(id) : AAX_ERROR_NOT_INITIALIZED;
}

AAX_Result AAX_CEffectParameters::ReleaseParameter(AAX_CParamID id)
{
    if (mParameterManager.GetParameterByID(id) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    return automation != nullptr ? automation->PostReleaseRequest(id) : AAX_ERROR_NOT_INITIALIZED;
}

AAX_Result AAX_CEffectParameters::SetParameterNormalizedValue(AAX_CParamID id, double value)
{
    if (mParameterManager.GetParameterByID(id) == nullptr)
        return AAX_ERROR_INVALID_PARAMETER_ID;
    if (std::isnan(value))
        return AAX_ERROR_INVALID_ARGUMENT;
    // The value is clamped before it is posted, so -0.2 is sent as 0.0; the local parameter is not
    // changed here.
    return automation != nullptr ? automation->PostSetValueRequest(id, std::clamp(value, 0.0, 1.0))
                                 : AAX_ERROR_NOT_INITIALIZED;
}
