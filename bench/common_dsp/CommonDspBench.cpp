// Cost of the biquad per sample, and the impulse converter against libsamplerate (best and medium
// sinc) on the same impulse: throughput for 44.1 kHz -> 48, 96 and 32 kHz, and, printed before the
// timings, the passband error and the aliasing level of each.

#include "common/dsp/Biquad.h"
#include "common/dsp/GainRamp.h"
#include "common/dsp/RandomVector.h"
#include "common/dsp/cSRC.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

using namespace hqz::common::dsp;
constexpr double kPi = std::numbers::pi;
constexpr double kSourceRate = 44100.0;

// A synthetic impulse of the pack's length: decaying noise over 128402 samples (2.9 s).
const std::vector<float>& impulse()
{
    static const std::vector<float> data = [] {
        std::vector<float> x = randomVector(128402);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (2.0f * x[i] - 1.0f) * static_cast<float>(std::exp(-6.9 * double(i) / 128402.0));
        return x;
    }();
    return data;
}

enum class Converter { Ours, SrcBest, SrcMedium };
const char* nameOf(Converter c)
{
    return c == Converter::Ours ? "cSRC" : c == Converter::SrcBest ? "libsamplerate best" : "libsamplerate medium";
}

// Converts `in` into `out` (sized by the caller); returns the number of samples written.
size_t convertInto(Converter c, const std::vector<float>& in, double rate, std::vector<float>& out)
{
    if (c == Converter::Ours) {
        cSRC converter(rate, static_cast<int64_t>(out.size()));
        converter.process(in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()));
        return static_cast<size_t>(converter.outputCount());
    }
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = rate / kSourceRate;
    if (src_simple(&data, c == Converter::SrcBest ? SRC_SINC_BEST_QUALITY : SRC_SINC_MEDIUM_QUALITY, 1) != 0)
        throw std::runtime_error("libsamplerate failed");
    return static_cast<size_t>(data.output_frames_gen);
}

size_t outputRoom(const std::vector<float>& in, double rate)
{
    return static_cast<size_t>(cSRC::outputLength(in.size(), rate)) + 64;
}

std::vector<float> convert(Converter c, const std::vector<float>& in, double rate)
{
    if (c == Converter::Ours)
        return resampleImpulse(in, rate);
    std::vector<float> out(outputRoom(in, rate), 0.0f);
    out.resize(convertInto(c, in, rate, out));
    return out;
}

// Least-squares fit of a sin + b cos + c at angle w over x[begin, end): amplitude and the RMS of the rest.
struct Fit {
    double amplitude, residual;
};
Fit fit(const std::vector<float>& x, size_t begin, size_t end, double w)
{
    double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, n1 = 0, xs = 0, xc = 0, x1 = 0;
    for (size_t n = begin; n < end; ++n) {
        const double s = std::sin(w * n), c = std::cos(w * n), v = x[n];
        ss += s * s, sc += s * c, cc += c * c, s1 += s, c1 += c, n1 += 1, xs += v * s, xc += v * c, x1 += v;
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    const double m[3][3] = {{ss, sc, s1}, {sc, cc, c1}, {s1, c1, n1}};
    const double r[3] = {xs, xc, x1};
    auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    double coefficient[3];
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = j == k ? r[i] : m[i][j];
        coefficient[k] = det(a) / det(m);
    }
    double e2 = 0;
    for (size_t n = begin; n < end; ++n) {
        const double e = x[n] - (coefficient[0] * std::sin(w * n) + coefficient[1] * std::cos(w * n) + coefficient[2]);
        e2 += e * e;
    }
    return {std::hypot(coefficient[0], coefficient[1]), std::sqrt(e2 / double(end - begin))};
}

double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

