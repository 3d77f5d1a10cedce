#pragma once
// The native view on X11 (the class keeps its historical name): it owns the GUI object, creates window 0
// as an X child window of the host's window (with _XEMBED_INFO) and one top-level window for each further
// GUI window (menus, dialogs, tool windows), copies the GUI's pixels to them, turns X input into GUI
// calls and runs the GUI's 60 Hz tick.
//
// It has no thread and no timer of its own: the host adapter calls onRunLoopWake() from the host's run
// loop (the X connection's descriptor and a 10 ms timer). Each wake-up drains the X events, runs the due
// ticks (at most 2) while window 0 exists, has the GUI paint windows it asked to repaint, copies their
// dirty rectangles (MIT-SHM images, kept while the window fits them; plain XPutImage when shared memory is
// refused) and flushes.
//
// Units: the GUI's window positions are GUI units (multiplied by the window's scale for placement); its
// widths and heights are pixels. Everything reported to the GUI is in GUI units, pixels divided by the
// window's scale, truncated toward zero.
//
// Safety: every GUI call may make the GUI create or destroy windows, so the paint and tick paths work on
// a snapshot of window ids and look each record up again after every GUI call. X errors are recorded by
// the connection, never fatal; a window the host destroyed under us is simply forgotten.
//
// Per-pixel alpha: with a compositing manager such windows use a 32-bit ARGB visual. Without one an ARGB
// window would show its transparent pixels black, so the window is made opaque and shaped to the pixels the
// GUI drew at least half opaque (a menu's shadow margin is left out; the content stays where it is).
//
// Scale: the host's content scale (setHostScale), else Xft.dpi / 96 from the root window, followed when
// the desktop changes it, else 1. A host scale given before window 0 exists goes to the GUI at once, so that
// window 0's size is known at that scale before the host makes its frame.
//
// Window 0's size is what X last reported for it: an embedder that redirects its children's configuration
// (a GTK socket) applies the GUI's size later. Until then the part outside the GUI is filled with the
// colour of the GUI's top-left pixel, never left with old pixels.
//
// Drag and drop and the clipboard (XDND and X selections): the process's clipboard window owns CLIPBOARD
// (x11::Clipboard, it outlives the editor); a hidden selection window per view owns an outgoing drag's
// XdndSelection and reads selections (x11::Selections); windows with drag and drop enabled
// take drops (DropTarget); startDrag runs an outgoing drag fed by this view's events (DropSource).
// getClipboardText waits at most kClipboardMilliseconds for another owner to answer or to go on, and
// x11::Selections::kMaxTransferTime in all, leaving other events queued.
//
// Keyboard focus: the view holds the X focus only while the GUI holds the keyboard (a text field edits,
// a menu is open). grabKeyboard remembers the window that had the focus and gives it to the GUI's window;
// while the grab lasts, a press in any of our windows takes the focus back (a window manager or a host
// may have moved it on that press before it reached us: a GTK host puts it on its own hidden focus
// window). A grab made while the GUI is built, before the view opens, takes the focus when its window is
// mapped. releaseKeyboard, and the window or the editor going while the grab lasts, give the focus back
// to the window that had it (when that one is gone: the host's top-level), never to a window that nobody
// reads keys on; a top-level that takes part in WM_TAKE_FOCUS is asked to put it on its own focus window.
// While the grab lasts, a focus the host moves elsewhere inside its own top-level window (a GTK host does so
// some time after the press) is taken back too; a focus that goes to another top-level window is left there.
//
// Threads: main thread only. Nothing is locked.

#include "toolkit_multiwindow/PluginGuiInterface.h"
#include "toolkit_multiwindow/view/ToolkitView.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

union _XEvent; // Xlib's XEvent

namespace Toolkit {

class PluginInterface;
class DropTarget;
class DropSource;

namespace x11 {
class Connection;
class Selections;
struct MonitorArea;
struct WindowSurface;
} // namespace x11

class ToolkitViewHWND final : public ToolkitView
{
  public:
    // Window flags of the GUI (getWindowFlags).
    enum WindowFlag : int
    {
        kFlagSystemMenu = 0x02,
        kFlagNoActivate = 0x04,
        kFlagResizable = 0x10,
        kFlagDropShadow = 0x20,
        kFlagPerPixelAlpha = 0x40,
        kFlagTransparentPopup = 0x80,
        kFlagTopmost = 0x200,
    };

