/*
 * Serves and reads X selections through one hidden InputOnly window per Selections object, with
 * its events delivered by the Connection's window-to-sink routing into handleEvent. Owning stores
 * a DataObject per selection atom under dataLock. Requests from other clients are answered in one
 * property write, or in INCR increments when the data exceeds chunk. Reading asks the owner with
 * XConvertSelection and waits on the same connection. When the owner is another Selections window
 * of this process, the value is taken straight from that window's map through the shared registry.
 * Transfers in progress are kept in `transfers` until they finish, their requestor window is
 * destroyed, or they go idle.
 */
#include "toolkit_multiwindow/view/X11Selections.h"

#include "toolkit_multiwindow/view/DataObject.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>

namespace Toolkit::x11 {

namespace {

using SteadyClock = std::chrono::steady_clock;
// A serving transfer with no increment asked for in this long is dropped, but this is checked only
// when the next SelectionRequest arrives.
constexpr auto kIdleTransfer = std::chrono::seconds(5);

// Every selection window of the process: a selection one of them owns is read from memory, since the
// owner could not answer while its reader waits on the same thread. Never destroyed (a window may go after
// the library's statics), so the list lets go of its memory whenever it empties.
struct Registry
{
    // Guards `windows` against readers on other threads that scan it while windows come and go.
    std::mutex lock;
    std::vector<Selections*> windows;
};

Registry& registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    // Placement new into static storage means no destructor ever runs, so the mutex stays valid
    // however late a window is destroyed.
    static Registry* const instance = new (storage) Registry();
    return *instance;
}

// Empty for None or when the server gives no name; the Xlib string is copied, then freed.
std::string atomName(Display* dpy, Atom atom)
{
    if (atom == None)
        return {};
    char* name = XGetAtomName(dpy, atom);
    if (name == nullptr)
        return {};
    std::string text = name;
    XFree(name);
    return text;
}

// What a waiting reader wants on its own window: the event kind and the property it names.
struct Wanted
{
    Window window;
    int type;
    Atom property;
};

// Predicate for XCheckIfEvent. A SelectionNotify with property None also matches, so an owner's
// refusal ends the wait at once. A PropertyNotify matches only when a new value was written, not
// when the property was deleted.
Bool matches(Display*, XEvent* event, XPointer arg)
{
    const auto* wanted = reinterpret_cast<const Wanted*>(arg);
    if (event->type != wanted->type || event->xany.window != wanted->window)
        return False;
    if (event->type == SelectionNotify)
        return event->xselection.property == wanted->property || event->xselection.property == None;
    return event->xproperty.atom == wanted->property && event->xproperty.state == PropertyNewValue;
}

} // namespace

Selections::Selections(std::shared_ptr<Connection> shared) : connection(std::move(shared))
{
    // On failure `hidden` stays 0, and every method then fails early.
    if (connection == nullptr || connection->lost())
        return;
    Display* dpy = connection->display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // Off-screen 1x1 window; PropertyChangeMask makes incoming INCR pieces arrive as
    // PropertyNotify.
    hidden = XCreateWindow(dpy, connection->root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                           CWEventMask, &attributes);
    if (hidden == 0)
        return;
    connection->addWindow(hidden, this);
    // Room for one property write within the largest request, less the request's own header.
    const long maxRequestBytes = XMaxRequestSize(dpy) * 4;
    // XMaxRequestSize is in 4-byte units, e.g. 65535 → 262140 bytes, less 1024 = 261116, which
    // lies inside the clamp.
    chunk = static_cast<std::size_t>(std::clamp(maxRequestBytes - 1024, 4096L, 256L * 1024));
    // Registered only once the window exists, so the registry holds only windows a reader can
    // match.
    std::lock_guard hold(registry().lock);
    registry().windows.push_back(this);
}

