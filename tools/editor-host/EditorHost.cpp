/*
 * A test host for VST 3 editors on X11. It loads a plug-in bundle, opens its component and
 * controller, and offers a host application and an IPlugFrame that can also act as a Linux run
 * loop. It also provides a top-level X window for the editor to sit in. HostFrame keeps the
 * registered descriptor handlers and timers and runs them from runOnce. runOnce first reads the
 * host window's events, replaying its sizes to the view when asked, then polls and calls what is
 * ready or due. Options select how resizeView answers, how a second handler on one descriptor is
 * treated, and whether unregistered handlers are kept. A lost connection is recorded per Display
 * by Xlib's exit handler so that later calls skip that display, and Xvfb can be started as the
 * server.
 */
#include "tools/editor-host/EditorHost.h"

#include "platform/vst3/Processor.h"
#include "platform/vst3/Strings.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace editorhost {

namespace {

// Steady-clock nanoseconds. Timer due times are kept in these units.
std::int64_t now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Host connections that were lost (Xlib calls the handlers on the thread of the failing call). A display
// leaves the list when it is closed, as its address may come back with the next one opened.
std::mutex lostLock;
std::vector<Display*> lostDisplays;

// Xlib may record a loss on another thread, so the list is only read under the lock.
bool connectionLost(Display* display)
{
    std::lock_guard hold(lostLock);
    return std::find(lostDisplays.begin(), lostDisplays.end(), display) != lostDisplays.end();
}

// Xlib's exit handler of a host window's connection: returning leaves the process running.
void onHostConnectionLost(Display* display, void*)
{
    std::lock_guard hold(lostLock);
    // Each display is listed once, so the erase on close removes it entirely.
    if (std::find(lostDisplays.begin(), lostDisplays.end(), display) == lostDisplays.end())
        lostDisplays.push_back(display);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Frame and run loop

HostFrame::~HostFrame()
{
    // One reference per registration is released here. Replaced and retired handlers keep theirs
    // until this point, unless they were released at unregistration.
    for (const Handler& h : handlers)
        h.handler->release();
    for (const Handler& h : replacedHandlers)
        h.handler->release();
    for (const Timer& t : timers)
        t.handler->release();
    for (auto* h : retiredHandlers)
        h->release();
    for (auto* t : retiredTimers)
        t->release();
}

// Calls each handler and timer that keepRetired held after unregistration, as a host that keeps
// them would. Event handlers get -1 as the descriptor.
void HostFrame::callRetired()
{
    for (auto* h : retiredHandlers)
        h->onFDIsSet(-1);
    for (auto* t : retiredTimers)
        t->onTimer();
}

tresult HostFrame::queryInterface(const TUID iid, void** obj)
{
    *obj = nullptr;
    // IRunLoop is offered only with offerRunLoop. With a shared run loop the query is forwarded,
    // so several frames hand out one loop and one set of registrations. That loop's queryInterface
    // supplies the reference, not the addRef below.
    if (sameUid(iid, IPlugFrame::iid) || sameUid(iid, FUnknown::iid))
        *obj = static_cast<IPlugFrame*>(this);
    else if (sameUid(iid, Linux::IRunLoop::iid) && offerRunLoop && sharedRunLoop != nullptr)
        return sharedRunLoop->queryInterface(iid, obj);
    else if (sameUid(iid, Linux::IRunLoop::iid) && offerRunLoop)
        *obj = static_cast<Linux::IRunLoop*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

// An unknown name returns false and leaves the current mode unchanged.
bool HostFrame::setSizing(const std::string& name)
{
    if (name == "onsize")
        sizing = Sizing::onSizeInside;
    else if (name == "compare")
        sizing = Sizing::comparesFirst;
    else if (name == "refuse")
        sizing = Sizing::refuses;
    else
        return false;
    return true;
}

void HostFrame::resizeHostWindow(const ViewRect& size)
{
    // Without a window, or after a loss, the window keeps its size. resizeView still goes on to
    // tell the view.
    if (display == nullptr || window == 0 || connectionLost(display))
        return;
    // Each side is at least 1, since X does not accept a window of size zero.
    XResizeWindow(display, window, static_cast<unsigned>(std::max(1, size.right - size.left)),
                  static_cast<unsigned>(std::max(1, size.bottom - size.top)));
    XFlush(display);
}

tresult HostFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (newSize == nullptr || view == nullptr)
        return kInvalidArgument;
    // Every request is recorded, including those refused or answered by onResize.
    resizeRequests.push_back(*newSize);
    // An onResize callback replaces the sizing modes entirely.
    if (onResize)
        return onResize(view, newSize);
    const auto sameSize = [&](const ViewRect& r) {
        return r.right - r.left == newSize->right - newSize->left &&
               r.bottom - r.top == newSize->bottom - newSize->top;
    };
    ViewRect current{};
    switch (sizing) {
    case Sizing::refuses:
        return kResultFalse;
    // Like a host that asks the view first: a size the view already has is accepted with nothing
    // done. Otherwise the window is resized, and onSize is called only if the view's size still
    // differs.
    case Sizing::comparesFirst:
        if (view->getSize(&current) != kResultOk)
            return kInternalError;
        if (sameSize(current))
            return kResultOk;
        resizeHostWindow(*newSize);
        if (view->getSize(&current) != kResultOk)
            return kInternalError;
        if (!sameSize(current))
            view->onSize(newSize);
        return kResultOk;
    // The view's onSize runs inside resizeView, before the request returns.
    case Sizing::onSizeInside:
        break;
    }
    resizeHostWindow(*newSize);
    return view->onSize(newSize) == kResultOk ? kResultOk : kResultFalse;
}

bool HostFrame::setSameDescriptor(const std::string& name)
{
    if (name == "refuse")
        sameDescriptor = SameDescriptor::refuse;
    else if (name == "replace")
        sameDescriptor = SameDescriptor::replace;
    else if (name == "accept")
        sameDescriptor = SameDescriptor::acceptBoth;
    else
        return false;
    return true;
}

std::size_t HostFrame::handlersOf(int fd) const
{
    return static_cast<std::size_t>(
        std::count_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.fd == fd; }));
}