    struct WindowRecord
    {
        int id = 0;
        WindowHandle hwnd = 0;
        std::unique_ptr<DropTarget> dropTarget; // while drag and drop is enabled
        int cursorKind = 0;
        unsigned long cursor = 0; // X cursor shown over the window, 0 for the default
        bool ownsCursor = false;
        int mouseX = -1, mouseY = -1;
        bool needsPaint = true;
        bool trackingMouse = false;
        float alpha = 1.0f;
        bool perPixelAlpha = false;
        // A per-pixel alpha window made without a compositor: an opaque window whose shape leaves out the
        // pixels the GUI drew (mostly) transparent, such as a shadow margin, so they show what lies below.
        bool shapedByAlpha = false;
        bool shapeSet = false;
        std::vector<std::int16_t> shapeRuns; // the shape last set: per run y, x, width
        bool paintPending = false;
        float scale = 1.0f;
        // X11: the rectangle (pixels) to copy at the next flush, empty when right <= left.
        int dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;
        // Last known geometry in pixels (screen position for top-level windows).
        int x = 0, y = 0, width = 0, height = 0;
        // The GUI's size of the window in pixels. Where the window is larger (a host that sizes window 0
        // after the GUI shrank it), the rest is filled with the colour of the GUI's top-left pixel: what
        // was last filled there, so that it is filled again only when it changed or was uncovered.
        int guiWidth = 0, guiHeight = 0;
        int filledWidth = 0, filledHeight = 0, filledGuiWidth = 0, filledGuiHeight = 0;
        std::uint32_t filledColour = 0;
        int flags = 0;
        void* inputContext = nullptr; // the input method's context (XIC), null without one
        std::unique_ptr<x11::WindowSurface> surface;
    };

    static constexpr int kClipboardMilliseconds = 300;

    // Nanoseconds of a steady clock; tests inject their own.
    using Clock = std::function<std::int64_t()>;

    // Takes ownership of gui (released in the destructor) and starts it with plugin and this view.
    ToolkitViewHWND(PluginGuiInterface* gui, PluginInterface* plugin, Clock clock = {});
    ToolkitViewHWND(const ToolkitViewHWND&) = delete;
    ToolkitViewHWND& operator=(const ToolkitViewHWND&) = delete;
    ~ToolkitViewHWND() override;

    void setOwnerSlot(ToolkitViewHWND** slot) { ownerSlot = slot; }
    void setCallbacks(Callbacks* value) { callbacks = value; }
    void setMouseInputDelegate(MouseInputDelegate* value) { mouseInputDelegate = value; }
    void setForwardInputToParent(bool value) { forwardInputToParent = value; }
    PluginGuiInterface* getGui() const { return gui; }

    // The X connection's descriptor (for the host's run loop), -1 without a connection.
    int connectionFd() const;
    // True once the X connection was lost (the server dropped it: xkill, a window manager, the server
    // going away). The view then makes no more X calls and no more ticks: its host adapter takes the
    // descriptor and the timer out of the run loop. Its windows count as gone; close() and the destructor
    // only forget them, and open() on a closed view makes a new connection.
    bool connectionLost() const;
    // One wake-up of the host's run loop (descriptor readable or timer). With draw false it only reads the
    // X events: the due ticks and the copies to the screen wait for the next wake-up that draws. Nothing
    // once the connection is lost.
    void onRunLoopWake(bool draw = true);
    // Runs the due GUI ticks and answers how many ran. Ticks fall due 60 times a second counted from the
    // start (the view's construction, then each time window 0 is made), however the wake-ups are spaced;
    // at most 2 run per call and a longer backlog is dropped. A clock that went back runs none and starts
    // the count again from there.
    int tick();
    // Copies what is due of every window to the screen (the GUI paints first where it asked to).
    void flushWindows();
    // Shows again what the GUI last drew where windows were uncovered, without running the GUI (a dialog
    // it waits for is open); every other event stays queued.
    void showExposed();
    // The top-level window that holds the editor (the host's window); 0 when unknown. Dialogs are kept
    // above it.
    unsigned long topLevelWindow();

