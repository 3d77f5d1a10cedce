#pragma once
// The GUI object of an instance: the host creates it through the effect's factory procedure, initialises
// it with the instance's effect-parameters object and gives it a view container (the native parent) while
// the editor is shown. Everything runs on the host's main thread.

#include "platform/aax/AAX_CEffectParameters.h"

class AAX_CEffectGUI {
public:
    AAX_CEffectGUI() = default;
    AAX_CEffectGUI(const AAX_CEffectGUI&) = delete;
    AAX_CEffectGUI& operator=(const AAX_CEffectGUI&) = delete;
    virtual ~AAX_CEffectGUI() = default;

    // Stores the effect-parameters object and runs CreateViewContents.
    virtual AAX_Result Initialize(AAX_CEffectParameters* effectParameters);
    // Drops the view container (DeleteViewContainer) before the host deletes the object.
    virtual AAX_Result Uninitialize();
    // DeleteViewContainer for the old container; then, for a non-null one, CreateViewContainer.
    virtual AAX_Result SetViewContainer(AAX_IViewContainer* container);
    virtual AAX_Result GetViewSize(AAX_Point* size) const = 0;
    // Called by the host on its main thread at a regular interval while the GUI object exists.
    virtual AAX_Result TimerWakeup() { return AAX_SUCCESS; }

    AAX_IViewContainer* GetViewContainer() const { return viewContainer; }
    AAX_CEffectParameters* GetEffectParameters() const { return effectParameters; }

protected:
    virtual void CreateViewContents() = 0;
    virtual void CreateViewContainer() = 0;
    virtual void DeleteViewContainer() = 0;

private:
    AAX_CEffectParameters* effectParameters = nullptr;
    AAX_IViewContainer* viewContainer = nullptr;
};

// The factory procedure of procedure id kAAX_ProcPtrID_Create_EffectGUI.
using AAX_CEffectGUICreateProc = AAX_CEffectGUI* (*)();
