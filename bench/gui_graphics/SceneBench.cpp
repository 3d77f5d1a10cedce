// Frame time of the reference scene (1000 x 650 logical) drawn by the painter at scale 1 and 2, alone and
// with its overlay (2 drop shadows, an icon, 30 labels); a sigma-8 blur over 1000 x 650 pixels; the
// editor's modulated radial light.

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

// The stage picture's light in the editor: a radial gradient modulating a 186 x 84 picture at scale 2,
// built anew each frame as the script does; arg 0: the same light each frame (its pixels are kept from
// the frame before), arg 1: a light that follows the pointer (computed each frame).
void BM_ModulatedRadialLight(benchmark::State& state)
{
    const bool moving = state.range(0) != 0;
    Toolkit::Bitmap target;
    target.init(372, 168, Toolkit::Bitmap::ColorType_ARGB32, Toolkit::Bitmap::AlphaType_Premul, 2.0f);
    Toolkit::Painter painter;
    painter.init(target);
    int frame = 0;
    for (auto _ : state) {
        painter.setColor(0xff8090a0u);
        painter.rect(0, 0, 186, 84);
        painter.fill();
        Toolkit::Shader shader;
        shader.addColor(0.0f, 0xffffffffu);
        shader.addColor(0.5f, 0x60ffffffu);
        shader.addColor(1.0f, 0x60ffffffu);
        shader.createRadial(moving ? 40.0f + static_cast<float>(frame++ % 100) : 90.0f, 60.0f, 1.5f * 186.0f);
        painter.save();
        painter.setShader(&shader);
        painter.setAlpha(216);
        painter.setXferMode(Toolkit::Painter::XFERMODE_Modulate);
        painter.rect(0, 0, 186, 84);
        painter.fill();
        painter.restore();
        benchmark::DoNotOptimize(target.pixels());
    }
}

BENCHMARK(BM_ReferenceScene)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SceneWithShadowsAndText)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur1000x650)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModulatedRadialLight)->Arg(0)->Arg(1)->ArgName("moving")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
