// Copying a full editor frame (1035 x 670 logical pixels) from the GUI's pixels to its X window, at scale 1
// and 2: what every repaint of the whole editor costs the native view (shared-memory image, the copy into
// it and the server's completion), and the same through plain XPutImage. Then the same while the window
// changes size on every frame, as it does while the preset browser slides open and closed (1035 to 1252
// and back). Runs on $DISPLAY, or on a private Xvfb when none is set.

#include <benchmark/benchmark.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/FakeGui.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/view/X11Connection.h"
#include "tools/editor-host/EditorHost.h"

#include <cstdlib>
#include <memory>

namespace {

// A host window and the native view over a fake GUI whose window 0 is width x height pixels, copied once.
// The GUI's own drawing is not measured: it keeps its pixels between paints.
struct Editor
{
    Editor(benchmark::State& state, int hostWidth, int width, int height, bool sharedMemory)
        : host(hostWidth, height), gui(new fakegui::FakeGui()), view(gui, nullptr),
          connection(Toolkit::x11::Connection::acquire())
    {
        if (!host.valid()) {
            state.SkipWithError("no X display");
            return;
        }
        fakegui::Window main;
        main.width = width;
        main.height = height;
        gui->addWindow(0, main);
        gui->fillOnPaint = false;
        connection->setSharedMemoryAllowed(sharedMemory);
        if (view.open(host.window) == 0) {
            state.SkipWithError("no window");
            return;
        }
        view.flushWindows();
        if (view.usesSharedMemory(0) != sharedMemory) {
            state.SkipWithError("the server refuses shared memory");
            return;
        }
        ready = true;
    }
    ~Editor()
    {
        connection->setSharedMemoryAllowed(true);
        gui->calls.clear();
    }

    editorhost::HostWindow host;
    fakegui::FakeGui* gui; // owned by the view
    Toolkit::ToolkitViewHWND view;
    std::shared_ptr<Toolkit::x11::Connection> connection;
    bool ready = false;
};

void BM_CopyFullFrame(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const int width = 1035 * scale, height = 670 * scale;
    Editor editor(state, width, width, height, state.range(1) != 0);
    if (!editor.ready)
        return;
    for (auto _ : state) {
        editor.view.updateWindow(0, 0, 0, 0, 0);
        editor.view.flushWindows();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 4);
}
// Arguments: scale, shared memory (1) or plain XPutImage (0).
BENCHMARK(BM_CopyFullFrame)
    ->ArgNames({"scale", "shm"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_CopyFrameWhileThePanelSlides(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const int height = 670 * scale;
    Editor editor(state, 1260 * scale, 1035 * scale, height, state.range(1) != 0);
    if (!editor.ready)
        return;
    // The GUI's buffer holds the widest frame from the start: its own reallocation is not measured here.
    editor.gui->windows[0].pixels.reserve(static_cast<std::size_t>(1252 * scale) * static_cast<std::size_t>(height));
    std::int64_t bytes = 0;
    int step = 0;
    for (auto _ : state) {
        // 20 frames open, 20 frames closed: 1035 -> 1252 -> 1035 logical pixels.
        const int phase = step++ % 40;
        const int logical = 1035 + (phase < 20 ? phase : 40 - phase) * 217 / 20;
        editor.gui->resizeWindow(0, logical * scale, height);
        editor.view.onRunLoopWake();
        bytes += static_cast<std::int64_t>(logical) * scale * height * 4;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CopyFrameWhileThePanelSlides)
    ->ArgNames({"scale", "shm"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const bool ownServer = std::getenv("DISPLAY") == nullptr && !editorhost::startXvfb(2200, 1400).empty();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ownServer)
        editorhost::stopXvfb();
    return 0;
}
