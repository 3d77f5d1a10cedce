// Drag and drop and the clipboard under Xvfb. A peer thread with its own X connection plays the other
// application: a drag source dropping into the editor, a drop target of the editor's drags, and the
// clipboard's other side (also one that never answers).

#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/FakeGui.h"
#include "tests/view_x11/TestDisplay.h"
#include "toolkit_multiwindow/view/DataObject.h"
#include "toolkit_multiwindow/view/Dialogs.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "common/utils/ProcessResources.h"
#include "toolkit_multiwindow/view/X11Clipboard.h"
#include "toolkit_multiwindow/view/X11Selections.h"
#include "tools/editor-host/EditorHost.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

using fakegui::FakeGui;
using Toolkit::ToolkitViewHWND;

// The peer's connection is used on its own thread while the editor's is used on the test's.
const Status threadsReady = XInitThreads();

// One client message the peer received: its type name and the five 32-bit data words, copied out
// of the XEvent so tests can read the inbox long after the event was handled.
struct Message
{
    std::string type;
    long l[5];
};

// The other application, on its own thread and connection: owns selections with fixed data (served with
// INCR above one request), answers XDND as a target (accepting, fetching text/uri-list at the drop),
// and reads selections.
class Peer
{
  public:
    // Opens its own display connection; if that fails, dpy stays null, no thread starts and
    // valid() is false. The window selects PropertyChangeMask so it sees its own PEER_DATA
    // property change during INCR reads, and it is marked XdndAware before the worker thread
    // starts.
    Peer()
    {
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr)
            return;
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(dpy, DefaultRootWindow(dpy), 1300, 900, 200, 200, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask, &attributes);
        const Atom version = 5;
        XChangeProperty(dpy, window, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XMapWindow(dpy, window);
        XSync(dpy, False);
        // The largest property the peer writes in one request: the server's maximum request size
        // in 4-byte units, converted to bytes, minus 1024 bytes of margin; larger data goes out
        // with INCR.
        chunk = static_cast<std::size_t>(XMaxRequestSize(dpy) * 4 - 1024);
        // The worker starts last, so it only ever sees a fully set-up window and chunk.
        worker = std::thread([this] { loop(); });
    }

    ~Peer()
    {
        // loop checks stop on every pass and its poll waits at most 2 ms, so join returns
        // promptly; the display is closed only after the thread has stopped using it.
        stop = true;
        if (worker.joinable())
            worker.join();
        if (dpy != nullptr)
            XCloseDisplay(dpy);
    }

    bool valid() const { return dpy != nullptr; }

    // Runs job on the peer's thread and waits until the server has processed its requests.
    void run(std::function<void()> job)
    {
        // done and job are captured by reference, which holds only because run does not return
        // until the job has set done; wait releases the lock so the worker can take the job list.
        std::unique_lock<std::mutex> lock(mutex);
        bool done = false;
        jobs.push_back([&] {
            job();
            XSync(dpy, False); // the server has seen it before the test goes on

            // loop runs jobs outside its lock, so this job can take mutex here to hand done back
            // to the waiting test thread.
            std::lock_guard<std::mutex> inner(mutex);
            done = true;
            finished.notify_all();
        });
        finished.wait(lock, [&] { return done; });
    }

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    // Owns the selection with data by target name; answer false: requests are never answered.
    // format: the property format of the answers (8 for text).
    void offer(const char* selection, std::map<std::string, std::string> targets, bool answer = true,
               int format = 8)
    {
        // targets is captured by value because the job runs on the peer thread, the only thread
        // that touches offered, answering and answerFormat. answering and the format apply to
        // every later answer the peer gives, not only to this selection.
        run([=, this] {
            offered[atom(selection)] = targets;
            answering = answer;
            answerFormat = format;
            XSetSelectionOwner(dpy, atom(selection), window, CurrentTime);
        });
    }

    // From now on every answer goes out in INCR increments of `bytes`, one every `every` (0: as usual).
    void trickle(std::size_t bytes, std::chrono::milliseconds every)
    {
        // Any non-zero trickleBytes makes serve use INCR for every later answer, even small ones.
        run([=, this] {
            trickleBytes = bytes;
            trickleEvery = every;
        });
    }

    // Plays the desktop's clipboard manager (or stops playing it): owns CLIPBOARD_MANAGER, and on a
    // SAVE_TARGETS request reads the CLIPBOARD text (receivedData), takes CLIPBOARD with it, then answers.
    void manageClipboard(bool manage)
    {
        // With manage false the peer gives up CLIPBOARD_MANAGER, so at unload the editor finds no
        // manager.
        run([=, this] { XSetSelectionOwner(dpy, atom("CLIPBOARD_MANAGER"), manage ? window : None, CurrentTime); });
    }

    void sendXdnd(Window to, const char* type, long l1, long l2, long l3, long l4)
    {
        run([=, this] { send(to, type, l1, l2, l3, l4); });
    }

    void requestSelection(const char* selection, const char* target)
    {
        run([=, this] {
            // Clearing on the peer thread, just before the request is sent, means hasReceived
            // reports the outcome of this request rather than of an earlier one.
            std::lock_guard<std::mutex> lock(mutex);
            received.clear();
            receivedDone = false;
            XConvertSelection(dpy, atom(selection), atom(target), atom("PEER_DATA"), window, CurrentTime);
        });
    }

