/*
 * Drives one outgoing drag from the events the view passes in. start() owns XdndSelection,
 * publishes the type list and grabs pointer and keyboard. Motion walks the window tree for an
 * aware target and exchanges Enter/Position/Leave with it. Status and Finished replies arrive
 * through handleClientMessage. end() records each state change, drops the grab, and releases the
 * selection only once the drag is over, so a Dropped drag keeps serving data. The target, its
 * proxy and the waiting flags are shared by all the handlers and are reset whenever the target
 * changes.
 */
#include "toolkit_multiwindow/view/DropSource.h"

#include "toolkit_multiwindow/view/DataObject.h"
#include "toolkit_multiwindow/view/X11Selections.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace Toolkit {

DropSource::DropSource(x11::Connection& connection, x11::Selections& selections, Window window,
                       std::shared_ptr<const DataObject> data)
    : connection(connection), selections(selections), window(window), data(std::move(data))
{
}

DropSource::~DropSource()
{
    // A drag destroyed mid-way still tells the entered target to forget it.
    if (current == State::Dragging && target != 0)
        send(target, "XdndLeave", 0, 0, 0, 0);
    // Forcing a terminal state makes end() disown the selection, including for a drag destroyed
    // while Dropped.
    if (!over())
        current = State::Cancelled;
    end(current);
}

