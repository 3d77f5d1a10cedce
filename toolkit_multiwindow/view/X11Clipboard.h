#pragma once
// The process's clipboard: one hidden selection window that owns CLIPBOARD for every editor of the
// process. It is made on first use and lives until the module unloads, so text copied in one editor can
// still be pasted after that editor closed, in another application or in another instance's editor.
//
// It is served by a thread of its own on a private X connection, so that every request is answered at
// once whether or not an editor is open and whatever the host's run loop does. The editors' reads find the
// text in memory (Selections::read).
//
// At unload (the process resources' release) the content goes to the clipboard manager when one runs
// (the CLIPBOARD_MANAGER selection, asked to SAVE_TARGETS, as desktop programs do at exit): the thread
// serves the manager's requests until it answers, at most kHandOverTime; without a manager, or when it
// does not answer in time, the content is dropped with the window. When the library's static objects are
// destroyed without an unload (process exit), the thread stops and the content is dropped.
//
// A lost connection (its window killed with xkill, the server gone) takes the content with it: the
// clipboard is then released without another call into that connection (neither at unload nor when the
// next copy replaces it with a new clipboard on a new connection), so nothing waits on it.
//
// Threads: instance, setText, handOver and the release at unload on the main thread (or the thread that
// unloads the module); the serving thread touches only the window and its connection. Never on the audio
// thread.

#include "toolkit_multiwindow/view/X11Selections.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Toolkit::x11 {

class Clipboard
{
  public:
    static constexpr std::chrono::milliseconds kHandOverTime{2000};
    // The longest a caller waits for the serving thread to take a new text.
    static constexpr std::chrono::milliseconds kAnswerTime{1000};

    // The process's clipboard, made (with its release at unload registered) when there is none or the
    // connection it used was lost; null without an X display.
    static Clipboard* instance();
    // The process's clipboard when one was made, without making one.
    static Clipboard* existing();

    // Opens the private connection and the window and starts serving; valid() tells whether it could.
    Clipboard();
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    // Stops the thread, then gives up what the window owns.
    ~Clipboard();

    bool valid() const { return server.joinable(); }
    Window window() const { return selections.window(); }
    // How many INCR transfers the thread is serving (as of its last round).
    std::size_t transfersInProgress() const { return transfers.load(); }

    // Takes CLIPBOARD with the text; false when the server refused (the old content stays).
    bool setText(const char* text);

    // Asks the clipboard manager to keep what this window owns, serving it until the manager answers or
    // `wait` has passed. True when the manager confirmed; false without a manager or content.
    bool handOver(std::chrono::milliseconds wait = kHandOverTime);

  private:
    using Job = std::function<void()>;
    // Runs the job on the serving thread; false when it has not run within `wait`.
    bool runOnServer(Job job, std::chrono::milliseconds wait);
    void serve();
    void wakeServer();

    std::shared_ptr<Connection> connection;
    Selections selections;
    int wakeFd = -1;
    std::mutex lock; // jobs, stopping and the manager's answer
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool stopping = false;
    Atom managerAsked = None; // the property of the SAVE_TARGETS request in progress
    int managerAnswer = -1;   // -1 none yet, 0 refused, 1 kept
    std::atomic<std::size_t> transfers{0};
    std::thread server;
};

} // namespace Toolkit::x11
