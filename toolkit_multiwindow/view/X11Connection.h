#pragma once
// The editor's own connection to the X server: one Display* per process (never the host's), opened on
// first use and closed when its last holder lets go. A thread that serves selections without the editors
// opens a private connection of its own (openPrivate).
//
// - Errors: while any of our connections is open, process-wide X error and I/O error handlers record
//   errors of that connection (count, last code, serial) instead of ending the process, and pass errors of
//   other connections (the host's) on to the handlers that were installed before. A lost connection ends
//   nothing either: it is marked lost and every user sees lost() from then on. Nothing may call into a lost
//   connection any more: Xlib keeps its display locked for the thread that met the loss, so a call from any
//   other thread would wait for ever. Its users stop using it (the views take its descriptor out of the
//   host's run loop and stop drawing); when the last one lets go, only its descriptor is closed and the
//   display is left to the process's end. acquire() then makes a new connection.
// - Events: windows are routed to an EventSink; processEvents() drains what the server sent and hands
//   each event to the sink of its window, looked up again for every event (a sink may remove windows).
// - Shared resources: atoms, cursors by kind, the hidden cursor, the input method, the 32-bit ARGB visual.
//
// Threads: a connection is used on one thread: the shared one on the main thread, a private one on the
// thread that serves with it (opened and closed on any thread while that thread does not run). lost() may
// be asked on any thread.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit::x11 {

class EventSink
{
  public:
    virtual void handleEvent(XEvent& event) = 0;

  protected:
    ~EventSink() = default;
};

// Told when the desktop's scale (Xft.dpi) changes.
class ScaleListener
{
  public:
    virtual void systemScaleChanged() = 0;

  protected:
    ~ScaleListener() = default;
};

// Xft.dpi / 96 from an X resource string, 1 when it is missing or outside 0.5..4.
float scaleFromResources(const char* resources);

struct MonitorArea
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

class Connection
{
  public:
    // The live connection, or a new one (also when the live one was lost); null when no X display can be
    // opened.
    static std::shared_ptr<Connection> acquire();
    // A new connection shared with nobody, without input method and desktop-scale tracking; null when no
    // X display can be opened.
    static std::shared_ptr<Connection> openPrivate();

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    Display* display() const { return dpy; }
    int fd() const;
    Window root() const;
    bool lost() const { return connectionLost.load(std::memory_order_relaxed); }

    // Errors recorded on this connection so far, and whether one was reported for a request sent at or
    // after `serial` (NextRequest before the requests). errorsSince syncs first.
    std::uint64_t errorCount() const { return errors; }
    int lastErrorCode() const { return lastError; }
    bool errorsSince(unsigned long serial);

    Atom atom(const char* name);

    void addWindow(Window window, EventSink* sink);
    void removeWindow(Window window);
    // Number of windows routed to sinks (windows of every view of the process).
    std::size_t windowCount() const { return sinks.size(); }
    // Drains every pending event; each goes through the input method's filter, then to its window's sink.
    void processEvents();
    void flush();
    // Frees a graphics context made on this connection; after a loss it is only kept (see above).
    void freeGC(GC gc);

    // Cursor for a setCursor kind (kinds outside 0..22 and 23 give the hidden cursor); owned here.
    Cursor cursorForKind(int kind);
    // Cursor from 32-bit premultiplied ARGB pixels (rows from the top); owned by the caller. 0 on failure.
    Cursor createImageCursor(const void* pixels, int width, int height, int hotX, int hotY);
    XIM inputMethod() const { return im; }
    // A 32-bit TrueColor visual with alpha, or null.
    Visual* argbVisual(int* depth);
    bool shmAvailable() const { return hasShm; }
    // Makes new window images plain ones (XPutImage), as on a server that refuses shared memory.
    void setSharedMemoryAllowed(bool allowed) { hasShm = allowed && shmSupported; }

    // Xft.dpi / 96 when the resource is set to a sensible value, else 1; kept current.
    float systemScale() const { return scale; }
    void addScaleListener(ScaleListener* listener);
    void removeScaleListener(ScaleListener* listener);
    // The monitor (XRandR) that holds the point, else the primary, else the whole screen.
    MonitorArea monitorAt(int x, int y);
    // The monitor's work area from _NET_WORKAREA, else the monitor itself.
    MonitorArea workAreaOf(const MonitorArea& monitor);

  private:
    Connection() = default;
    bool openDisplay(bool forEditors);
    static int onError(Display* display, XErrorEvent* event);
    void readSystemScale();
    static int onIOError(Display* display);
    static void onConnectionLost(Display* display, void* self);

    Display* dpy = nullptr;
    std::atomic<bool> connectionLost{false};
    std::uint64_t errors = 0;
    int lastError = 0;
    unsigned long lastErrorSerial = 0;
    bool hasShm = false;
    bool shmSupported = false;
    XIM im = nullptr;
    std::map<std::string, Atom> atoms;
    std::map<Window, EventSink*> sinks;
    std::map<int, Cursor> cursors;
    std::vector<ScaleListener*> scaleListeners;
    float scale = 1.0f;
    bool argbLooked = false;
    Visual* argb = nullptr;
    int argbDepth = 0;
};

// freedesktop cursor name and core-font fallback for a setCursor kind; name null for the hidden cursor.
struct CursorLook
{
    const char* name;
    unsigned int fontShape;
};
CursorLook cursorLookForKind(int kind);

// The two built-in cursor images (opaque black on transparent): kind 12 (15 x 16, hot spot 7, 8) and
// kind 13 (16 x 19, hot spot 8, 10). False for other kinds. `pixels` holds at least width x height values.
struct BuiltinCursor
{
    int width, height, hotX, hotY;
    std::uint32_t pixels[16 * 19];
};
bool builtinCursor(int kind, BuiltinCursor& out);

} // namespace Toolkit::x11
