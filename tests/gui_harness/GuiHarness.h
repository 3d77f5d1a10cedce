#pragma once
// A headless bench for the GUI scripts: the GUI object over a chosen compiled script, the real stage core
// in temporary folders, a fake OS interface that records what the scripts ask of it, ticks driven by the
// test with an injected clock, window bitmaps painted and copied out, and pictures compared with small
// reference PNGs under a stated tolerance.
//
//   gui_harness::Harness h;                 // over the program's embedded GUI script
//   ASSERT_TRUE(h.open());
//   h.tick(3);
//   auto picture = h.paint(0);
//   EXPECT_TRUE(gui_harness::matchesReference(picture, "tests/foo/ref/bar.png"));
//
// Reference paths are relative to the repository root. With HQZ_UPDATE_REFERENCES=1 in the environment a
// missing or different reference is written instead of failing; a mismatch otherwise writes the actual
// picture next to the test's temporary files and names it in the failure.

#include "tests/stage_plugin/PluginFixture.h"
#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/gui/PixelBlock.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace gui_harness {

// The bytes of the compiled GUI script the test program embeds (hqzGuiScript).
std::string embeddedGuiScript();

// The absolute path of a file given relative to the repository root.
std::string sourcePath(const std::string& relative);

// An OS interface that plays a 1920 x 1080 screen and records every call that changes something as one
// text line in `calls` ("createWindow 0", "updateWindow 0 1 2 30 40", "grabMouse 0", ...). Queries are not
// recorded. Its answers are members the test may set.
class FakeOs final : public Toolkit::OSInterface {
public:
    std::vector<std::string> calls;
    int modifiers = 0;
    float systemScale = 1.0f;
    float windowScale = 1.0f;
    int screenWidth = 1920;
    int screenHeight = 1080;
    int cursorX = 0;
    int cursorY = 0;
    std::string clipboard;
    std::map<int, std::pair<int, int>> windowScreenPositions; // id -> screen position (default 100, 100)
    bool createWindowResult = true;

    // The recorded lines that start with prefix.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    void setCursorPosition(int x, int y) override;
    int getCursorX() override { return cursorX; }
    int getCursorY() override { return cursorY; }
    void setCursor(int windowId, int kind) override;
    void setCursorImage(int windowId, const char* pixels, int width, int height, int hotX, int hotY) override;
    void setDragDropEnabled(int windowId, bool enabled) override;
    void startDrag(int windowId, int kind, const char* text, const void* imagePixels, int imageWidth,
                   int imageHeight, int hotSpotX, int hotSpotY) override;
    void updateWindow(int windowId, int x, int y, int width, int height) override;
    bool createWindow(int windowId) override;
    void destroyWindow(int windowId) override;
    void windowGeometryChanged(int windowId) override;
    void windowVisibleChanged(int windowId) override;
    int getModifiers() override { return modifiers; }
    void grabMouse(int windowId) override;
    void releaseMouse(int windowId) override;
    void grabKeyboard(int windowId) override;
    void releaseKeyboard(int windowId) override;
    int getScreenWidth(int) override { return screenWidth; }
    int getScreenHeight(int) override { return screenHeight; }
    Rect getScreenWorkArea(int) override { return {0, 0, screenWidth, screenHeight - 40}; }
    int getWindowScreenX(int windowId) override;
    int getWindowScreenY(int windowId) override;
    float getWindowScale(int) override { return windowScale; }
    float getSystemScale() override { return systemScale; }
    void raiseWindow(int windowId) override;
    void setWindowAlpha(int windowId, float alpha) override;
    void setClipboardText(const char* text) override;
    const char* getClipboardText() override { return clipboard.c_str(); }
    void openUrl(const char* url) override;

private:
    void note(std::string line) { calls.push_back(std::move(line)); }
};

// A copy of a window's pixels (32-bit, premultiplied).
struct Picture {
    std::shared_ptr<Toolkit::PixelBlock> block;

    int width() const { return block ? block->width() : 0; }
    int height() const { return block ? block->height() : 0; }
    // Unpremultiplied ARGB (0xAARRGGBB) at (x, y); 0 outside.
    std::uint32_t at(int x, int y) const { return block ? block->colorAt(x, y) : 0; }
    // The pixels of a rectangle (clipped to the picture).
    Picture crop(int x, int y, int width, int height) const;
    bool savePng(const std::string& path) const;
    static Picture loadPng(const std::string& path);
};

// Compares with the reference picture (path relative to the repository root): sizes must be equal and at
// most maxMismatchFraction of the pixels may differ by more than tolerance in any channel (unpremultiplied,
// 0..255; fully transparent pixels compare equal whatever their colour).
::testing::AssertionResult matchesReference(const Picture& actual, const std::string& reference, int tolerance = 3,
                                            double maxMismatchFraction = 0.002);

// Whether the two pictures hold the same pixels, byte for byte; names the first pixel that differs.
::testing::AssertionResult samePixels(const Picture& a, const Picture& b);

class Harness {
public:
    // A GUI over script bytes: a compiled stream (as the build embeds) or script text.
    explicit Harness(std::string script = embeddedGuiScript(), bool withCore = true);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Creates the GUI object and runs its init with the core and the fake OS (system scale `scale`).
    bool open(float scale = 1.0f);
    // Opens the GUI with the GUI data gui stored in the core: before opening (as a state restored while the
    // editor is closed), or after it (as a state restored while it is open), then runs two ticks.
    bool openWithGuiData(const nlohmann::json& gui, bool whileOpen);
    // Releases the GUI object (as a closing editor does); the core stays.
    void close();
    bool isOpen() const { return guiObject != nullptr; }

    Toolkit::PluginGuiSquirrel& gui() { return *guiObject; }
    stage_plugin_test::StagePlugin* core() { return plugin.get(); }
    HSQUIRRELVM vm() const { return guiObject ? guiObject->getVm() : nullptr; }
    // The allocations the script machine holds (script objects, their arrays and strings); 0 when closed.
    std::int64_t scriptBlocks() const;

    // Runs script text on the GUI's machine and answers its result as JSON. A script error fails the
    // test, unless expectError, in which case the error text is answered as a JSON string.
    nlohmann::json run(const std::string& code, bool expectError = false);

    // count ticks of 1/60 s: the injected clock (what the scripts' clock() answers) moves on, then the
    // GUI ticks. The host's main-thread queue is pumped before each tick.
    void tick(int count = 1);
    double clock() const { return seconds; }

    // Paints the window and copies its pixels out.
    Picture paint(int windowId = 0);
    // Paints the window and leaves its pixels where they are (benchmarks of the paint alone).
    void paintInPlace(int windowId = 0);

    // Everything the scripts printed since open() (warnings and errors included), and whether a script
    // error was among it.
    std::string output() const;
    bool hasScriptErrors() const;
    void clearOutput();

    FakeOs os;

private:
    void setClock();

    std::string script;
    std::unique_ptr<stage_plugin_test::StagePlugin> plugin;
    Toolkit::PluginGuiSquirrel* guiObject = nullptr;
    double seconds = 0.0;
    std::shared_ptr<std::ostringstream> printed;
    std::shared_ptr<spdlog::logger> previousLogger;
    std::shared_ptr<Toolkit::PixelBlock> lastCopy; // the pixels of the last picture painted
};

} // namespace gui_harness
