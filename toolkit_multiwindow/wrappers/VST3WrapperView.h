#pragma once
// The VST 3 editor view: places the scripted editor (a ToolkitViewHWND around a new GUI object and the
// effect's core) into the host's window ("X11EmbedWindowID"), passes keys and the wheel from the host to
// the GUI, negotiates the editor size with the host's IPlugFrame, follows the host's content scale and
// answers the parameter-finder question.
//
// The view has no thread or timer of its own. attached registers a 10 ms timer with the host's run loop
// (the frame's, else the host context's) and has the loop watch the X connection's descriptor; removed
// takes both away. Every editor of the process reads the one X connection, so its descriptor is registered
// once per run loop for all views (RunLoopDescriptors.h) and wakes every open view; a view whose loop does
// not watch the descriptor (a host that refused it) still reads and draws on its timer. When the connection
// is lost (the editor's window killed, the server gone), each view takes the descriptor and its timer out
// of the run loop at its next wake and logs it; the editor then stays without drawing until the host
// removes it, and attaching again makes a new connection. The timer's
// handler is a separate reference-counted object that the host may keep and call after removed: it then
// does nothing.
//
// Lifetime: the view holds a reference to its effect from construction to destruction. The native view
// (and with it the GUI) is made by createView, getSize or attached and deleted by removed, by the
// destructor (also for a view that was never attached) and when the effect is terminated.
//
// Threads: every operation runs on the host's UI thread, which is the main thread.

#include "platform/vst3/PlugView.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/DispatchMain.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/wrappers/EditorGuiFactory.h"
#include "toolkit_multiwindow/wrappers/RunLoopDescriptors.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Toolkit {
namespace vst3 {

using namespace Steinberg;

class VST3WrapperEffect;
class ViewTimerHandler;

// The editor's GUI factory, shared by the adapters (EditorGuiFactory.h).
using Toolkit::getPluginGuiFactory;
using Toolkit::PluginGuiFactory;
using Toolkit::setPluginGuiFactory;

// The Windows virtual-key code of a VST 3 key code (low 8 bits), 0 for codes without one.
int virtualKeyForVst3Key(int16 keyCode);
// The text onKeyDown hands to the GUI for a key: a fixed character for the space, keypad and sign keys,
// else the host's character; UTF-8, empty for none.
std::string textForVst3Key(int virtualKey, char16 character);

class VST3WrapperView final : public IPlugView,
                              public IPlugViewContentScaleSupport,
                              public Vst::IParameterFinder,
                              public ToolkitView::Callbacks
{
  public:
    explicit VST3WrapperView(VST3WrapperEffect* controller);
    VST3WrapperView(const VST3WrapperView&) = delete;
    VST3WrapperView& operator=(const VST3WrapperView&) = delete;

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPlugView
    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool) override { return kResultFalse; }
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override { return kResultFalse; }
    tresult checkSizeConstraint(ViewRect* rect) override;

    // IPlugViewContentScaleSupport: 0.5..4; other values (0, NaN, infinities) are refused.
    tresult setContentScaleFactor(ScaleFactor factor) override;

    // IParameterFinder
    tresult findParameter(int32 xPos, int32 yPos, uint32& resultTag) override;

    // ToolkitView::Callbacks
    bool requestResize(int width, int height) override;
    bool isAltKeyDown() override { return false; }

    // Makes the native view and its GUI when none exists; false when no GUI can be made.
    bool ensureView();
    ToolkitViewHWND* getNativeView() const { return nativeView; }
    // The run loop's descriptor or timer fired.
    void onRunLoopWake();
    // The effect's core is going: the editor goes first.
    void coreGoing();

  private:
    ~VST3WrapperView() override;
    void unregisterFromRunLoop();
    // The X connection was lost: the descriptor and the timer leave the run loop and the log says so.
    void connectionGone();
    // Gives the GUI's window 0 the size of the host's frame (rect), when they differ.
    void followHostSize();
    // The host's frame (rect) differs from the GUI's size after an onSize: asks the host for the GUI's size.
    void askForGuiSize();

    std::atomic<uint32> refCount{1};
    VST3WrapperEffect* controller = nullptr;
    ToolkitViewHWND* nativeView = nullptr;
    bool resizing = false;              // onSize or requestResize is running
    bool hostSizedDuringRequest = false; // onSize arrived from inside the running resizeView
    ViewRect savedSize{};
    bool savedSizeValid = false;
    ViewRect rect{}; // the editor size the host last accepted (the GUI's own size until one is asked)
    // The editor is not resizable: a host size other than the GUI's (an old size a host replays late, or
    // one it chose) is answered on the next wake by asking for the GUI's size again. A host that gives the
    // same other size kHostInsists times in a row while the GUI keeps its size has its size followed.
    static constexpr int kHostInsists = 3;
    bool guiSizeWanted = false;
    ViewRect otherHostSize{}; // the last host size other than the GUI's, and how often in a row it came
    int otherHostSizeRepeats = 0;
    ViewRect otherHostSizeGui{}; // the GUI's size when it came
    void* parent = nullptr;
    IPlugFrame* frame = nullptr;
    Linux::IRunLoop* runLoop = nullptr;
    // Wakes the view when the X connection's descriptor is readable.
    struct DescriptorWake final : DescriptorWatcher
    {
        explicit DescriptorWake(VST3WrapperView* view) : view(view) {}
        void descriptorReady() override { view->onRunLoopWake(); }
        VST3WrapperView* view;
    } descriptorWake{this};
    ViewTimerHandler* timerHandler = nullptr;
    float contentScale = 0.0f;
    std::int64_t nudgeDue = 0; // steady-clock nanoseconds of the pending size nudge, 0 for none
    std::int64_t lastDrawEnd = 0;  // steady-clock nanoseconds when the last wake that drew ended
    std::int64_t lastDrawWork = 0; // and how long it took
    std::shared_ptr<hqz::utils::DispatchMain> dispatcher;
};

} // namespace vst3

using vst3::VST3WrapperView;

} // namespace Toolkit
