#pragma once
// A small VST 3 editor host of our own, used by the editor-host command, the window tests and the view
// benchmark: a top-level X window on the host's own X connection, an IPlugFrame with an IRunLoop that
// polls descriptors and runs timers, a loader for a plug-in bundle, PNG screenshots, and Xvfb for runs
// without a display.
//
// Threads: everything on the thread that drives the run loop (the main thread).

#include "platform/vst3/Controller.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/Processor.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace editorhost {

using namespace Steinberg;

// The host's frame and run loop. The frame answers resizeView in one of the ways hosts do (`sizing`);
// `onResize` replaces that. Handlers and timers hold a reference while registered.
class HostFrame final : public IPlugFrame, public Linux::IRunLoop
{
  public:
    HostFrame() = default;
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;
    ~HostFrame();

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    int references() const { return refs; }

    tresult resizeView(IPlugView* view, ViewRect* newSize) override;

    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
    tresult unregisterTimer(Linux::ITimerHandler* handler) override;

    // Waits at most timeoutMs for a readable descriptor or a due timer and calls what is ready.
    void runOnce(int timeoutMs);
    // Runs the loop for about `milliseconds`.
    void runFor(int milliseconds);
    std::size_t handlerCount() const { return handlers.size(); }
    std::size_t timerCount() const { return timers.size(); }
    // Calls made so far to descriptor handlers (each readable descriptor of a pass) and to timers.
    std::size_t handlerCalls = 0;
    std::size_t timerCalls = 0;

    // False: the frame does not answer IRunLoop (a host whose run loop comes with its context).
    bool offerRunLoop = true;
    // Answered for IRunLoop instead of this frame's own loop when set: a host with one run loop for the
    // frames of all its plug-ins (the loop is then run through that object, not through this frame).
    Linux::IRunLoop* sharedRunLoop = nullptr;

    // What registerEventHandler does with a descriptor that a registered handler already watches:
    // - refuse: answers kInvalidArgument (the default; what most hosts' loops do);
    // - replace: the new handler takes the descriptor over; the old one stays known, and unregistering
    //   either removes the descriptor, whichever handler holds it (a loop keeping handlers by descriptor);
    // - acceptBoth: both are watched and called.
    enum class SameDescriptor
    {
        refuse,
        replace,
        acceptBoth,
    };
    SameDescriptor sameDescriptor = SameDescriptor::refuse;
    // The policy named "refuse", "replace" or "accept"; false for other names.
    bool setSameDescriptor(const std::string& name);
    // Registered handlers watching fd.
    std::size_t handlersOf(int fd) const;
    // Keeps handlers and timers alive after they are unregistered, so that a test can call them late.
    bool keepRetired = false;
    void callRetired();

    enum class Sizing
    {
        // Sizes the host window and calls the view's onSize from inside resizeView.
        onSizeInside,
        // Compares the view's getSize with the request first and does nothing when they are equal; else
        // sizes the host window and calls onSize only when getSize still differs afterwards.
        comparesFirst,
        // Refuses every request and leaves the host window alone.
        refuses,
    };
    Sizing sizing = Sizing::onSizeInside;
    // The sizing named "onsize", "compare" or "refuse"; false for other names.
    bool setSizing(const std::string& name);

    std::function<tresult(IPlugView*, ViewRect*)> onResize;
    std::vector<ViewRect> resizeRequests;
    Display* display = nullptr; // the host window's connection, sized by the default resizeView
    Window window = 0;

    // Size replays. A host that compares first (the SDK's example host) sizes its window on every resizeView
    // and later receives the window's configure notifications of those sizes, by then old ones; for each it
    // asks checkSizeConstraint (taking the rect it answers only when the answer is not kResultTrue), then
    // calls onSize with that size. The frame reads its window's notifications in every loop pass and replays
    // them `replayLag` passes later, in `replayOrder`, to `view` (not owned: clear it before the view goes).
    enum class ReplayOrder
    {
        asReceived,
        reversed,
        shuffled,
    };
    bool replaySizes = true; // with comparesFirst only
    int replayLag = 2;
    ReplayOrder replayOrder = ReplayOrder::asReceived;
    IPlugView* view = nullptr;
    std::size_t replayed = 0; // onSize calls made by replays
    std::size_t pendingReplays() const { return replays.size(); }
    // Every other event of the window's connection (the window manager's close request, for example).
    std::function<void(XEvent&)> onHostEvent;
    // Reads the host window's events and replays the sizes that are due; runOnce does so first. A frame
    // whose run loop is another one's (sharedRunLoop) is read with this. Nothing once its connection is lost.
    void readHostWindow();

