/*
 * Receives XDND drops for one view window. The view's event handler hands each client message to
 * handleClientMessage, which checks format, window and source before calling enter, position,
 * leave or drop. enter records the source and the types it offers, and the first position fetches
 * the data through x11::Selections into text and kind. Later messages report to the GUI and answer
 * the source through sendXdnd. Before each GUI call the shared alive flag is copied, and it is
 * checked afterwards, because that call may delete the target.
 */
#include "toolkit_multiwindow/view/DropTarget.h"

#include "toolkit_multiwindow/view/DataObject.h"
#include "toolkit_multiwindow/view/TextConversion.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/view/X11Selections.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace Toolkit {

namespace {

// The bound, in 32-bit items, on a source's XdndTypeList; a longer list is cut to its first 1024
// atoms.
constexpr long kMaxTypes = 1024;

// Atoms of a 32-bit ATOM property of another client's window, at most `limit`.
std::vector<Atom> atomList(Display* dpy, Window window, Atom property, long limit)
{
    std::vector<Atom> atoms;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length argument counts 32-bit units, so at most `limit` atoms are asked for; a failed
    // request gives an empty list.
    if (XGetWindowProperty(dpy, window, property, 0, limit, False, XA_ATOM, &type, &format, &count, &after,
                           &data) != Success)
        return atoms;
    // A property of another type or format, or a missing one (reported as type None), gives an
    // empty list; the min with `limit` bounds the copied count a second time.
    if (type == XA_ATOM && format == 32 && data != nullptr)
        atoms.assign(reinterpret_cast<const Atom*>(data),
                     reinterpret_cast<const Atom*>(data) + std::min<unsigned long>(count, limit));
    // Xlib may hand back a buffer even when the type does not match, so it is freed whenever it is
    // set.
    if (data != nullptr)
        XFree(data);
    return atoms;
}

// An XDND answer from our window `self` to `source`; the action goes where the message type keeps it.
void sendXdnd(x11::Connection& connection, Window source, Window self, Atom type, long flags, Atom action)
{
    // Source 0 means there is no drag to answer, and a lost connection takes no requests.
    if (source == 0 || connection.lost())
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = connection.display();
    event.xclient.window = source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    // Word 0 names the answering target so the source can match the reply to its drag; word 1
    // carries the flag bits.
    event.xclient.data.l[0] = static_cast<long>(self);
    event.xclient.data.l[1] = flags;
    // XdndFinished carries the action in its third word and XdndStatus in its fifth, as the
    // protocol lays them out.
    if (type == connection.atom("XdndFinished"))
        event.xclient.data.l[2] = static_cast<long>(action);
    else
        event.xclient.data.l[4] = static_cast<long>(action);
    // With an empty event mask the event goes to the client that created the source window; the
    // flush sends the answer at once instead of at the next buffer flush.
    XSendEvent(connection.display(), source, False, NoEventMask, &event);
    connection.flush();
}

} // namespace