    // Returns a copy, so the caller can look at it while the peer keeps appending.
    std::vector<Message> messages()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return inbox;
    }
    int count(const std::string& type)
    {
        // The inbox is never cleared, so tests compare this count against one taken before they
        // send.
        int n = 0;
        for (const Message& m : messages())
            n += m.type == type;
        return n;
    }
    bool hasReceived()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return receivedDone;
    }
    std::string receivedData()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    // Public so tests can refer to the peer's window; the proxy test sets properties on it through
    // the host's connection.
    Display* dpy = nullptr;
    Window window = 0;

  private:
    void loop()
    {
        // Each pass runs queued jobs, sends a trickled piece that is due, handles every pending
        // event, then waits up to 2 ms for more input. The job list is swapped out under the lock
        // and the jobs run without it, so a job may lock mutex itself.
        while (!stop) {
            std::vector<std::function<void()>> now;
            {
                std::lock_guard<std::mutex> lock(mutex);
                now.swap(jobs);
            }
            for (auto& job : now)
                job();
            // A trickled INCR piece goes out only once its time has come, so the interval is kept
            // even when no events arrive.
            if (pieceDue && std::chrono::steady_clock::now() >= nextPiece) {
                pieceDue = false;
                sendPiece();
            }
            // XPending also flushes requests made by the jobs above, and the loop handles
            // everything already queued before it waits again.
            while (XPending(dpy) > 0) {
                XEvent event;
                XNextEvent(dpy, &event);
                handle(event);
            }
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&p, 1, 2);
        }
    }

    // A client message from the peer's window (data.l[0]) to `to`; peer thread only.
    void send(Window to, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = to;
        event.xclient.message_type = atom(type);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(window);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        // With an empty event mask the event goes to the client that created `to`, whatever that
        // client selected; XFlush sends it now rather than on the next pass.
        XSendEvent(dpy, to, False, NoEventMask, &event);
        XFlush(dpy);
    }

    void handle(XEvent& event)
    {
        if (event.type == SelectionRequest)
            serve(event.xselectionrequest);
        else if (event.type == PropertyNotify)
            property(event.xproperty);
        else if (event.type == SelectionNotify)
            arrived(event.xselection);
        else if (event.type == ClientMessage)
            message(event.xclient);
    }

    void serve(const XSelectionRequestEvent& request)
    {
        // A peer that does not answer sends no SelectionNotify at all, so the editor gets neither
        // data nor a refusal and has to give up on its own.
        if (!answering)
            return;
        // A SAVE_TARGETS request is not answered yet: the peer first reads the CLIPBOARD text, and
        // arrived() takes CLIPBOARD over and sends this held-back notify once the text is there.
        if (request.selection == atom("CLIPBOARD_MANAGER") && request.target == atom("SAVE_TARGETS")) {
            saveRequest = request;
            saving = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.clear();
                receivedDone = false;
            }
            XConvertSelection(dpy, atom("CLIPBOARD"), atom("UTF8_STRING"), atom("PEER_DATA"), window, CurrentTime);
            XFlush(dpy);
            return;
        }
        Atom answered = None;
        // Targets are stored by name, so the requested atom is turned back into its name for the
        // lookup; an unknown target leaves answered as None, which is a refusal.
        char* name = XGetAtomName(dpy, request.target);
        auto& targets = offered[request.selection];
        auto found = targets.find(name);
        XFree(name);
        if (found != targets.end()) {
            const std::string& data = found->second;
            answered = request.property;
            // INCR is used when the data exceeds one request or trickling is on. The property
            // announces the total size with type INCR, the peer watches the requestor's
            // properties, and each deletion by the requestor asks for the next piece (see
            // property).
            if (data.size() > chunk || trickleBytes > 0) {
                XSelectInput(dpy, request.requestor, PropertyChangeMask);
                const long size = static_cast<long>(data.size());
                XChangeProperty(dpy, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                sending = {request.requestor, request.property, request.target, data, 0};
                incrSending = true;
            } else {
                // Xlib takes 32-bit items as longs.
                const std::vector<long> units(data.size() / 4, 0x61626364);
                const auto* bytes = answerFormat == 8 ? reinterpret_cast<const unsigned char*>(data.data())
                                                      : reinterpret_cast<const unsigned char*>(units.data());
                const int count = static_cast<int>(answerFormat == 8 ? data.size() : units.size());
                XChangeProperty(dpy, request.requestor, request.property, request.target, answerFormat,
                                PropModeReplace, bytes, count);
            }
        }
        // The notify goes out for refused targets too, with property None.
        notify(request, answered);
    }

    // Tells the requestor where its request was answered (None: refused).
    void notify(const XSelectionRequestEvent& request, Atom property)
    {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = property;
        XSendEvent(dpy, request.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
    }

    void property(const XPropertyEvent& event)
    {
        // The requestor deleting the property it was answered in asks for the next INCR piece. The
        // piece goes out at once, or after trickleEvery when trickling, in which case loop sends
        // it.
        if (incrSending && event.state == PropertyDelete && event.window == sending.requestor &&
            event.atom == sending.property) {
            if (trickleBytes == 0) {
                sendPiece();
            } else {
                pieceDue = true;
                nextPiece = std::chrono::steady_clock::now() + trickleEvery;
            }
        } else if (incrReading && event.window == window && event.state == PropertyNewValue &&
                   event.atom == atom("PEER_DATA")) {
            const std::string piece = take();
            std::lock_guard<std::mutex> lock(mutex);
            if (piece.empty()) {
                incrReading = false;
                receivedDone = true;
            } else {
                received += piece;
            }
        }
    }

    void sendPiece()
    {
        // Pieces are trickleBytes long when trickling, else chunk, and never longer than what is
        // left. After the last byte, the next deletion gives n == 0, which writes the zero-length
        // property that ends INCR and stops watching the requestor; 200 bytes trickled one at a
        // time take 201 writes.
        const std::size_t n = std::min(trickleBytes > 0 ? trickleBytes : chunk, sending.data.size() - sending.sent);
        XChangeProperty(dpy, sending.requestor, sending.property, sending.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(sending.data.data() + sending.sent),
                        static_cast<int>(n));
        sending.sent += n;
        if (n == 0) {
            incrSending = false;
            XSelectInput(dpy, sending.requestor, NoEventMask);
        }
        XFlush(dpy);
    }

    std::string take()
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        // Reads the whole property (up to 2^24 32-bit units) and deletes it, which is the INCR
        // signal to the owner. Only 8-bit data is returned; any other format gives an empty
        // string, which is how a 32-bit answer or an INCR size record reads as no text.
        XGetWindowProperty(dpy, window, atom("PEER_DATA"), 0, 1 << 24, True, AnyPropertyType, &type, &format,
                           &count, &after, &data);
        // Kept so arrived() can tell an INCR announcement from finished data.
        lastType = type;
        if (data != nullptr) {
            if (format == 8)
                out.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return out;
    }

    void arrived(const XSelectionEvent& event)
    {
        // A refusal still counts as received, with empty data, so a waiting test ends instead of
        // running into its timeout.
        if (event.property == None) {
            std::lock_guard<std::mutex> lock(mutex);
            receivedDone = true;
            return;
        }
        const std::string data = take();
        if (lastType == atom("INCR")) {
            incrReading = true; // the delete in take() asked for the first increment
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            received = data;
            receivedDone = true;
        }
        // Finishes a clipboard-manager save: the peer now owns CLIPBOARD with the text it read,
        // and answers the held-back SAVE_TARGETS with its property, which tells the editor the
        // text was kept.
        if (event.selection == atom("CLIPBOARD") && saving) {
            saving = false;
            offered[event.selection] = {{"UTF8_STRING", data}};
            XSetSelectionOwner(dpy, event.selection, window, CurrentTime);
            notify(saveRequest, saveRequest.property);
        }
        // After reading a drop's data, the peer, as the target, tells the drag source it is
        // finished, with the accepted bit set and the copy action.
        if (event.selection == atom("XdndSelection") && dropSource != 0)
            send(dropSource, "XdndFinished", 1, static_cast<long>(atom("XdndActionCopy")), 0, 0);
    }

    // Every client message is recorded in the inbox first, so tests can see the editor's answers
    // as a drop target and its messages as a drag source.
    void message(const XClientMessageEvent& event)
    {
        char* name = XGetAtomName(dpy, event.message_type);
        Message m{name, {}};
        XFree(name);
        for (int i = 0; i < 5; ++i)
            m.l[i] = event.data.l[i];
        {
            std::lock_guard<std::mutex> lock(mutex);
            inbox.push_back(m);
        }
        const Window from = static_cast<Window>(event.data.l[0]);
        if (m.type == "XdndPosition") {
            // As a drop target the peer accepts every position: flags 1|2 set accepted and ask for
            // further position messages, and the action is always copy.
            send(from, "XdndStatus", 1 | 2, 0, 0, static_cast<long>(atom("XdndActionCopy")));
        } else if (m.type == "XdndDrop") {
            dropSource = from;
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.clear();
                receivedDone = false;
            }
            // The drop's timestamp from data.l[2] is used for the conversion, and the data is
            // asked for only as text/uri-list.
            XConvertSelection(dpy, atom("XdndSelection"), atom("text/uri-list"), atom("PEER_DATA"), window,
                              static_cast<Time>(event.data.l[2]));
            XFlush(dpy);
        }
    }

    struct Sending
    {
        Window requestor = 0;
        Atom property = None, type = None;
        std::string data;
        std::size_t sent = 0;
    };

    std::thread worker;
    // Written by the destructor on the test thread and read by loop on the peer thread, hence
    // atomic.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    // Guarded by mutex; run appends to it and loop swaps it out.
    std::vector<std::function<void()>> jobs;
    // Peer thread only:
    std::map<Atom, std::map<std::string, std::string>> offered;
    bool answering = true;
    int answerFormat = 8;
    // Set once in the constructor, before the worker starts.
    std::size_t chunk = 0;
    std::size_t trickleBytes = 0;
    std::chrono::milliseconds trickleEvery{0};
    // Set by property() during trickling, and cleared by loop when nextPiece has passed and the
    // piece is sent.
    bool pieceDue = false;
    std::chrono::steady_clock::time_point nextPiece;
    Sending sending;
    // incrSending: an answer of the peer is going out in pieces; incrReading: the peer is reading
    // an answer in pieces.
    bool incrSending = false, incrReading = false;
    Atom lastType = None;
    Window dropSource = 0;
    // The SAVE_TARGETS request held back until the CLIPBOARD text has been read.
    XSelectionRequestEvent saveRequest{};
    bool saving = false;
    // Shared, under mutex:
    std::vector<Message> inbox;
    std::string received;
    // True once the current read ended, with data or with a refusal; every new read clears it.
    bool receivedDone = false;
};

