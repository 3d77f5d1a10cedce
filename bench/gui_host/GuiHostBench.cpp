// Cost of the script host's two hot paths: an event call into the script and a notification's trip from
// a non-main thread through the queue to the script's sendNotification at the next tick.

#include "bench/QuietOs.h"
#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/gui/PluginGuiSquirrel.h"
#include "toolkit_multiwindow/view/DispatchMain.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench_support::QuietOs;

const std::string kScript = "received := 0;\n"
                            "function setScaleFactor(f) {}\nfunction init() {}\n"
                            "function mouseMove(id, x, y) { return x + y; }\n"
                            "function sendNotification(v) { received += 1; }\n"
                            "function tick() { foreach (v in getPostedNotifications()) sendNotification(v); }\n";

void BM_MouseMoveIntoScript(benchmark::State& state)
{
    QuietOs os;
    auto* gui = new Toolkit::PluginGuiSquirrel(kScript.data(), int(kScript.size()), false);
    gui->init(nullptr, &os);
    int x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(gui->mouseMove(0, ++x & 1023, 7));
    gui->release();
}
BENCHMARK(BM_MouseMoveIntoScript);

// A notification's trip: posted as from a thread other than the main one (the queue path; the benchmark
// makes its own thread count as such), then delivered by the next tick to the script's sendNotification.
// Arg: notifications per tick; the figure per item is one post plus its share of the tick.
void BM_PostAndDeliverNotification(benchmark::State& state)
{
    QuietOs os;
    auto* gui = new Toolkit::PluginGuiSquirrel(kScript.data(), int(kScript.size()), false);
    gui->init(nullptr, &os);
    const std::uint32_t mainThread = hqz::utils::mainThreadId();
    hqz::utils::setMainThreadId(0);
    const int batch = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            int id = i;
            gui->notify(Toolkit::kGuiNotification, &id);
        }
        gui->tick();
    }
    hqz::utils::setMainThreadId(mainThread);
    state.SetItemsProcessed(state.iterations() * batch);
    gui->release();
}
BENCHMARK(BM_PostAndDeliverNotification)->Arg(1)->Arg(64);

// The post alone, as the audio thread pays it: one compare-and-swap into the queue.
void BM_PostNotification(benchmark::State& state)
{
    QuietOs os;
    auto* gui = new Toolkit::PluginGuiSquirrel(kScript.data(), int(kScript.size()), false);
    gui->init(nullptr, &os);
    const std::uint32_t mainThread = hqz::utils::mainThreadId();
    hqz::utils::setMainThreadId(0);
    int n = 0;
    for (auto _ : state) {
        int id = n & 1023;
        gui->notify(Toolkit::kParameterValueChanged, &id);
        if ((++n & 4095) == 0) {
            state.PauseTiming();
            gui->takePostedNotifications();
            state.ResumeTiming();
        }
    }
    hqz::utils::setMainThreadId(mainThread);
    gui->release();
}
BENCHMARK(BM_PostNotification);

} // namespace

BENCHMARK_MAIN();