bool DropSource::start()
{
    if (data == nullptr || selections.window() == 0 || connection.lost() ||
        !selections.own(connection.atom("XdndSelection"), data)) {
        current = State::Cancelled;
        return false;
    }
    Display* dpy = connection.display();
    // Targets read the full list of types from the source window.
    std::vector<Atom> types;
    for (const std::string& format : data->formats())
        types.push_back(connection.atom(format.c_str()));
    // XdndEnter carries at most three types, so the full list is put on the selection window, the
    // window that message data.l[0] names as the source.
    XChangeProperty(dpy, selections.window(), connection.atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
    const int pointer = XGrabPointer(dpy, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (pointer != GrabSuccess) {
        // Gives up the selection taken above, since Cancelled counts as over.
        end(State::Cancelled);
        return false;
    }
    grabbed = true;
    XGrabKeyboard(dpy, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    connection.flush();
    return true;
}

bool DropSource::handleEvent(XEvent& event)
{
    if (current != State::Dragging)
        return false;
    switch (event.type) {
    case MotionNotify:
        moveTo(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.time);
        return true;
    case ButtonPress:
        return true;
    case ButtonRelease:
        // Buttons 4 and up are wheel steps; only buttons 1 to 3 end the drag.
        if (event.xbutton.button > 3)
            return true; // wheel steps do not end the drag
        lastTime = event.xbutton.time;
        if (target != 0 && accepted && !waitingForStatus) {
            send(target, "XdndDrop", 0, static_cast<long>(lastTime), 0, 0);
            end(State::Dropped);
        } else if (target != 0 && waitingForStatus) {
            dropPending = true; // decided when the status comes
            end(State::Dropped);
        } else {
            if (target != 0)
                send(target, "XdndLeave", 0, 0, 0, 0);
            end(State::Cancelled);
        }
        return true;
    case KeyPress:
        if (XLookupKeysym(&event.xkey, 0) == XK_Escape) {
            if (target != 0)
                send(target, "XdndLeave", 0, 0, 0, 0);
            end(State::Cancelled);
        }
        return true;
    case KeyRelease:
        return true;
    default:
        return false;
    }
}

void DropSource::handleClientMessage(const XClientMessageEvent& message)
{
    // Replies name their sender in data.l[0]; only messages from the current target are taken.
    if (message.format != 32 || target == 0 || static_cast<Window>(message.data.l[0]) != target)
        return;
    if (message.message_type == connection.atom("XdndStatus")) {
        if (!waitingForStatus)
            return;
        waitingForStatus = false;
        // Bit 0 of data.l[1] is the target's accept flag.
        accepted = (message.data.l[1] & 1) != 0;
        if (dropPending) {
            dropPending = false;
            if (accepted) {
                send(target, "XdndDrop", 0, static_cast<long>(lastTime), 0, 0);
            } else {
                send(target, "XdndLeave", 0, 0, 0, 0);
                end(State::Cancelled);
            }
        } else if (positionPending && current == State::Dragging) {
            positionPending = false;
            sendPosition(lastTime);
        }
    } else if (message.message_type == connection.atom("XdndFinished") && current == State::Dropped) {
        end(State::Finished);
    }
}

namespace {

// The single 32-bit value of a property of another client's window, checked for type, format and count.
bool singleValue(Display* dpy, Window window, Atom property, Atom type, unsigned long& out)
{
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    // Asks for one 32-bit unit at offset 0. Xlib hands format-32 data back as longs in memory,
    // hence the unsigned long read.
    if (XGetWindowProperty(dpy, window, property, 0, 1, False, type, &actual, &format, &count, &after, &value) !=
            Success ||
        value == nullptr)
        return false;
    const bool valid = actual == type && format == 32 && count == 1;
    if (valid)
        out = *reinterpret_cast<const unsigned long*>(value);
    XFree(value);
    return valid;
}

} // namespace

Window DropSource::targetAt(int x, int y, int& version, Window& proxy)
{
    Display* dpy = connection.display();
    const Atom aware = connection.atom("XdndAware");
    const Atom proxyAtom = connection.atom("XdndProxy");
    Window current = connection.root();
    // Descends from the root one child at a time, stopping at the first aware window. For example,
    // a frame window that is not aware is passed through to an aware client window inside it.
    // Depth is capped at 32 levels.
    for (int depth = 0; depth < 32; ++depth) {
        Window child = 0;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(dpy, connection.root(), current, x, y, &cx, &cy, &child) || child == None)
            return 0;
        current = child;
        // A proxy counts only when it names itself as its own proxy (a stale property is ignored).
        unsigned long named = 0, confirmed = 0;
        // Reset at every level, so a proxy found on an outer window never carries over to an inner
        // one.
        proxy = 0;
        if (singleValue(dpy, current, proxyAtom, XA_WINDOW, named) && named != 0 &&
            singleValue(dpy, named, proxyAtom, XA_WINDOW, confirmed) && confirmed == named)
            proxy = static_cast<Window>(named);
        unsigned long value = 0;
        // Awareness is read from the proxy when there is one. Versions below 3 or above 255 are
        // not treated as targets.
        if (singleValue(dpy, proxy != 0 ? proxy : current, aware, XA_ATOM, value) && value >= 3 && value < 256) {
            version = static_cast<int>(value);
            return current;
        }
    }
    proxy = 0;
    return 0;
}

void DropSource::moveTo(int x, int y, Time time)
{
    rootX = x, rootY = y;
    lastTime = time;
    int version = 0;
    Window proxyOfUnder = 0;
    const Window under = targetAt(x, y, version, proxyOfUnder);
    if (under != target) {
        if (target != 0)
            send(target, "XdndLeave", 0, 0, 0, 0);
        target = under;
        targetProxy = proxyOfUnder;
        // Capped at 5, the highest version spoken here.
        targetVersion = std::min(version, 5);
        accepted = waitingForStatus = positionPending = false;
        if (target != 0) {
            std::vector<long> types;
            for (const std::string& format : data->formats())
                types.push_back(static_cast<long>(connection.atom(format.c_str())));
            // Padded with 0 so that types[0..2] exist even with fewer than three formats.
            types.resize(std::max<std::size_t>(types.size(), 3), 0);
            const long more = data->formats().size() > 3 ? 1 : 0;
            // The version goes in bits 24 to 31 and bit 0 asks the target to read XdndTypeList.
            // For example, version 5 with two formats gives 5<<24 in data.l[1], and the types
            // become [a, b, 0].
            send(target, "XdndEnter", (static_cast<long>(targetVersion) << 24) | more, types[0], types[1], types[2]);
        }
    }
    if (target == 0)
        return;
    if (waitingForStatus)
        positionPending = true;
    else
        sendPosition(time);
}

void DropSource::sendPosition(Time time)
{
    // x goes in the high 16 bits and y in the low 16 bits; for example, x=100 and y=200 pack to
    // 6553800.
    const long packed = (static_cast<long>(rootX & 0xFFFF) << 16) | (rootY & 0xFFFF);
    send(target, "XdndPosition", 0, packed, static_cast<long>(time),
         static_cast<long>(connection.atom("XdndActionCopy")));
    // Further motion is held in positionPending until XdndStatus clears this flag.
    waitingForStatus = true;
}

void DropSource::send(Window to, const char* type, long l1, long l2, long l3, long l4)
{
    if (connection.lost())
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = connection.display();
    event.xclient.window = to;
    event.xclient.message_type = connection.atom(type);
    event.xclient.format = 32;
    // The selection window is named as the source, so replies go there rather than to the drag
    // window.
    event.xclient.data.l[0] = static_cast<long>(selections.window());
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // Through the target's proxy when it has one; the message still names the target.
    XSendEvent(connection.display(), to == target && targetProxy != 0 ? targetProxy : to, False, NoEventMask,
               &event);
    connection.flush();
}

bool DropSource::expired() const
{
    return current == State::Dropped &&
           std::chrono::steady_clock::now() - droppedAt > std::chrono::seconds(kFinishSeconds);
}

void DropSource::end(State state)
{
    current = state;
    if (state == State::Dropped)
        droppedAt = std::chrono::steady_clock::now();
    // When the pointer grab was never taken or the connection is lost, the ungrab calls are
    // skipped.
    if (grabbed && !connection.lost()) {
        XUngrabPointer(connection.display(), CurrentTime);
        XUngrabKeyboard(connection.display(), CurrentTime);
        connection.flush();
    }
    grabbed = false;
    // Dropped is not over, so the selection stays owned until Finished, a cancel, or destruction.
    if (over())
        selections.disown(connection.atom("XdndSelection"));
}

} // namespace Toolkit