// Text of n bytes, multi-byte characters included, that differs along its length.
std::string largeText(std::size_t n)
{
    std::string text;
    // Every seventh character is a two-byte character, so the loop stops at the first length of at
    // least n, and the result can be one byte longer than n.
    for (std::size_t i = 0; text.size() < n; ++i)
        text += (i % 7 == 0) ? "ü" : std::string(1, static_cast<char>('a' + i % 26));
    return text;
}

class DragDropClipboard : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(threadsReady != 0);
        ASSERT_TRUE(viewtest::useTestDisplay());
        host = std::make_unique<editorhost::HostWindow>(700, 500);
        ASSERT_TRUE(host->valid());
        // The host is moved to the root origin, and the test waits for the first paint, so the
        // editor's windows are shown before any pointer or XDND event is sent to them.
        XMoveWindow(host->display, host->window, 0, 0);
        view = openEditor(gui);
        ASSERT_NE(view, nullptr);
        peer = std::make_unique<Peer>();
        ASSERT_TRUE(peer->valid());
        pumpUntil([&] { return gui->windows[0].paints > 0; });
    }

    void TearDown() override
    {
        // The peer goes first, so its thread stops before the other connections close; the view
        // goes before the host window it lives in.
        peer.reset();
        view.reset();
        host.reset();
    }

    // An editor of 400 x 300 with drops enabled, in the host's window; null when it does not open.
    std::unique_ptr<ToolkitViewHWND> openEditor(FakeGui*& itsGui)
    {
        // The view takes ownership of the GUI, so the raw pointer is valid only as long as the
        // returned view.
        itsGui = new FakeGui();
        fakegui::Window main;
        main.width = 400;
        main.height = 300;
        itsGui->addWindow(0, main);
        // Window 0 is registered for drops before the view opens, so it is marked XdndAware from
        // the start.
        itsGui->dragDropWindows.insert(0);
        auto editor = std::make_unique<ToolkitViewHWND>(itsGui, nullptr);
        // open returns 0 on failure; the editor is then destroyed along with the GUI it owns.
        if (editor->open(host->window) == 0u)
            return nullptr;
        return editor;
    }

    template <typename Done> bool pumpUntil(Done done, int ms = 3000)
    {
        // Runs the view's event handling while waiting, since the editor reacts only when its
        // connection is pumped on this thread.
        return viewtest::pumpUntil(*view, done, ms);
    }

    Window main() const { return view->findRecord(0)->hwnd; }

    // Root position of a point of window 0.
    void rootOf(int x, int y, int& rx, int& ry)
    {
        Window child = 0;
        // Translated through the host's connection; the child window it reports is not used.
        XTranslateCoordinates(host->display, main(), DefaultRootWindow(host->display), x, y, &rx, &ry, &child);
    }

    std::unique_ptr<editorhost::HostWindow> host;
    std::unique_ptr<ToolkitViewHWND> view;
    std::unique_ptr<Peer> peer;
    FakeGui* gui = nullptr; // owned by the view
};

