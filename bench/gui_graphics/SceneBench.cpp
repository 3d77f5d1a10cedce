// Frame time of the reference scene (1000 x 650 logical) drawn by the painter at scale 1 and 2.

#include "bench/gui_graphics/ReferenceScene.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReferenceScene(benchmark::State& state)
{
    const int scale = static_cast<int>(state.range(0));
    Toolkit::Bitmap target;
    target.init(static_cast<int>(gui_scene::kWidth) * scale, static_cast<int>(gui_scene::kHeight) * scale,
                Toolkit::Bitmap::ColorType_ARGB32, Toolkit::Bitmap::AlphaType_Premul, static_cast<float>(scale));
    Toolkit::Painter painter;
    painter.init(target);
    gui_scene::ReferenceScene scene;
    for (auto _ : state) {
        scene.draw(painter);
        painter.flush();
        benchmark::DoNotOptimize(target.pixels());
    }
}

} // namespace

BENCHMARK(BM_ReferenceScene)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