Selections::~Selections()
{
    {
        // Leaves the registry first, so no reader can look into this object while it is torn down.
        std::lock_guard hold(registry().lock);
        std::erase(registry().windows, this);
        // The registry is never destroyed, so its capacity is freed by hand once no window is
        // left.
        if (registry().windows.empty())
            std::vector<Selections*>().swap(registry().windows);
    }
    if (hidden == 0)
        return;
    // Ending each transfer also stops routing its requestor's events and selecting input on it.
    while (!transfers.empty())
        endTransfer(transfers.size() - 1);
    connection->removeWindow(hidden);
    if (!connection->lost()) {
        XDestroyWindow(connection->display(), hidden); // gives up what it owned
        connection->flush();
    }
}

bool Selections::own(Atom selection, std::shared_ptr<const DataObject> value, Time time)
{
    if (hidden == 0 || value == nullptr || connection->lost())
        return false;
    Display* dpy = connection->display();
    // The server ignores the request when `time` is older than the selection's last change, so
    // ownership is confirmed by asking again.
    XSetSelectionOwner(dpy, selection, hidden, time);
    if (XGetSelectionOwner(dpy, selection) != hidden)
        return false;
    std::lock_guard hold(dataLock);
    // Data is stored only after ownership is confirmed; an earlier value for the same selection is
    // replaced.
    data[selection] = std::move(value);
    return true;
}

void Selections::disown(Atom selection)
{
    {
        std::lock_guard hold(dataLock);
        if (data.erase(selection) == 0)
            return;
    }
    if (connection->lost())
        return;
    Display* dpy = connection->display();
    // Ownership is given up only if the server still names our window, so an owner that won the
    // selection since keeps it.
    if (XGetSelectionOwner(dpy, selection) == hidden)
        XSetSelectionOwner(dpy, selection, None, CurrentTime);
}

std::shared_ptr<const DataObject> Selections::owned(Atom selection)
{
    std::shared_ptr<const DataObject> found = dataOf(selection);
    if (found == nullptr || connection->lost())
        return nullptr;
    // Ownership lost before its SelectionClear was handled: the stale data is dropped here.
    if (XGetSelectionOwner(connection->display(), selection) != hidden) {
        std::lock_guard hold(dataLock);
        data.erase(selection);
        return nullptr;
    }
    return found;
}

std::shared_ptr<const DataObject> Selections::dataOf(Atom selection)
{
    std::lock_guard hold(dataLock);
    auto found = data.find(selection);
    // Returns its own shared_ptr, so the caller keeps the object alive even if the entry is erased
    // meanwhile.
    return found != data.end() ? found->second : nullptr;
}