tresult HostFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    // Only the first handler on the descriptor is examined. Under acceptBoth both stay registered
    // and both are called when it is readable. Under replace the old one moves to replacedHandlers
    // with its reference.
    auto same = std::find_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.fd == fd; });
    if (same != handlers.end()) {
        if (sameDescriptor == SameDescriptor::refuse)
            return kInvalidArgument;
        if (sameDescriptor == SameDescriptor::replace) {
            replacedHandlers.push_back(*same);
            handlers.erase(same);
        }
    }
    handler->addRef();
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult HostFrame::unregisterEventHandler(Linux::IEventHandler* handler)
{
    // With keepRetired the reference is held for callRetired and the destructor; otherwise it is
    // released now.
    const auto retire = [&](Linux::IEventHandler* gone) {
        if (keepRetired)
            retiredHandlers.push_back(gone);
        else
            gone->release();
    };
    auto found = std::find_if(handlers.begin(), handlers.end(),
                              [&](const Handler& h) { return h.handler == handler; });
    if (found == handlers.end()) {
        // A handler that was replaced: its descriptor goes, whoever holds it now.
        auto replaced = std::find_if(replacedHandlers.begin(), replacedHandlers.end(),
                                     [&](const Handler& h) { return h.handler == handler; });
        if (replaced == replacedHandlers.end())
            return kInvalidArgument;
        // Copied before the erase, which invalidates the iterator.
        const Handler old = *replaced;
        replacedHandlers.erase(replaced);
        retire(old.handler);
        // Unregistering a replaced handler also removes the handler that now holds its descriptor.
        found = std::find_if(handlers.begin(), handlers.end(), [&](const Handler& h) { return h.fd == old.fd; });
        if (found == handlers.end())
            return kResultOk;
    }
    const Handler gone = *found;
    handlers.erase(found);
    retire(gone.handler);
    if (sameDescriptor == SameDescriptor::replace) {
        // The descriptor is gone for every handler that was registered with it.
        for (auto it = replacedHandlers.begin(); it != replacedHandlers.end();) {
            if (it->fd == gone.fd) {
                retire(it->handler);
                it = replacedHandlers.erase(it);
            } else {
                ++it;
            }
        }
    }
    return kResultOk;
}