TEST_F(DragDropClipboard, DropsReachTheGuiWithTheirKindAndAction)
{
    // Enabled windows carry XdndAware version 5.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    ASSERT_EQ(XGetWindowProperty(host->display, main(), XInternAtom(host->display, "XdndAware", False), 0, 1,
                                 False, XA_ATOM, &type, &format, &count, &after, &value),
              Success);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*reinterpret_cast<Atom*>(value), 5u);
    XFree(value);

    const std::string longName(280, 'n'); // beyond any fixed path buffer
    const std::string spaced = "/tmp/drop test/Grüße ünd " + longName + ".wav";
    struct Case
    {
        const char* target;
        std::string data;
        const char* proposed;
        int kind;
        std::string expected;
        const char* action;
    };
    const Case cases[] = {
        {"text/uri-list",
         "file:///tmp/one.wav\r\n# comment\r\n" + Toolkit::fileUri(spaced) +
             "\r\nfile://localhost/tmp/three\r\nhttp://example.org/not-a-file\r\n",
         "XdndActionCopy", 0, "/tmp/one.wav\n" + spaced + "\n/tmp/three", "XdndActionCopy"},
        {"UTF8_STRING", "Grüße, 世界 – text", "XdndActionMove", 1, "Grüße, 世界 – text", "XdndActionMove"},
    };
    int rx = 0, ry = 0;
    rootOf(50, 40, rx, ry);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        gui->calls.clear();
        peer->offer("XdndSelection", {{c.target, c.data}});
        // The count before sending is the baseline, since the inbox keeps every earlier message.
        const int statuses = peer->count("XdndStatus");
        // 5L << 24 puts XDND version 5 in the top byte of l[1], and l[2] names the first offered
        // type.
        peer->sendXdnd(main(), "XdndEnter", 5L << 24, static_cast<long>(peer->atom(c.target)), 0, 0);
        // The position packs root x into the high 16 bits and root y into the low 16.
        peer->sendXdnd(main(), "XdndPosition", 0, (static_cast<long>(rx) << 16) | ry, CurrentTime,
                       static_cast<long>(peer->atom(c.proposed)));
        ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > statuses; }));
        ASSERT_NE(gui->last("dragEnter"), nullptr);
        // The GUI gets window coordinates: rootOf turned 50,40 into the root position that was
        // sent, and the editor maps it back.
        EXPECT_EQ(gui->last("dragEnter")->values, (std::vector<int>{50, 40, c.kind}));
        // The status names the editor's window in l[0], has the accept bit set in l[1] and carries
        // the accepted action in l[4].
        EXPECT_EQ(peer->messages().back().l[0], static_cast<long>(main()));
        EXPECT_EQ(peer->messages().back().l[1] & 1, 1);
        EXPECT_EQ(peer->messages().back().l[4], static_cast<long>(peer->atom(c.action)));

        // Later positions are moves.
        const int moved = peer->count("XdndStatus");
        peer->sendXdnd(main(), "XdndPosition", 0, (static_cast<long>(rx + 7) << 16) | (ry + 3), CurrentTime,
                       static_cast<long>(peer->atom(c.proposed)));
        ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > moved; }));
        ASSERT_NE(gui->last("dragMove"), nullptr);
        // A root position 7,3 further on gives window position 57,43, and dragEnter is not called
        // again.
        EXPECT_EQ(gui->last("dragMove")->values, (std::vector<int>{57, 43}));
        EXPECT_EQ(gui->count("dragEnter"), 1);

        const int finishes = peer->count("XdndFinished");
        peer->sendXdnd(main(), "XdndDrop", 0, CurrentTime, 0, 0);
        // Both the peer's XdndFinished and the GUI's dragDrop call have to arrive; the drop
        // carries the last position, since XdndDrop has none of its own.
        ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndFinished") > finishes && gui->count("dragDrop") > 0; }));
        const fakegui::Call* dropped = gui->last("dragDrop");
        EXPECT_EQ(dropped->values, (std::vector<int>{57, 43, c.kind})) << "at the last position";
        EXPECT_EQ(dropped->text, c.expected);
        const Message finished = peer->messages().back();
        EXPECT_EQ(finished.type, "XdndFinished");
        EXPECT_EQ(finished.l[1] & 1, 1);
        EXPECT_EQ(finished.l[2], static_cast<long>(peer->atom(c.action)));
    }

    // A drag the GUI refuses is answered with no action; leave reaches the GUI.
    gui->acceptDrops = false;
    const int statuses = peer->count("XdndStatus");
    peer->sendXdnd(main(), "XdndEnter", 5L << 24, static_cast<long>(peer->atom("UTF8_STRING")), 0, 0);
    peer->sendXdnd(main(), "XdndPosition", 0, (static_cast<long>(rx) << 16) | ry, CurrentTime,
                   static_cast<long>(peer->atom("XdndActionCopy")));
    ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > statuses; }));
    // A refusal clears the accept bit and answers no action (0).
    EXPECT_EQ(peer->messages().back().l[1] & 1, 0);
    EXPECT_EQ(peer->messages().back().l[4], 0);
    peer->sendXdnd(main(), "XdndLeave", 0, 0, 0, 0);
    EXPECT_TRUE(pumpUntil([&] { return gui->count("dragLeave") > 0; }));
}

