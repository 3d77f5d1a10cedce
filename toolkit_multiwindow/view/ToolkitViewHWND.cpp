/*
 * Puts the GUI's windows on an X server and connects them to it. Each GUI window id gets an X
 * window, and its WindowRecord is kept in `windows` (keyed by X window) and reached through
 * `windowIds` (keyed by GUI id); createWindow and forgetWindow change both maps together. The
 * host's run loop calls onRunLoopWake, which has the connection dispatch events through Events
 * into handleEvent, then ticks the GUI sixty times a second and copies dirty regions of the GUI's
 * pixels through a WindowSurface. Any GUI call may close windows or the whole view, so records are
 * looked up again after each one.
 */
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"

#include "common/utils/StringUtils.h"
#include "toolkit_multiwindow/view/DataObject.h"
#include "toolkit_multiwindow/view/Dialogs.h"
#include "toolkit_multiwindow/view/DropSource.h"
#include "toolkit_multiwindow/view/DropTarget.h"
#include "toolkit_multiwindow/view/X11Connection.h"
#include "toolkit_multiwindow/view/X11Keys.h"
#include "toolkit_multiwindow/view/X11Clipboard.h"
#include "toolkit_multiwindow/view/X11Selections.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace Toolkit {

namespace x11 {

// The image a window's pixels go through: a shared-memory image when the server accepts one, else a
// plain image whose data points at the GUI's pixels for the duration of one copy.
struct WindowSurface
{
    Connection* connection = nullptr; // the view's, which outlives its windows' surfaces
    Display* dpy = nullptr;
    XImage* image = nullptr;
    // Segment details for the shared image; it is used only while `shared` is true.
    XShmSegmentInfo shm{};
    // True when the image's pixels live in a segment attached on both our side and the server's.
    bool shared = false;
    GC gc = nullptr;
    // The image's own size, which for a shared image is rounded up in kSharedImageStep steps and
    // can exceed the window's.
    int width = 0, height = 0;

    ~WindowSurface()
    {
        // A lost connection is not called (X11Connection.h): the server dropped the segment and the graphics
        // context with the client; freeing the image is Xlib's local work.
        if (image != nullptr) {
            if (shared && !connection->lost())
                XShmDetach(dpy, &shm);
            image->data = nullptr; // never Xlib's to free
            XDestroyImage(image);
        }
        // Our mapping of the segment is local, so it is detached even on a lost connection.
        if (shared)
            shmdt(shm.shmaddr);
        connection->freeGC(gc);
    }
};

} // namespace x11

namespace {

// Every window selects these; StructureNotify brings the ConfigureNotify, DestroyNotify and
// MapNotify handled in handleEvent, and FocusChange the focus events the keyboard grab relies on.
constexpr long kEventMask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask |
                            StructureNotifyMask | FocusChangeMask;

// The default clock for ticks: steady, so wall-clock changes do not bunch or stall ticks.
std::int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Truncates toward zero; e.g. 301 pixels at scale 1.5 give 200 units.
int toGui(int pixels, float scale)
{
    return static_cast<int>(static_cast<float>(pixels) / scale);
}

// The range test is also false for NaN, so an overflowing or undefined product gives 0; e.g. 100
// units at 1.5 give 150 pixels.
int toPixels(int units, float scale)
{
    const float v = static_cast<float>(units) * scale;
    if (!(v > static_cast<float>(INT_MIN) && v < static_cast<float>(INT_MAX)))
        return 0;
    return static_cast<int>(v);
}

// X does not take windows of size 0; very large sizes are a GUI fault, not a request.
int windowExtent(int pixels)
{
    // E.g. a GUI width of 0 becomes 1, and 100000 becomes 16384.
    return std::clamp(pixels, 1, 16384);
}

bool hostPathContains(const char* text)
{
    char path[1024];
    // readlink does not terminate its result, hence the one byte kept free and the zero written
    // after it; a longer path is searched as cut.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return false;
    path[n] = 0;
    return std::strstr(path, text) != nullptr;
}

// Only Shift, Mod1 (taken as Alt) and Control count; Num Lock and the other masks are dropped.
int modifiersFromState(unsigned int state)
{
    int bits = 0;
    if (state & ShiftMask)
        bits |= OSInterface::kModifierShift;
    if (state & Mod1Mask)
        bits |= OSInterface::kModifierAlt;
    if (state & ControlMask)
        bits |= OSInterface::kModifierControl;
    return bits;
}

// Holds a value for the length of a scope and puts the one before back.
class ScopedValue
{
  public:
    // Used with eventModifiers so getModifiers answers an event's own modifiers while the GUI
    // handles it; nested scopes each put back the value they found.
    ScopedValue(int& slot, int value) : slot(slot), saved(slot) { slot = value; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ~ScopedValue() { slot = saved; }

  private:
    int& slot;
    const int saved;
};

} // namespace

// Carries the connection's event and scale callbacks to the view; each window is registered with
// it in createWindow, and it is the scale listener added in reconnect.
class ToolkitViewHWND::Events final : public x11::EventSink, public x11::ScaleListener
{
  public:
    explicit Events(ToolkitViewHWND& view) : view(view) {}
    void handleEvent(XEvent& event) override { view.handleEvent(event); }
    void systemScaleChanged() override { view.applyWindowScale(); }

  private:
    ToolkitViewHWND& view;
};

bool isOpenableUrl(const std::string& url)
{
    if (url.empty() || url.size() > 8192)
        return false;
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    std::string head = url.substr(0, 8);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

std::vector<std::string> urlOpenCommand(const std::string& url)
{
    // The URL is one element of an argument list, not part of a command string.
    return {"xdg-open", url};
}

std::int64_t ToolkitViewHWND::ticksIn(std::int64_t elapsed)
{
    constexpr std::int64_t second = 1'000'000'000;
    if (elapsed <= 0)
        return 0;
    // Sixty ticks a second. Splitting whole seconds from the rest keeps elapsed * 60 from
    // overflowing; e.g. 1.5e9 ns give 60 + 0.5e9 * 60 / 1e9 = 90.
    return elapsed / second * 60 + elapsed % second * 60 / second;
}

// Lets file choosers find a parent window and keep the view's windows drawn while they block.
class ToolkitViewHWND::ChooserLink final : public hqz::utils::ChooserOwner
{
  public:
    explicit ChooserLink(ToolkitViewHWND& view) : view(view) {}
    unsigned long chooserParentWindow() override { return view.topLevelWindow(); }
    void whileChooserOpen() override { view.showExposed(); }

  private:
    ToolkitViewHWND& view;
};

// The event sink exists before reconnect registers it as a scale listener, and the GUI is
// initialised last so it can call back into a ready view.
ToolkitViewHWND::ToolkitViewHWND(PluginGuiInterface* gui, PluginInterface* plugin, Clock clockSource)
    : gui(gui), plugin(plugin), clock(clockSource ? std::move(clockSource) : Clock(&steadyNanoseconds)),
      chooserLink(std::make_unique<ChooserLink>(*this))
{
    restartTickClock();
    events = std::make_unique<Events>(*this);
    reconnect();
    // Windows are kept above the others when the host executable's path contains this text.
    topmostHost = hostPathContains("Live");
    if (this->gui != nullptr)
        this->gui->init(plugin, this);
}

void ToolkitViewHWND::reconnect()
{
    // Windows belong to the current connection, so it is not replaced while any exist.
    if (!windows.empty())
        return;
    // The drop source and selections hold the old connection, so they go before it is replaced.
    dropSource.reset();
    selections.reset();
    if (connection != nullptr)
        connection->removeScaleListener(events.get());
    connection = x11::Connection::acquire();
    if (connection == nullptr)
        return;
    connection->addScaleListener(events.get());
    selections = std::make_unique<x11::Selections>(connection);
    // Client messages for a drag this view started reach the selection window; the drop source is
    // dropped once it reports the drag over.
    selections->onClientMessage = [this](XClientMessageEvent& message) {
        if (dropSource == nullptr)
            return;
        dropSource->handleClientMessage(message);
        if (dropSource->over())
            dropSource.reset();
    };
}

ToolkitViewHWND::~ToolkitViewHWND()
{
    close();
    dropSource.reset();
    selections.reset();
    // The GUI is released only when the view owns it; clearing the owner slot lets whoever holds
    // it see the view is gone.
    if (ownsGui && gui != nullptr)
        gui->release();
    gui = nullptr;
    if (ownerSlot != nullptr)
        *ownerSlot = nullptr;
    if (connection != nullptr) {
        connection->removeScaleListener(events.get());
        connection->flush();
    }
}

int ToolkitViewHWND::connectionFd() const
{
    return connection != nullptr ? connection->fd() : -1;
}

bool ToolkitViewHWND::connectionLost() const
{
    return connection != nullptr && connection->lost();
}

std::uint64_t ToolkitViewHWND::xErrorCount() const
{
    return connection != nullptr ? connection->errorCount() : 0;
}

// Both lookups must succeed, else nullptr; any GUI call may remove a record, so callers look it up
// again after one.
ToolkitViewHWND::WindowRecord* ToolkitViewHWND::record(int id)
{
    auto found = windowIds.find(id);
    if (found == windowIds.end())
        return nullptr;
    auto window = windows.find(found->second);
    return window == windows.end() ? nullptr : &window->second;
}

// record changes nothing, so the const_cast only reuses it.
const ToolkitViewHWND::WindowRecord* ToolkitViewHWND::findRecord(int id) const
{
    return const_cast<ToolkitViewHWND*>(this)->record(id);
}

bool ToolkitViewHWND::usesSharedMemory(int id) const
{
    const WindowRecord* r = findRecord(id);
    return r != nullptr && r->surface != nullptr && r->surface->shared;
}

// ---------------------------------------------------------------------------------------------------------
// Sizes of window 0

int ToolkitViewHWND::getWidth()
{
    // The GUI's sizes are window pixels: createWindow uses them without scaling.
    return gui != nullptr ? gui->getWidth(0) : 0;
}
int ToolkitViewHWND::getHeight()
{
    return gui != nullptr ? gui->getHeight(0) : 0;
}
int ToolkitViewHWND::getMinWidth()
{
    return gui != nullptr ? gui->getMinWidth(0) : 0;
}
int ToolkitViewHWND::getMinHeight()
{
    return gui != nullptr ? gui->getMinHeight(0) : 0;
}
int ToolkitViewHWND::getMaxWidth()
{
    return gui != nullptr ? gui->getMaxWidth(0) : 0;
}
int ToolkitViewHWND::getMaxHeight()
{
    return gui != nullptr ? gui->getMaxHeight(0) : 0;
}

// Window pixels, last set by a crossing or mouse event.
int ToolkitViewHWND::getMouseX()
{
    const WindowRecord* r = record(0);
    return r != nullptr ? r->mouseX : 0;
}

int ToolkitViewHWND::getMouseY()
{
    const WindowRecord* r = record(0);
    return r != nullptr ? r->mouseY : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Opening, closing, window lifecycle

ToolkitView::WindowHandle ToolkitViewHWND::open(WindowHandle parent)
{
    // A lost connection is replaced here, which reconnect allows because closing left no windows.
    if (connection == nullptr || connection->lost())
        reconnect();
    if (gui == nullptr || connection == nullptr || connection->lost())
        return 0;
    parentWindow = parent;
    // Set before any window is made, since createWindow refuses while the view is closed.
    isOpen = true;
    hqz::utils::setChooserOwner(chooserLink.get());
    int ids[PluginGuiInterface::kMaxWindowIds] = {};
    // The clamp keeps a bad count from reading past `ids`.
    const int count =
        std::clamp(gui->getWindowIds(ids), 0, static_cast<int>(PluginGuiInterface::kMaxWindowIds));
    // A non-zero window is made only after its GUI parent, so the GUI's id order decides which
    // children appear.
    for (int i = 0; i < count; ++i)
        createWindow(ids[i]);
    connection->flush();
    auto main = windowIds.find(0);
    // Window 0's X id, or 0 when it was not made.
    return main != windowIds.end() ? main->second : 0;
}

void ToolkitViewHWND::close()
{
    // No window may be made while the others go.
    isOpen = false;
    // Choosers opened from now on find no parent window here.
    hqz::utils::forgetChooserOwner(chooserLink.get());
    // Each pass destroys one window, but GUI calls during a pass can add more; the bound of 2n + 2
    // passes keeps the loop finite.
    std::size_t passes = 2 * windows.size() + 2;
    while (!windows.empty() && passes-- > 0) {
        std::vector<int> ids;
        for (const auto& entry : windows)
            ids.push_back(entry.second.id);
        std::vector<int> parents;
        for (int id : ids)
            parents.push_back(gui != nullptr ? gui->getParentWindowId(id) : -1);
        // Children go before their parents; a cycle of parents is broken by taking the first window.
        int chosen = ids.front();
        // The first window no other names as its parent is destroyed. E.g. 0, 1 (child of 0) and 2
        // (child of 1) go as 2, 1, 0; windows that parent each other leave ids.front().
        for (int id : ids) {
            bool isParent = false;
            for (std::size_t k = 0; k < ids.size(); ++k)
                isParent = isParent || (ids[k] != id && parents[k] == id);
            if (!isParent) {
                chosen = id;
                break;
            }
        }
        destroyWindow(chosen);
    }
    // Whatever the GUI kept making is forgotten without asking it again.
    while (!windows.empty()) {
        // destroyingWindow is set around forgetWindow so that a detachWindow call arriving
        // meanwhile does not report the window to the GUI.
        const WindowHandle hwnd = windows.begin()->first;
        destroyingWindow = true;
        forgetWindow(windows.begin()->second.id, false);
        destroyingWindow = false;
        if (connection != nullptr && !connection->lost() && hwnd != 0)
            XDestroyWindow(connection->display(), hwnd);
    }
    parentWindow = 0;
    if (connection != nullptr)
        connection->flush();
}

// Walks up from the host's parent window to the child of the root and returns it for transient-for
// hints; a failed query gives 0.
ToolkitView::WindowHandle ToolkitViewHWND::hostTopLevel() const
{
    if (parentWindow == 0 || connection == nullptr || connection->lost())
        return 0;
    Display* dpy = connection->display();
    Window current = parentWindow;
    // A depth of 64 bounds the walk against a broken tree.
    for (int depth = 0; depth < 64; ++depth) {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, current, &rootReturn, &parentReturn, &children, &count))
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parentReturn == 0 || parentReturn == rootReturn)
            return current;
        current = parentReturn;
    }
    return current;
}

