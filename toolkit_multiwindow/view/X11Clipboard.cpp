#include "toolkit_multiwindow/view/X11Clipboard.h"

#include "common/utils/ProcessResources.h"
#include "common/utils/ThreadUtils.h"
#include "toolkit_multiwindow/view/DataObject.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace Toolkit::x11 {

namespace {

// The process's clipboard. Destroyed with the library's static objects at the latest, so that its thread
// never outlives the library's code.
struct Current
{
    Clipboard* clipboard = nullptr;
    ~Current() { delete std::exchange(clipboard, nullptr); }
};

Current& current()
{
    static Current holder;
    return holder;
}

void releaseAtUnload()
{
    std::unique_ptr<Clipboard> clipboard(std::exchange(current().clipboard, nullptr));
    if (clipboard != nullptr)
        clipboard->handOver();
}

} // namespace

Clipboard* Clipboard::instance()
{
    Clipboard*& clipboard = current().clipboard;
    if (clipboard != nullptr && (clipboard->connection->lost() || clipboard->window() == 0)) {
        delete clipboard;
        clipboard = nullptr;
    }
    if (clipboard == nullptr) {
        auto made = std::make_unique<Clipboard>();
        if (!made->valid())
            return nullptr;
        clipboard = made.release();
        hqz::ProcessResources::add(&releaseAtUnload);
    }
    return clipboard;
}

Clipboard* Clipboard::existing()
{
    return current().clipboard;
}

Clipboard::Clipboard() : connection(Connection::openPrivate()), selections(connection)
{
    if (connection == nullptr || selections.window() == 0)
        return;
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return;
    connection->flush();
    try {
        server = std::thread([this] { serve(); });
    } catch (...) {
    }
}

Clipboard::~Clipboard()
{
    if (server.joinable()) {
        {
            std::lock_guard hold(lock);
            stopping = true;
        }
        wakeServer();
        server.join();
    }
    if (wakeFd >= 0)
        ::close(wakeFd);
    // The window and the connection go now, on this thread, giving up what the window owned. A lost
    // connection is not called again (the serving thread met the loss, and Xlib keeps its display locked
    // for that thread): it is let go without a word to the server.
}

void Clipboard::wakeServer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
}

bool Clipboard::runOnServer(Job job, std::chrono::milliseconds wait)
{
    if (!valid())
        return false;
    // The job's state outlives a wait that gives up.
    auto done = std::make_shared<bool>(false);
    std::unique_lock hold(lock);
    jobs.push_back([this, job = std::move(job), done] {
        job();
        std::lock_guard inner(lock);
        *done = true;
        changed.notify_all();
    });
    wakeServer();
    return changed.wait_for(hold, wait, [&] { return *done; });
}

bool Clipboard::setText(const char* text)
{
    if (text == nullptr || connection->lost())
        return false;
    auto data = std::make_shared<const DataObject>(text, 0);
    auto taken = std::make_shared<std::atomic<bool>>(false);
    const bool ran = runOnServer(
        [this, data = std::move(data), taken] {
            if (connection->lost())
                return; // lost on the way: the next copy makes a new clipboard
            taken->store(selections.own(connection->atom("CLIPBOARD"), data));
            connection->flush();
        },
        kAnswerTime);
    return ran && taken->load();
}

bool Clipboard::handOver(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto asked = std::make_shared<std::atomic<bool>>(false);
    const bool ran = runOnServer(
        [this, asked] {
            if (connection->lost())
                return; // what it owned went with the connection
            Display* dpy = connection->display();
            const Atom manager = connection->atom("CLIPBOARD_MANAGER");
            if (selections.owned(connection->atom("CLIPBOARD")) == nullptr ||
                XGetSelectionOwner(dpy, manager) == None || connection->lost())
                return;
            const Atom property = connection->atom("HQZ_SAVE_TARGETS");
            {
                std::lock_guard hold(lock);
                managerAsked = property;
                managerAnswer = -1;
            }
            XConvertSelection(dpy, manager, connection->atom("SAVE_TARGETS"), property, selections.window(),
                              CurrentTime);
            connection->flush();
            asked->store(true);
        },
        wait);
    if (!ran || !asked->load())
        return false;
    // The thread serves the manager's requests for the content until it says it has kept it (or could not).
    std::unique_lock hold(lock);
    changed.wait_until(hold, deadline, [&] { return managerAnswer >= 0; });
    managerAsked = None;
    return managerAnswer == 1;
}

void Clipboard::serve()
{
    hqz::setCurrentThreadName("clipboard");
    Display* dpy = connection->display();
    for (;;) {
        std::deque<Job> now;
        {
            std::lock_guard hold(lock);
            if (stopping)
                return;
            now.swap(jobs);
        }
        for (Job& job : now)
            job();
        while (!connection->lost() && XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == selections.window()) {
                // The clipboard manager's answer to SAVE_TARGETS.
                std::lock_guard hold(lock);
                if (managerAsked != None && event.xselection.target == connection->atom("SAVE_TARGETS")) {
                    managerAnswer = event.xselection.property != None ? 1 : 0;
                    changed.notify_all();
                }
                continue;
            }
            selections.handleEvent(event);
        }
        transfers.store(selections.transfersInProgress());
        pollfd waits[2] = {{connection->lost() ? -1 : connection->fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        ::poll(waits, 2, -1);
        if ((waits[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(wakeFd, &count, sizeof count);
        }
    }
}

} // namespace Toolkit::x11
