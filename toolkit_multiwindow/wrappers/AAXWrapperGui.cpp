/*
 * Connects the host's GUI object to a native editor view. CreateViewContainer builds a
 * ToolkitViewHWND inside the host's window, the host's TimerWakeup drives it, and the view calls
 * back here for resizes, the Alt key and parameter clicks. The core is not made here: it comes
 * from the instance's parameters object, reached through GetEffectParameters. At most one view
 * exists, since each creation first deletes the previous one.
 */
#include "toolkit_multiwindow/wrappers/AAXWrapperGui.h"

#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"
#include "toolkit_multiwindow/wrappers/EditorGuiFactory.h"

#include <cstdint>

namespace Toolkit::aax {

// An exception during construction becomes null, which the host takes as a failed factory.
AAX_CEffectGUI* AaxWrapperGui::Create()
{
    try {
        return new AaxWrapperGui();
    } catch (...) {
        return nullptr;
    }
}

AaxWrapperGui::~AaxWrapperGui()
{
    DeleteViewContainer();
}

PluginInterface* AaxWrapperGui::plugin() const
{
    auto* parameters = dynamic_cast<AaxWrapperParameters*>(GetEffectParameters());
    return parameters != nullptr ? parameters->getPlugin() : nullptr;
}

void AaxWrapperGui::CreateViewContainer()
{
    // Deleting first lets the host call this again without leaving a second view behind.
    DeleteViewContainer();
    AAX_IViewContainer* container = GetViewContainer();
    PluginInterface* core = plugin();
    // A window container without a window would make the editor a floating top-level window: none then.
    if (container == nullptr || container->GetType() != AAX_eViewContainer_Type_HWND || core == nullptr ||
        container->GetPtr() == nullptr)
        return;
    PluginGuiInterface* gui = nullptr;
    try {
        gui = getPluginGuiFactory()();
        if (gui == nullptr)
            return;
        nativeView = new ToolkitViewHWND(gui, core);
    } catch (...) {
        // The view owns the GUI only once it exists.
        if (gui != nullptr && nativeView == nullptr)
            gui->release();
        return;
    }
    nativeView->setForwardInputToParent(true);
    nativeView->setOwnerSlot(&nativeView);
    nativeView->setCallbacks(this);
    nativeView->setMouseInputDelegate(this);
    // The container's pointer carries the native window id, which is handed to the view as an
    // integer handle.
    nativeView->open(static_cast<ToolkitView::WindowHandle>(reinterpret_cast<std::uintptr_t>(container->GetPtr())));
}

void AaxWrapperGui::DeleteViewContainer()
{
    delete nativeView; // closes its windows and releases the GUI
    nativeView = nullptr;
}

AAX_Result AaxWrapperGui::TimerWakeup()
{
    // Without a view the wakeup does nothing but still reports success.
    if (nativeView != nullptr)
        nativeView->onRunLoopWake();
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperGui::GetViewSize(AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // Without a view the size reported is 0 by 0.
    size->horz = nativeView != nullptr ? float(nativeView->getWidth()) : 0.0f;
    size->vert = nativeView != nullptr ? float(nativeView->getHeight()) : 0.0f;
    return AAX_SUCCESS;
}

bool AaxWrapperGui::requestResize(int width, int height)
{
    AAX_IViewContainer* container = GetViewContainer();
    if (container == nullptr)
        return false;
    AAX_Point size;
    // The host's answer decides whether the editor may take the new size.
    size.vert = float(height);
    size.horz = float(width);
    return container->SetViewSize(size) == AAX_SUCCESS;
}

bool AaxWrapperGui::isAltKeyDown()
{
    AAX_IViewContainer* container = GetViewContainer();
    std::uint32_t modifiers = 0;
    // A failed modifier query counts as Alt not held.
    return container != nullptr && container->GetModifiers(&modifiers) == AAX_SUCCESS &&
           (modifiers & AAX_eModifiers_Option) != 0;
}

bool AaxWrapperGui::handleMouseInput(int kind, int x, int y)
{
    AAX_IViewContainer* container = GetViewContainer();
    PluginInterface* core = plugin();
    PluginGuiInterface* gui = nativeView != nullptr ? nativeView->getGui() : nullptr;
    if (container == nullptr || gui == nullptr || core == nullptr)
        return false;
    // The GUI maps the point to a parameter index; a point off every parameter, or an index beyond
    // the core's count, leaves the click to the view.
    const int index = gui->getParameterIndexAt(0, x, y);
    if (index < 0 || index >= core->getParameterCount())
        return false;
    std::uint32_t modifiers = 0;
    if (container->GetModifiers(&modifiers) != AAX_SUCCESS)
        modifiers = 0;
    // The id is the host's bypass id for the bypass parameter and the core's id otherwise, the
    // same ids setUp published.
    const char* id = dynamic_cast<AaxWrapperParameters&>(*GetEffectParameters()).parameterIdentifier(index);
    switch (kind) {
    case 0: return container->HandleParameterMouseDown(id, modifiers) == AAX_SUCCESS;
    case 1: return container->HandleParameterMouseDrag(id, modifiers) == AAX_SUCCESS;
    case 2: return container->HandleParameterMouseUp(id, modifiers) == AAX_SUCCESS;
    default: return false;
    }
}

} // namespace Toolkit::aax