bool ToolkitViewHWND::createWindow(int id)
{
    // An id that already has a window is refused, so a GUI id never maps to two windows.
    if (!isOpen || gui == nullptr || connection == nullptr || connection->lost() || windowIds.count(id) != 0)
        return false;
    Display* dpy = connection->display();
    WindowHandle owner = parentWindow;
    if (id != 0) {
        // The GUI parent must already have an X window, which becomes this window's owner.
        auto parent = windowIds.find(gui->getParentWindowId(id));
        if (parent == windowIds.end())
            return false;
        owner = parent->second;
    }
    // Every window uses the scale of the host's parent window, or the host's own override.
    const float scale = getWindowDpiScale(parentWindow);
    gui->setWindowScale(id, scale);
    const int flags = id == 0 ? 0 : gui->getWindowFlags(id);
    const int x = id == 0 ? 0 : toPixels(gui->getWindowX(id), scale);
    const int y = id == 0 ? 0 : toPixels(gui->getWindowY(id), scale);
    const int width = windowExtent(gui->getWidth(id));
    const int height = windowExtent(gui->getHeight(id));
    // A NaN or infinite alpha counts as opaque, and the rest is clamped to 0 to 1.
    float alpha = gui->getWindowAlpha(id);
    if (!std::isfinite(alpha))
        alpha = 1.0f;
    alpha = std::clamp(alpha, 0.0f, 1.0f);
    // The GUI calls above may have closed the view or made this window by re-entering.
    if (!isOpen || windowIds.count(id) != 0)
        return false; // the GUI closed the view or made the window meanwhile

    // Window 0 lives inside the host's window with its visual; the others are top-level windows.
    const bool embedded = id == 0 && parentWindow != 0;
    const Window xParent = embedded ? parentWindow : connection->root();
    XSetWindowAttributes attributes{};
    unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel;
    attributes.event_mask = kEventMask;
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    int argbDepth = 0;
    const bool perPixelAlpha = (flags & kFlagPerPixelAlpha) != 0;
    // Per-pixel alpha needs a compositor; without one, shapedByAlpha below cuts the window to its
    // opaque pixels instead.
    const bool composited = perPixelAlpha && compositorRunning();
    if (composited) {
        // An ARGB visual needs its own colormap, because the parent's colormap does not match that
        // visual.
        if (Visual* argb = connection->argbVisual(&argbDepth)) {
            visual = argb;
            depth = argbDepth;
            attributes.colormap = XCreateColormap(dpy, connection->root(), argb, AllocNone);
            mask |= CWColormap;
        }
    }
    // No-activate and transparent popups bypass the window manager, which then neither places nor
    // focuses them.
    const bool overrideRedirect = id != 0 && (flags & (kFlagNoActivate | kFlagTransparentPopup)) != 0;
    if (overrideRedirect) {
        attributes.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    // Errors come back later, so the request's serial lets errorsSince attribute a failure to this
    // creation.
    const unsigned long serial = NextRequest(dpy);
    const Window hwnd =
        XCreateWindow(dpy, xParent, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      depth, InputOutput, visual, mask, &attributes);
    if ((mask & CWColormap) != 0)
        XFreeColormap(dpy, attributes.colormap); // the window keeps it
    // A window id with an error (e.g. a bad visual or parent) is destroyed and not recorded.
    if (hwnd == 0 || connection->errorsSince(serial)) {
        if (hwnd != 0)
            XDestroyWindow(dpy, hwnd);
        return false; // nothing is recorded for a window that could not be made
    }

    if (id == 0) {
        const long info[2] = {0, 1}; // XEmbed version 0, mapped
        XChangeProperty(dpy, hwnd, connection->atom("_XEMBED_INFO"), connection->atom("_XEMBED_INFO"), 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
    }
    // Any window but 0 is top-level, and window 0 is too when the host gave no parent.
    if (id != 0 || !embedded) {
        // Top-level: type, owner, close button, title, placement and size limits.
        const char* type = (flags & kFlagTransparentPopup) != 0 ? "_NET_WM_WINDOW_TYPE_TOOLTIP"
                           : (flags & kFlagNoActivate) != 0     ? "_NET_WM_WINDOW_TYPE_POPUP_MENU"
                           : id == 0                            ? "_NET_WM_WINDOW_TYPE_NORMAL"
                                                                : "_NET_WM_WINDOW_TYPE_UTILITY";
        const Atom typeAtom = connection->atom(type);
        XChangeProperty(dpy, hwnd, connection->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&typeAtom), 1);
        Atom protocols[1] = {connection->atom("WM_DELETE_WINDOW")};
        XSetWMProtocols(dpy, hwnd, protocols, 1);
        // Windows owned by the host or by window 0 stay above the host's top-level; deeper ones
        // stay above their own owner.
        const Window transientFor =
            (owner == parentWindow || (windowIds.count(0) != 0 && owner == windowIds[0])) ? hostTopLevel()
                                                                                          : owner;
        if (transientFor != 0)
            XSetTransientForHint(dpy, hwnd, transientFor);
        XWMHints hints{};
        hints.flags = InputHint;
        // With input False the window manager does not give focus to no-activate windows.
        hints.input = (flags & kFlagNoActivate) != 0 ? False : True;
        XSetWMHints(dpy, hwnd, &hints);
        XSizeHints size{};
        size.flags = PPosition | USPosition | PSize;
        size.x = x;
        size.y = y;
        size.width = width;
        size.height = height;
        // A fixed size is stated as equal minimum and maximum.
        if ((flags & kFlagResizable) == 0) {
            size.flags |= PMinSize | PMaxSize;
            size.min_width = size.max_width = width;
            size.min_height = size.max_height = height;
        } else {
            // The GUI reports its limits in window pixels already.
            size.min_width = std::max(1, gui->getMinWidth(id));
            size.min_height = std::max(1, gui->getMinHeight(id));
            size.max_width = gui->getMaxWidth(id);
            size.max_height = gui->getMaxHeight(id);
            size.flags |= PMinSize;
            // A maximum below the minimum is not sent, which leaves the window unlimited upward.
            if (size.max_width >= size.min_width && size.max_height >= size.min_height)
                size.flags |= PMaxSize;
        }
        XSetWMNormalHints(dpy, hwnd, &size);
        // Topmost GUI windows and every window of a host matched by topmostHost are kept above.
        if ((flags & kFlagTopmost) != 0 || topmostHost) {
            const Atom above = connection->atom("_NET_WM_STATE_ABOVE");
            XChangeProperty(dpy, hwnd, connection->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&above), 1);
        }
        if (alpha < 1.0f && (flags & kFlagPerPixelAlpha) == 0) {
            // Opacity spans 0 to 0xFFFFFFFF; e.g. alpha 0.5 gives 0x7FFFFFFF. Per-pixel windows
            // carry their alpha in their pixels instead.
            const long opacity = static_cast<long>(static_cast<double>(alpha) * 0xFFFFFFFFu);
            XChangeProperty(dpy, hwnd, connection->atom("_NET_WM_WINDOW_OPACITY"), XA_CARDINAL, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&opacity), 1);
        }
    }

    WindowRecord fresh;
    fresh.id = id;
    fresh.hwnd = hwnd;
    fresh.alpha = alpha;
    fresh.perPixelAlpha = perPixelAlpha;
    // Shaping is used only when per-pixel alpha is wanted without a compositor.
    fresh.shapedByAlpha = perPixelAlpha && !composited;
    fresh.scale = scale;
    fresh.flags = flags;
    fresh.x = x;
    fresh.y = y;
    fresh.width = width;
    fresh.height = height;
    fresh.guiWidth = width;
    fresh.guiHeight = height;
    // When the input method needs more events than kEventMask, they are added to the window's
    // selection.
    if (XIM im = connection->inputMethod()) {
        XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, hwnd,
                           XNFocusWindow, hwnd, nullptr);
        if (ic != nullptr) {
            unsigned long filter = 0;
            XGetICValues(ic, XNFilterEvents, &filter, nullptr);
            XSelectInput(dpy, hwnd, kEventMask | static_cast<long>(filter));
        }
        fresh.inputContext = ic;
    }
    windows.emplace(hwnd, std::move(fresh));
    // Both maps gain the window together; forgetWindow removes it from both.
    windowIds[id] = hwnd;
    connection->addWindow(hwnd, events.get());
    // Ticks run only while window 0 exists and count from its creation.
    if (id == 0) {
        timerRunning = true;
        restartTickClock();
    }

    XMapWindow(dpy, hwnd);
    if (id != 0) {
        // The buffer is forced to end with a zero, whatever the GUI wrote into it.
        char title[PluginGuiInterface::kWindowTitleCapacity] = {};
        gui->getWindowTitle(id, title);
        title[sizeof title - 1] = 0;
        if (record(id) != nullptr) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(title);
            const int length = static_cast<int>(std::strlen(title));
            XChangeProperty(dpy, hwnd, connection->atom("_NET_WM_NAME"), connection->atom("UTF8_STRING"), 8,
                            PropModeReplace, bytes, length);
            // The title goes to both the EWMH name and the older WM_NAME, for window managers that
            // read only one of them.
            XChangeProperty(dpy, hwnd, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
        }
    }
    // Any GUI call above may have removed the window, so it is looked up each time.
    if (record(id) != nullptr && gui->getDragDropEnabled(id))
        setDragDropEnabled(id, true);
    // A zero-sized region marks the whole window dirty, so the first flush paints it all.
    updateWindow(id, 0, 0, 0, 0);
    return record(id) != nullptr;
}