  private:
    void resizeHostWindow(const ViewRect& size);
    struct Replay
    {
        std::uint64_t pass; // the loop pass that read the notification
        ViewRect size;
    };
    std::vector<Replay> replays;
    std::uint64_t passes = 0;
    std::uint64_t shuffleState = 0x9E3779B97F4A7C15u;
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::int64_t interval; // nanoseconds
        std::int64_t due;
    };
    int refs = 1;
    std::vector<Handler> handlers;
    std::vector<Handler> replacedHandlers; // SameDescriptor::replace: handlers another one took over from
    std::vector<Timer> timers;
    std::vector<Linux::IEventHandler*> retiredHandlers;
    std::vector<Linux::ITimerHandler*> retiredTimers;
};

// The colour of the host window where no editor covers it.
constexpr std::uint32_t kHostBackground = 0x202020;

// A top-level window of the host on its own X connection. Like an application's, it names its process
// (_NET_WM_PID) and takes part in the window manager's close (WM_DELETE_WINDOW): the manager then asks
// instead of killing the connection. With reportXErrors installed, a lost connection (the manager or xkill
// killed it, or the server went) does not end the process: the window counts as gone and nothing more is
// sent on the connection (Xlib's own handler of a lost connection ends the process).
class HostWindow
{
  public:
    HostWindow(int width, int height, const char* title = "editor-host");
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;
    ~HostWindow();

    bool valid() const { return display != nullptr && window != 0; }
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }
    // Children of the host window (the plug-in's window 0 when attached).
    std::vector<Window> children() const;
    // Every window below the root that is not the host's own (all plug-in windows, top-level included).
    std::size_t countForeignTopLevels() const;
    // Pixels of a window as 0xAARRGGBB values (alpha forced to 0xFF), rows from the top; empty on failure.
    std::vector<std::uint32_t> capture(Window which, int& width, int& height) const;
    void destroy();
    // Whether the event is the window manager's request to close this window.
    bool isCloseRequest(const XEvent& event) const;
    bool connectionLost() const;

    Display* display = nullptr;
    Window window = 0;

  private:
    Atom protocols = None, deleteWindow = None;
};

// Writes 0xAARRGGBB pixels as an RGB PNG. False when the file cannot be written.
bool writePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height);

// A VST 3 bundle (folder ending in .vst3, or the .so itself) loaded with dlopen, and its effect.
class PluginBundle
{
  public:
    explicit PluginBundle(const std::string& path);
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;
    ~PluginBundle();

    // Empty when the module loaded; otherwise why not.
    const std::string& error() const { return failure; }
    // Creates and initialises the first audio effect class; its controller face, or null.
    Vst::IEditController* openController(FUnknown* hostContext);
    void closeController();
    // The opened effect's component and its audio processor face (null before openController or when the
    // effect has none); owned by the bundle until closeController.
    Vst::IComponent* openedComponent() const { return component; }
    Vst::IAudioProcessor* openedProcessor() const { return processor; }

  private:
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    std::string failure;
};

// The host's context: its name and nothing else.
class HostApplication final : public Vst::IHostApplication
{
  public:
    explicit HostApplication(std::string name = "editor-host") : name(std::move(name)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult getName(Vst::String128 out) override;
    tresult createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    std::string name;
    Linux::IRunLoop* runLoop = nullptr; // offered through queryInterface when set
};

// Starts Xvfb on a free display number with a screen of width x height and points DISPLAY at it;
// the display text (":N") or empty. The server ends with the process whatever way it ends (exit, a signal,
// a crash) and with stopXvfb.
std::string startXvfb(int width = 1920, int height = 1200);
void stopXvfb();

// Reports X errors of the host's own connections on standard error instead of ending the process (Xlib's
// default), and lets a host window's lost connection end only that window; installed once, before the
// plug-in installs its own handlers, which pass the host's connections on.
void reportXErrors();
// X errors reported so far.
std::uint64_t xErrorsReported();

} // namespace editorhost
