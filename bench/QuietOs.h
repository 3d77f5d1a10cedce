#pragma once
// An OS interface for benchmarks: a 1920 x 1080 screen at scale 1 that does nothing and records nothing,
// so that what is measured is the GUI's own work. Its clipboard keeps the text last set (the benchmark may
// set it too), for benchmarks of copy and paste.

#include "toolkit_multiwindow/OSInterface.h"

#include <string>

namespace bench_support {

class QuietOs final : public Toolkit::OSInterface {
public:
    void setCursorPosition(int, int) override {}
    int getCursorX() override { return 0; }
    int getCursorY() override { return 0; }
    void setCursor(int, int) override {}
    void setCursorImage(int, const char*, int, int, int, int) override {}
    void setDragDropEnabled(int, bool) override {}
    void startDrag(int, int, const char*, const void*, int, int, int, int) override {}
    void updateWindow(int, int, int, int, int) override {}
    bool createWindow(int) override { return true; }
    void destroyWindow(int) override {}
    void windowGeometryChanged(int) override {}
    void windowVisibleChanged(int) override {}
    int getModifiers() override { return 0; }
    void grabMouse(int) override {}
    void releaseMouse(int) override {}
    void grabKeyboard(int) override {}
    void releaseKeyboard(int) override {}
    int getScreenWidth(int) override { return 1920; }
    int getScreenHeight(int) override { return 1080; }
    Rect getScreenWorkArea(int) override { return {0, 0, 1920, 1040}; }
    int getWindowScreenX(int) override { return 0; }
    int getWindowScreenY(int) override { return 0; }
    float getWindowScale(int) override { return 1.0f; }
    float getSystemScale() override { return 1.0f; }
    void raiseWindow(int) override {}
    void setWindowAlpha(int, float) override {}
    void setClipboardText(const char* text) override { clipboard = text ? text : ""; }
    const char* getClipboardText() override { return clipboard.c_str(); }
    void openUrl(const char*) override {}

    std::string clipboard;
};

} // namespace bench_support