TEST_F(DragDropClipboard, TheGuiMayDisableDropsInsideItsDropCall)
{
    // The GUI disables drops from inside its drop callback. The drop in progress still ends with
    // XdndFinished and its action, and only then are the window's drop target and its XdndAware
    // property gone.
    gui->onDragDrop = [&](int id) { gui->os->setDragDropEnabled(id, false); };
    peer->offer("XdndSelection", {{"UTF8_STRING", "text"}});
    peer->sendXdnd(main(), "XdndEnter", 5L << 24, static_cast<long>(peer->atom("UTF8_STRING")), 0, 0);
    // A packed position of 0 is enough here; the test only needs a status before it drops.
    peer->sendXdnd(main(), "XdndPosition", 0, 0, CurrentTime, static_cast<long>(peer->atom("XdndActionCopy")));
    ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > 0; }));
    peer->sendXdnd(main(), "XdndDrop", 0, CurrentTime, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndFinished") > 0; }));
    EXPECT_EQ(peer->messages().back().l[2], static_cast<long>(peer->atom("XdndActionCopy")));
    EXPECT_EQ(view->findRecord(0)->dropTarget, nullptr);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    XGetWindowProperty(host->display, main(), XInternAtom(host->display, "XdndAware", False), 0, 1, False,
                       XA_ATOM, &type, &format, &count, &after, &value);
    EXPECT_EQ(value, nullptr) << "no longer marked as a drop target";
    if (value != nullptr)
        XFree(value);
}

TEST_F(DragDropClipboard, ASourceThatNeverAnswersIsRefusedWithoutHangingTheEditor)
{
    // false: the peer owns XdndSelection but never answers, so the editor's read of the drag data
    // gets no answer; the drag is then refused and the GUI sees no dragEnter.
    peer->offer("XdndSelection", {{"UTF8_STRING", "never sent"}}, false);
    peer->sendXdnd(main(), "XdndEnter", 5L << 24, static_cast<long>(peer->atom("UTF8_STRING")), 0, 0);
    peer->sendXdnd(main(), "XdndPosition", 0, 0, CurrentTime, static_cast<long>(peer->atom("XdndActionCopy")));
    ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > 0; }));
    EXPECT_EQ(peer->messages().back().l[1] & 1, 0) << "nothing usable: refused";
    EXPECT_EQ(gui->count("dragEnter"), 0);

    // Pointer input already sent when the clipboard is read stays queued for the view.
    int rx = 0, ry = 0;
    rootOf(10, 10, rx, ry);
    XTestFakeMotionEvent(host->display, -1, rx, ry, CurrentTime);
    // XSync makes the server handle the fake motion before the clipboard read starts, so the check
    // below shows that input already queued survives the read.
    XSync(host->display, False);
    peer->offer("CLIPBOARD", {{"UTF8_STRING", "never sent"}}, false);
    // The unanswered read gives an empty string and returns; the GUI is not run during it, hence
    // no mouseMove yet.
    EXPECT_STREQ(view->getClipboardText(), "");
    EXPECT_EQ(gui->count("mouseMove"), 0);
    EXPECT_TRUE(pumpUntil([&] { return gui->count("mouseMove") > 0; }));

    // An answer in 32-bit units is not text.
    peer->offer("CLIPBOARD", {{"UTF8_STRING", "abcdefgh"}}, true, 32);
    EXPECT_STREQ(view->getClipboardText(), "");
}