void ToolkitViewHWND::destroyWindow(int id)
{
    auto found = windowIds.find(id);
    if (found == windowIds.end())
        return;
    const WindowHandle hwnd = found->second;
    // The record goes before the X window, so the DestroyNotify that follows finds nothing to
    // forget.
    destroyingWindow = true;
    forgetWindow(id, false);
    destroyingWindow = false;
    if (connection != nullptr && !connection->lost() && hwnd != 0)
        XDestroyWindow(connection->display(), hwnd);
}

// Forgets a window without destroying its X window; the GUI is told unless the view itself is
// destroying it.
void ToolkitViewHWND::detachWindow(int id)
{
    forgetWindow(id, !destroyingWindow);
}

void ToolkitViewHWND::forgetWindow(int id, bool tellGui)
{
    auto found = windowIds.find(id);
    if (found == windowIds.end())
        return;
    const WindowHandle hwnd = found->second;
    auto window = windows.find(hwnd);
    // Server resources are freed only on a live connection; a lost one took them with the client.
    const bool alive = connection != nullptr && !connection->lost();
    if (window != windows.end()) {
        WindowRecord& r = window->second;
        if (alive && r.ownsCursor && r.cursor != 0)
            XFreeCursor(connection->display(), r.cursor);
        if (alive && r.inputContext != nullptr)
            XDestroyIC(static_cast<XIC>(r.inputContext));
        r.surface.reset(); // on a lost connection Xlib only frees its own memory
    }
    if (grabbedWindowId == id) {
        if (alive)
            XUngrabPointer(connection->display(), CurrentTime);
        grabbedWindowId = -1;
    }
    if (focusedWindowId == id)
        focusedWindowId = -1;
    if (keyboardWindowId == id) {
        // The grab ends with its window; the focus must not stay where the server puts it when the
        // window goes.
        keyboardWindowId = -1;
        if (alive)
            giveFocusBack();
    }
    // A drag started from this window cannot outlive it.
    if (dropSource != nullptr && dropSource->sourceWindow() == hwnd)
        dropSource.reset(); // the drag ends with its window
    if (connection != nullptr)
        connection->removeWindow(hwnd);
    if (id == 0)
        timerRunning = false;
    // `r` is invalid after this erase, and nothing below touches it.
    windows.erase(hwnd);
    windowIds.erase(id);
    // The GUI hears of the loss last, when the view is consistent again, since it may re-enter.
    if (tellGui && gui != nullptr)
        gui->windowDestroyed(id);
}

// ---------------------------------------------------------------------------------------------------------
// Ticks and painting

void ToolkitViewHWND::onRunLoopWake(bool draw)
{
    // A lost connection stops all processing; the host's loop keeps calling with nothing done.
    if (connection == nullptr || connection->lost())
        return;
    connection->processEvents();
    if (connection->lost())
        return; // no tick: what the GUI would draw can no longer be shown
    if (dropSource != nullptr && dropSource->expired())
        dropSource.reset(); // the target never finished: the selection goes back
    // Without drawing, only events are handled and requests flushed.
    if (!draw) {
        connection->flush();
        return;
    }
    // Ticks come before painting, so a frame shows the state after the ticks.
    if (timerRunning && gui != nullptr)
        tick();
    flushWindows();
}

void ToolkitViewHWND::restartTickClock()
{
    tickClockStart = lastTickClock = clock();
    ticksCounted = 0;
}

int ToolkitViewHWND::tick()
{
    constexpr std::int64_t kMostPerCall = 2;
    if (gui == nullptr)
        return 0;
    const std::int64_t now = clock();
    // A clock that went backwards restarts counting from now and runs no tick this call.
    if (now < lastTickClock) {
        tickClockStart = lastTickClock = now;
        ticksCounted = 0;
        return 0;
    }
    lastTickClock = now;
    const std::int64_t due = ticksIn(now - tickClockStart);
    // At most two ticks per call. E.g. with 5 due and 1 counted, 2 ticks run and the count becomes
    // 5, so two ticks are lost.
    const int n = static_cast<int>(std::min(due - ticksCounted, kMostPerCall));
    if (n <= 0)
        return 0;
    ticksCounted = due; // a backlog beyond the two is dropped, not run later
    for (int i = 0; i < n && gui != nullptr; ++i)
        gui->tick();
    return n;
}

// Empty rectangles are ignored, and the rest grow the bounding box; e.g. (0,0,10,10) plus
// (20,5,30,15) gives (0,0,30,15).
void ToolkitViewHWND::addDirty(WindowRecord& r, int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return;
    if (r.dirtyRight <= r.dirtyLeft || r.dirtyBottom <= r.dirtyTop) {
        r.dirtyLeft = left, r.dirtyTop = top, r.dirtyRight = right, r.dirtyBottom = bottom;
        return;
    }
    r.dirtyLeft = std::min(r.dirtyLeft, left);
    r.dirtyTop = std::min(r.dirtyTop, top);
    r.dirtyRight = std::max(r.dirtyRight, right);
    r.dirtyBottom = std::max(r.dirtyBottom, bottom);
}

void ToolkitViewHWND::updateWindow(int id, int x, int y, int width, int height)
{
    WindowRecord* r = record(id);
    if (r == nullptr)
        return;
    r->needsPaint = true;
    // A GUI rectangle becomes pixels; e.g. x 10 and width 20 at scale 1.5 give left 15 and right
    // 45.
    if (width != 0 && height != 0) {
        const float s = r->scale;
        const int left = toPixels(x, s);
        const int top = toPixels(y, s);
        addDirty(*r, left, top, static_cast<int>(static_cast<float>(width) * s + static_cast<float>(left)),
                 static_cast<int>(static_cast<float>(height) * s + static_cast<float>(top)));
    } else {
        // A zero width or height means the whole window; the huge bounds are clipped to the GUI's
        // size when painted.
        addDirty(*r, 0, 0, INT_MAX / 2, INT_MAX / 2);
    }
}

