// Frame time of the reference scene (1000 x 650 logical) drawn by the painter at scale 1 and 2, alone and
// with its overlay (2 drop shadows, an icon, 30 labels); a sigma-8 blur over 1000 x 650 pixels.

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

// The scene with 2 drop shadows, an icon and 30 text labels over it.
void BM_SceneWithShadowsAndText(benchmark::State& state)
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
        scene.drawShadowsAndLabels(painter);
        painter.flush();
        benchmark::DoNotOptimize(target.pixels());
    }
}

// A Gaussian blur of sigma 8 over a 1000 x 650 layer.
void BM_Blur1000x650(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(1000 * 650);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i / 1000 / 40 + i % 1000 / 40) % 2 ? 0xff808080u : 0u;
    for (auto _ : state) {
        Toolkit::gaussianBlur({pixels.data(), 1000, 650, 1000}, 8.0, 8.0);
        benchmark::DoNotOptimize(pixels.data());
    }
}

BENCHMARK(BM_ReferenceScene)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SceneWithShadowsAndText)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur1000x650)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