tresult HostFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval is refused, since such a timer would be due on every pass.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    handler->addRef();
    // For example, 10 ms becomes 10 000 000 ns, and the first call is due one interval after
    // registration.
    const std::int64_t interval = static_cast<std::int64_t>(milliseconds) * 1000000;
    timers.push_back({handler, interval, now() + interval});
    return kResultOk;
}

tresult HostFrame::unregisterTimer(Linux::ITimerHandler* handler)
{
    // Only the first entry for the handler goes, so a handler registered twice stays registered
    // once.
    auto found =
        std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
    if (found == timers.end())
        return kInvalidArgument;
    Linux::ITimerHandler* gone = found->handler;
    timers.erase(found);
    if (keepRetired)
        retiredTimers.push_back(gone);
    else
        gone->release();
    return kResultOk;
}

void HostFrame::readHostWindow()
{
    if (display == nullptr || connectionLost(display))
        return;
    // passes dates queued replays, so replayLag counts read passes, not time.
    ++passes;
    // Loss is checked before each XPending, because any Xlib call in this loop may lose the
    // connection.
    while (!connectionLost(display) && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // ConfigureNotify of the host window never reaches onHostEvent. Under comparesFirst with
        // replaySizes, its size is queued with the current pass for a late onSize.
        if (event.type == ConfigureNotify && event.xconfigure.window == window) {
            if (sizing == Sizing::comparesFirst && replaySizes)
                replays.push_back({passes, {0, 0, event.xconfigure.width, event.xconfigure.height}});
            continue;
        }
        if (onHostEvent)
            onHostEvent(event);
    }
    // Replays at least replayLag passes old are due, and the rest are compacted in place in their
    // order. For example, with replayLag 2, a size queued on pass 5 is due on pass 7. A negative
    // lag counts as 0.
    std::vector<ViewRect> due;
    auto kept = replays.begin();
    for (auto& r : replays) {
        if (passes - r.pass >= static_cast<std::uint64_t>(std::max(0, replayLag)))
            due.push_back(r.size);
        else
            *kept++ = r;
    }
    replays.erase(kept, replays.end());
    if (replayOrder == ReplayOrder::reversed) {
        std::reverse(due.begin(), due.end());
    } else if (replayOrder == ReplayOrder::shuffled) {
        // A Fisher–Yates shuffle driven by a linear congruential step on shuffleState, so the same
        // starting state gives the same order.
        for (std::size_t i = due.size(); i > 1; --i) {
            shuffleState = shuffleState * 6364136223846793005u + 1442695040888963407u;
            std::swap(due[i - 1], due[static_cast<std::size_t>(shuffleState >> 33) % i]);
        }
    }
    for (ViewRect size : due) {
        if (view == nullptr)
            break;
        ViewRect constrained = size;
        // When the view does not accept the size as it stands, the size it wrote into constrained
        // is passed to onSize instead.
        if (view->checkSizeConstraint(&constrained) != kResultTrue)
            size = constrained;
        view->onSize(&size);
        ++replayed;
    }
}

void HostFrame::runOnce(int timeoutMs)
{
    readHostWindow();
    // The wait is the timeout, cut down to the nearest timer's due time and never negative.
    std::int64_t wait = static_cast<std::int64_t>(timeoutMs) * 1000000;
    const std::int64_t start = now();
    for (const Timer& t : timers)
        wait = std::min(wait, std::max<std::int64_t>(0, t.due - start));
    // A copy is kept so that handlers changing the list do not disturb the loop, and fds[i] stays
    // matched with polled[i]. The poll's millisecond timeout truncates, so a timer due in 0.5 ms
    // gives a poll that does not block.
    const std::vector<Handler> polled = handlers;
    std::vector<pollfd> fds;
    for (const Handler& h : polled)
        fds.push_back({h.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(wait / 1000000));
    // Handlers may unregister each other: call what is still registered, holding a reference meanwhile.
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // A hang-up or error also calls the handler, so it can notice a descriptor that is gone.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            continue;
        const Handler h = polled[i];
        if (std::none_of(handlers.begin(), handlers.end(),
                         [&](const Handler& r) { return r.handler == h.handler && r.fd == h.fd; }))
            continue;
        ++handlerCalls;
        h.handler->addRef();
        h.handler->onFDIsSet(h.fd);
        h.handler->release();
    }
    // Each due timer is rescheduled from now, not from its old due time. A timer that is late by
    // several intervals therefore fires once, not once per missed interval. For example, a 10 ms
    // timer that is 25 ms late fires once and is next due 10 ms later.
    const std::int64_t after = now();
    std::vector<Linux::ITimerHandler*> due;
    for (Timer& t : timers)
        if (t.due <= after) {
            due.push_back(t.handler);
            t.due = after + t.interval;
        }
    for (Linux::ITimerHandler* handler : due) {
        // A timer unregistered by an earlier timer's call in this pass is skipped.
        if (std::none_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; }))
            continue;
        ++timerCalls;
        handler->addRef();
        handler->onTimer();
        handler->release();
    }
}

