#pragma once
// The AAX GUI object of an instance: while the host gives it a view container of the native kind, it
// places a native editor view (a ToolkitViewHWND around a new GUI object and the instance's core) into the
// container's window, reports the view's size, forwards the view's resize requests to the host and lets
// the host handle clicks on parameters (automation shortcuts). The container's native window is the X
// window id of the host's window, carried in the pointer; without one (or with a container of another kind)
// no view is made and the GUI shows nothing.
//
// The view has no thread or timer of its own: the host's periodic TimerWakeup drives it (X events, ticks,
// painting). Everything runs on the host's main thread.

#include "platform/aax/AAX_CEffectGUI.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/wrappers/CoreInterface.h"

namespace Toolkit::aax {

class AaxWrapperGui final : public AAX_CEffectGUI,
                            public ToolkitView::Callbacks,
                            public ToolkitView::MouseInputDelegate {
public:
    // The factory procedure registered for the GUI.
    static AAX_CEffectGUI* Create();

    AaxWrapperGui() = default;
    ~AaxWrapperGui() override;

    AAX_Result GetViewSize(AAX_Point* size) const override;
    AAX_Result TimerWakeup() override;

    // ToolkitView::Callbacks: the host's answer to a new editor size (true when accepted), and whether the
    // host reports the Alt (option) key held.
    bool requestResize(int width, int height) override;
    bool isAltKeyDown() override;
    // ToolkitView::MouseInputDelegate: kind 0 button down, 1 drag, 2 button up; x and y in GUI units.
    // True when the host took the click on a parameter.
    bool handleMouseInput(int kind, int x, int y) override;

    ToolkitViewHWND* getNativeView() const { return nativeView; }

protected:
    void CreateViewContents() override {}
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    PluginInterface* plugin() const;

    ToolkitViewHWND* nativeView = nullptr;
};

} // namespace Toolkit::aax
