// Copying a full editor frame (1035 x 670 logical pixels) from the GUI's pixels to its X window, at scale 1
// and 2: what every repaint of the whole editor costs the native view (shared-memory image, the copy into
// it and the server's completion), and the same through plain XPutImage. Runs on $DISPLAY, or on a private
// Xvfb when none is set.

#include <benchmark/benchmark.h> // before Xlib, whose macros clash with it

#include "tests/view_x11/FakeGui.h"
#include "toolkit_multiwindow/view/ToolkitViewHWND.h"
#include "toolkit_multiwindow/view/X11Connection.h"
#include "tools/editor-host/EditorHost.h"

#include <cstdlib>
#include <memory>

namespace {

void BM_CopyFullFrame(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    const bool sharedMemory = state.range(1) != 0;
    const int width = 1035 * scale, height = 670 * scale;
    editorhost::HostWindow host(width, height);
    if (!host.valid()) {
        state.SkipWithError("no X display");
        return;
    }
    auto* gui = new fakegui::FakeGui();
    fakegui::Window main;
    main.width = width;
    main.height = height;
    gui->addWindow(0, main);
    gui->fillOnPaint = false; // the GUI's own drawing is not measured here
    Toolkit::ToolkitViewHWND view(gui, nullptr);
    const auto connection = Toolkit::x11::Connection::acquire();
    connection->setSharedMemoryAllowed(sharedMemory);
    if (view.open(host.window) == 0) {
        state.SkipWithError("no window");
        return;
    }
    view.flushWindows();
    connection->setSharedMemoryAllowed(true);
    if (view.usesSharedMemory(0) != sharedMemory) {
        state.SkipWithError("the server refuses shared memory");
        return;
    }
    for (auto _ : state) {
        view.updateWindow(0, 0, 0, 0, 0);
        view.flushWindows();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 4);
    gui->calls.clear();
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