void HostFrame::runFor(int milliseconds)
{
    const std::int64_t end = now() + static_cast<std::int64_t>(milliseconds) * 1000000;
    // Each pass waits at least 1 ms, so the loop does not spin on a zero timeout near the end.
    while (now() < end)
        runOnce(static_cast<int>(std::max<std::int64_t>(1, (end - now()) / 1000000)));
}

// ---------------------------------------------------------------------------------------------------------
// Host window

HostWindow::HostWindow(int width, int height, const char* title)
{
    display = XOpenDisplay(nullptr);
    // Without a server the object keeps a null display, and the other methods test for it.
    if (display == nullptr)
        return;
    // A lost connection is recorded by onHostConnectionLost and the process goes on.
    XSetIOErrorExitHandler(display, &onHostConnectionLost, nullptr);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kHostBackground;
    // StructureNotifyMask delivers the ConfigureNotify events that readHostWindow turns into
    // replays.
    attributes.event_mask = StructureNotifyMask;
    window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, title);
    // The process that owns the window, as applications tell the window manager.
    const long pid = static_cast<long>(::getpid());
    // Xlib takes 32-bit property items as longs, hence the long.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // With WM_DELETE_WINDOW, closing the window sends a ClientMessage, which isCloseRequest
    // recognizes, instead of ending the connection.
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XMapWindow(display, window);
    // The window is created and mapped on the server before the constructor returns.
    XSync(display, False);
}

HostWindow::~HostWindow()
{
    destroy();
    if (display == nullptr)
        return;
    XCloseDisplay(display); // after a loss it only frees what Xlib holds
    std::lock_guard hold(lostLock);
    std::erase(lostDisplays, display);
}

void HostWindow::destroy()
{
    // After a loss, no request is sent, but window is still cleared.
    if (display != nullptr && window != 0 && !connectionLost()) {
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    window = 0;
}

bool HostWindow::isCloseRequest(const XEvent& event) const
{
    return event.type == ClientMessage && event.xclient.window == window && event.xclient.format == 32 &&
           event.xclient.message_type == protocols &&
           static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
}

bool HostWindow::connectionLost() const
{
    return display != nullptr && editorhost::connectionLost(display);
}

std::vector<Window> HostWindow::children() const
{
    std::vector<Window> found;
    if (!valid() || connectionLost())
        return found;
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    // The children are the windows placed inside the host window, such as an embedded editor.
    if (XQueryTree(display, window, &root, &parent, &list, &count) && list != nullptr) {
        found.assign(list, list + count);
        XFree(list);
    }
    return found;
}

std::size_t HostWindow::countForeignTopLevels() const
{
    if (display == nullptr || connectionLost())
        return 0;
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    XSync(display, False);
    std::size_t foreign = 0;
    // Counts the root's children other than the host window, from any client on the server.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count) && list != nullptr) {
        for (unsigned int i = 0; i < count; ++i)
            foreign += list[i] != window ? 1 : 0;
        XFree(list);
    }
    return foreign;
}