// Setting XdndAware to kVersion is what makes sources offer drops to the window; on a lost
// connection nothing is set and the window stays unmarked.
DropTarget::DropTarget(ToolkitViewHWND* view, int windowId, Window window, x11::Connection& connection,
                       x11::Selections& selections)
    : view(view), windowId(windowId), window(window), connection(connection), selections(selections)
{
    if (connection.lost())
        return;
    const Atom version = kVersion;
    XChangeProperty(connection.display(), window, connection.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    connection.flush();
}

// Only clears the shared flag: a handler that copied `alive` before a GUI call sees false
// afterwards and returns without touching members.
DropTarget::~DropTarget()
{
    *alive = false;
}

void DropTarget::unmark()
{
    if (!connection.lost())
        XDeleteProperty(connection.display(), window, connection.atom("XdndAware"));
}

// Returns true for all four XDND types even when it ignores a message, so the caller does not try
// them as other client messages. Enter comes before the source check because enter is what sets
// `source`.
bool DropTarget::handleClientMessage(const XClientMessageEvent& message)
{
    const Atom type = message.message_type;
    const bool isEnter = type == connection.atom("XdndEnter"), isPosition = type == connection.atom("XdndPosition"),
               isLeave = type == connection.atom("XdndLeave"), isDrop = type == connection.atom("XdndDrop");
    if (!isEnter && !isPosition && !isLeave && !isDrop)
        return false;
    if (message.format != 32 || message.window != window)
        return true;
    if (isEnter)
        enter(message);
    else if (static_cast<Window>(message.data.l[0]) != source || source == 0)
        return true; // not the drag in progress
    else if (isPosition)
        position(message);
    else if (isLeave)
        leave(message);
    else
        drop(message);
    return true;
}

void DropTarget::reset()
{
    text.clear();
    kind = 0;
    source = 0;
    types.clear();
    positioned = false;
    allowsCopy = allowsMove = false;
}

void DropTarget::enter(const XClientMessageEvent& message)
{
    if (!text.empty()) {
        // A new drag without the old one's leave: the GUI hears the old one end first.
        const auto living = alive;
        view->getGui()->dragLeave(windowId);
        if (!*living)
            return;
    }
    reset();
    const unsigned long flags = static_cast<unsigned long>(message.data.l[1]);
    // The source's protocol version is in the top byte of the flags; e.g. flags 0x05000001 give
    // version 5 with bit 0 set.
    const int sourceVersion = static_cast<int>((flags >> 24) & 0xFF);
    // Returning after reset leaves source 0, so every later message of this drag is ignored.
    if (sourceVersion < 3)
        return; // older sources speak a protocol we do not
    source = static_cast<Window>(message.data.l[0]);
    version = std::min(sourceVersion, kVersion);
    // Bit 0 means more than the three types that fit in the message, so the full list is read from
    // the source's XdndTypeList. Otherwise the non-None atoms in words 2 to 4 are the offer.
    if ((flags & 1) != 0) {
        types = atomList(connection.display(), source, connection.atom("XdndTypeList"), kMaxTypes);
    } else {
        for (int i = 2; i <= 4; ++i)
            if (message.data.l[i] != None)
                types.push_back(static_cast<Atom>(message.data.l[i]));
    }
}

// Turns root pixels into window-relative GUI units: with scale 2, root x 400 and a window at
// screen x 100 GUI units, x = 400 / 2 - 100 = 100.
void DropTarget::guiPoint(int rootX, int rootY, int& x, int& y)
{
    const float s = view->getWindowScale(windowId);
    x = static_cast<int>(static_cast<float>(rootX) / s) - view->getWindowScreenX(windowId);
    y = static_cast<int>(static_cast<float>(rootY) / s) - view->getWindowScreenY(windowId);
}

void DropTarget::position(const XClientMessageEvent& message)
{
    const unsigned long packed = static_cast<unsigned long>(message.data.l[2]);
    // Word 2 packs the root position as two signed 16-bit halves, x high and y low; e.g.
    // 0x00640032 gives x 100 and y 50.
    const int rootX = static_cast<std::int16_t>((packed >> 16) & 0xFFFF);
    const int rootY = static_cast<std::int16_t>(packed & 0xFFFF);
    const Time time = static_cast<Time>(message.data.l[3]);
    const Atom proposed = static_cast<Atom>(message.data.l[4]);
    allowsCopy = proposed == connection.atom("XdndActionCopy");
    allowsMove = proposed == connection.atom("XdndActionMove");
    // For "ask", the source's XdndActionList decides between copy and move; any other proposed
    // action leaves both false, and the drag is refused.
    if (proposed == connection.atom("XdndActionAsk")) {
        for (Atom a : atomList(connection.display(), source, connection.atom("XdndActionList"), 64)) {
            allowsCopy = allowsCopy || a == connection.atom("XdndActionCopy");
            allowsMove = allowsMove || a == connection.atom("XdndActionMove");
        }
    }
    guiPoint(rootX, rootY, lastX, lastY);
    bool accepted = false;
    const auto living = alive;
    // Only the first position fetches and calls dragEnter. A drag whose fetch left `text` empty is
    // refused at every position without a GUI call.
    if (!positioned) {
        positioned = true;
        fetch(time);
        if (!text.empty())
            accepted = view->getGui()->dragEnter(windowId, lastX, lastY, kind, text.c_str());
    } else if (!text.empty()) {
        accepted = view->getGui()->dragMove(windowId, lastX, lastY);
    }
    if (!*living)
        return;
    // Bit 0 of the status flags means accept; e.g. an accepted copy sends flags 3 with the copy
    // action, and a refusal sends flags 2 with None.
    const Atom action = effect(accepted);
    // Bit 1: positions are wanted all over the window (no quiet rectangle).
    reply(connection.atom("XdndStatus"), (action != None ? 1 : 0) | 2, action);
}

void DropTarget::leave(const XClientMessageEvent&)
{
    // The GUI hears dragLeave only for drags it heard dragEnter for; reset runs first, so the GUI
    // may delete the target inside that call.
    const bool tell = !text.empty();
    reset();
    if (tell)
        view->getGui()->dragLeave(windowId);
}

void DropTarget::drop(const XClientMessageEvent&)
{
    // What the answer needs is copied first: the GUI may delete this object in its call.
    x11::Connection& c = connection;
    const Window from = source, self = window;
    const int sourceVersion = version;
    Atom action = None;
    // A drop before any position, or with nothing fetched, is finished as refused without asking
    // the GUI.
    if (positioned && !text.empty()) {
        const Atom ifAccepted = effect(true);
        const auto living = alive;
        // The GUI gets a local copy of the text, because `text` belongs to an object the call may
        // delete.
        const std::string payload = text;
        if (view->getGui()->dragDrop(windowId, lastX, lastY, kind, payload.c_str()))
            action = ifAccepted;
        if (*living)
            reset();
    } else {
        reset();
    }
    // Flag bit 0 reports success; a source below version 5 is sent None as the action.
    sendXdnd(c, from, self, c.atom("XdndFinished"), action != None ? 1 : 0, sourceVersion >= 5 ? action : None);
}

// Copy wins over move when the source allows both; e.g. "ask" listing both actions gives copy.
Atom DropTarget::effect(bool accepted) const
{
    if (!accepted || text.empty())
        return None;
    if (allowsCopy)
        return connection.atom("XdndActionCopy");
    if (allowsMove)
        return connection.atom("XdndActionMove");
    return None;
}

void DropTarget::reply(Atom type, long flags, Atom action)
{
    sendXdnd(connection, source, window, type, flags, action);
}

void DropTarget::fetch(Time time)
{
    // One deadline covers every read of the fetch; `left` gives the milliseconds remaining, and it
    // goes negative once the deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFetchMilliseconds);
    auto left = [&] {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    };
    auto offered = [&](Atom a) { return std::find(types.begin(), types.end(), a) != types.end(); };
    const Atom selection = connection.atom("XdndSelection");
    std::string bytes;
    const Atom uriList = connection.atom("text/uri-list");
    // A file list beats text: the local paths are joined one per line as kind 0, and a list with
    // no local path falls through to the text targets.
    if (offered(uriList) && selections.read(selection, uriList, time, left(), bytes)) {
        std::string joined;
        for (const std::string& path : localPathsOfUriList(bytes)) {
            if (!joined.empty())
                joined += '\n';
            joined += path;
        }
        if (!joined.empty()) {
            kind = 0;
            text = std::move(joined);
            return;
        }
    }
    // The text targets are tried in this order, skipping any the source did not offer; the first
    // successful read ends the search, even if its text turns out empty.
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"}) {
        const Atom target = connection.atom(name);
        if (!offered(target) || left() <= 0 || !selections.read(selection, target, time, left(), bytes))
            continue;
        // The text ends at its first zero byte; with none, find gives npos and the min keeps the
        // whole size.
        bytes.resize(std::min(bytes.size(), bytes.find('\0')));
        // The STRING target (the predefined XA_STRING atom) holds Latin-1 and is converted; the
        // others are taken as UTF-8 with malformed bytes replaced.
        std::string utf8 = target == XA_STRING ? latin1ToUtf8(bytes) : hqz::utils::makeValidUtf8(bytes);
        if (!utf8.empty()) {
            kind = 1;
            text = std::move(utf8);
        }
        return;
    }
}

} // namespace Toolkit
