#pragma once
// Everything the editor's script may ask of the operating system. The native view implements it; the
// script host registers that object as the root object "os" and a root function of the same name for
// each operation, so a script calls e.g. setCursor(windowId, kind).
//
// Threads: every operation is called on the main (UI) thread only. Window ids are the GUI's own ids;
// window 0 is the main window inside the host's frame. An operation that names an id without a native
// window does nothing and answers 0, false or its documented fallback.
//
// The order of the virtual operations is part of the contract: never reorder, insert or remove one.

#include <cstdint>

namespace Toolkit {

class OSInterface {
public:
    // Script class "OSRect".
    struct Rect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
    };

    // Bits of getModifiers.
    enum Modifier : int { kModifierShift = 1, kModifierAlt = 2, kModifierControl = 8 };

    // Cursor kinds of setCursor. Kinds outside 0..22 hide the cursor over the window.
    enum CursorKind : int {
        kCursorArrow = 0,
        kCursorUpArrow = 2,
        kCursorCross = 3,
        kCursorWait = 4,
        kCursorIBeam = 5,
        kCursorSizeNS = 6,
        kCursorSizeWE = 7,
        kCursorSizeNESW = 8,
        kCursorSizeNWSE = 9,
        kCursorSizeAll = 10,
        kCursorRowResize = 12,    // built-in image, 15 x 16, hot spot (7, 8)
        kCursorColumnResize = 13, // built-in image, 16 x 19, hot spot (8, 10)
        kCursorHand = 14,
        kCursorNo = 15,
        kCursorHelp = 16,
        kCursorNone = 23,
    };

    virtual void setCursorPosition(int x, int y) = 0;
    virtual int getCursorX() = 0;
    virtual int getCursorY() = 0;
    virtual void setCursor(int windowId, int kind) = 0;
    // pixels: width x height 32-bit pixels, rows from the top; a hot spot of -1 means the centre. The
    // caller guarantees the size of the buffer (the script host passes only bitmaps it knows).
    virtual void setCursorImage(int windowId, const char* pixels, int width, int height, int hotX, int hotY) = 0;
    virtual void setDragDropEnabled(int windowId, bool enabled) = 0;
    // kind 0: text holds file paths separated by '|'; any other kind: UTF-8 text. The image (32-bit pixels
    // of imageWidth x imageHeight, or null) may be shown while dragging.
    virtual void startDrag(int windowId, int kind, const char* text, const void* imagePixels, int imageWidth,
                           int imageHeight, int hotSpotX, int hotSpotY) = 0;
    // A repaint of the rectangle in logical units; width or height 0 repaints the whole window.
    virtual void updateWindow(int windowId, int x, int y, int width, int height) = 0;
    virtual bool createWindow(int windowId) = 0;
    // Destroys the native window without reporting windowDestroyed back to the GUI.
    virtual void destroyWindow(int windowId) = 0;
    virtual void windowGeometryChanged(int windowId) = 0;
    virtual void windowVisibleChanged(int windowId) = 0;
    virtual int getModifiers() = 0;
    virtual void grabMouse(int windowId) = 0;
    virtual void releaseMouse(int windowId) = 0;
    virtual void grabKeyboard(int windowId) = 0;
    virtual void releaseKeyboard(int windowId) = 0;
    // Physical pixels of the monitor nearest to the window (the primary one for an id without a window).
    virtual int getScreenWidth(int windowId) = 0;
    virtual int getScreenHeight(int windowId) = 0;
    virtual Rect getScreenWorkArea(int windowId) = 0;
    virtual int getWindowScreenX(int windowId) = 0;
    virtual int getWindowScreenY(int windowId) = 0;
    virtual float getWindowScale(int windowId) = 0;
    virtual float getSystemScale() = 0;
    virtual void raiseWindow(int windowId) = 0;
    virtual void setWindowAlpha(int windowId, float alpha) = 0;
    virtual void setClipboardText(const char* text) = 0;
    // The clipboard's text, valid until the next call; empty when there is none.
    virtual const char* getClipboardText() = 0;
    virtual void openUrl(const char* url) = 0;

protected:
    ~OSInterface() = default;
};

} // namespace Toolkit
