#pragma once
// The editor object as the native view sees it: window sizes and pixels, paint requests, input, ticks,
// window changes and drag-and-drop events. The implementation forwards each operation to the editor's
// script and answers a fixed default when there is no script, no such function or a script error.
//
// Threads: every operation is called on the main (UI) thread. No operation lets an exception escape.
// Window ids are 32-bit integers chosen by the script; window 0 is the main window. Coordinates and
// sizes are logical units (physical pixels divided by the window's scale).
//
// The order of the virtual operations is part of the contract: never reorder, insert or remove one.

#include <cstddef>

namespace Toolkit {

class PluginInterface;
class OSInterface;

class PluginGuiInterface {
public:
    // Room the caller gives getWindowIds (ids) and getWindowTitle (bytes, terminator included).
    static constexpr std::size_t kMaxWindowIds = 256;
    static constexpr std::size_t kWindowTitleCapacity = 512;

    virtual ~PluginGuiInterface() = default;
    // Ends the editor and deletes the object; no call may follow.
    virtual void release() = 0;
    // Starts (or restarts) the editor's script. os must not be null; plugin may be null.
    virtual bool init(PluginInterface* plugin, OSInterface* os) = 0;

    // Pixels of a window: 32-bit pixels with premultiplied alpha, bytes blue, green, red, alpha, rows from
    // the top; getHeight rows of getBytesPerRow bytes.
    virtual void* getPixels(int windowId) = 0;
    virtual int getWidth(int windowId) = 0;
    virtual int getHeight(int windowId) = 0;
    virtual int getMinWidth(int windowId) = 0;
    virtual int getMinHeight(int windowId) = 0;
    virtual int getMaxWidth(int windowId) = 0;
    virtual int getMaxHeight(int windowId) = 0;
    virtual int getBytesPerRow(int windowId) = 0;
    virtual void paint(int windowId) = 0;
    virtual bool mouseDown(int windowId, int x, int y, int button) = 0;
    virtual bool mouseUp(int windowId, int x, int y, int button) = 0;
    virtual bool mouseMove(int windowId, int x, int y) = 0;
    virtual bool mouseWheel(int windowId, int x, int y, float dx, float dy) = 0;
    virtual void mouseLeave(int windowId) = 0;
    // keyCode: a Windows virtual-key code (the view maps its platform's keys to these).
    virtual bool keyDown(int windowId, int keyCode) = 0;
    virtual bool keyUp(int windowId, int keyCode) = 0;
    // text: UTF-8, zero-terminated.
    virtual bool textInput(int windowId, const char* text) = 0;
    virtual void modifiersChanged(int windowId) = 0;
    virtual void tick() = 0;
    // Index of the parameter drawn at (x, y), or -1.
    virtual int getParameterIndexAt(int windowId, int x, int y) = 0;
    virtual void closeWindow(int windowId) = 0;
    virtual void setWindowGeometry(int windowId, int x, int y, int width, int height) = 0;
    virtual void setWindowScale(int windowId, float scale) = 0;
    virtual void setScaleFactor(float factor) = 0;
    virtual void windowDestroyed(int windowId) = 0;
    // Writes at most kMaxWindowIds ids; answers how many were written.
    virtual int getWindowIds(int* ids) = 0;
    virtual int getParentWindowId(int windowId) = 0;
    virtual int getWindowFlags(int windowId) = 0;
    // Writes at most kWindowTitleCapacity bytes, terminator included.
    virtual void getWindowTitle(int windowId, char* title) = 0;
    virtual float getWindowAlpha(int windowId) = 0;
    virtual int getWindowX(int windowId) = 0;
    virtual int getWindowY(int windowId) = 0;
    virtual bool isWindowVisible(int windowId) = 0;
    virtual bool dragEnter(int windowId, int x, int y, int type, const char* data) = 0;
    virtual bool dragMove(int windowId, int x, int y) = 0;
    virtual bool dragLeave(int windowId) = 0;
    virtual bool dragDrop(int windowId, int x, int y, int type, const char* data) = 0;
    virtual bool getDragDropEnabled(int windowId) = 0;
};

} // namespace Toolkit