namespace {

// A shared image is made in steps of this many pixels a side, so that a window that changes size on every
// frame (a panel sliding open) keeps drawing through one segment instead of making and faulting in a new
// one each frame.
constexpr int kSharedImageStep = 256;

// Rounds up to whole steps of 256; e.g. 300 gives 512, and 0 gives 256 after the minimum of 1.
int sharedImageSide(int side)
{
    return (std::max(side, 1) + kSharedImageStep - 1) / kSharedImageStep * kSharedImageStep;
}

} // namespace

x11::WindowSurface* ToolkitViewHWND::surfaceFor(WindowRecord& r, int width, int height)
{
    if (r.surface != nullptr) {
        const x11::WindowSurface& s = *r.surface;
        // A shared image serves any window it holds, until it is more than twice the size a new one would be.
        const bool fits = s.shared ? s.width >= width && s.height >= height &&
                                         static_cast<long long>(s.width) * s.height <=
                                             2LL * sharedImageSide(width) * sharedImageSide(height)
                                   : s.width == width && s.height == height;
        // E.g. a 512x512 shared image holds a 300x300 window (limit 2 * 512 * 512), but a 100x100
        // one (limit 2 * 256 * 256) gets a new, smaller image. A plain image must match exactly.
        if (fits)
            return r.surface.get();
    }
    r.surface.reset();
    Display* dpy = connection->display();
    XWindowAttributes attributes{};
    // The window's visual and depth decide the image format; a failed query leaves the window
    // without a surface.
    if (!XGetWindowAttributes(dpy, r.hwnd, &attributes))
        return nullptr;
    auto surface = std::make_unique<x11::WindowSurface>();
    surface->connection = connection.get();
    surface->dpy = dpy;
    surface->width = width;
    surface->height = height;
    surface->gc = XCreateGC(dpy, r.hwnd, 0, nullptr);
    if (connection->shmAvailable()) {
        const int sharedWidth = sharedImageSide(width), sharedHeight = sharedImageSide(height);
        XImage* image =
            XShmCreateImage(dpy, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                            &surface->shm, static_cast<unsigned>(sharedWidth), static_cast<unsigned>(sharedHeight));
        // The GUI's pixels are 32-bit words copied straight in, so other pixel sizes are not used.
        if (image != nullptr && image->bits_per_pixel == 32) {
            const std::size_t bytes =
                static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
            // The segment is sized from the rounded-up image: bytes_per_line times its height.
            surface->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            void* address =
                surface->shm.shmid >= 0 ? shmat(surface->shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            if (address != reinterpret_cast<void*>(-1)) {
                surface->shm.shmaddr = image->data = static_cast<char*>(address);
                surface->shm.readOnly = False;
                const unsigned long serial = NextRequest(dpy);
                XShmAttach(dpy, &surface->shm);
                const bool refused = connection->errorsSince(serial);
                // Marked for removal whether or not the server attached it, so no segment outlives
                // both sides.
                shmctl(surface->shm.shmid, IPC_RMID, nullptr); // freed once both sides let go
                if (!refused) {
                    surface->image = image;
                    surface->shared = true;
                    surface->width = sharedWidth;
                    surface->height = sharedHeight;
                } else {
                    // Refused by the server: our mapping goes, and a plain image is made below.
                    shmdt(address);
                }
            } else if (surface->shm.shmid >= 0) {
                shmctl(surface->shm.shmid, IPC_RMID, nullptr);
            }
        }
        // Only the image header is freed; its data pointer never owned memory.
        if (!surface->shared && image != nullptr) {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    if (!surface->shared) {
        surface->image =
            XCreateImage(dpy, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        // The old surface is already gone, so the window skips painting until a later call makes
        // one.
        if (surface->image == nullptr || surface->image->bits_per_pixel != 32)
            return nullptr;
    }
    r.surface = std::move(surface);
    return r.surface.get();
}

void ToolkitViewHWND::paintWindow(int id, bool mayPaint)
{
    WindowRecord* r = record(id);
    if (r == nullptr)
        return;
    // mayPaint false (from showExposed) copies the pixels the GUI painted last without asking it
    // to paint again.
    if (r->needsPaint && mayPaint) {
        r->needsPaint = false;
        gui->paint(id);
        // The GUI may close the window while painting.
        if ((r = record(id)) == nullptr)
            return;
    }
    const bool dirty = r->dirtyRight > r->dirtyLeft && r->dirtyBottom > r->dirtyTop;
    // When the host made the window larger than the GUI's pixels, the uncovered bands are filled
    // separately.
    const bool outside = r->width > r->guiWidth || r->height > r->guiHeight;
    const bool outsideChanged = outside && (r->filledWidth != r->width || r->filledHeight != r->height ||
                                            r->filledGuiWidth != r->guiWidth ||
                                            r->filledGuiHeight != r->guiHeight);
    if (!dirty && !outsideChanged)
        return;
    const auto* pixels = static_cast<const char*>(gui->getPixels(id));
    const int width = gui->getWidth(id);
    const int height = gui->getHeight(id);
    const int bytesPerRow = gui->getBytesPerRow(id);
    // The GUI calls above may have removed the window.
    if ((r = record(id)) == nullptr)
        return;
    // A dirty area reaching past the GUI's pixels means the bands were exposed and must be
    // refilled even if unchanged.
    const bool uncovered = dirty && (r->dirtyRight > r->guiWidth || r->dirtyBottom > r->guiHeight);
    const int left = std::max(r->dirtyLeft, 0), top = std::max(r->dirtyTop, 0);
    // Clipping to the GUI's buffer turns a whole-window mark such as INT_MAX / 2 into the buffer's
    // width and height.
    const int right = std::min(r->dirtyRight, width), bottom = std::min(r->dirtyBottom, height);
    // The dirty area is cleared before the checks below, so a missing buffer drops it instead of
    // retrying it.
    r->dirtyLeft = r->dirtyTop = r->dirtyRight = r->dirtyBottom = 0;
    // Each row must hold width 4-byte pixels, or the copy would read past it.
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < width * 4)
        return;
    // Bands are filled only while the buffer matches the size recorded for the GUI.
    if (outside && width == r->guiWidth && height == r->guiHeight)
        fillOutsideGui(*r, pixels, uncovered);
    if (right <= left || bottom <= top)
        return;
    x11::WindowSurface* surface = surfaceFor(*r, width, height);
    if (surface == nullptr)
        return;
    Display* dpy = connection->display();
    XImage* image = surface->image;
    // Only the dirty rows are copied into the segment, each starting left * 4 bytes in.
    if (surface->shared) {
        const std::size_t rowBytes = static_cast<std::size_t>(right - left) * 4;
        for (int row = top; row < bottom; ++row)
            std::memcpy(image->data + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line + left * 4,
                        pixels + static_cast<std::ptrdiff_t>(row) * bytesPerRow + left * 4, rowBytes);
        XShmPutImage(dpy, r->hwnd, surface->gc, image, left, top, left, top,
                     static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), False);
        // The server reads the segment after this call returns: wait before the next copy writes into it.
        XSync(dpy, False);
    } else {
        // The plain image borrows the GUI's buffer and row pitch for this one call and then lets
        // go of it.
        image->data = const_cast<char*>(pixels);
        image->bytes_per_line = bytesPerRow;
        XPutImage(dpy, r->hwnd, surface->gc, image, left, top, left, top, static_cast<unsigned>(right - left),
                  static_cast<unsigned>(bottom - top));
        image->data = nullptr;
    }
    // The shape follows the pixels just shown.
    if (r->shapedByAlpha)
        shapeToAlpha(*r, pixels, width, height, bytesPerRow);
}

void ToolkitViewHWND::fillOutsideGui(WindowRecord& r, const char* pixels, bool uncovered)
{
    std::uint32_t colour = 0;
    // The bands take the colour of the GUI's top-left pixel.
    std::memcpy(&colour, pixels, sizeof colour);
    if (!uncovered && r.filledWidth == r.width && r.filledHeight == r.height && r.filledGuiWidth == r.guiWidth &&
        r.filledGuiHeight == r.guiHeight && r.filledColour == colour)
        return;
    // The surface is needed only for its graphics context.
    x11::WindowSurface* surface = surfaceFor(r, r.guiWidth, r.guiHeight);
    if (surface == nullptr)
        return;
    // Pixels are 0xAARRGGBB words, as the copies above hand them to X; without alpha below 32 bits.
    XSetForeground(surface->dpy, surface->gc, surface->image->depth >= 32 ? colour : colour & 0xFFFFFFu);
    XRectangle bands[2];
    int count = 0;
    const auto extent = [](int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); };
    // The right band spans the window's full height beside the GUI's area; the bottom band spans
    // the GUI's width below it. E.g. a 500x400 window over 400x300 pixels gets (400,0,100,400) and
    // (0,300,400,100).
    if (r.width > r.guiWidth)
        bands[count++] = {static_cast<short>(std::min(r.guiWidth, 32767)), 0, extent(r.width - r.guiWidth),
                          extent(r.height)};
    if (r.height > r.guiHeight)
        bands[count++] = {0, static_cast<short>(std::min(r.guiHeight, 32767)),
                          extent(std::min(r.width, r.guiWidth)), extent(r.height - r.guiHeight)};
    XFillRectangles(surface->dpy, r.hwnd, surface->gc, bands, count);
    r.filledWidth = r.width, r.filledHeight = r.height;
    r.filledGuiWidth = r.guiWidth, r.filledGuiHeight = r.guiHeight;
    r.filledColour = colour;
}

// A compositing manager owns the selection _NET_WM_CM_S<screen>.
bool ToolkitViewHWND::compositorRunning()
{
    if (connection == nullptr || connection->lost())
        return false;
    Display* dpy = connection->display();
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    return XGetSelectionOwner(dpy, connection->atom(name.c_str())) != None;
}

void ToolkitViewHWND::shapeToAlpha(WindowRecord& r, const char* pixels, int width, int height, int bytesPerRow)
{
    // Runs of at least half opaque pixels, row by row (X rectangles hold 16-bit places and sizes).
    width = std::min(width, 32767);
    // Pixels with alpha of 0x80 or more count as opaque. Runs are stored as (y, start, length);
    // e.g. a row with alphas 00 FF FF 40 90 gives (y,1,2) and (y,4,1).
    height = std::min(height, 32767);
    std::vector<std::int16_t> runs;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * bytesPerRow);
        int x = 0;
        while (x < width) {
            while (x < width && (row[x] >> 24) < 0x80)
                ++x;
            const int start = x;
            while (x < width && (row[x] >> 24) >= 0x80)
                ++x;
            if (x > start) {
                runs.push_back(static_cast<std::int16_t>(y));
                runs.push_back(static_cast<std::int16_t>(start));
                runs.push_back(static_cast<std::int16_t>(x - start));
            }
        }
    }
    // An unchanged shape is not sent again.
    if (r.shapeSet && runs == r.shapeRuns)
        return;
    r.shapeSet = true;
    r.shapeRuns = runs;
    std::vector<XRectangle> rectangles;
    rectangles.reserve(runs.size() / 3);
    // One rectangle one pixel high per run; the runs come in row-major order, which the YXBanded
    // ordering states.
    for (std::size_t i = 0; i + 2 < runs.size(); i += 3)
        rectangles.push_back({runs[i + 1], runs[i], static_cast<unsigned short>(runs[i + 2]), 1});
    // No pixel opaque enough: an empty shape, the window shows nothing.
    XShapeCombineRectangles(connection->display(), r.hwnd, ShapeBounding, 0, 0, rectangles.data(),
                            static_cast<int>(rectangles.size()), ShapeSet, YXBanded);
}

