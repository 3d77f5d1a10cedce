// Tick plus paint of a tree of 200 framework widgets (tree.nut) in an 800 x 600 window, at window scale 1
// and 2 (1600 x 1200 device pixels). Modes: 0 every widget repainted with its cache made stale, 1 every
// widget redrawn from its cache, 2 one cell changed per tick (the usual case: a knob or a meter moves).

#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

extern const unsigned char hqzGuiScript_start[];
extern const unsigned long long hqzGuiScript_size;

namespace {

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
    void setClipboardText(const char*) override {}
    const char* getClipboardText() override { return ""; }
    void openUrl(const char*) override {}
};

bool runScript(Toolkit::PluginGuiSquirrel* gui, const std::string& code)
{
    return Toolkit::PluginGuiSquirrel::runScriptBuffer(gui->getVm(), code.data(), int(code.size()), false, true) == 0;
}

// Args: window scale, mode.
void BM_TickAndPaintTree(benchmark::State& state)
{
    QuietOs os;
    auto* gui = new Toolkit::PluginGuiSquirrel(hqzGuiScript_start, int(hqzGuiScript_size), false);
    gui->init(nullptr, &os);
    gui->setWindowScale(0, float(state.range(0)));
    if (!runScript(gui, "benchDriver.mode = " + std::to_string(state.range(1)) + ";"
                        "if (widgetCount != 200) throw \"tree has \" + widgetCount + \" widgets\";")) {
        state.SkipWithError("the tree script failed");
        gui->release();
        return;
    }
    gui->paint(0); // caches made once
    for (auto _ : state) {
        gui->tick();
        gui->paint(0);
    }
    state.counters["pixels"] = double(gui->getWidth(0)) * gui->getHeight(0);
    gui->release();
}
BENCHMARK(BM_TickAndPaintTree)
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->ArgNames({"scale", "mode"})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