    // The host's content scale; 0 falls back to the system scale. Non-finite values and values outside
    // 0.5..4 are refused (false). Windows that exist take the new scale and the GUI is told.
    bool setHostScale(float scale);
    // The scale of new windows: the host's content scale, else Xft.dpi / 96, else 1.
    float getWindowDpiScale(WindowHandle window);
    // True while one of our windows has the keyboard focus (keys then arrive through X).
    bool hasKeyboardFocus() const { return focusedWindowId >= 0; }
    const WindowRecord* findRecord(int id) const;
    // Whether the window's pixels go out through a shared-memory image (false: plain XPutImage, or not yet
    // shown).
    bool usesSharedMemory(int id) const;
    // The hidden selection window (clipboard reads, outgoing drags); null without a connection.
    x11::Selections* selectionWindow() const { return selections.get(); }
    // The outgoing drag in progress or waiting for its target to finish, else null.
    const DropSource* currentDrag() const { return dropSource.get(); }
    // The X display's error count (for tests: errors are recorded, never fatal).
    std::uint64_t xErrorCount() const;

    // ToolkitView
    int getWidth() override;
    int getHeight() override;
    int getMinWidth() override;
    int getMinHeight() override;
    int getMaxWidth() override;
    int getMaxHeight() override;
    WindowHandle open(WindowHandle parent) override;
    void close() override;
    int getMouseX() override;
    int getMouseY() override;

    // OSInterface
    void setCursorPosition(int x, int y) override;
    int getCursorX() override;
    int getCursorY() override;
    void setCursor(int windowId, int kind) override;
    void setCursorImage(int windowId, const char* pixels, int width, int height, int hotX, int hotY) override;
    void setDragDropEnabled(int windowId, bool enabled) override;
    void startDrag(int windowId, int kind, const char* text, const void* imagePixels, int imageWidth,
                   int imageHeight, int hotSpotX, int hotSpotY) override;
    void updateWindow(int windowId, int x, int y, int width, int height) override;
    bool createWindow(int windowId) override;
    void destroyWindow(int windowId) override;
    void windowGeometryChanged(int windowId) override;
    void windowVisibleChanged(int windowId) override;
    int getModifiers() override;
    void grabMouse(int windowId) override;
    void releaseMouse(int windowId) override;
    // Gives the window the X focus; the first grab remembers where the focus was.
    void grabKeyboard(int windowId) override;
    // Gives the focus back when windowId holds the grab (see the keyboard focus above).
    void releaseKeyboard(int windowId) override;
    // The window the GUI holds the keyboard for, -1 while it holds none.
    int keyboardGrabWindow() const { return keyboardWindowId; }
    int getScreenWidth(int windowId) override;
    int getScreenHeight(int windowId) override;
    Rect getScreenWorkArea(int windowId) override;
    int getWindowScreenX(int windowId) override;
    int getWindowScreenY(int windowId) override;
    float getWindowScale(int windowId) override;
    float getSystemScale() override;
    void raiseWindow(int windowId) override;
    void setWindowAlpha(int windowId, float alpha) override;
    void setClipboardText(const char* text) override;
    const char* getClipboardText() override;
    void openUrl(const char* url) override;

    // Whole 60 Hz ticks in `elapsed` nanoseconds (0 for negative times).
    static std::int64_t ticksIn(std::int64_t elapsed);

  private:
    class Events;
    friend class Events;
    // The editor as the owner of file and folder choosers: set when it opens and at every click in it.
    class ChooserLink;