TEST_F(DragDropClipboard, AnOwnerThatTricklesItsDataIsCutOffAsAWhole)
{
    // A byte every 100 ms is progress each time, but 200 bytes would take 20 s: the whole read has one
    // bound of a few seconds, for the clipboard and for a drag's data alike.
    const std::string text(200, 'x');
    // One byte every 100 ms from now on, for the clipboard answer and for the drag data below
    // alike.
    peer->trickle(1, std::chrono::milliseconds(100));
    const auto limit = std::chrono::seconds(10); // far above the bound, far below the trickle
    for (const bool drag : {false, true}) {
        SCOPED_TRACE(drag ? "drag" : "clipboard");
        const auto start = std::chrono::steady_clock::now();
        if (!drag) {
            peer->offer("CLIPBOARD", {{"UTF8_STRING", text}});
            EXPECT_STREQ(view->getClipboardText(), "");
        } else {
            peer->offer("XdndSelection", {{"UTF8_STRING", text}});
            peer->sendXdnd(main(), "XdndEnter", 5L << 24, static_cast<long>(peer->atom("UTF8_STRING")), 0, 0);
            peer->sendXdnd(main(), "XdndPosition", 0, 0, CurrentTime, static_cast<long>(peer->atom("XdndActionCopy")));
            // A longer pump bound, since the editor may spend its whole read bound before it
            // answers the position.
            ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndStatus") > 0; }, 15000));
            EXPECT_EQ(peer->messages().back().l[1] & 1, 0) << "nothing usable: refused";
            EXPECT_EQ(gui->count("dragEnter"), 0);
            peer->sendXdnd(main(), "XdndLeave", 0, 0, 0, 0);
        }
        // Each read, clipboard or drag, ends under the 10 s limit, although the trickle would need
        // 20 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, limit);
    }
}

TEST_F(DragDropClipboard, ClipboardRoundTripsBothWaysLargerThanOneRequest)
{
    // chunkSize is the editor's largest single property write; a text of twice that plus 1234
    // bytes makes the editor send in INCR pieces, the last one short.
    const std::size_t chunk = view->selectionWindow()->chunkSize();
    // The editor's text to the peer, in increments.
    const std::string ours = largeText(chunk * 2 + 1234);
    view->setClipboardText(ours.c_str());
    EXPECT_TRUE(view->getClipboardText() == ours) << "answered from memory";
    peer->requestSelection("CLIPBOARD", "UTF8_STRING");
    ASSERT_TRUE(pumpUntil([&] { return peer->hasReceived(); }));
    EXPECT_TRUE(peer->receivedData() == ours) << peer->receivedData().size() << " of " << ours.size();
    // The next request waits until the editor has no transfer running, so the STRING request
    // starts on its own.
    EXPECT_TRUE(pumpUntil([&] { return Toolkit::x11::Clipboard::existing()->transfersInProgress() == 0; }));
    peer->requestSelection("CLIPBOARD", "STRING");
    ASSERT_TRUE(pumpUntil([&] { return peer->hasReceived(); }));
    // Asked for STRING, the editor converts its UTF-8 text to Latin-1.
    EXPECT_TRUE(peer->receivedData() == Toolkit::utf8ToLatin1(ours));

    // A null text changes nothing.
    view->setClipboardText(nullptr);
    EXPECT_TRUE(view->getClipboardText() == ours);

    // The peer's text to the editor, in increments.
    const std::string theirs = largeText(700 * 1024);
    peer->offer("CLIPBOARD", {{"UTF8_STRING", theirs}});
    const std::string read = view->getClipboardText();
    EXPECT_TRUE(read == theirs) << read.size() << " of " << theirs.size();
    // An owner that offers only STRING is read as Latin-1, and the editor returns the text
    // converted to UTF-8.
    peer->offer("CLIPBOARD", {{"STRING", "caf\xE9"}});
    EXPECT_STREQ(view->getClipboardText(), "café");
}

// Positions copied in the preset-creation view are JSON objects.
const char* const kCopiedPosition = R"({"id":3,"data":{"gain":0.5,"title":"Violin I"}})";

TEST_F(DragDropClipboard, CopiedTextOutlivesTheEditor)
{
    view->setClipboardText(kCopiedPosition);
    // The clipboard is not released with the view; the text stays with Clipboard::existing().
    view.reset();

    // Another instance's editor opens: the other application and that editor both paste the text.
    FakeGui* secondGui = nullptr;
    std::unique_ptr<ToolkitViewHWND> second = openEditor(secondGui);
    ASSERT_NE(second, nullptr);
    peer->requestSelection("CLIPBOARD", "UTF8_STRING");
    // The second editor is pumped while waiting, although the answer comes from the clipboard that
    // outlived the first editor.
    ASSERT_TRUE(viewtest::pumpUntil(*second, [&] { return peer->hasReceived(); }, 3000));
    EXPECT_EQ(peer->receivedData(), kCopiedPosition);
    EXPECT_STREQ(second->getClipboardText(), kCopiedPosition);
}

// Waits, without any editor to pump, until done() or ms have passed.
template <typename Done> bool waitUntil(Done done, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        ::poll(nullptr, 0, 5);
    return done();
}

// With every editor closed (the host closed its session, the module stays loaded) nothing pumps the
// editors' connection: the text is still served at once, and a while later; at unload the clipboard
// manager keeps it, else it is dropped and a paste is refused at once.
TEST_F(DragDropClipboard, CopiedTextIsServedWithNoEditorOpenUntilUnload)
{
    const Atom clipboard = XInternAtom(host->display, "CLIPBOARD", False);
    for (const bool manager : {true, false}) {
        SCOPED_TRACE(manager ? "with a clipboard manager" : "without one");
        // The second pass opens a new editor, because the first pass closed its own.
        if (view == nullptr)
            view = openEditor(gui);
        ASSERT_NE(view, nullptr);
        peer->manageClipboard(manager);
        view->setClipboardText(kCopiedPosition);
        view.reset();

        // Without a manager, a second paste two seconds later shows the text is still served with
        // no editor pumping; with a manager one paste is enough before unload.
        const int pastes = manager ? 1 : 2;
        for (int paste = 0; paste < pastes; ++paste) {
            if (paste > 0)
                std::this_thread::sleep_for(std::chrono::seconds(2));
            peer->requestSelection("CLIPBOARD", "UTF8_STRING");
            ASSERT_TRUE(waitUntil([&] { return peer->hasReceived(); })) << "paste " << paste;
            EXPECT_EQ(peer->receivedData(), kCopiedPosition) << "paste " << paste;
        }

        // With no editor left, releaseAll may tear the clipboard down; with a manager the test
        // expects the SAVE_TARGETS hand-over to be complete by the time releaseAll returns.
        ASSERT_EQ(hqz::ProcessResources::liveUsers(), 0);
        EXPECT_TRUE(hqz::ProcessResources::releaseAll()); // what the module's exit does
        EXPECT_EQ(Toolkit::x11::Clipboard::existing(), nullptr);
        XSync(host->display, False);
        if (manager) {
            EXPECT_TRUE(peer->hasReceived());
            EXPECT_EQ(peer->receivedData(), kCopiedPosition) << "what the manager read";
            EXPECT_EQ(XGetSelectionOwner(host->display, clipboard), peer->window) << "the manager serves it now";
        } else {
            EXPECT_EQ(XGetSelectionOwner(host->display, clipboard), None);
            peer->requestSelection("CLIPBOARD", "UTF8_STRING");
            ASSERT_TRUE(waitUntil([&] { return peer->hasReceived(); }));
            // With no owner, the paste is refused, which the peer records as received with empty
            // data.
            EXPECT_EQ(peer->receivedData(), "");
        }
    }
    peer->manageClipboard(false);
}

