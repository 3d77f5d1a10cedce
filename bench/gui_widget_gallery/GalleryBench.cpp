// Frame cost of the widget gallery (one of each toolkit widget, 600 x 400 units) through the GUI object's
// host entry points: one tick and one paint of window 0 per iteration, at scale 1 and 2, with
//   repaint 0: nothing dirty (the steady state of an idle editor),
//   repaint 1: the whole window recomposited from the widgets' paint caches,
//   repaint 2: every widget painted afresh (all caches stale).
#include "tests/gui_harness/GuiHarness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_GalleryTickAndPaint(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int repaint = int(state.range(1));
    gui_harness::Harness h;
    if (!h.open()) {
        state.SkipWithError("the gallery did not open");
        return;
    }
    h.gui().setScaleFactor(float(scale));
    h.tick(30);
    h.gui().paint(0);
    h.run("galleryRepaint = " + std::to_string(repaint));
    for (auto _ : state) {
        h.tick();
        h.gui().paint(0);
    }
    if (h.hasScriptErrors())
        state.SkipWithError("script errors");
}

BENCHMARK(BM_GalleryTickAndPaint)
    ->ArgNames({"scale", "repaint"})
    ->ArgsProduct({{1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