    WindowRecord* record(int id);
    // A closed view whose connection was lost takes a new one (the process's live connection).
    void reconnect();
    void handleEvent(union _XEvent& event);
    void detachWindow(int id);
    // Every window takes the current scale (the host's, else the system's); the GUI hears of changes.
    void applyWindowScale();
    void forgetWindow(int id, bool tellGui);
    // mayPaint false: only copies what the GUI drew last.
    void paintWindow(int id, bool mayPaint = true);
    // Fills the part of the window outside the GUI's size (see WindowRecord::guiWidth); uncovered: an
    // exposure reached that part.
    void fillOutsideGui(WindowRecord& r, const char* pixels, bool uncovered);
    void addDirty(WindowRecord& r, int left, int top, int right, int bottom);
    void reportGeometry(int id);
    void keyInput(int id, union _XEvent& event, bool down);
    void mouseInput(int id, union _XEvent& event);
    void forwardKey(int id, union _XEvent& event);
    WindowHandle hostTopLevel() const;
    x11::WindowSurface* surfaceFor(WindowRecord& r, int width, int height);
    // True while a compositing manager owns _NET_WM_CM_S<screen> (per-pixel alpha is then shown as such).
    bool compositorRunning();
    // Sets the shape of a shapedByAlpha window to its pixels whose alpha is at least one half.
    void shapeToAlpha(WindowRecord& r, const char* pixels, int width, int height, int bytesPerRow);
    x11::MonitorArea monitorOf(int id);
    bool screenOrigin(int id, int& x, int& y); // GUI units; false without a window
    bool pointerOnScreen(int& x, int& y, unsigned int& mask);
    // Sets the X focus on the window when it can take it (viewable); time is an X time or CurrentTime.
    void takeFocus(int id, unsigned long time);
    // After a press while the GUI holds the keyboard: takes the focus back from whoever took it on the
    // press, and remembers that window as the one to give it back to.
    void takeFocusBack();
    // Remembers the window that has the focus as the one to give it back to (not ours, nor one that reads
    // no keys).
    void rememberFocus();
    // Ends the keyboard grab: the focus goes where it was before the grab when one of our windows (or the
    // place the server moved it to when our window went) has it; else it stays where it is.
    void giveFocusBack();
    // No focus, the root window, or the host's window around window 0: where the server leaves the focus
    // when a window of ours goes, and where nobody reads keys.
    bool readsNoKeys(unsigned long window) const;
    // The focus left the GUI's keyboard window while it holds the keyboard: takes it back when it went
    // elsewhere inside the host's own top-level window.
    void keepFocusWithinHost();
    // Asks a top-level that takes part in WM_TAKE_FOCUS to put the focus where it reads its keys.
    void offerFocusToClient(unsigned long window);

    bool ownsGui = true;
    ToolkitViewHWND** ownerSlot = nullptr;
    PluginGuiInterface* gui = nullptr;
    PluginInterface* plugin = nullptr;
    Callbacks* callbacks = nullptr;
    MouseInputDelegate* mouseInputDelegate = nullptr;
    bool forwardInputToParent = false;
    std::map<WindowHandle, WindowRecord> windows;
    std::map<int, WindowHandle> windowIds;
    void restartTickClock();
    std::int64_t tickClockStart = 0; // clock time the tick count starts from
    std::int64_t ticksCounted = 0;   // ticks run or dropped since tickClockStart
    std::int64_t lastTickClock = 0;  // clock time of the last tick call
    WindowHandle parentWindow = 0;
    bool isOpen = false;
    bool destroyingWindow = false;
    bool applyingGeometry = false;
    int lastModifiers = 0;
    // The modifiers of the key or mouse event being handled (what getModifiers answers meanwhile: a key
    // whose modifier went up before it is handled still counts with it); -1 outside one.
    int eventModifiers = -1;
    // The modifier bits with the host's Alt added when the adapter reports it down.
    int withHostAlt(int modifiers);
    std::string clipboardText;
    bool timerRunning = false; // true while window 0 exists

    Clock clock;
    std::shared_ptr<x11::Connection> connection;
    std::unique_ptr<Events> events;
    std::unique_ptr<ChooserLink> chooserLink;
    std::unique_ptr<x11::Selections> selections;
    std::unique_ptr<DropSource> dropSource;
    float hostScale = 0.0f;
    int focusedWindowId = -1;
    int keyboardWindowId = -1;
    unsigned long focusBefore = 0; // the window that had the focus before the grab (or PointerRoot)
    bool focusBeforeKnown = false; // false: it was one of ours, or no grab is held
    int focusTakenBackOnLoss = 0;  // since the last press or grab
    int grabbedWindowId = -1;
    bool topmostHost = false;
};

// Whether openUrl may hand the text to the system: an http, https or mailto address without blanks or
// control characters (so it can never read as an option). The command it runs, on PATH, never a shell.
bool isOpenableUrl(const std::string& url);
std::vector<std::string> urlOpenCommand(const std::string& url);

} // namespace Toolkit