TEST_F(DragDropClipboard, ADragOutDeliversItsDataOrIsCancelledByEscape)
{
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "drop");
        int rx = 0, ry = 0;
        rootOf(30, 30, rx, ry);
        const int downs = gui->count("mouseDown");
        XTestFakeMotionEvent(host->display, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(host->display, 1, True, CurrentTime);
        XFlush(host->display);
        ASSERT_TRUE(pumpUntil([&] { return gui->count("mouseDown") > downs; }));
        // The drag starts while button 1 is held, as after a press in the editor; its
        // '|'-separated paths reach the peer as a file URI list.
        view->startDrag(0, 0, "/tmp/one|/tmp/two words", nullptr, 0, 0, 0, 0);
        ASSERT_NE(view->currentDrag(), nullptr);

        const int positions = peer->count("XdndPosition"), drops = peer->count("XdndDrop");
        // The pointer moves over the peer's window, which the Peer constructor placed at 1300,900
        // with a size of 200 x 200, so the editor sends XdndPosition there.
        XTestFakeMotionEvent(host->display, -1, 1400, 1000, CurrentTime);
        XFlush(host->display);
        ASSERT_TRUE(pumpUntil([&] { return peer->count("XdndPosition") > positions; }));
        pumpUntil([] { return false; }, 30); // the status comes back
        if (escape) {
            const KeyCode key = XKeysymToKeycode(host->display, XK_Escape);
            XTestFakeKeyEvent(host->display, key, True, CurrentTime);
            XTestFakeKeyEvent(host->display, key, False, CurrentTime);
            XFlush(host->display);
            // Escape ends the drag without a drop: the peer gets XdndLeave and no XdndDrop, and
            // the button is released afterwards so the next round starts with it up.
            ASSERT_TRUE(pumpUntil([&] { return view->currentDrag() == nullptr; }));
            EXPECT_TRUE(pumpUntil([&] { return peer->messages().back().type == "XdndLeave"; }));
            EXPECT_EQ(peer->count("XdndDrop"), drops);
            XTestFakeButtonEvent(host->display, 1, False, CurrentTime);
            XFlush(host->display);
            pumpUntil([] { return false; }, 30);
        } else {
            XTestFakeButtonEvent(host->display, 1, False, CurrentTime);
            XFlush(host->display);
            ASSERT_TRUE(pumpUntil([&] { return peer->hasReceived() && view->currentDrag() == nullptr; }));
            // Releasing over the peer drops there; the peer fetches text/uri-list and gets each
            // path as a file URI with CRLF line ends and the space percent-encoded.
            EXPECT_EQ(peer->receivedData(), "file:///tmp/one\r\nfile:///tmp/two%20words\r\n");
            const Message enter = peer->messages().front();
            EXPECT_EQ(enter.type, "XdndEnter");
            // The top byte of l[1] is the XDND version the editor announces.
            EXPECT_EQ(enter.l[1] >> 24, 5);
        }
    }
}