bool Selections::read(Atom selection, Atom target, Time time, int timeoutMs, std::string& out)
{
    out.clear();
    if (hidden == 0 || connection->lost())
        return false;
    Display* dpy = connection->display();
    const Window owner = XGetSelectionOwner(dpy, selection);
    if (owner == None)
        return false;
    bool local = false;
    std::shared_ptr<const DataObject> ours;
    {
        std::lock_guard hold(registry().lock);
        // The lookup runs under the registry lock, so the owning window cannot be destroyed while
        // its data is fetched.
        for (Selections* window : registry().windows) {
            if (window->hidden == owner) {
                local = true;
                ours = window->dataOf(selection);
                break;
            }
        }
    }
    if (local)
        return ours != nullptr && ours->getData(atomName(dpy, target), out);

    const Atom property = connection->atom("HQZ_SELECTION");
    // Clears any leftover value so an old write is not taken for the answer.
    XDeleteProperty(dpy, hidden, property);
    XConvertSelection(dpy, selection, target, property, hidden, time);
    XFlush(dpy);
    // One deadline for the whole transfer: `timeoutMs` without progress, and kMaxTransferTime in all, so
    // an owner that trickles its data or keeps touching the property cannot hold the reader.
    const auto start = SteadyClock::now();
    // A negative timeout counts as zero.
    const auto wait = std::chrono::milliseconds(std::max(timeoutMs, 0));
    const auto endOfAll = start + kMaxTransferTime;
    // Each wait ends `timeoutMs` after the last progress, but never later than start +
    // kMaxTransferTime.
    auto stepDeadline = [&](SteadyClock::time_point lastProgress) { return std::min(lastProgress + wait, endOfAll); };
    XEvent event;
    if (!waitFor(SelectionNotify, property, stepDeadline(start), event) || event.xselection.property == None)
        return false;
    Atom type = None;
    bool tooLarge = false;
    std::string piece;
    // readProperty also deletes the property, which for an INCR reply tells the owner to send the
    // first piece.
    if (!readProperty(property, type, piece, tooLarge))
        return false;
    if (type != connection->atom("INCR")) {
        out = std::move(piece);
        return true;
    }
    // Deleting the INCR property (done by the read) asks for the first increment; an empty one ends it.
    std::string all;
    auto lastProgress = SteadyClock::now();
    for (;;) {
        if (!waitFor(PropertyNotify, property, stepDeadline(lastProgress), event))
            return false; // the owner's idle timeout ends its side
        if (!readProperty(property, type, piece, tooLarge) || type == connection->atom("INCR"))
            return false;
        if (type == None)
            continue; // a notice from before the transfer (the INCR property itself): no progress
        if (piece.empty())
            break;
        // Written as a subtraction so the size check cannot overflow.
        if (piece.size() > kMaxTransfer - all.size())
            return false;
        all += piece;
        lastProgress = SteadyClock::now();
    }
    out = std::move(all);
    return true;
}

bool Selections::waitFor(int type, Atom property, SteadyClock::time_point deadline, XEvent& out)
{
    Display* dpy = connection->display();
    Wanted wanted{hidden, type, property};
    for (;;) {
        if (connection->lost())
            return false;
        // Takes only the matching event off the queue; every other event stays for processEvents.
        if (XCheckIfEvent(dpy, &out, &matches, reinterpret_cast<XPointer>(&wanted)) == True)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{connection->fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 50)));
    }
}

bool Selections::readProperty(Atom property, Atom& type, std::string& out, bool& tooLarge)
{
    Display* dpy = connection->display();
    out.clear();
    tooLarge = false;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    // One byte more than the limit, in 32-bit units, shows a property that is too large.
    const long units = static_cast<long>(kMaxTransfer / 4 + 1);
    // Reads with delete set, but Xlib deletes only when nothing is left after the read, hence the
    // explicit delete for an oversized value.
    if (XGetWindowProperty(dpy, hidden, property, 0, units, True, AnyPropertyType, &type, &format, &count,
                           &after, &bytes) != Success) {
        return false;
    }
    bool good = true;
    if (after > 0 || count > kMaxTransfer) {
        tooLarge = true;
        good = false;
        XDeleteProperty(dpy, hidden, property);
    } else if (type == connection->atom("INCR")) {
        good = true; // its value is only the owner's size hint
    } else if (count > 0 && (format != 8 || bytes == nullptr)) {
        good = false;
    } else if (count > 0) {
        out.assign(reinterpret_cast<const char*>(bytes), count);
    }
    if (bytes != nullptr)
        XFree(bytes);
    return good;
}

void Selections::handleEvent(XEvent& event)
{
    switch (event.type) {
    case SelectionRequest:
        // Idle transfers are only dropped here, when another request comes in.
        dropIdleTransfers();
        serve(event.xselectionrequest);
        break;
    case SelectionClear:
        if (event.xselectionclear.window == hidden) {
            std::lock_guard hold(dataLock);
            data.erase(event.xselectionclear.selection);
        }
        break;
    case PropertyNotify:
        // Requestor windows are routed here by answer(); a deleted property means the requestor
        // took the last piece and wants the next.
        if (event.xproperty.window != hidden && event.xproperty.state == PropertyDelete)
            continueTransfer(event.xproperty.window, event.xproperty.atom);
        break;
    case DestroyNotify:
        // Counts down so erasing entries leaves the indices still to visit valid.
        for (std::size_t i = transfers.size(); i-- > 0;)
            if (transfers[i].requestor == event.xdestroywindow.window)
                endTransfer(i);
        break;
    case ClientMessage:
        if (event.xclient.window == hidden && onClientMessage)
            onClientMessage(event.xclient);
        break;
    default:
        break;
    }
}

