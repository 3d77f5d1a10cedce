#pragma once
// The process's clipboard: one hidden selection window that owns CLIPBOARD for every editor of the
// process. It is made on first use and lives until the module unloads, so text copied in one editor can
// still be pasted after that editor closed, in another application or in another instance's editor. Its
// requests are served whenever the process's X connection is pumped (by any open editor).
//
// At unload (the process resources' release) the content goes to the clipboard manager when one runs
// (the CLIPBOARD_MANAGER selection, asked to SAVE_TARGETS, as desktop programs do at exit): the window
// serves the manager's requests until it answers, at most kHandOverTime; without a manager, or when it
// does not answer in time, the content is dropped with the window.
//
// Threads: main thread only (instance, handOver and the release at unload).

#include "toolkit_multiwindow/view/X11Selections.h"

#include <chrono>
#include <memory>

namespace Toolkit::x11 {

class Clipboard
{
  public:
    static constexpr std::chrono::milliseconds kHandOverTime{2000};

    // The process's clipboard, made (with its release at unload registered) when there is none or the
    // connection it used was lost; null without an X display.
    static Clipboard* instance();
    // The process's clipboard when one was made, without making one.
    static Clipboard* existing();

    explicit Clipboard(std::shared_ptr<Connection> connection);
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    ~Clipboard();

    Selections& selections() { return window; }
    // Takes CLIPBOARD with the text; false when the server refused (the old content stays).
    bool setText(const char* text);

    // Asks the clipboard manager to keep what this window owns, serving it until the manager answers or
    // `wait` has passed. True when the manager confirmed; false without a manager or content.
    bool handOver(std::chrono::milliseconds wait = kHandOverTime);

  private:
    std::shared_ptr<Connection> connection;
    Selections window;
};

} // namespace Toolkit::x11