std::vector<std::uint32_t> HostWindow::capture(Window which, int& width, int& height) const
{
    std::vector<std::uint32_t> pixels;
    width = height = 0;
    if (display == nullptr || which == 0 || connectionLost())
        return pixels;
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, which, &attributes))
        return pixels;
    // Only the part of the window on the screen can be read (X refuses the rest): the rest stays black.
    int screenX = 0, screenY = 0;
    Window child = 0;
    XTranslateCoordinates(display, which, DefaultRootWindow(display), 0, 0, &screenX, &screenY, &child);
    // For example, a window at screen x -10 that is 100 wide gives left 10 and right 100, so
    // columns 10 to 99 are read.
    const int left = std::max(0, -screenX), top = std::max(0, -screenY);
    const int right = std::min(attributes.width, DisplayWidth(display, DefaultScreen(display)) - screenX);
    const int bottom = std::min(attributes.height, DisplayHeight(display, DefaultScreen(display)) - screenY);
    if (right <= left || bottom <= top)
        return pixels;
    if (right - left < attributes.width || bottom - top < attributes.height)
        std::fprintf(stderr, "editor-host: only %d x %d of the %d x %d window are on the screen\n", right - left,
                     bottom - top, attributes.width, attributes.height);
    XImage* image = XGetImage(display, which, left, top, static_cast<unsigned>(right - left),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    width = attributes.width;
    height = attributes.height;
    // The image is prefilled with opaque black. Each read pixel is ORed with the same top byte.
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] =
                static_cast<std::uint32_t>(XGetPixel(image, x - left, y - top)) | 0xFF000000u;
    XDestroyImage(image);
    return pixels;
}

bool writePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height)
{
    // pixels must hold at least width * height entries, row by row.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    // libpng reports errors by a longjmp back to this setjmp. ok then stays false, but the structs
    // are still destroyed and the file closed.
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_compression_level(png, 1); // screenshots are read back, not kept: fast over small
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                               static_cast<std::size_t>(x)];
                // The top byte is dropped. For example, 0xFF336699 is written as the bytes 0x33,
                // 0x66, 0x99.
                row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(p >> 16);
                row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(p >> 8);
                row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // A failing close also makes the write fail.
    return std::fclose(file) == 0 && ok;
}

// ---------------------------------------------------------------------------------------------------------
// Bundles

PluginBundle::PluginBundle(const std::string& path)
{
    std::filesystem::path library(path);
    // A .vst3 bundle directory maps to its shared library. For example, "Synth.vst3" becomes
    // "Synth.vst3/Contents/x86_64-linux/Synth.so". Any other path is loaded as given.
    if (library.extension() == ".vst3" && std::filesystem::is_directory(library))
        library = library / "Contents" / "x86_64-linux" / (library.stem().string() + ".so");
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        failure = why != nullptr ? why : "cannot load " + library.string();
        return;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
    // Because && short-circuits, GetPluginFactory is called only after ModuleEntry returned true.
    if (entry == nullptr || getFactory == nullptr || !entry(handle) || (factory = getFactory()) == nullptr)
        failure = "not a VST 3 module: " + library.string();
}

PluginBundle::~PluginBundle()
{
    closeController();
    if (factory != nullptr)
        factory->release();
    if (handle != nullptr) {
        // ModuleExit is called only if the module exports it, before the library is closed.
        if (auto exit = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit")))
            exit();
        dlclose(handle);
    }
}

Vst::IEditController* PluginBundle::openController(FUnknown* hostContext)
{
    // While a component is open, the open controller is returned again. Without a factory, the
    // result is null.
    if (factory == nullptr || component != nullptr)
        return controller;
    // Takes the first "Audio Module Class" class that can be created and initialized and that
    // offers IEditController on the component object itself. Other classes are skipped.
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) != kResultOk ||
            std::strcmp(info.category, "Audio Module Class") != 0)
            continue;
        void* obj = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent::iid.data(), &obj) != kResultOk ||
            obj == nullptr)
            continue;
        component = static_cast<Vst::IComponent*>(obj);
        if (component->initialize(hostContext) != kResultOk ||
            component->queryInterface(Vst::IEditController::iid.data(), &obj) != kResultOk) {
            component->release();
            component = nullptr;
            continue;
        }
        controller = static_cast<Vst::IEditController*>(obj);
        // The processor is optional: without it, processor stays null.
        if (component->queryInterface(Vst::IAudioProcessor::iid.data(), &obj) == kResultOk)
            processor = static_cast<Vst::IAudioProcessor*>(obj);
        return controller;
    }
    return nullptr;
}

