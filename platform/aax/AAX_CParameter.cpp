/*
 * Implements ownership and lookup for the parameter manager. Parameters are held as owning
 * pointers in a vector and found by comparing identifier text linearly.
 */
#include "platform/aax/AAX_CParameter.h"

#include <cstring>

AAX_Result AAX_CParameterManager::AddParameter(AAX_IParameter* parameter)
{
    // Ownership is taken before any check, so a refused parameter is deleted on return instead of
    // leaked.
    std::unique_ptr<AAX_IParameter> owned(parameter);
    if (!owned)
        return AAX_ERROR_NULL_OBJECT;
    if (GetParameterByID(owned->Identifier()) != nullptr)
        return AAX_ERROR_DUPLICATE_ID;
    parameters.push_back(std::move(owned));
    return AAX_SUCCESS;
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID(AAX_CParamID identifier) const
{
    if (identifier == nullptr)
        return nullptr;
    for (const auto& parameter : parameters)
        if (std::strcmp(parameter->Identifier(), identifier) == 0)
            return parameter.get();
    return nullptr;
}

AAX_IParameter* AAX_CParameterManager::GetParameter(std::int32_t index) const
{
    return index >= 0 && index < NumParameters() ? parameters[std::size_t(index)].get() : nullptr;
}