void Selections::serve(const XSelectionRequestEvent& request)
{
    // The reply always goes out, with property None marking a refusal.
    if (connection->lost() || request.requestor == None)
        return;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = request.display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    // Clients of the old convention name no property: the target serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.owner == hidden && answer(request, property))
        reply.xselection.property = property;
    XSendEvent(connection->display(), request.requestor, False, NoEventMask, &reply);
    connection->flush();
}

bool Selections::answer(const XSelectionRequestEvent& request, Atom property)
{
    const std::shared_ptr<const DataObject> held = dataOf(request.selection);
    if (held == nullptr)
        return false;
    Display* dpy = connection->display();
    const DataObject& object = *held;
    if (request.target == connection->atom("TARGETS")) {
        // TARGETS lists itself first, then one atom per format of the object.
        std::vector<Atom> targets{connection->atom("TARGETS")};
        for (const std::string& format : object.formats())
            targets.push_back(connection->atom(format.c_str()));
        XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()), static_cast<int>(targets.size()));
        return true;
    }
    std::string bytes;
    if (!object.getData(atomName(dpy, request.target), bytes))
        return false;
    // TEXT is answered in its best form.
    const Atom type = request.target == connection->atom("TEXT") ? connection->atom("UTF8_STRING") : request.target;
    if (bytes.size() <= chunk) {
        XChangeProperty(dpy, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        return true;
    }
    // Increments: the requestor deleting the property asks for the next one.
    for (const Transfer& t : transfers)
        if (t.requestor == request.requestor && t.property == property)
            return false; // one transfer per property at a time
    // PropertyChangeMask reports the requestor's deletes; StructureNotifyMask reports its
    // destruction through DestroyNotify.
    XSelectInput(dpy, request.requestor, PropertyChangeMask | StructureNotifyMask);
    const long size = static_cast<long>(bytes.size());
    // Format-32 data is passed to Xlib as longs, which is why the size is a long.
    XChangeProperty(dpy, request.requestor, property, connection->atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers.push_back({request.requestor, property, type, std::move(bytes), 0, SteadyClock::now()});
    connection->addWindow(request.requestor, this);
    return true;
}

void Selections::continueTransfer(Window requestor, Atom property)
{
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        Transfer& t = transfers[i];
        if (t.requestor != requestor || t.property != property)
            continue;
        // Example: 600000 bytes with chunk 261116 go out as 261116, 261116 and 77768, then 0. The
        // final empty write is the INCR end marker.
        const std::size_t n = std::min(chunk, t.data.size() - t.sent);
        XChangeProperty(connection->display(), requestor, property, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.data.data() + t.sent), static_cast<int>(n));
        t.sent += n;
        t.lastActivity = SteadyClock::now();
        if (n == 0)
            endTransfer(i); // the empty increment was the last
        connection->flush();
        return;
    }
}

void Selections::dropIdleTransfers()
{
    const auto now = SteadyClock::now();
    for (std::size_t i = transfers.size(); i-- > 0;)
        if (now - transfers[i].lastActivity > kIdleTransfer)
            endTransfer(i);
}

void Selections::endTransfer(std::size_t index)
{
    const Window requestor = transfers[index].requestor;
    // The requestor stays routed and selected while another transfer to it is still running.
    transfers.erase(transfers.begin() + static_cast<std::ptrdiff_t>(index));
    for (const Transfer& t : transfers)
        if (t.requestor == requestor)
            return;
    connection->removeWindow(requestor);
    if (!connection->lost())
        XSelectInput(connection->display(), requestor, NoEventMask);
}

} // namespace Toolkit::x11
