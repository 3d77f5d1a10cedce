#pragma once
// A view's hidden selection window: it owns the selections the view offers (CLIPBOARD for setClipboardText,
// XdndSelection for an outgoing drag), answers other clients' requests for them, and reads selections
// that others own.
//
// Serving: TARGETS and every target of the owned DataObject; data larger than one request
// goes out in INCR increments, driven by the requestor deleting the property (an idle requestor is
// dropped after a few seconds). MULTIPLE and unknown targets are refused.
// Reading: answers at once from memory when a selection window of this process owns the selection;
// otherwise asks the owner and waits for the answer and its INCR increments at most the given time without
// progress and kMaxTransferTime in all, taking only the events of this transfer from the queue: every
// other event stays queued for the normal event handling. Every length from the other client is checked: only 8-bit data
// is taken and a transfer larger than kMaxTransfer is refused.
//
// Ownership: own() builds nothing: the caller hands over data already built, and the selection changes
// hands only when the server confirms it; until then the previous owner and data stay.
//
// Threads: each window is used on the thread of its connection (made and destroyed on any thread while
// that one does not use it). What a window owns is also read by the other windows of the process, under
// its lock.

#include "toolkit_multiwindow/view/X11Connection.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Toolkit {
class DataObject;
}

namespace Toolkit::x11 {

class Selections final : public EventSink
{
  public:
    static constexpr std::size_t kMaxTransfer = std::size_t{64} << 20;
    // The longest a read may take, however steadily the owner sends.
    static constexpr std::chrono::milliseconds kMaxTransferTime{2000};

    explicit Selections(std::shared_ptr<Connection> connection);
    Selections(const Selections&) = delete;
    Selections& operator=(const Selections&) = delete;
    ~Selections();

    // The hidden window; 0 when it could not be made.
    Window window() const { return hidden; }

    // Takes the selection with data. False when the server refused (nothing changes then).
    bool own(Atom selection, std::shared_ptr<const DataObject> data, Time time = CurrentTime);
    void disown(Atom selection);
    // Our data for the selection while this window still owns it, else null.
    std::shared_ptr<const DataObject> owned(Atom selection);

    // Reads the selection as `target` into out. False when the owner refuses, sends nothing new for
    // timeoutMs, has not finished after kMaxTransferTime, or the data is not 8-bit or too large.
    bool read(Atom selection, Atom target, Time time, int timeoutMs, std::string& out);

    // Client messages sent to the hidden window (an outgoing drag's replies).
    std::function<void(XClientMessageEvent&)> onClientMessage;

    // Bytes per property write: requests above this go out in INCR increments.
    std::size_t chunkSize() const { return chunk; }
    // How many INCR transfers to other clients are in progress.
    std::size_t transfersInProgress() const { return transfers.size(); }

    void handleEvent(XEvent& event) override;

  private:
    struct Transfer
    {
        Window requestor;
        Atom property;
        Atom type;
        std::string data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point lastActivity;
    };
    void serve(const XSelectionRequestEvent& request);
    bool answer(const XSelectionRequestEvent& request, Atom property);
    void continueTransfer(Window requestor, Atom property);
    void dropIdleTransfers();
    void endTransfer(std::size_t index);
    bool waitFor(int type, Atom property, std::chrono::steady_clock::time_point deadline, XEvent& out);
    bool readProperty(Atom property, Atom& type, std::string& out, bool& tooLarge);

    std::shared_ptr<const DataObject> dataOf(Atom selection);

    std::shared_ptr<Connection> connection;
    Window hidden = 0;
    std::size_t chunk = 0;
    std::mutex dataLock; // data is read by the reads of the other windows
    std::map<Atom, std::shared_ptr<const DataObject>> data;
    std::map<Atom, Time> ownedSince;
    std::vector<Transfer> transfers;
};

} // namespace Toolkit::x11
