// Throughput of the hot vector-maths kernels in every class this processor runs, from block sizes
// that stay in the first-level cache (64..8192 elements) to one that leaves every cache, next to
// a plain memory copy of the same size as this machine's memory bandwidth.
//
// Each kernel reports bytes_per_second over the bytes it reads and writes, so its figure at the
// large size divided by the copy's (read and write) or the plain read's is its share of the memory
// bandwidth. Run with
//   build/bench/vlib/vlib_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "vlib/VLib_AVX2.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Variant = VLib::Variant;

constexpr int largeSize = 1 << 23; // 32 MiB per float array: beyond the last-level cache

struct Free {
    void operator()(float* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<float[], Free>;

Buffer buffer(int n, float low, float high, unsigned seed) {
    Buffer b(static_cast<float*>(std::aligned_alloc(64, (static_cast<size_t>(n) * sizeof(float) + 63) / 64 * 64)));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(low, high);
    for (int i = 0; i < n; ++i)
        b[i] = dist(rng);
    return b;
}

bool runsHere(Variant v) {
    return VLib::isSupported(v);
}

// One kernel: how many float arrays it touches (read + written), and one call on them.
struct Kernel {
    const char* name;
    int arrays;
    int bytesPerElement; // read and written per element
    float low, high;     // range of the input values
    std::function<void(VLib&, std::vector<float*>&, int n)> call;
};

const std::vector<Kernel>& kernels() {
    static const std::vector<Kernel> all = {
        {"convolveCombine", 6, 8 * 4, -1.f, 1.f,
         [](VLib& v, std::vector<float*>& a, int n) { v.convolveCombine(a[0], a[1], a[2], a[3], a[4], a[5], n); }},
        {"add", 2, 3 * 4, -1.f, 1.f, [](VLib& v, std::vector<float*>& a, int n) { v.add(a[0], a[1], n); }},
        {"mul", 3, 3 * 4, -1.f, 1.f, [](VLib& v, std::vector<float*>& a, int n) { v.mul(a[0], a[1], a[2], n); }},
        {"mulAdd", 2, 3 * 4, -1.f, 1.f,
         [](VLib& v, std::vector<float*>& a, int n) { v.mulAdd(a[0], a[1], 0.5f, n); }},
        {"maxAbsAll", 1, 4, -1.f, 1.f,
         [](VLib& v, std::vector<float*>& a, int n) { benchmark::DoNotOptimize(v.maxAbsAll(a[0], n)); }},
        {"isSilent", 1, 4, -1e-6f, 1e-6f,
         [](VLib& v, std::vector<float*>& a, int n) { benchmark::DoNotOptimize(v.isSilent(a[0], n)); }},
    };
    return all;
}

void runKernel(benchmark::State& state, Variant variant, const Kernel& kernel) {
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<VLib> lib(VLib::create(variant));
    std::vector<Buffer> owned;
    std::vector<float*> arrays;
    for (int k = 0; k < kernel.arrays; ++k) {
        owned.push_back(buffer(n, kernel.low, kernel.high, 17 + k));
        arrays.push_back(owned.back().get());
    }
    for (auto _ : state) {
        kernel.call(*lib, arrays, n);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * static_cast<int64_t>(kernel.bytesPerElement));
}

// The machine's memory bandwidth: copying n floats reads and writes 8 bytes per element.
void copyBandwidth(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Buffer from = buffer(n, -1.f, 1.f, 1), to = buffer(n, -1.f, 1.f, 2);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), static_cast<size_t>(n) * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * int64_t(8));
}

// The machine's read bandwidth: n floats read with four independent vector accumulators.
void readBandwidth(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Buffer from = buffer(n, -1.f, 1.f, 3);
    for (auto _ : state) {
        __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
        const auto* p = reinterpret_cast<const __m128i*>(from.get());
        for (int i = 0; i + 16 <= n; i += 16, p += 4) {
            a0 = _mm_or_si128(a0, _mm_load_si128(p));
            a1 = _mm_or_si128(a1, _mm_load_si128(p + 1));
            a2 = _mm_or_si128(a2, _mm_load_si128(p + 2));
            a3 = _mm_or_si128(a3, _mm_load_si128(p + 3));
        }
        __m128i all = _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3));
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * n * int64_t(4));
}

const char* variantName(Variant v) {
    const char* names[] = {"Portable", "SSE2", "SSSE3", "AVX", "FMA3", "AVX2"};
    return names[static_cast<int>(v)];
}

} // namespace

int main(int argc, char** argv) {
    const Variant variants[] = {Variant::Portable, Variant::SSE2, Variant::SSSE3,
                                Variant::AVX,      Variant::FMA3, Variant::AVX2};
    for (const Kernel& kernel : kernels()) {
        for (Variant v : variants) {
            if (!runsHere(v))
                continue;
            const std::string name = std::string(kernel.name) + "/" + variantName(v);
            benchmark::RegisterBenchmark(name.c_str(), runKernel, v, kernel)
                ->RangeMultiplier(2)
                ->Range(64, 8192)
                ->Arg(largeSize);
        }
    }
    benchmark::RegisterBenchmark("memcpy", copyBandwidth)->RangeMultiplier(2)->Range(64, 8192)->Arg(largeSize);
    benchmark::RegisterBenchmark("memoryRead", readBandwidth)->RangeMultiplier(2)->Range(64, 8192)->Arg(largeSize);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
