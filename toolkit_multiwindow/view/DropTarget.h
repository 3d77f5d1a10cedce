#pragma once
// Drops into one of the view's windows (XDND, protocol versions 3 to 5): the window carries XdndAware 5
// while drag and drop is enabled for it, and the target answers the source's XdndEnter, XdndPosition,
// XdndLeave and XdndDrop.
//
// - The data is fetched once, at the first position of a drag (its time stamp names the drag), through
//   the view's selection window, waiting at most kFetchMilliseconds for the first answer and without
//   progress, and x11::Selections::kMaxTransferTime in all: a file list (text/uri-list,
//   the local paths percent-decoded, whole, joined by '\n') is kind 0, else UTF-8 text (UTF8_STRING,
//   text/plain, STRING) is kind 1. A drag with nothing usable is refused without asking the GUI.
// - The GUI hears dragEnter at that first position, dragMove at later ones, dragLeave, and dragDrop with
//   the text fetched at enter; positions are window-relative GUI units.
// - The answer (XdndStatus, XdndFinished) names copy when the GUI accepted and the source allows copying,
//   else move when it allows moving, else nothing. The source allows the action it proposes, and those of
//   its XdndActionList when it proposes "ask".
// - Every value in a message is checked: messages from another source than the current drag's, of the
//   wrong format or before an enter are ignored; type lists are read with a bounded length.
//
// The GUI may disable drag and drop (deleting this object) inside any of its calls: nothing of the object
// is touched after such a call.
//
// Threads: main thread only.

#include "toolkit_multiwindow/view/X11Connection.h"

#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

class ToolkitViewHWND;
namespace x11 {
class Selections;
}

class DropTarget
{
  public:
    static constexpr int kVersion = 5;
    static constexpr int kFetchMilliseconds = 300;

    // Marks the window as a drop target (XdndAware).
    DropTarget(ToolkitViewHWND* view, int windowId, Window window, x11::Connection& connection,
               x11::Selections& selections);
    DropTarget(const DropTarget&) = delete;
    DropTarget& operator=(const DropTarget&) = delete;
    ~DropTarget();

    // Takes the mark off the window (not done by the destructor: the window may be gone by then).
    void unmark();
    // True when the message was an XDND message for this window (handled or ignored as invalid).
    bool handleClientMessage(const XClientMessageEvent& message);

    // The drag in progress: 0 file list, 1 text; empty text when nothing usable is carried.
    int kind = 0;
    std::string text;

  private:
    void enter(const XClientMessageEvent& message);
    void position(const XClientMessageEvent& message);
    void leave(const XClientMessageEvent& message);
    void drop(const XClientMessageEvent& message);
    void fetch(Time time);
    Atom effect(bool accepted) const;
    void reply(Atom type, long flags, Atom action);
    void reset();
    void guiPoint(int rootX, int rootY, int& x, int& y);

    ToolkitViewHWND* view;
    int windowId;
    Window window;
    x11::Connection& connection;
    x11::Selections& selections;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    Window source = 0;
    int version = 0;
    std::vector<Atom> types;
    bool positioned = false;
    bool allowsCopy = false, allowsMove = false;
    int lastX = 0, lastY = 0;
};

} // namespace Toolkit
