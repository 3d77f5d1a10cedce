#include "toolkit_multiwindow/view/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <unistd.h>

namespace Toolkit::x11 {

namespace {

std::weak_ptr<Connection> liveConnection;

// Our open connections, for the error handlers (which run on the thread of the failing connection), and
// the handlers they replaced. Never destroyed (a connection may close after the library's statics), so the
// list lets go of its memory whenever it empties.
struct OpenConnections
{
    std::mutex lock;
    std::vector<Connection*> open;
    XErrorHandler previousErrorHandler = nullptr; // restored when the last connection closes
    XIOErrorHandler previousIOErrorHandler = nullptr;
};

OpenConnections& openConnections()
{
    alignas(OpenConnections) static unsigned char storage[sizeof(OpenConnections)];
    static OpenConnections* const instance = new (storage) OpenConnections();
    return *instance;
}

// Displays of connections that were lost. After a loss Xlib keeps the display locked for the thread that
// met it (it expects the process to end), so any call from another thread, XCloseDisplay included, would
// wait for ever, and even on that thread a call can do nothing useful: such a display is never called
// again. Its descriptor is closed; the display's memory and what was made on it stay here, reachable,
// until the process ends. Never destroyed (a connection may close after the library's statics).
struct LostDisplays
{
    std::mutex lock;
    std::vector<Display*> displays;
    std::vector<void*> leftovers; // Xlib objects of those displays (graphics contexts, input methods)
};

LostDisplays& lostDisplays()
{
    alignas(LostDisplays) static unsigned char storage[sizeof(LostDisplays)];
    static LostDisplays* const instance = new (storage) LostDisplays();
    return *instance;
}

// The open connection of ours on that display, or null (a display of the host's or of another library).
// The caller holds all.lock.
Connection* openConnectionOf(OpenConnections& all, Display* display)
{
    for (Connection* connection : all.open)
        if (connection->display() == display)
            return connection;
    return nullptr;
}

} // namespace

std::shared_ptr<Connection> Connection::acquire()
{
    // A lost connection stays with the views that still hold it; new users get a connection of their own.
    if (auto live = liveConnection.lock(); live != nullptr && !live->lost())
        return live;
    std::shared_ptr<Connection> made(new Connection());
    if (!made->openDisplay(true))
        return nullptr;
    liveConnection = made;
    return made;
}

std::shared_ptr<Connection> Connection::openPrivate()
{
    std::shared_ptr<Connection> made(new Connection());
    if (!made->openDisplay(false))
        return nullptr;
    return made;
}

bool Connection::openDisplay(bool forEditors)
{
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr)
        return false;
    {
        OpenConnections& all = openConnections();
        std::lock_guard hold(all.lock);
        if (all.open.empty()) {
            all.previousErrorHandler = XSetErrorHandler(&Connection::onError);
            // Xlib's default handler for a lost connection ends the process before the exit handler is
            // asked: ours returns for our connections and leaves every other one to the handler before it.
            all.previousIOErrorHandler = XSetIOErrorHandler(&Connection::onIOError);
        }
        all.open.push_back(this);
    }
    XSetIOErrorExitHandler(dpy, &Connection::onConnectionLost, this);
    hasShm = shmSupported = XShmQueryExtension(dpy) == True;
    if (!forEditors)
        return true;
    // The input method turns key presses into text; without one, text comes from the key symbols.
    XSetLocaleModifiers("");
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    // Desktop scale changes arrive as a new resource string on the root window.
    XSelectInput(dpy, root(), PropertyChangeMask);
    readSystemScale();
    return true;
}

