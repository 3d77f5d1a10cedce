// The product editor over its own GUI stream and the real stage core, with the output meters moving as they
// do while audio plays: every frame the core's channel meters hold new peak and mean-square values (a
// decaying tone burst per channel, as the audio thread would leave them), the editor ticks once and the
// window is painted. An idle frame paints only what moved; a full repaint marks the whole window first.
// The window's pixels are not copied out (a host copies only the dirty rectangles, which the view measures
// in its own benchmark).
#include "tests/gui_harness/GuiHarness.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

using gui_harness::Harness;

// Levels of frame n for channel c: bursts every 40 frames, decaying, the channels out of step.
void feedMeters(Harness& h, long frame)
{
    auto& channels = h.core()->getOutputChannels();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const long phase = (frame + static_cast<long>(c) * 13) % 40;
        const float peak = 0.9f * std::exp(-0.12f * static_cast<float>(phase));
        channels[c].peak = peak;
        channels[c].rmsSquared = 0.25f * peak * peak;
    }
}

void open(Harness& h, int scalePercent)
{
    h.core()->setGuiData({{"gui", {{"scale", scalePercent / 100.0}}}});
    h.open();
    h.tick(60);
    h.paint(0);
}

// Frames with new levels at the scale (percent); `repaint` names what is marked for painting first (the
// whole window, or the meter panel alone), null for an idle frame.
void framesWithMetersMoving(benchmark::State& state, const char* repaint)
{
    Harness h;
    open(h, static_cast<int>(state.range(0)));
    long frame = 0;
    for (auto _ : state) {
        feedMeters(h, frame++);
        h.tick(1);
        if (repaint != nullptr)
            h.run(std::string(repaint) + ".updateRecursive()");
        h.gui().paint(0);
    }
}

void BM_IdleFrameMetersMoving(benchmark::State& state) { framesWithMetersMoving(state, nullptr); }
BENCHMARK(BM_IdleFrameMetersMoving)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_FullRepaintMetersMoving(benchmark::State& state) { framesWithMetersMoving(state, "::pluginWidget"); }
BENCHMARK(BM_FullRepaintMetersMoving)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MeterPanelRepaint(benchmark::State& state) { framesWithMetersMoving(state, "::pluginWidget.meter"); }
BENCHMARK(BM_MeterPanelRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