void ToolkitViewHWND::flushWindows()
{
    if (connection == nullptr || connection->lost() || gui == nullptr)
        return;
    // Ids are copied first because painting can change windowIds.
    std::vector<int> ids;
    ids.reserve(windowIds.size());
    for (const auto& entry : windowIds)
        ids.push_back(entry.first);
    for (int id : ids)
        paintWindow(id);
    connection->flush();
}

void ToolkitViewHWND::showExposed()
{
    if (connection == nullptr || connection->lost() || gui == nullptr)
        return;
    // Only Expose events for this view's windows are taken from the queue; everything else stays
    // queued for the normal event handling.
    auto isOurExpose = [](Display*, XEvent* event, XPointer self) -> Bool {
        const auto* view = reinterpret_cast<const ToolkitViewHWND*>(self);
        return event->type == Expose && view->windows.count(event->xexpose.window) > 0;
    };
    XEvent event;
    // This runs while a dialog blocks the run loop; the windows are redrawn from their last pixels
    // without painting the GUI.
    while (XCheckIfEvent(connection->display(), &event, isOurExpose, reinterpret_cast<XPointer>(this)) == True) {
        auto found = windows.find(event.xexpose.window);
        addDirty(found->second, event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                 event.xexpose.y + event.xexpose.height);
    }
    std::vector<int> ids;
    for (const auto& entry : windowIds)
        ids.push_back(entry.first);
    for (int id : ids)
        paintWindow(id, false);
    connection->flush();
}

// Walks up from the host's window (or window 0) and returns the highest window carrying WM_STATE,
// else the root's child; a failed query gives what was found so far.
unsigned long ToolkitViewHWND::topLevelWindow()
{
    if (connection == nullptr || connection->lost())
        return 0;
    Display* dpy = connection->display();
    const WindowRecord* main = record(0);
    Window window = parentWindow != 0 ? parentWindow : main != nullptr ? main->hwnd : 0;
    // Up to the child of the root window; under a window manager that is its frame, and the host's
    // top-level window is the highest one on the way that carries WM_STATE.
    const Atom wmState = connection->atom("WM_STATE");
    Window managed = 0;
    for (int depth = 0; window != 0 && depth < 64; ++depth) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        // A length of 0 asks only whether WM_STATE exists; its value is not read.
        if (XGetWindowProperty(dpy, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                               &value) == Success &&
            type != None)
            managed = window;
        if (value != nullptr)
            XFree(value);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &childCount) == 0)
            return managed;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return managed != 0 ? managed : window;
        window = parent;
    }
    return managed;
}

// ---------------------------------------------------------------------------------------------------------
// Events

void ToolkitViewHWND::handleEvent(XEvent& event)
{
    // An active drag source sees every event first; events it consumes go nowhere else.
    if (dropSource != nullptr && dropSource->handleEvent(event)) {
        if (dropSource->over())
            dropSource.reset();
        return;
    }
    // For DestroyNotify the event's own window field can name the parent, so the destroyed window
    // is used.
    const Window target = event.type == DestroyNotify ? event.xdestroywindow.window : event.xany.window;
    auto found = windows.find(target);
    if (found == windows.end() || gui == nullptr)
        return;
    const int id = found->second.id;
    WindowRecord& r = found->second;
    switch (event.type) {
    case Expose:
        addDirty(r, event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                 event.xexpose.y + event.xexpose.height);
        break;
    case ConfigureNotify: {
        // Only changes to the window itself count.
        if (event.xconfigure.window != target)
            break;
        int x = 0, y = 0;
        // ConfigureNotify positions are relative to the parent (often a frame), so other windows
        // get root coordinates; window 0 stays at 0, 0.
        if (id != 0) {
            Window child = 0;
            XTranslateCoordinates(connection->display(), target, connection->root(), 0, 0, &x, &y, &child);
        }
        const int width = event.xconfigure.width, height = event.xconfigure.height;
        // A notification matching the record changes nothing, which includes the echo of
        // windowGeometryChanged's own move.
        if (x == r.x && y == r.y && width == r.width && height == r.height)
            break;
        r.x = x, r.y = y, r.width = width, r.height = height;
        // The flag stops a change made by the view from being reported back to the GUI.
        if (id != 0 && !applyingGeometry)
            reportGeometry(id);
        break;
    }
    case DestroyNotify:
        // Destroyed by someone else (the host took our parent away, or the user closed the window).
        forgetWindow(id, !destroyingWindow);
        break;
    case ClientMessage:
        // A drop target consumes XDND messages itself.
        if (r.dropTarget != nullptr && r.dropTarget->handleClientMessage(event.xclient))
            break;
        // The close button asks the GUI to close the window; the view does not destroy it.
        if (event.xclient.message_type == connection->atom("WM_PROTOCOLS") && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == connection->atom("WM_DELETE_WINDOW"))
            gui->closeWindow(id);
        break;
    case KeyPress:
    case KeyRelease:
        keyInput(id, event, event.type == KeyPress);
        break;
    case ButtonPress:
        hqz::utils::setChooserOwner(chooserLink.get()); // a dialog opened by this click belongs here
        // Each press allows keepFocusWithinHost a fresh number of take-backs.
        focusTakenBackOnLoss = 0;
        mouseInput(id, event);
        // After the GUI has handled the press, an active keyboard grab takes the focus back from
        // wherever the host put it.
        if (keyboardWindowId >= 0)
            takeFocusBack();
        break;
    case ButtonRelease:
    case MotionNotify:
        mouseInput(id, event);
        break;
    case EnterNotify:
        r.mouseX = event.xcrossing.x;
        r.mouseY = event.xcrossing.y;
        r.trackingMouse = true;
        break;
    case LeaveNotify:
        // Crossings caused by grabs are ignored, so a grab does not tell the GUI the mouse left.
        if (event.xcrossing.mode == NotifyNormal) {
            r.trackingMouse = false;
            gui->mouseLeave(id);
        }
        break;
    case FocusIn:
        if (event.xfocus.detail == NotifyPointer)
            break; // the pointer's window, not a focus of ours
        focusedWindowId = id;
        if (r.inputContext != nullptr)
            XSetICFocus(static_cast<XIC>(r.inputContext));
        break;
    case FocusOut:
        if (focusedWindowId == id)
            focusedWindowId = -1;
        if (r.inputContext != nullptr)
            XUnsetICFocus(static_cast<XIC>(r.inputContext));
        // Only a normal loss to a window outside ours leads to a take-back.
        if (id == keyboardWindowId && event.xfocus.mode == NotifyNormal && event.xfocus.detail != NotifyInferior)
            keepFocusWithinHost();
        break;
    case MapNotify:
        if (id == keyboardWindowId) {
            // The grab came before the window could take the focus (before the view opened, even).
            if (!focusBeforeKnown)
                rememberFocus();
            takeFocus(id, CurrentTime);
        }
        break;
    default:
        break;
    }
}

void ToolkitViewHWND::reportGeometry(int id)
{
    WindowRecord* r = record(id);
    if (r == nullptr)
        return;
    const float s = r->scale;
    // Set around the call so the GUI's reaction to its new geometry is not sent back to the X
    // window.
    applyingGeometry = true;
    gui->setWindowGeometry(id, toGui(r->x, s), toGui(r->y, s), toGui(r->width, s), toGui(r->height, s));
    applyingGeometry = false;
}