Connection::~Connection()
{
    if (dpy == nullptr)
        return;
    if (!connectionLost) {
        for (auto& entry : cursors)
            XFreeCursor(dpy, entry.second);
        if (im != nullptr)
            XCloseIM(im);
        im = nullptr;
        XSync(dpy, False); // may meet the loss itself
    }
    const bool lostNow = connectionLost.load();
    {
        OpenConnections& all = openConnections();
        std::lock_guard hold(all.lock);
        std::erase(all.open, this);
        if (all.open.empty()) {
            std::vector<Connection*>().swap(all.open);
            // Only take our handlers out when nobody replaced them in the meantime.
            XErrorHandler ours = XSetErrorHandler(all.previousErrorHandler);
            if (ours != &Connection::onError)
                XSetErrorHandler(ours);
            XIOErrorHandler oursIO = XSetIOErrorHandler(all.previousIOErrorHandler);
            if (oursIO != &Connection::onIOError)
                XSetIOErrorHandler(oursIO);
        }
    }
    if (!lostNow) {
        XCloseDisplay(dpy);
        return;
    }
    // Nothing more goes to a lost display (see LostDisplays): its socket is closed by hand (Xlib leaves it
    // open on a connection in error), and nobody watches that descriptor any more (every view took it out
    // of its run loop when it saw the loss, and every holder of this connection is gone).
    ::close(ConnectionNumber(dpy));
    LostDisplays& lost = lostDisplays();
    std::lock_guard hold(lost.lock);
    lost.displays.push_back(dpy);
    if (im != nullptr)
        lost.leftovers.push_back(im);
}

void Connection::freeGC(GC gc)
{
    if (gc == nullptr)
        return;
    if (!connectionLost) {
        XFreeGC(dpy, gc);
        return;
    }
    LostDisplays& lost = lostDisplays();
    std::lock_guard hold(lost.lock);
    lost.leftovers.push_back(gc);
}

