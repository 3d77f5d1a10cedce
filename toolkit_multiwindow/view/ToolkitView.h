#pragma once
// The native view that a host adapter places into the host's editor frame. It is the editor's operating-
// system interface (the script's "os" object) and adds opening and closing on a host parent window and
// the main window's size queries.
//
// Threads: everything runs on the main (UI) thread. Window handles are X window ids; 0 means none.

#include "toolkit_multiwindow/OSInterface.h"

namespace Toolkit {

class ToolkitView : public OSInterface
{
  public:
    using WindowHandle = unsigned long; // an X window id

    // Implemented by each host adapter for its native view.
    class Callbacks
    {
      public:
        virtual ~Callbacks() = default;
        // True when the host accepted the new editor size (pixels).
        virtual bool requestResize(int width, int height) = 0;
        // Merged into the modifier state of getModifiers.
        virtual bool isAltKeyDown() = 0;
    };

    // Offered every mouse event of the main window before the GUI (kind 0 button down, 1 move with a button
    // held, 2 button up; x and y in GUI units). True when the adapter consumed the event.
    class MouseInputDelegate
    {
      public:
        virtual ~MouseInputDelegate() = default;
        virtual bool handleMouseInput(int kind, int x, int y) = 0;
    };

    void setCursor(int, int) override {}
    void setCursorImage(int, const char*, int, int, int, int) override {}
    void setDragDropEnabled(int, bool) override {}
    void startDrag(int, int, const char*, const void*, int, int, int, int) override {}
    void updateWindow(int, int, int, int, int) override {}

    virtual ~ToolkitView() = default;
    // Sizes of window 0 as the GUI reports them.
    virtual int getWidth() = 0;
    virtual int getHeight() = 0;
    virtual int getMinWidth() = 0;
    virtual int getMinHeight() = 0;
    virtual int getMaxWidth() = 0;
    virtual int getMaxHeight() = 0;
    // Creates the GUI's windows, window 0 inside `parent` (a top-level window when parent is 0). Answers
    // window 0, or 0 when the GUI has none or it could not be made.
    virtual WindowHandle open(WindowHandle parent) = 0;
    // Destroys every window; the GUI stays alive.
    virtual void close() = 0;
    // Last mouse position seen in window 0, window pixels (0 without window 0).
    virtual int getMouseX() = 0;
    virtual int getMouseY() = 0;
};

} // namespace Toolkit