void ToolkitViewHWND::keyInput(int id, XEvent& event, bool down)
{
    Display* dpy = connection->display();
    XKeyEvent& key = event.xkey;
    // Only events already read are checked, so the pairing is spotted only when both halves
    // arrived together.
    if (!down && XEventsQueued(dpy, QueuedAfterReading) > 0) {
        // An auto-repeated key arrives as a release and a press at the same time: keep only the press.
        XEvent next;
        XPeekEvent(dpy, &next);
        if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time &&
            next.xkey.window == key.window)
            return;
    }
    // Index 0 ignores Shift. With Num Lock (Mod2), keypad keys take their digit form; e.g. KP_End
    // becomes KP_1.
    KeySym sym = XLookupKeysym(&key, 0);
    if (IsKeypadKey(sym) && (key.state & Mod2Mask) != 0) {
        const KeySym withNumLock = XLookupKeysym(&key, 1);
        if ((withNumLock >= XK_KP_0 && withNumLock <= XK_KP_9) || withNumLock == XK_KP_Decimal)
            sym = withNumLock;
    }
    // Codes 0x10, 0x11 and 0x12 are taken below as Shift, Control and Alt.
    const int vk = x11::virtualKeyForKeySym(sym);

    // The event's state is the one before this key; modifier keys count as already changed.
    // The host's Alt (an adapter that hears of it apart from X) counts in either case.
    const int own = vk == 0x10   ? kModifierShift
                    : vk == 0x11 ? kModifierControl
                    : vk == 0x12 ? kModifierAlt
                                 : 0;
    // E.g. pressing Shift with nothing held: state 0, own Shift, so Shift is down during this key;
    // its release gives 0.
    const int before = modifiersFromState(key.state);
    const int modifiers = withHostAlt(down ? (before | own) : (before & ~own));
    // For as long as this key is handled, getModifiers answers these modifiers.
    const ScopedValue duringThisKey(eventModifiers, modifiers);
    // The GUI hears modifiersChanged only when the set differs from the last one.
    if (modifiers != lastModifiers) {
        lastModifiers = modifiers;
        gui->modifiersChanged(id);
    }
    // The GUI may have closed the window in modifiersChanged.
    if (record(id) == nullptr)
        return;
    bool taken = down ? gui->keyDown(id, vk) : gui->keyUp(id, vk);
    // Text comes from the input method as UTF-8 when the window has one; otherwise XLookupString's
    // Latin-1 bytes are converted one by one.
    if (down) {
        char text[64] = {};
        int length = 0;
        WindowRecord* r = record(id);
        if (r != nullptr && r->inputContext != nullptr) {
            KeySym ignored = 0;
            Status status = 0;
            // One byte is held back for the terminator, and only results that carry characters
            // count.
            length = Xutf8LookupString(static_cast<XIC>(r->inputContext), &key, text, sizeof text - 1,
                                       &ignored, &status);
            if (status != XLookupChars && status != XLookupBoth)
                length = 0;
        } else {
            char latin[16] = {};
            const int n = XLookupString(&key, latin, sizeof latin - 1, nullptr, nullptr);
            std::string utf8;
            for (int i = 0; i < n; ++i)
                hqz::appendUtf8(utf8, static_cast<unsigned char>(latin[i]));
            // Text longer than 63 bytes is cut.
            length = static_cast<int>(std::min(utf8.size(), sizeof text - 1));
            std::memcpy(text, utf8.data(), static_cast<std::size_t>(length));
        }
        length = std::clamp(length, 0, static_cast<int>(sizeof text - 1));
        text[length] = 0;
        // Delete gives no character on the other platforms either.
        if (length > 0 && !(length == 1 && text[0] == 0x7F) && record(id) != nullptr)
            taken = gui->textInput(id, text) || taken;
    }
    // A key neither the GUI's key nor text handling took goes on to the parent.
    if (!taken)
        forwardKey(id, event);
}

void ToolkitViewHWND::forwardKey(int id, XEvent& event)
{
    WindowHandle target = 0;
    // A child window passes keys to its GUI parent's window; window 0 passes them to the host only
    // when forwardInputToParent is set.
    if (id != 0) {
        auto parent = windowIds.find(gui->getParentWindowId(id));
        if (parent != windowIds.end())
            target = parent->second;
    } else if (forwardInputToParent) {
        target = parentWindow;
    }
    if (target == 0 || connection->lost())
        return;
    // The copy is retargeted; XSendEvent marks it as sent, so the receiver can tell it apart from
    // real input.
    XEvent copy = event;
    copy.xkey.window = target;
    XSendEvent(connection->display(), target, False, event.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               &copy);
}