int Connection::onError(Display* display, XErrorEvent* event)
{
    XErrorHandler previous = nullptr;
    {
        OpenConnections& all = openConnections();
        std::lock_guard hold(all.lock);
        if (Connection* connection = openConnectionOf(all, display)) {
            ++connection->errors;
            connection->lastError = event->error_code;
            connection->lastErrorSerial = event->serial;
            return 0;
        }
        previous = all.previousErrorHandler;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

int Connection::onIOError(Display* display)
{
    XIOErrorHandler previous = nullptr;
    {
        OpenConnections& all = openConnections();
        std::lock_guard hold(all.lock);
        if (Connection* connection = openConnectionOf(all, display)) {
            connection->connectionLost = true;
            return 0;
        }
        previous = all.previousIOErrorHandler;
    }
    if (previous != nullptr)
        return previous(display);
    std::fprintf(stderr, "X connection to %s lost\n", DisplayString(display));
    std::exit(1); // what Xlib does by default for connections that are not ours
}

void Connection::onConnectionLost(Display*, void* self)
{
    // Returning keeps the process alive; Xlib refuses every further request on this display.
    static_cast<Connection*>(self)->connectionLost = true;
}

int Connection::fd() const
{
    return dpy != nullptr ? ConnectionNumber(dpy) : -1;
}

Window Connection::root() const
{
    return DefaultRootWindow(dpy);
}

bool Connection::errorsSince(unsigned long serial)
{
    if (connectionLost)
        return true;
    XSync(dpy, False);
    return errors > 0 && lastErrorSerial >= serial;
}

Atom Connection::atom(const char* name)
{
    auto found = atoms.find(name);
    if (found != atoms.end())
        return found->second;
    const Atom value = XInternAtom(dpy, name, False);
    atoms.emplace(name, value);
    return value;
}

void Connection::addWindow(Window window, EventSink* sink)
{
    sinks[window] = sink;
}

void Connection::removeWindow(Window window)
{
    sinks.erase(window);
}

void Connection::processEvents()
{
    if (connectionLost)
        return;
    while (!connectionLost && XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (XFilterEvent(&event, None) == True)
            continue;
        if (event.type == PropertyNotify && event.xproperty.window == root() &&
            event.xproperty.atom == XA_RESOURCE_MANAGER) {
            const float before = scale;
            readSystemScale();
            if (scale != before)
                for (ScaleListener* listener : std::vector<ScaleListener*>(scaleListeners))
                    if (std::find(scaleListeners.begin(), scaleListeners.end(), listener) !=
                        scaleListeners.end())
                        listener->systemScaleChanged();
            continue;
        }
        auto found = sinks.find(event.xany.window);
        if (found == sinks.end() && event.type == DestroyNotify)
            found = sinks.find(event.xdestroywindow.window);
        if (found != sinks.end())
            found->second->handleEvent(event);
    }
}

void Connection::flush()
{
    if (!connectionLost)
        XFlush(dpy);
}

CursorLook cursorLookForKind(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 11:
    case 20:
    case 21:
    case 22:
        return {"default", XC_left_ptr};
    case 2:
        return {"up-arrow", XC_sb_up_arrow};
    case 3:
        return {"crosshair", XC_crosshair};
    case 4:
    case 17:
        return {"wait", XC_watch};
    case 5:
        return {"text", XC_xterm};
    case 6:
        return {"ns-resize", XC_sb_v_double_arrow};
    case 7:
        return {"ew-resize", XC_sb_h_double_arrow};
    case 8:
        return {"nesw-resize", XC_bottom_left_corner};
    case 9:
        return {"nwse-resize", XC_bottom_right_corner};
    case 10:
        return {"move", XC_fleur};
    case 12:
        return {"row-resize", XC_sb_v_double_arrow};
    case 13:
        return {"col-resize", XC_sb_h_double_arrow};
    case 14:
    case 18:
    case 19:
        return {"pointer", XC_hand2};
    case 15:
        return {"not-allowed", XC_X_cursor};
    case 16:
        return {"help", XC_question_arrow};
    default:
        return {nullptr, 0};
    }
}

bool builtinCursor(int kind, BuiltinCursor& out)
{
    constexpr std::uint32_t black = 0xFF000000u;
    std::fill(std::begin(out.pixels), std::end(out.pixels), 0u);
    auto span = [&](int row, int from, int to) {
        for (int c = from; c <= to; ++c)
            out.pixels[row * out.width + c] = black;
    };
    if (kind == 12) {
        out = {15, 16, 7, 8, {}};
        span(0, 7, 7);
        span(1, 6, 8);
        span(2, 5, 9);
        for (int r : {3, 4, 5, 10, 11, 12, 15})
            span(r, 7, 7);
        span(6, 0, 14);
        span(9, 0, 14);
        span(13, 5, 9);
        span(14, 6, 8);
        return true;
    }
    if (kind == 13) {
        out = {16, 19, 8, 10, {}};
        for (int r = 0; r < 19; ++r) {
            span(r, 6, 6);
            span(r, 9, 9);
        }
        span(7, 2, 2), span(7, 13, 13);
        span(8, 1, 2), span(8, 13, 14);
        span(9, 0, 5), span(9, 10, 15);
        span(10, 1, 2), span(10, 13, 14);
        span(11, 2, 2), span(11, 13, 13);
        return true;
    }
    return false;
}

Cursor Connection::cursorForKind(int kind)
{
    const CursorLook shape = cursorLookForKind(kind);
    const int key = shape.name == nullptr ? -1 : kind;
    auto found = cursors.find(key);
    if (found != cursors.end())
        return found->second;
    Cursor cursor = 0;
    if (shape.name == nullptr) {
        // The hidden cursor: one transparent pixel.
        const char bits[1] = {0};
        Pixmap blank = XCreateBitmapFromData(dpy, root(), bits, 1, 1);
        XColor colour{};
        cursor = XCreatePixmapCursor(dpy, blank, blank, &colour, &colour, 0, 0);
        XFreePixmap(dpy, blank);
    } else {
        BuiltinCursor image;
        if (builtinCursor(kind, image))
            cursor = createImageCursor(image.pixels, image.width, image.height, image.hotX, image.hotY);
        if (cursor == 0)
            cursor = XcursorLibraryLoadCursor(dpy, shape.name);
        if (cursor == 0)
            cursor = XCreateFontCursor(dpy, shape.fontShape);
    }
    cursors[key] = cursor;
    return cursor;
}

Cursor Connection::createImageCursor(const void* pixels, int width, int height, int hotX, int hotY)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (image == nullptr)
        return 0;
    std::memcpy(image->pixels, pixels,
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    image->xhot = static_cast<XcursorDim>(std::clamp(hotX, 0, width - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotY, 0, height - 1));
    const Cursor cursor = XcursorImageLoadCursor(dpy, image);
    XcursorImageDestroy(image);
    return cursor;
}

Visual* Connection::argbVisual(int* depth)
{
    if (!argbLooked) {
        argbLooked = true;
        XVisualInfo wanted{};
        wanted.screen = DefaultScreen(dpy);
        wanted.depth = 32;
        wanted.c_class = TrueColor;
        int count = 0;
        XVisualInfo* found =
            XGetVisualInfo(dpy, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
        for (int i = 0; i < count && found != nullptr; ++i) {
            if (found[i].red_mask == 0xFF0000 && found[i].green_mask == 0xFF00 &&
                found[i].blue_mask == 0xFF) {
                argb = found[i].visual;
                argbDepth = 32;
                break;
            }
        }
        if (found != nullptr)
            XFree(found);
    }
    if (depth != nullptr)
        *depth = argbDepth;
    return argb;
}

float scaleFromResources(const char* resources)
{
    if (resources == nullptr)
        return 1.0f;
    const char* at = std::strstr(resources, "Xft.dpi:");
    while (at != nullptr && at != resources && at[-1] != '\n')
        at = std::strstr(at + 1, "Xft.dpi:");
    if (at == nullptr)
        return 1.0f;
    const double scale = std::strtod(at + 8, nullptr) / 96.0;
    if (!std::isfinite(scale) || scale < 0.5 || scale > 4.0)
        return 1.0f;
    return static_cast<float>(scale);
}

void Connection::readSystemScale()
{
    // The root's resources as they are now (Xlib's own copy is the one read when the display opened).
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    scale = 1.0f;
    if (XGetWindowProperty(dpy, root(), XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (type == XA_STRING && format == 8)
            scale = scaleFromResources(std::string(reinterpret_cast<const char*>(data), count).c_str());
        XFree(data);
    }
}

void Connection::addScaleListener(ScaleListener* listener)
{
    scaleListeners.push_back(listener);
}

void Connection::removeScaleListener(ScaleListener* listener)
{
    std::erase(scaleListeners, listener);
}

MonitorArea Connection::monitorAt(int x, int y)
{
    MonitorArea screen{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase))
        return screen;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(dpy, root());
    if (resources == nullptr)
        return screen;
    std::vector<MonitorArea> areas;
    MonitorArea primary{};
    bool hasPrimary = false;
    const RROutput primaryOutput = XRRGetOutputPrimary(dpy, root());
    for (int i = 0; i < resources->ncrtc; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy, resources, resources->crtcs[i]);
        if (crtc == nullptr)
            continue;
        if (crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
            const MonitorArea area{crtc->x, crtc->y, crtc->x + static_cast<int>(crtc->width),
                                   crtc->y + static_cast<int>(crtc->height)};
            areas.push_back(area);
            for (int o = 0; o < crtc->noutput; ++o)
                if (crtc->outputs[o] == primaryOutput) {
                    primary = area;
                    hasPrimary = true;
                }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(resources);
    for (const MonitorArea& area : areas)
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
            return area;
    if (hasPrimary)
        return primary;
    return areas.empty() ? screen : areas.front();
}

MonitorArea Connection::workAreaOf(const MonitorArea& monitor)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, root(), atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return monitor;
    }
    MonitorArea area = monitor;
    if (type == XA_CARDINAL && format == 32 && count >= 4) {
        const long* values = reinterpret_cast<const long*>(data); // 32-bit items arrive as longs
        const MonitorArea work{static_cast<int>(values[0]), static_cast<int>(values[1]),
                               static_cast<int>(values[0] + values[2]),
                               static_cast<int>(values[1] + values[3])};
        const MonitorArea both{std::max(work.left, monitor.left), std::max(work.top, monitor.top),
                               std::min(work.right, monitor.right), std::min(work.bottom, monitor.bottom)};
        if (both.right > both.left && both.bottom > both.top)
            area = both;
    }
    XFree(data);
    return area;
}

} // namespace Toolkit::x11
