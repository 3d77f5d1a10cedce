// Tick plus paint of a tree of 200 framework widgets (tree.nut) in an 800 x 600 window, at window scale 1
// and 2 (1600 x 1200 device pixels). Modes: 0 every widget repainted with its cache made stale, 1 every
// widget redrawn from its cache, 2 one cell changed per tick (the usual case: a knob or a meter moves).

#include "bench/EmbeddedGui.h"
#include "bench/QuietOs.h"
#include "toolkit_multiwindow/OSInterface.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using bench_support::QuietOs;
using bench_support::runScript;

// Args: window scale, mode.
void BM_TickAndPaintTree(benchmark::State& state)
{
    QuietOs os;
    auto* gui = bench_support::makeEmbeddedGui();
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
