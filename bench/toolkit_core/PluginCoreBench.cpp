/*
 * Measures the plug-in entry's own overhead per block and the cost of notifying observers.
 * processEntry wraps a stage with many bound parameters and no audio work in the final plug-in,
 * sets some parameters and then processes a 64-frame block each iteration. notifyFanOut registers
 * a number of observers that do nothing under one id and times a single notify to all of them.
 */
#include "tests/toolkit_core/FakeStage.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A stage with many bound parameters and an empty audio path, so that the entry's own cost shows.
struct WideStage : FakeStage {
    // One bound float per parameter, sized before init and never resized, so the addresses handed
    // to addParameter stay valid.
    explicit WideStage(int count) : bound(static_cast<std::size_t>(count)) {}
    void init() override
    {
        for (std::size_t i = 0; i < bound.size(); ++i)
            addParameter(("p" + std::to_string(i)).c_str(), "P", nullptr, 0.0f, &bound[i], nullptr, true);
    }
    void process(float**, float**, int) override {}
    std::vector<float> bound;
};

struct NullObserver : Toolkit::PluginObserver {
    bool notify(int, void*) override { return true; }
};

void processEntry(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int changedPerBlock = static_cast<int>(state.range(1));
    AudioPluginFinal<WideStage> plugin(count);
    plugin.init();
    plugin.start();
    float channel[2][64]{};
    float* io[2] = {channel[0], channel[1]};
    float v = 0.0f;
    for (auto _ : state) {
        // v climbs by 0.001 to just past 0.5 and then restarts at 0, so every block sets a value
        // that differs from the one before.
        v = v > 0.5f ? 0.0f : v + 0.001f;
        for (int i = 0; i < changedPerBlock; ++i)
            plugin.setParameterValue(i, v);
        plugin.process(io, io, 64);
    }
    state.SetItemsProcessed(state.iterations());
}
// Arguments: the parameter count, then how many of the first parameters change before each block.
BENCHMARK(processEntry)->Args({32, 0})->Args({32, 1})->Args({32, 32})->Args({1024, 0})->Args({1024, 64});

void notifyFanOut(benchmark::State& state)
{
    Toolkit::ObserverTable table;
    // Every observer registers for id 2, the same id that notify is called with, so each one is
    // reached.
    std::vector<NullObserver> observers(static_cast<std::size_t>(state.range(0)));
    for (auto& o : observers)
        table.add(&o, 2);
    int index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.notify(2, &index));
}
BENCHMARK(notifyFanOut)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

} // namespace
BENCHMARK_MAIN();