// Passband: tones from 50 Hz to min(20 kHz, 0.9 x the lower Nyquist frequency); the error is the
// largest deviation of their gain from 0 dB, and the ripple the spread of the gains.
// Aliasing: the largest level, relative to the tone, of everything in the output that is not the tone,
// over the passband tones (images and aliases), and, when lowering the rate, of the whole output for
// tones above the new Nyquist frequency whose alias lands in the passband. "Edge" is the same for tones
// between the passband edge and 21.5 kHz, where a converter trades bandwidth against images.
void printQuality()
{
    std::printf("%-22s %7s %12s %12s %14s %12s %10s\n", "converter", "to Hz", "gain @1k dB", "pass err dB",
                "pass ripple dB", "aliasing dB", "edge dB");
    constexpr double amplitude = 0.5;
    constexpr size_t length = 44100;
    for (double rate : {48000.0, 96000.0, 32000.0})
        for (Converter c : {Converter::Ours, Converter::SrcBest, Converter::SrcMedium}) {
            const double edge = std::min(20000.0, 0.9 * std::min(kSourceRate, rate) / 2.0);
            double gain1k = 0, worst = 0, lo = 1e9, hi = -1e9, alias = -300, edgeAlias = -300;
            for (double hz = 50.0; hz <= 21500.0; hz += hz < 1000 ? 150.0 : 250.0) {
                const bool aboveNyquist = hz >= rate / 2.0;
                if (aboveNyquist && rate - hz > edge)
                    continue; // its alias falls outside the passband
                std::vector<float> tone(length);
                for (size_t i = 0; i < length; ++i)
                    tone[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz / kSourceRate * double(i)));
                const std::vector<float> out = convert(c, tone, rate);
                const size_t produced = static_cast<size_t>(length * rate / kSourceRate);
                const size_t begin = 2000, end = std::min(out.size(), produced) - 2000;
                if (aboveNyquist) {
                    double e2 = 0;
                    for (size_t n = begin; n < end; ++n)
                        e2 += double(out[n]) * out[n];
                    alias = std::max(alias, db(std::sqrt(e2 / double(end - begin)) / (amplitude / std::sqrt(2.0))));
                    continue;
                }
                const Fit f = fit(out, begin, end, 2.0 * kPi * hz / rate);
                const double gain = db(f.amplitude / amplitude);
                const double spurious = db(f.residual / (f.amplitude / std::sqrt(2.0)));
                if (hz <= edge) {
                    worst = std::max(worst, std::fabs(gain));
                    lo = std::min(lo, gain);
                    hi = std::max(hi, gain);
                    alias = std::max(alias, spurious);
                } else {
                    edgeAlias = std::max(edgeAlias, spurious);
                }
                if (std::fabs(hz - 1000.0) < 100.0)
                    gain1k = gain;
            }
            std::printf("%-22s %7.0f %12.4f %12.4f %14.4f %12.1f %10.1f\n", nameOf(c), rate, gain1k, worst, hi - lo,
                        alias, edgeAlias);
        }
    std::printf("\n");
}

// Set-up (tables, state) and conversion of the whole impulse into an output allocated beforehand.
void BM_Convert(benchmark::State& state, Converter c, double rate)
{
    const std::vector<float>& in = impulse();
    std::vector<float> out(outputRoom(in, rate), 0.0f);
    for (auto _ : state) {
        benchmark::DoNotOptimize(convertInto(c, in, rate, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

template <typename Sample>
void BM_BiquadSteady(benchmark::State& state)
{
    Biquad f;
    f.setFilter(BiquadType::kPeaking, 2.0, 1000.0, 48000.0, 0.7, true, 1);
    std::vector<Sample> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<Sample>(std::sin(0.01 * double(i)));
    for (auto _ : state) {
        f.process(x.data(), static_cast<int>(x.size()));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(x.size()));
}

// As the chain's shelves when their gain moves: a new design and a ramp every 64-sample block.
void BM_BiquadRedesignEveryBlock(benchmark::State& state)
{
    Biquad f;
    std::vector<float> x(64, 0.25f);
    double gain = 1.5;
    for (auto _ : state) {
        gain = gain > 3.0 ? 1.5 : gain * 1.01;
        f.setFilter(BiquadType::kHighShelf, gain, 1500.0, 48000.0, 0.7, true, 64);
        f.process(x.data(), static_cast<int>(x.size()));
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(x.size()));
}

void BM_GainRampMoving(benchmark::State& state)
{
    GainRamp ramp;
    ramp.coefficient = GainRamp::smoothingCoefficient(48000.0);
    std::vector<float> x(64, 0.25f);
    bool up = false;
    for (auto _ : state) {
        ramp.current = up ? 0.0f : 1.0f; // keep it ramping
        ramp.process(x.data(), up ? 1.0f : 0.0f, static_cast<int>(x.size()));
        up = !up;
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(x.size()));
}

} // namespace

BENCHMARK(BM_BiquadSteady<float>);
BENCHMARK(BM_BiquadSteady<double>);
BENCHMARK(BM_BiquadRedesignEveryBlock);
BENCHMARK(BM_GainRampMoving);
BENCHMARK_CAPTURE(BM_Convert, cSRC_48k, Converter::Ours, 48000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcBest_48k, Converter::SrcBest, 48000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcMedium_48k, Converter::SrcMedium, 48000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, cSRC_96k, Converter::Ours, 96000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcBest_96k, Converter::SrcBest, 96000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcMedium_96k, Converter::SrcMedium, 96000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, cSRC_32k, Converter::Ours, 32000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcBest_32k, Converter::SrcBest, 32000.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Convert, srcMedium_32k, Converter::SrcMedium, 32000.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    printQuality();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
