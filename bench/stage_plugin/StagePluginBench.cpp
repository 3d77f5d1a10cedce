// The stage plug-in's process cost per stereo block (reported also as the share of real time on one core,
// and so the instances one core carries), the time from creation to the first ready chain, the memory an
// instance adds, and the factory model read from the preset text and from its embedded binary form. Folders
// are moved into a temporary folder so the user's own files are never touched.
#include "products/stage/DefaultDataModel.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/Plugin.h"
#include "resources/FactoryPresets.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/FiniteSamples.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using StagePlugin = AudioPluginFinal<hqz::stage::Plugin>;

void useTemporaryFolders()
{
    static const bool done = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "stage_bench_XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        const std::string root = made ? made : pattern;
        ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
        ::setenv("HQZ_COMMON_DATA_DIR", root.c_str(), 1);
        return true;
    }();
    (void)done;
}

std::unique_ptr<StagePlugin> readyPlugin(float rate, int block)
{
    useTemporaryFolders();
    auto plugin = std::make_unique<StagePlugin>();
    plugin->init();
    plugin->setSampleRate(rate);
    plugin->setMaxBlockSize(block);
    plugin->start();
    plugin->getProcessor().waitForPendingBuild();
    return plugin;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

void BM_ProcessStereoBlock(benchmark::State& state)
{
    const float rate = static_cast<float>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    auto plugin = readyPlugin(rate, block);
    std::vector<std::vector<float>> in(2, std::vector<float>(block)), out(2, std::vector<float>(block));
    unsigned noise = 1;
    for (auto& channel : in)
        for (auto& x : channel) {
            noise = noise * 1664525u + 1013904223u;
            x = static_cast<float>(noise >> 8) / 16777216.0f * 0.2f - 0.1f;
        }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    // Let the chain switch's fades pass.
    for (int i = 0; i < 4096 / block + 64; ++i)
        plugin->process(inputs, outputs, block);
    for (auto _ : state) {
        plugin->process(inputs, outputs, block);
        benchmark::DoNotOptimize(outputs[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["realtimeShare"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessStereoBlock)->Args({44100, 64})->Args({48000, 256})->Unit(benchmark::kMicrosecond);

// The scan every processed block makes of its stereo input for samples that are not finite (range(0)
// frames per channel), and the clean copy a channel gets when the scan finds one.
std::vector<float> benchSignal(int frames)
{
    std::vector<float> signal(static_cast<std::size_t>(frames));
    unsigned noise = 7;
    for (auto& x : signal) {
        noise = noise * 1664525u + 1013904223u;
        x = static_cast<float>(noise >> 8) / 16777216.0f * 0.2f - 0.1f;
    }
    return signal;
}

void BM_InputScanStereo(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const std::vector<float> left = benchSignal(frames), right = benchSignal(frames);
    for (auto _ : state) {
        bool finite = Toolkit::allSamplesFinite(left.data(), frames);
        finite = Toolkit::allSamplesFinite(right.data(), frames) && finite;
        benchmark::DoNotOptimize(finite);
    }
    state.SetItemsProcessed(state.iterations() * frames * 2);
}
BENCHMARK(BM_InputScanStereo)->Arg(64)->Arg(256)->Arg(512)->Arg(8192);

void BM_InputCleanCopy(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    std::vector<float> in = benchSignal(frames), out(static_cast<std::size_t>(frames));
    in[static_cast<std::size_t>(frames / 2)] = std::numeric_limits<float>::quiet_NaN();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Toolkit::copyFiniteSamples(out.data(), in.data(), frames));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_InputCleanCopy)->Arg(256)->Arg(8192);

void BM_CreationToFirstChain(benchmark::State& state)
{
    for (auto _ : state) {
        auto plugin = readyPlugin(48000.0f, 256);
        benchmark::DoNotOptimize(plugin.get());
    }
}
BENCHMARK(BM_CreationToFirstChain)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MemoryPerInstance(benchmark::State& state)
{
    readyPlugin(48000.0f, 256); // process-wide pools, pack and logger exist before counting
    for (auto _ : state) {
        constexpr int kInstances = 8;
        const long before = residentKiB();
        const std::size_t heapBefore = mallinfo2().uordblks;
        std::vector<std::unique_ptr<StagePlugin>> plugins;
        for (int i = 0; i < kInstances; ++i)
            plugins.push_back(readyPlugin(48000.0f, 256));
        state.counters["KiBPerInstance"] = static_cast<double>(residentKiB() - before) / kInstances;
        // The heap in use, which memory freed earlier in the process (and reused here) does not hide.
        state.counters["KiBHeapPerInstance"] = static_cast<double>(mallinfo2().uordblks - heapBefore) / 1024.0 / kInstances;
    }
}
BENCHMARK(BM_MemoryPerInstance)->Iterations(1)->Unit(benchmark::kMillisecond);

// The factory model, read once per process at the first instance: from the preset's text (JSON around a
// base64 binary archive, as a preset file is read) and from the binary form embedded beside it.
void BM_FactoryModelFromPresetText(benchmark::State& state)
{
    const std::string_view text = hqz::resources::initPreset();
    const std::vector<char> bytes(text.begin(), text.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(hqz::stage::dataModelFromStateText(bytes));
}
BENCHMARK(BM_FactoryModelFromPresetText)->Unit(benchmark::kMillisecond);

void BM_FactoryModelBuiltIn(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(hqz::stage::builtInDataModel());
    // The heap one instance's own copy of the model holds (every instance copies the shared model).
    constexpr int kCopies = 8;
    const hqz::ValueTree model = hqz::stage::builtInDataModel();
    const std::size_t before = mallinfo2().uordblks;
    std::vector<hqz::ValueTree> copies;
    for (int i = 0; i < kCopies; ++i)
        copies.push_back(model.createCopy());
    state.counters["KiBPerModelCopy"] = static_cast<double>(mallinfo2().uordblks - before) / 1024.0 / kCopies;
}
BENCHMARK(BM_FactoryModelBuiltIn)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