void ToolkitViewHWND::mouseInput(int id, XEvent& event)
{
    Display* dpy = connection->display();
    WindowRecord* r = record(id);
    if (r == nullptr)
        return;
    int x = 0, y = 0;
    unsigned int state = 0;
    if (event.type == MotionNotify) {
        // Only the newest of the moves queued right behind this one matters (never one beyond a button
        // event: that would report the drag before the press).
        XEvent newer;
        // QueuedAlready reads nothing new from the server, so only moves already received are
        // merged.
        while (XEventsQueued(dpy, QueuedAlready) > 0) {
            XPeekEvent(dpy, &newer);
            if (newer.type != MotionNotify || newer.xmotion.window != event.xmotion.window)
                break;
            XNextEvent(dpy, &event);
        }
        x = event.xmotion.x, y = event.xmotion.y, state = event.xmotion.state;
    } else {
        x = event.xbutton.x, y = event.xbutton.y, state = event.xbutton.state;
    }
    // Held for the whole event, so getModifiers answers this event's state.
    const ScopedValue duringThisEvent(eventModifiers, withHostAlt(modifiersFromState(state)));
    r->mouseX = x;
    r->mouseY = y;
    const float s = r->scale;
    const int gx = toGui(x, s), gy = toGui(y, s);
    bool taken = false;
    if (event.type == MotionNotify) {
        r->trackingMouse = true;
        // The delegate hears moves of window 0 only while a button is held, and consumes them when
        // it returns true.
        const bool buttonHeld = (state & (Button1Mask | Button2Mask | Button3Mask)) != 0;
        if (id == 0 && mouseInputDelegate != nullptr && buttonHeld &&
            mouseInputDelegate->handleMouseInput(1, gx, gy))
            return;
        taken = gui->mouseMove(id, gx, gy);
    } else {
        const unsigned int button = event.xbutton.button;
        const bool down = event.type == ButtonPress;
        // Buttons 4 to 7 are wheel steps: 4 gives dy +1, 5 gives -1, 6 gives dx -1 and 7 gives +1.
        if (button >= 4 && button <= 7) {
            if (!down)
                return; // a wheel step is one press and one release
            const float dx = button == 6 ? -1.0f : button == 7 ? 1.0f : 0.0f;
            const float dy = button == 4 ? 1.0f : button == 5 ? -1.0f : 0.0f;
            taken = gui->mouseWheel(id, gx, gy, dx, dy);
        } else {
            // X button 1 (left) is GUI button 1, 3 (right) is 2 and 2 (middle) is 4; any other
            // button is dropped.
            const int guiButton = button == 1 ? 1 : button == 3 ? 2 : button == 2 ? 4 : 0;
            if (guiButton == 0)
                return;
            if (id == 0 && mouseInputDelegate != nullptr &&
                mouseInputDelegate->handleMouseInput(down ? 0 : 2, gx, gy))
                return;
            taken = down ? gui->mouseDown(id, gx, gy, guiButton) : gui->mouseUp(id, gx, gy, guiButton);
        }
    }
    // Mouse events of window 0 the GUI did not take are resent to the host's window with the mask
    // of their type.
    if (!taken && id == 0 && forwardInputToParent && parentWindow != 0 && !connection->lost()) {
        XEvent copy = event;
        copy.xany.window = parentWindow;
        const long mask = event.type == MotionNotify  ? PointerMotionMask
                          : event.type == ButtonPress ? ButtonPressMask
                                                      : ButtonReleaseMask;
        XSendEvent(dpy, parentWindow, False, mask, &copy);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Scale

float ToolkitViewHWND::getWindowDpiScale(WindowHandle window)
{
    // A host-set scale overrides the system's for every window.
    if (hostScale > 0.0f)
        return hostScale;
    if (window == 0 || connection == nullptr || connection->lost())
        return 1.0f;
    return connection->systemScale();
}

bool ToolkitViewHWND::setHostScale(float scale)
{
    // 0 clears the override; any other value must be finite and between 0.5 and 4.
    if (scale != 0.0f && !(std::isfinite(scale) && scale >= 0.5f && scale <= 4.0f))
        return false;
    hostScale = scale;
    // Existing windows take the new scale at once.
    applyWindowScale();
    // Before window 0 is made the GUI already sizes it at the host's scale, so that the size a host reads
    // before it makes its frame is the one the editor opens with.
    if (hostScale > 0.0f && record(0) == nullptr && gui != nullptr)
        gui->setWindowScale(0, hostScale);
    return true;
}

void ToolkitViewHWND::applyWindowScale()
{
    std::vector<int> ids;
    for (const auto& entry : windowIds)
        ids.push_back(entry.first);
    for (int id : ids) {
        WindowRecord* r = record(id);
        // Every window gets the same scale, and the GUI is told only of changes.
        const float now = getWindowDpiScale(parentWindow);
        if (r == nullptr || r->scale == now)
            continue;
        r->scale = now;
        if (gui != nullptr)
            gui->setWindowScale(id, now);
    }
}

float ToolkitViewHWND::getWindowScale(int id)
{
    const WindowRecord* r = record(id);
    return r != nullptr ? r->scale : 1.0f;
}

float ToolkitViewHWND::getSystemScale()
{
    return connection != nullptr && !connection->lost() ? connection->systemScale() : 1.0f;
}

// ---------------------------------------------------------------------------------------------------------
// Operating-system operations

void ToolkitViewHWND::setCursorPosition(int x, int y)
{
    if (connection == nullptr || connection->lost())
        return;
    // GUI units on the screen become root pixels at the host window's scale.
    const float s = parentWindow != 0 ? getWindowDpiScale(parentWindow) : 1.0f;
    XWarpPointer(connection->display(), None, connection->root(), 0, 0, 0, 0, toPixels(x, s), toPixels(y, s));
    connection->flush();
}

bool ToolkitViewHWND::pointerOnScreen(int& x, int& y, unsigned int& mask)
{
    x = y = 0;
    mask = 0;
    if (connection == nullptr || connection->lost())
        return false;
    Window rootReturn = 0, child = 0;
    int winX = 0, winY = 0;
    // Root coordinates and the button and modifier mask; zeros when the query fails.
    return XQueryPointer(connection->display(), connection->root(), &rootReturn, &child, &x, &y, &winX, &winY,
                         &mask) == True;
}

int ToolkitViewHWND::getCursorX()
{
    int x = 0, y = 0;
    unsigned int mask = 0;
    pointerOnScreen(x, y, mask);
    // Root pixels back to GUI units at the host window's scale.
    return toGui(x, parentWindow != 0 ? getWindowDpiScale(parentWindow) : 1.0f);
}

int ToolkitViewHWND::getCursorY()
{
    int x = 0, y = 0;
    unsigned int mask = 0;
    pointerOnScreen(x, y, mask);
    return toGui(y, parentWindow != 0 ? getWindowDpiScale(parentWindow) : 1.0f);
}

void ToolkitViewHWND::setCursor(int id, int kind)
{
    WindowRecord* r = record(id);
    // A kind already set is a no-op; the resize kinds below count as set even when no image could
    // be made.
    if (r == nullptr || kind == r->cursorKind || connection->lost())
        return;
    r->cursorKind = kind;
    // The resize cursors come from built-in images and so become owned cursors.
    if (kind == kCursorRowResize || kind == kCursorColumnResize) {
        x11::BuiltinCursor image;
        if (x11::builtinCursor(kind, image))
            setCursorImage(id, reinterpret_cast<const char*>(image.pixels), image.width, image.height,
                           image.hotX, image.hotY);
        return;
    }
    // Shared cursors come from the connection and are not owned, so they are never freed here.
    const unsigned long previous = r->cursor;
    const bool previousOwned = r->ownsCursor;
    r->cursor = connection->cursorForKind(kind);
    r->ownsCursor = false;
    XDefineCursor(connection->display(), r->hwnd, r->cursor);
    // The old cursor is freed only after the new one is defined, so the window never shows a freed
    // cursor.
    if (previousOwned && previous != 0)
        XFreeCursor(connection->display(), previous);
    connection->flush();
}

void ToolkitViewHWND::setCursorImage(int id, const char* pixels, int width, int height, int hotX, int hotY)
{
    WindowRecord* r = record(id);
    // Cursor images are small; anything else is refused rather than read.
    if (r == nullptr || pixels == nullptr || width <= 0 || height <= 0 || width > 256 || height > 256 ||
        connection->lost())
        return;
    // -1 puts the hot spot in the centre; e.g. 32x32 gives 16, 16.
    if (hotX == -1)
        hotX = width / 2;
    if (hotY == -1)
        hotY = height / 2;
    const unsigned long previous = r->cursor;
    const bool previousOwned = r->ownsCursor;
    r->cursor = connection->createImageCursor(pixels, width, height, hotX, hotY);
    r->ownsCursor = r->cursor != 0;
    // When no cursor could be made, the window falls back to its parent's.
    if (r->cursor != 0)
        XDefineCursor(connection->display(), r->hwnd, r->cursor);
    else
        XUndefineCursor(connection->display(), r->hwnd);
    if (previousOwned && previous != 0)
        XFreeCursor(connection->display(), previous);
    connection->flush();
}

void ToolkitViewHWND::setDragDropEnabled(int id, bool enabled)
{
    WindowRecord* r = record(id);
    if (r == nullptr || selections == nullptr || connection->lost())
        return;
    // Making a DropTarget marks the window; disabling unmarks it before deletion, since its
    // destructor does not.
    if (enabled && r->dropTarget == nullptr) {
        r->dropTarget = std::make_unique<DropTarget>(this, id, r->hwnd, *connection, *selections);
    } else if (!enabled && r->dropTarget != nullptr) {
        r->dropTarget->unmark();
        r->dropTarget.reset();
        connection->flush();
    }
}

void ToolkitViewHWND::startDrag(int id, int kind, const char* text, const void*, int, int, int, int)
{
    WindowRecord* r = record(id);
    if (r == nullptr || text == nullptr || selections == nullptr || connection->lost())
        return;
    dropSource.reset(); // a drag still waiting for its target's answer ends here
    // Kind 0 is passed to DataObject as 1, and any other kind as 0.
    auto data = std::make_shared<const DataObject>(text, kind == 0 ? 1 : 0);
    dropSource = std::make_unique<DropSource>(*connection, *selections, r->hwnd, std::move(data));
    // A drag that fails to start is discarded at once.
    if (!dropSource->start())
        dropSource.reset();
}

void ToolkitViewHWND::windowGeometryChanged(int id)
{
    WindowRecord* r = record(id);
    if (r == nullptr || applyingGeometry || connection->lost())
        return;
    const float s = r->scale;
    const int width = windowExtent(gui->getWidth(id));
    const int height = windowExtent(gui->getHeight(id));
    const int x = id == 0 ? 0 : toPixels(gui->getWindowX(id), s);
    const int y = id == 0 ? 0 : toPixels(gui->getWindowY(id), s);
    // The GUI calls above may have removed the window.
    if ((r = record(id)) == nullptr)
        return;
    Display* dpy = connection->display();
    applyingGeometry = true;
    // Window 0 is only resized; its position belongs to the host.
    if (id == 0) {
        // The host's window may take this as a request only (an embedder redirecting its children's
        // configuration sizes window 0 when it gets to it): the window's size is learnt from its notification.
        XResizeWindow(dpy, r->hwnd, static_cast<unsigned>(width), static_cast<unsigned>(height));
    } else {
        // A fixed-size window's hints change first, since a window manager holds it to the old
        // minimum and maximum.
        if ((r->flags & kFlagResizable) == 0) {
            XSizeHints size{};
            size.flags = PPosition | USPosition | PSize | PMinSize | PMaxSize;
            size.x = x, size.y = y;
            size.width = size.min_width = size.max_width = width;
            size.height = size.min_height = size.max_height = height;
            XSetWMNormalHints(dpy, r->hwnd, &size);
        }
        XMoveResizeWindow(dpy, r->hwnd, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // The record takes the new geometry now, so the ConfigureNotify that follows matches it
        // and is not reported back.
        r->x = x, r->y = y;
        r->width = width, r->height = height;
    }
    // The GUI's pixel size is what paintWindow compares against to fill any bands.
    r->guiWidth = width, r->guiHeight = height;
    applyingGeometry = false;
    updateWindow(id, 0, 0, 0, 0);
    connection->flush();
    // The host's frame follows window 0 when it agrees; a refusal leaves the host's windows alone.
    if (id == 0 && callbacks != nullptr)
        callbacks->requestResize(width, height);
}

void ToolkitViewHWND::windowVisibleChanged(int id)
{
    WindowRecord* r = record(id);
    // Window 0's visibility belongs to the host.
    if (r == nullptr || id == 0 || connection->lost())
        return;
    const bool visible = gui->isWindowVisible(id);
    if ((r = record(id)) == nullptr)
        return;
    if (visible)
        XMapWindow(connection->display(), r->hwnd);
    else
        XUnmapWindow(connection->display(), r->hwnd);
    connection->flush();
}

int ToolkitViewHWND::getModifiers()
{
    // While an input event is handled, its own modifiers: the keys may have changed since it was sent.
    if (eventModifiers >= 0)
        return eventModifiers;
    // Outside an event, the pointer query's mask gives the current modifiers.
    int x = 0, y = 0;
    unsigned int mask = 0;
    pointerOnScreen(x, y, mask);
    return withHostAlt(modifiersFromState(mask));
}

// Adds Alt when the host's callbacks report it held.
int ToolkitViewHWND::withHostAlt(int modifiers)
{
    return callbacks != nullptr && callbacks->isAltKeyDown() ? modifiers | kModifierAlt : modifiers;
}

void ToolkitViewHWND::grabMouse(int id)
{
    WindowRecord* r = record(id);
    if (r == nullptr || connection->lost())
        return;
    // With owner_events False, all pointer events go to this window until release.
    const int result = XGrabPointer(connection->display(), r->hwnd, False,
                                    ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                        EnterWindowMask | LeaveWindowMask,
                                    GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    // A refused grab leaves no window marked as grabbing.
    if (result == GrabSuccess)
        grabbedWindowId = id;
}

// Only the window holding the grab can release it.
void ToolkitViewHWND::releaseMouse(int id)
{
    if (grabbedWindowId != id || record(id) == nullptr || connection->lost())
        return;
    XUngrabPointer(connection->display(), CurrentTime);
    connection->flush();
    grabbedWindowId = -1;
}

namespace {

// IsViewable needs the window and all its ancestors mapped.
bool isViewable(Display* dpy, Window window)
{
    XWindowAttributes attributes{};
    return window != 0 && XGetWindowAttributes(dpy, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

} // namespace

// A grab made before the view opens is remembered and takes effect at MapNotify.
void ToolkitViewHWND::grabKeyboard(int id)
{
    // A grab made while the GUI is built, before the view opens (a view that keeps the keyboard while it
    // shows), holds from when its window is mapped.
    if (connection == nullptr || connection->lost() || (record(id) == nullptr && isOpen))
        return;
    // The focus before a grab is remembered only at the first grab, so a second grab does not take
    // ours as the place to return to.
    if (keyboardWindowId < 0)
        rememberFocus();
    keyboardWindowId = id;
    // The take-back count starts again with each grab.
    focusTakenBackOnLoss = 0;
    takeFocus(id, CurrentTime);
}

void ToolkitViewHWND::rememberFocus()
{
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(connection->display(), &focus, &revertTo);
    // Focus on our own windows, or on a window that reads no keys, is not remembered.
    focusBeforeKnown = windows.count(focus) == 0 && !readsNoKeys(focus);
    focusBefore = focusBeforeKnown ? focus : 0;
}

void ToolkitViewHWND::keepFocusWithinHost()
{
    // A host may move the focus within its own window some time after a press reached us (a GTK host
    // does so when the window manager's WM_TAKE_FOCUS reaches it), so the press alone cannot keep it. A
    // focus that went to another top-level window (another plug-in window, another program) is left
    // there. A host that insists is given the last word after a few rounds.
    constexpr int kMostTakeBacksPerPress = 4;
    // At most four take-backs per press; after that the host keeps the focus.
    if (connection->lost() || focusTakenBackOnLoss >= kMostTakeBacksPerPress)
        return;
    Display* dpy = connection->display();
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(dpy, &focus, &revertTo);
    // Focus already ours, None or PointerRoot needs no take-back.
    if (windows.count(focus) != 0 || focus == None || focus == PointerRoot)
        return;
    const Window top = topLevelWindow();
    Window window = focus;
    bool insideHost = false;
    // The loss counts only if the host's top-level window is the focus or one of its ancestors.
    for (int depth = 0; window != 0 && depth < 64 && !insideHost; ++depth) {
        insideHost = window == top;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree(children);
        window = parent == root ? 0 : parent;
    }
    if (!insideHost)
        return;
    // The count rises only for losses that are taken back.
    ++focusTakenBackOnLoss;
    if (!readsNoKeys(focus)) {
        focusBeforeKnown = true; // where the host reads its keys: it gets them back when the edit ends
        focusBefore = focus;
    }
    takeFocus(keyboardWindowId, CurrentTime);
}

// Only the grabbing window can release the grab, and the focus then returns.
void ToolkitViewHWND::releaseKeyboard(int id)
{
    if (id != keyboardWindowId || connection->lost())
        return;
    keyboardWindowId = -1;
    giveFocusBack();
}

void ToolkitViewHWND::takeFocusBack()
{
    if (connection->lost())
        return;
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(connection->display(), &focus, &revertTo);
    if (windows.count(focus) != 0)
        return;
    // Where the host put it on this press is where its keys are read: it gets the focus back later.
    if (!readsNoKeys(focus)) {
        focusBeforeKnown = true;
        focusBefore = focus;
    }
    // Managers stamp the focus they give on a click with the press's time or with the server's current
    // one, and a request stamped earlier than the last change is ignored: the press, ours and the newest
    // input we know of, takes the focus at the current time.
    takeFocus(keyboardWindowId, CurrentTime);
}

// The host's parent window, the root and None do not read keys, so the focus is never handed back
// to them.
bool ToolkitViewHWND::readsNoKeys(unsigned long window) const
{
    return window == None || (window == parentWindow && parentWindow != 0) || window == connection->root();
}

void ToolkitViewHWND::takeFocus(int id, unsigned long time)
{
    WindowRecord* r = record(id);
    if (r == nullptr || connection->lost() || !isViewable(connection->display(), r->hwnd))
        return; // a window not shown yet takes it when it is mapped
    // RevertToParent sends the focus to the parent if this window goes.
    XSetInputFocus(connection->display(), r->hwnd, RevertToParent, time);
    connection->flush();
}

void ToolkitViewHWND::giveFocusBack()
{
    // The remembered focus is cleared first, so every path below forgets it.
    const bool known = focusBeforeKnown;
    const Window before = focusBefore;
    focusBeforeKnown = false;
    focusBefore = 0;
    if (connection == nullptr || connection->lost())
        return;
    Display* dpy = connection->display();
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(dpy, &focus, &revertTo);
    // Ours, or where the server put it when a window of ours went.
    if (windows.count(focus) == 0 && !readsNoKeys(focus))
        return; // someone else took it meanwhile
    // Without a remembered focus that is still shown, the focus goes to the host's top-level
    // window, or failing that follows the pointer.
    Window target = PointerRoot;
    if (known && (before == PointerRoot || isViewable(dpy, before))) {
        target = before;
    } else {
        const Window top = topLevelWindow();
        if (isViewable(dpy, top))
            target = top;
    }
    // PointerRoot reverts to PointerRoot, and any window reverts to its parent.
    XSetInputFocus(dpy, target, target == PointerRoot ? RevertToPointerRoot : RevertToParent, CurrentTime);
    // The top-level may read keys on a window of its own, so it is asked to move the focus there.
    offerFocusToClient(target);
    connection->flush();
}

void ToolkitViewHWND::offerFocusToClient(unsigned long window)
{
    // A top-level that takes part in WM_TAKE_FOCUS reads its keys on a window of its own choosing (a GTK
    // host's hidden focus window), not on the top-level itself: it is asked to put the focus there, as a
    // window manager would ask it.
    if (window == PointerRoot || window == None)
        return;
    Display* dpy = connection->display();
    const Atom protocols = connection->atom("WM_PROTOCOLS");
    const Atom takeFocus = connection->atom("WM_TAKE_FOCUS");
    Atom* list = nullptr;
    int count = 0;
    bool takesPart = false;
    // The message is sent only to windows listing WM_TAKE_FOCUS among their protocols.
    if (XGetWMProtocols(dpy, window, &list, &count) != 0) {
        takesPart = std::find(list, list + count, takeFocus) != list + count;
        XFree(list);
    }
    if (!takesPart)
        return;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = protocols;
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(takeFocus);
    message.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &message);
}

x11::MonitorArea ToolkitViewHWND::monitorOf(int id)
{
    const WindowRecord* r = record(id);
    int x = INT_MIN, y = INT_MIN; // no window: the primary monitor
    if (r != nullptr) {
        Window child = 0;
        // The window's centre in root coordinates picks its monitor.
        XTranslateCoordinates(connection->display(), r->hwnd, connection->root(), r->width / 2, r->height / 2,
                              &x, &y, &child);
    }
    return connection->monitorAt(x, y);
}

int ToolkitViewHWND::getScreenWidth(int id)
{
    return connection != nullptr && !connection->lost() ? monitorOf(id).width() : 0;
}

int ToolkitViewHWND::getScreenHeight(int id)
{
    return connection != nullptr && !connection->lost() ? monitorOf(id).height() : 0;
}

OSInterface::Rect ToolkitViewHWND::getScreenWorkArea(int id)
{
    if (connection == nullptr || connection->lost())
        return {};
    const x11::MonitorArea area = connection->workAreaOf(monitorOf(id));
    return {area.left, area.top, area.right, area.bottom};
}

// The window's root origin in GUI units at its scale; false when the window or connection is
// missing.
bool ToolkitViewHWND::screenOrigin(int id, int& x, int& y)
{
    const WindowRecord* r = record(id);
    if (r == nullptr || connection == nullptr || connection->lost())
        return false;
    Window child = 0;
    XTranslateCoordinates(connection->display(), r->hwnd, connection->root(), 0, 0, &x, &y, &child);
    x = toGui(x, r->scale);
    y = toGui(y, r->scale);
    return true;
}

// Without a window, the GUI's own position is answered.
int ToolkitViewHWND::getWindowScreenX(int id)
{
    int x = 0, y = 0;
    if (screenOrigin(id, x, y))
        return x;
    return gui != nullptr ? gui->getWindowX(id) : 0;
}

int ToolkitViewHWND::getWindowScreenY(int id)
{
    int x = 0, y = 0;
    if (screenOrigin(id, x, y))
        return y;
    return gui != nullptr ? gui->getWindowY(id) : 0;
}

void ToolkitViewHWND::raiseWindow(int id)
{
    WindowRecord* r = record(id);
    if (r == nullptr || connection->lost())
        return;
    XRaiseWindow(connection->display(), r->hwnd);
    connection->flush();
}

void ToolkitViewHWND::setWindowAlpha(int id, float alpha)
{
    WindowRecord* r = record(id);
    if (r == nullptr || connection->lost())
        return;
    // NaN or infinite counts as opaque, and the rest is clamped to 0 to 1.
    r->alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 1.0f;
    // Per-pixel windows take alpha from their pixels, so they are only repainted.
    if (r->perPixelAlpha) {
        updateWindow(id, 0, 0, 0, 0);
        return;
    }
    const Atom opacity = connection->atom("_NET_WM_WINDOW_OPACITY");
    // Full opacity removes the property instead of setting its maximum.
    if (r->alpha >= 1.0f) {
        XDeleteProperty(connection->display(), r->hwnd, opacity);
    } else {
        const long value = static_cast<long>(static_cast<double>(r->alpha) * 0xFFFFFFFFu);
        XChangeProperty(connection->display(), r->hwnd, opacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    connection->flush();
}

void ToolkitViewHWND::setClipboardText(const char* text)
{
    // The new text is held in full before the clipboard changes hands; a refusal keeps the old content.
    // The process's clipboard window owns it, so that the text outlives this editor.
    if (text == nullptr || connection == nullptr || connection->lost())
        return;
    if (x11::Clipboard* clipboard = x11::Clipboard::instance())
        clipboard->setText(text);
}

const char* ToolkitViewHWND::getClipboardText()
{
    // The returned pointer stays valid until the next call, which clears the text.
    clipboardText.clear();
    if (selections == nullptr || connection->lost())
        return clipboardText.c_str();
    // One deadline covers both targets, so a slow owner costs at most kClipboardMilliseconds in
    // all.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardMilliseconds);
    const Atom clipboard = connection->atom("CLIPBOARD");
    for (const char* target : {"UTF8_STRING", "STRING"}) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        std::string bytes;
        if (left.count() <= 0 ||
            !selections->read(clipboard, connection->atom(target), CurrentTime, static_cast<int>(left.count()), bytes))
            continue;
        bytes.resize(std::min(bytes.size(), bytes.find('\0'))); // the text ends at its first zero byte
        // Only STRING starts with 'S', and its Latin-1 text is converted; UTF8_STRING is passed on
        // as read.
        clipboardText = target[0] == 'S' ? latin1ToUtf8(bytes) : bytes;
        break;
    }
    return clipboardText.c_str();
}

void ToolkitViewHWND::openUrl(const char* url)
{
    if (url == nullptr || !isOpenableUrl(url))
        return;
    // Only http, https and mailto URLs get this far.
    hqz::utils::startProgram(urlOpenCommand(url));
}

} // namespace Toolkit