TEST_F(DragDropClipboard, ADragGoesThroughTheTargetsProxy)
{
    // The proxy belongs to the host's connection: what the editor sends reaches that connection, naming the
    // peer's window.
    Display* d = host->display;
    const Window proxy = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    const Atom proxyAtom = XInternAtom(d, "XdndProxy", False);
    // The proxy window's XdndProxy points at itself and the peer's window points at the proxy, so
    // the editor has to send to the proxy while naming the peer's window.
    XChangeProperty(d, proxy, proxyAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&proxy), 1);
    XChangeProperty(d, peer->window, proxyAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
    const Atom version = 5;
    XChangeProperty(d, proxy, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    int rx = 0, ry = 0;
    rootOf(30, 30, rx, ry);
    XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(pumpUntil([&] { return gui->count("mouseDown") > 0; }));
    view->startDrag(0, 1, "text", nullptr, 0, 0, 0, 0);
    XTestFakeMotionEvent(d, -1, 1400, 1000, CurrentTime);
    XSync(d, False);
    XEvent event{};
    const Atom enter = XInternAtom(d, "XdndEnter", False);
    // The XdndEnter is read from the host connection, which created the proxy; its window field is
    // the peer's, and the peer itself receives no XdndEnter.
    ASSERT_TRUE(pumpUntil([&] { return XCheckTypedEvent(d, ClientMessage, &event) == True; }));
    EXPECT_EQ(event.xclient.message_type, enter);
    EXPECT_EQ(event.xclient.window, peer->window);
    EXPECT_EQ(peer->count("XdndEnter"), 0);
    const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, escape, True, CurrentTime);
    XTestFakeKeyEvent(d, escape, False, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    // Escape and the release end the drag; the proxy property and window are then removed.
    XDeleteProperty(d, peer->window, proxyAtom);
    XDestroyWindow(d, proxy);
    XSync(d, False);
    EXPECT_TRUE(pumpUntil([&] { return view->currentDrag() == nullptr; }));
}

TEST_F(DragDropClipboard, ADragFromTheEditorDropsIntoItsOwnWindow)
{
    int rx = 0, ry = 0;
    rootOf(30, 30, rx, ry);
    XTestFakeMotionEvent(host->display, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(host->display, 1, True, CurrentTime);
    XFlush(host->display);
    ASSERT_TRUE(pumpUntil([&] { return gui->count("mouseDown") > 0; }));
    // A drag over the editor's own window goes the same XDND way as a foreign one, and the drop
    // reaches the GUI at window position 120,80 with kind 1 and the text.
    view->startDrag(0, 1, "Grüße", nullptr, 0, 0, 0, 0);
    rootOf(120, 80, rx, ry);
    XTestFakeMotionEvent(host->display, -1, rx, ry, CurrentTime);
    XFlush(host->display);
    ASSERT_TRUE(pumpUntil([&] { return gui->count("dragEnter") > 0; }));
    pumpUntil([] { return false; }, 30);
    XTestFakeButtonEvent(host->display, 1, False, CurrentTime);
    XFlush(host->display);
    ASSERT_TRUE(pumpUntil([&] { return gui->count("dragDrop") > 0 && view->currentDrag() == nullptr; }));
    EXPECT_EQ(gui->last("dragDrop")->values, (std::vector<int>{120, 80, 1}));
    EXPECT_EQ(gui->last("dragDrop")->text, "Grüße");
}

// While a file chooser is open the GUI waits for it: the editor owns the dialog (kept above the host's
// top-level window) and shows what it drew where it is uncovered, without running the GUI.
TEST_F(DragDropClipboard, AnOpenChooserKeepsTheEditorShown)
{
    ASSERT_TRUE(pumpUntil([&] { return gui->windows[0].paints > 0; }));
    pumpUntil([] { return false; }, 50);
    // The chooser owner is the editor that opened last; its parent window for choosers is the
    // host's window.
    hqz::utils::ChooserOwner* owner = hqz::utils::getChooserOwner();
    ASSERT_NE(owner, nullptr) << "the editor that opened last";
    EXPECT_EQ(owner->chooserParentWindow(), host->window);

    int width = 0, height = 0;
    // The editor's window as shown before anything covers it.
    const std::vector<std::uint32_t> shown = host->capture(main(), width, height);
    ASSERT_EQ(width, 400);
    // A window covers the editor, then goes away.
    Display* d = host->display;
    int rx = 0, ry = 0;
    rootOf(0, 0, rx, ry);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0xFF00FF;
    // An override-redirect window appears above the editor without any window-manager handling and
    // is destroyed at once, leaving the covered area to be shown again.
    const Window cover = XCreateWindow(d, DefaultRootWindow(d), rx + 50, ry + 40, 200, 150, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
    const int paints = gui->windows[0].paints;
    bool same = false;
    // whileChooserOpen is called as a waiting chooser would call it, and it shows what the editor
    // drew before; the unchanged paint count shows the GUI was not asked to paint.
    for (int i = 0; i < 300 && !same; ++i) {
        owner->whileChooserOpen();
        same = host->capture(main(), width, height) == shown;
        if (!same)
            ::poll(nullptr, 0, 10);
    }
    EXPECT_TRUE(same) << "the uncovered part shows the editor again";
    EXPECT_EQ(gui->windows[0].paints, paints) << "the GUI did not run";

    // Closing the view clears the chooser owner, so a later chooser does not refer to a closed
    // editor.
    view->close();
    EXPECT_EQ(hqz::utils::getChooserOwner(), nullptr);
}

TEST(DataObjects, FormatsAndUriListsAreExactAndChecked)
{
    std::string out;
    // With kind 1 the text is a '|'-separated file list, offered only as text/uri-list: each path
    // becomes a file URI with spaces and non-ASCII bytes percent-encoded, one per CRLF-ended line.
    const Toolkit::DataObject files("/a/b c|/d/é", 1);
    EXPECT_EQ(files.formats(), std::vector<std::string>{"text/uri-list"});
    ASSERT_TRUE(files.getData("text/uri-list", out));
    EXPECT_EQ(out, "file:///a/b%20c\r\nfile:///d/%C3%A9\r\n");
    EXPECT_FALSE(files.getData("UTF8_STRING", out)) << "a file list is offered only as a list";

    // Text that is not UTF-8 is read as one character per byte and converted, so UTF8_STRING gives
    // valid UTF-8.
    const Toolkit::DataObject invalid("\xE9t\xE9", 0); // not UTF-8: one character per byte
    ASSERT_TRUE(invalid.getData("UTF8_STRING", out));
    EXPECT_EQ(out, "été");

    struct Case
    {
        const char* list;
        std::vector<std::string> paths;
    };
    // localPathsOfUriList drops malformed or non-local entries one by one and keeps the rest. It
    // accepts the single-slash form and any case of the scheme and skips blank lines, and it
    // rejects an encoded zero byte rather than cutting the path short.
    const Case cases[] = {
        {"file:///x%2", {}},                             // cut escape
        {"file:///x%zz\nfile:///ok", {"/ok"}},           // bad escape
        {"file:///a%00b", {}},                           // encoded zero byte
        {"file://otherhost.invalid/x", {}},              // another machine
        {"file:/single/slash\r\n\r\n", {"/single/slash"}}, // short form, blank lines
        {"FILE:///upper", {"/upper"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Toolkit::localPathsOfUriList(c.list), c.paths) << c.list;
}

} // namespace
