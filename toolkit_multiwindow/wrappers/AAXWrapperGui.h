#pragma once
// The AAX GUI object of an instance: while the host gives it a view container of the native kind, it
// places a native editor view (a new GUI object over the instance's core) into the container's window,
// reports the view's size, forwards the view's resize requests to the host and lets the host handle
// clicks on parameters (automation shortcuts). Everything runs on the host's main thread.
//
// The native editor view (with its new GUI object) is made through a factory that the view's
// implementation installs (setNativeViewFactory); without one no view is made and the GUI shows nothing,
// as with a container of another kind.

#include "platform/aax/AAX_CEffectGUI.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/wrappers/CoreInterface.h"

namespace Toolkit::aax {

class AaxWrapperGui;

// What the GUI object needs of a native editor view. The view owns its GUI object; deleting the view
// closes its windows and releases the GUI.
class AaxNativeView {
public:
    virtual ~AaxNativeView() = default;
    virtual PluginGuiInterface* getGui() = 0;
    virtual int getWidth() = 0;  // GUI width of the main window
    virtual int getHeight() = 0; // GUI height of the main window
    // Opens the main window inside parent; null when the GUI has no main window.
    virtual void* open(void* parent) = 0;
};

// Makes a view owning a new GUI object (createNewToolkitPluginGui) over plugin, whose size requests go to
// owner.requestResize, whose Alt state comes from owner.isAltKeyDown and whose mouse input on the main
// window goes first to owner.handleMouseInput, with main-window input the GUI does not take passed on to
// the parent. Null when no view can be made.
using AaxNativeViewFactory = AaxNativeView* (*)(PluginInterface* plugin, AaxWrapperGui& owner);

class AaxWrapperGui final : public AAX_CEffectGUI {
public:
    // The factory procedure registered for the GUI.
    static AAX_CEffectGUI* Create();
    static void setNativeViewFactory(AaxNativeViewFactory factory);

    AaxWrapperGui() = default;
    ~AaxWrapperGui() override;

    AAX_Result GetViewSize(AAX_Point* size) const override;

    // The view's callbacks: the host's answer to a new editor size (true when accepted), and whether the
    // host reports the Alt (option) key held.
    bool requestResize(int width, int height);
    bool isAltKeyDown();
    // kind 0 button down, 1 drag, 2 button up; x and y in GUI units. True when the host took the click.
    bool handleMouseInput(int kind, int x, int y);

    AaxNativeView* getNativeView() const { return nativeView; }

protected:
    void CreateViewContents() override {}
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    PluginInterface* plugin() const;

    AaxNativeView* nativeView = nullptr;
};

} // namespace Toolkit::aax
