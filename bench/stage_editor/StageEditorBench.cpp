// The product editor over its own GUI stream and the real stage core, on the headless bench: opening the
// editor (GUI object created to first frame painted) with the memory it adds, an idle frame (one tick and
// a paint with nothing changed) and a full repaint of the window at scale 1 and 2, with and without the
// copy of its pixels out of the editor; and the memory that impulse editors opened and closed in the
// preset-creation view leave behind.
#include "tests/gui_harness/GuiHarness.h"
#include "tests/stage_editor/ImpulseEditorCycles.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

using gui_harness::Harness;

// Resident memory of the process in bytes.
double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
}

void BM_EditorOpen(benchmark::State& state)
{
    double added = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto h = std::make_unique<Harness>();
        const double before = residentBytes();
        state.ResumeTiming();
        h->open();
        benchmark::DoNotOptimize(h->paint(0).width());
        state.PauseTiming();
        const double grown = residentBytes() - before;
        added = grown > added ? grown : added;
        h.reset();
        state.ResumeTiming();
    }
    state.counters["MB_added_max"] = added / (1024.0 * 1024.0);
}
BENCHMARK(BM_EditorOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleFrame(benchmark::State& state)
{
    Harness h;
    h.os.systemScale = 1.0f;
    h.open();
    h.tick(120);
    h.paint(0);
    for (auto _ : state) {
        h.tick(1);
        benchmark::DoNotOptimize(h.paint(0).width());
    }
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMillisecond);

// Full repaints of the window at a scale (the benchmark's arg, in percent, kept in the GUI data); with
// copyOut the window's pixels are copied out into a new picture each time, as the tests do. Without it
// (a host hands the window's own pixels to the display) the editor's share alone is measured.
void fullRepaints(benchmark::State& state, bool copyOut)
{
    Harness h;
    h.core()->setGuiData({{"gui", {{"scale", state.range(0) / 100.0}}}});
    h.open();
    h.tick(120);
    h.paint(0);
    for (auto _ : state) {
        h.run("::pluginWidget.updateRecursive()");
        if (copyOut)
            benchmark::DoNotOptimize(h.paint(0).width());
        else
            h.paintInPlace(0);
    }
}

void BM_FullRepaint(benchmark::State& state) { fullRepaints(state, true); }
BENCHMARK(BM_FullRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_FullRepaintInPlace(benchmark::State& state) { fullRepaints(state, false); }
BENCHMARK(BM_FullRepaintInPlace)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// 100 cycles of a position's impulse editor opened with "Edit" and closed by the window manager; the
// memory the process holds (heap bytes in use and resident bytes) after the first 5 and after all 100.
// The time is that of the 100 cycles.
void BM_ImpulseEditorCycles(benchmark::State& state)
{
    const double mb = 1024.0 * 1024.0;
    Harness h;
    stage_editor_test::openPresetCreation(h);
    for (auto _ : state) {
        for (int i = 1; i <= 100; ++i) {
            stage_editor_test::openAndCloseImpulseEditor(h);
            if (i == 5) {
                state.counters["heap_MB_after_5"] = static_cast<double>(mallinfo2().uordblks) / mb;
                state.counters["resident_MB_after_5"] = residentBytes() / mb;
                state.counters["script_blocks_after_5"] = static_cast<double>(h.scriptBlocks());
            }
        }
        state.counters["heap_MB_after_100"] = static_cast<double>(mallinfo2().uordblks) / mb;
        state.counters["resident_MB_after_100"] = residentBytes() / mb;
        state.counters["script_blocks_after_100"] = static_cast<double>(h.scriptBlocks());
        state.counters["heap_MB_held_by_95_more"] =
            state.counters["heap_MB_after_100"] - state.counters["heap_MB_after_5"];
    }
}
BENCHMARK(BM_ImpulseEditorCycles)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
