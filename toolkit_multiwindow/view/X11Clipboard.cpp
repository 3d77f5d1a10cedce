#include "toolkit_multiwindow/view/X11Clipboard.h"

#include "common/utils/ProcessResources.h"
#include "toolkit_multiwindow/view/DataObject.h"

#include <poll.h>

#include <algorithm>
#include <utility>

namespace Toolkit::x11 {

namespace {

// Released only at unload, never by the exit of the process: static destruction would run in no known
// order with the selection windows' registry and the connection.
Clipboard*& current()
{
    static Clipboard* clipboard = nullptr;
    return clipboard;
}

void releaseAtUnload()
{
    std::unique_ptr<Clipboard> clipboard(std::exchange(current(), nullptr));
    if (clipboard != nullptr)
        clipboard->handOver();
}

struct HandOverEvents
{
    Window window;
    Atom manager;
};

// The manager's answer to our SAVE_TARGETS request.
Bool isAnswer(Display*, XEvent* event, XPointer arg)
{
    const auto* wanted = reinterpret_cast<const HandOverEvents*>(arg);
    return event->type == SelectionNotify && event->xselection.requestor == wanted->window &&
           event->xselection.selection == wanted->manager;
}

// What serving the manager needs: its requests, and the property deletions of INCR transfers.
Bool isServing(Display*, XEvent* event, XPointer arg)
{
    const auto* wanted = reinterpret_cast<const HandOverEvents*>(arg);
    switch (event->type) {
    case SelectionRequest:
        return event->xselectionrequest.owner == wanted->window;
    case SelectionClear:
        return event->xselectionclear.window == wanted->window;
    case PropertyNotify:
        return event->xproperty.state == PropertyDelete && event->xproperty.window != wanted->window;
    default:
        return False;
    }
}

} // namespace

Clipboard* Clipboard::instance()
{
    Clipboard*& clipboard = current();
    if (clipboard != nullptr && (clipboard->connection->lost() || clipboard->window.window() == 0)) {
        delete clipboard;
        clipboard = nullptr;
    }
    if (clipboard == nullptr) {
        std::shared_ptr<Connection> connection = Connection::acquire();
        if (connection == nullptr || connection->lost())
            return nullptr;
        clipboard = new Clipboard(std::move(connection));
        hqz::ProcessResources::add(&releaseAtUnload);
    }
    return clipboard;
}

Clipboard* Clipboard::existing()
{
    return current();
}

Clipboard::Clipboard(std::shared_ptr<Connection> shared) : connection(shared), window(std::move(shared)) {}

Clipboard::~Clipboard() = default;

bool Clipboard::setText(const char* text)
{
    if (text == nullptr || connection->lost())
        return false;
    const bool taken = window.own(connection->atom("CLIPBOARD"), std::make_shared<const DataObject>(text, 0));
    connection->flush();
    return taken;
}

bool Clipboard::handOver(std::chrono::milliseconds wait)
{
    if (connection->lost() || window.owned(connection->atom("CLIPBOARD")) == nullptr)
        return false;
    Display* dpy = connection->display();
    const HandOverEvents wanted{window.window(), connection->atom("CLIPBOARD_MANAGER")};
    if (XGetSelectionOwner(dpy, wanted.manager) == None)
        return false;
    XConvertSelection(dpy, wanted.manager, connection->atom("SAVE_TARGETS"), connection->atom("HQZ_SAVE_TARGETS"),
                      wanted.window, CurrentTime);
    XFlush(dpy);
    // Serve the manager's requests for the content until it says it has kept it (or could not).
    const auto deadline = std::chrono::steady_clock::now() + wait;
    XEvent event;
    for (;;) {
        if (connection->lost())
            return false;
        if (XCheckIfEvent(dpy, &event, &isAnswer, reinterpret_cast<XPointer>(const_cast<HandOverEvents*>(&wanted))))
            return event.xselection.property != None;
        bool served = false;
        while (XCheckIfEvent(dpy, &event, &isServing, reinterpret_cast<XPointer>(const_cast<HandOverEvents*>(&wanted)))) {
            window.handleEvent(event);
            served = true;
        }
        if (served)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{connection->fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
    }
}

} // namespace Toolkit::x11
