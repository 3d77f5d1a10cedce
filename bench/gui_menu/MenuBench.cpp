// Time to open a menu of 50 entries: the Menu is built from an array of strings (item conversion, style
// measuring, placement in the work area, its shadow window), its window is painted once, and it is closed
// and destroyed again.

#include "tests/gui_harness/GuiHarness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void openMenuOfFiftyEntries(benchmark::State& state)
{
    gui_harness::Harness h;
    if (!h.open()) {
        state.SkipWithError("the GUI did not open");
        return;
    }
    // Compiled once here; each round only compiles the two short calls.
    h.run("::entries := []; for (var i = 0; i < 50; ++i) entries.append(\"Entry number \" + i);"
          "::benchMenu := null;"
          "::openBenchMenu := function() { ::benchMenu = Menu(200, 100, entries, mainWindow); return benchMenu.windowId; };"
          "::closeBenchMenu := function() { benchMenu.close(); benchMenu.destroy(); ::benchMenu = null; }");
    for (auto _ : state) {
        const int id = h.run("return openBenchMenu()").get<int>();
        h.gui().paint(id);
        h.run("closeBenchMenu()");
    }
    if (h.hasScriptErrors())
        state.SkipWithError("script errors");
}
BENCHMARK(openMenuOfFiftyEntries)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
