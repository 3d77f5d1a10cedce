#pragma once
// An outgoing drag (XDND source, version 5) with no event loop of its own: the view hands it the events
// of the window the drag started in, and the replies that targets send to the view's selection window.
//
// start() makes the selection window the owner of XdndSelection with the drag's DataObject and grabs the
// pointer and the keyboard for the window. Pointer motion finds the XdndAware window under the pointer
// (version 3 or later; through its XdndProxy when it names one) and speaks XdndEnter, XdndPosition (one at a time: the next waits for the target's
// XdndStatus) and XdndLeave to it; releasing the button drops on a target that accepted (XdndDrop), else
// ends the drag; Escape cancels it. Only copying is offered. The drag is over when the target sends
// XdndFinished (or kFinishSeconds after the drop without one), or at once when it ended without a drop; the
// selection stays owned until then so that the target can fetch the data.
//
// Threads: main thread only.

#include "toolkit_multiwindow/view/X11Connection.h"

#include <chrono>
#include <memory>

namespace Toolkit {

class DataObject;
namespace x11 {
class Selections;
}

class DropSource
{
  public:
    enum class State
    {
        Dragging,
        Dropped,   // XdndDrop sent, waiting for XdndFinished
        Finished,  // the target took the data
        Cancelled, // Escape, no target, a target that refused, or the grab failed
    };

    DropSource(x11::Connection& connection, x11::Selections& selections, Window window,
               std::shared_ptr<const DataObject> data);
    DropSource(const DropSource&) = delete;
    DropSource& operator=(const DropSource&) = delete;
    // Leaves a target still entered and gives up the grab and the selection.
    ~DropSource();

    // False when the selection or the pointer grab could not be taken (the drag is then cancelled).
    bool start();
    // An event of the drag's window; true when the drag used it (pointer and keys while dragging).
    bool handleEvent(XEvent& event);
    // XdndStatus and XdndFinished sent to the selection window.
    void handleClientMessage(const XClientMessageEvent& message);

    // After a drop, how long the target has to answer before the drag is given up.
    static constexpr int kFinishSeconds = 5;

    State state() const { return current; }
    // True once a dropped drag has waited kFinishSeconds for its target in vain.
    bool expired() const;
    // The window the drag started in.
    Window sourceWindow() const { return window; }
    bool over() const { return current == State::Finished || current == State::Cancelled; }

  private:
    void moveTo(int rootX, int rootY, Time time);
    void sendPosition(Time time);
    void send(Window to, const char* type, long l1, long l2, long l3, long l4);
    void end(State state);
    // The XdndAware window under the point (its proxy, when it has a valid XdndProxy, in `proxy`).
    Window targetAt(int rootX, int rootY, int& version, Window& proxy);

    x11::Connection& connection;
    x11::Selections& selections;
    Window window;
    std::shared_ptr<const DataObject> data;
    State current = State::Dragging;
    bool grabbed = false;
    Window target = 0;
    Window targetProxy = 0;
    int targetVersion = 0;
    bool waitingForStatus = false;
    bool positionPending = false;
    bool accepted = false;
    bool dropPending = false;
    int rootX = 0, rootY = 0;
    Time lastTime = CurrentTime;
    std::chrono::steady_clock::time_point droppedAt;
};

} // namespace Toolkit
