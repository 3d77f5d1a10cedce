/*
 * Turns the host's life-cycle calls into the derived editor's hooks, keeping at most one view
 * container attached at a time.
 */
#include "platform/aax/AAX_CEffectGUI.h"

AAX_Result AAX_CEffectGUI::Initialize(AAX_CEffectParameters* parameters)
{
    if (parameters == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    effectParameters = parameters;
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
    return SetViewContainer(nullptr);
}

AAX_Result AAX_CEffectGUI::SetViewContainer(AAX_IViewContainer* container)
{
    // Passing the same container again deletes it and creates it anew.
    if (viewContainer != nullptr)
        DeleteViewContainer();
    viewContainer = container;
    if (viewContainer != nullptr)
        CreateViewContainer();
    return AAX_SUCCESS;
}