void PluginBundle::closeController()
{
    // The interfaces obtained from the component are released before the component is terminated
    // and released.
    if (processor != nullptr)
        processor->release();
    processor = nullptr;
    if (controller != nullptr)
        controller->release();
    controller = nullptr;
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
    component = nullptr;
}

tresult HostApplication::queryInterface(const TUID iid, void** obj)
{
    *obj = nullptr;
    // The run loop is offered only when one is set, with a reference added for the caller.
    if (runLoop != nullptr && sameUid(iid, Linux::IRunLoop::iid)) {
        runLoop->addRef();
        *obj = runLoop;
        return kResultOk;
    }
    if (!sameUid(iid, Vst::IHostApplication::iid) && !sameUid(iid, FUnknown::iid))
        return kNoInterface;
    *obj = static_cast<Vst::IHostApplication*>(this);
    return kResultOk;
}

tresult HostApplication::getName(Vst::String128 out)
{
    std::memset(out, 0, sizeof(Vst::String128));
    // Each byte becomes one char16, and at most 127 are copied, so the last element stays zero.
    for (std::size_t i = 0; i < name.size() && i < 127; ++i)
        out[i] = static_cast<char16>(static_cast<unsigned char>(name[i]));
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Xvfb and X errors

namespace {

pid_t xvfbPid = 0;
std::uint64_t xErrors = 0;

int reportXError(Display* display, XErrorEvent* event)
{
    ++xErrors;
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    std::fprintf(stderr, "editor-host: X error: %s (request %d.%d, serial %lu)\n", text, event->request_code,
                 event->minor_code, event->serial);
    // Returning lets the process continue after an X error.
    return 0;
}

// Returns, so that the connection's exit handler decides: a host window's lets the process go on, Xlib's
// own (any other connection) ends it.
int reportLostConnection(Display* display)
{
    if (!connectionLost(display))
        std::fprintf(stderr, "editor-host: the X connection to %s was lost\n", DisplayString(display));
    return 0;
}

} // namespace

void reportXErrors()
{
    // The handlers are installed once per process, on the first call.
    static const bool installed = [] {
        XSetErrorHandler(&reportXError);
        XSetIOErrorHandler(&reportLostConnection);
        return true;
    }();
    (void)installed;
}

std::uint64_t xErrorsReported()
{
    return xErrors;
}

std::string startXvfb(int width, int height)
{
    // A server started earlier is stopped first.
    stopXvfb();
    int ends[2];
    // O_CLOEXEC keeps the read end out of Xvfb, and the child clears the flag only on the write
    // end.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const std::string fd = std::to_string(ends[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd makes Xvfb choose a free display and write its number, ended by a newline, to
    // that descriptor. -noreset keeps the server from resetting when its last client disconnects.
    std::vector<std::string> arguments = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                          screen, "-nolisten",  "tcp", "-noreset"};
    // argv is built before the fork, so the child does not allocate.
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The server goes when this process goes, also when it is killed or crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl, no signal would come, so the child exits instead.
        if (::getppid() != parent)
            ::_exit(127);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        ::fcntl(ends[1], F_SETFD, 0); // the descriptor Xvfb writes its display number to stays open
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    // A failed fork leaves no pid to stop.
    xvfbPid = child > 0 ? child : 0;
    std::string number;
    char c = 0;
    // Reads up to the newline. The parent closed its copy of the write end, so the read ends once
    // Xvfb exits without writing, and an empty number then means failure.
    while (child > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ends[0]);
    if (number.empty()) {
        stopXvfb();
        return {};
    }
    static const bool stopAtExit = [] { return std::atexit(&stopXvfb) == 0; }();
    (void)stopAtExit;
    const std::string display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    return display;
}

void stopXvfb()
{
    if (xvfbPid > 0) {
        ::kill(xvfbPid, SIGTERM);
        ::waitpid(xvfbPid, nullptr, 0);
    }
    xvfbPid = 0;
}

} // namespace editorhost
