// Convolution cost: our partitioned engine against zita-convolver (its own non-uniform partitioning,
// smallest partition 64) and a uniformly partitioned baseline, on the same impulses at a 64-sample block.
//
// Figures (counters):
//   cpu_per_audio_s  CPU time of all threads of the process per second of audio (48 kHz): the calling
//                    thread inside the block calls plus all other threads (the pacing is left out)
//   workers_per_audio_s   the part of it spent by the worker threads
//   audio_cpu_med_us / audio_cpu_p99_us   CPU time of the calling (audio) thread in one block
//   block_med_us / block_p99_us   wall time of one block on the calling thread (includes waiting for
//                    late workers and being preempted by other load)
// The "Fast" runs process as fast as the engine allows (the audio thread waits for late workers);
// the "Paced" runs deliver blocks at the real-time rate, as a host does, so the audio-thread times are
// those a host sees, with the calling thread at normal or (4th argument 1) real-time priority. The FFT and multiply-accumulate runs give the parts of the engine's cost.
#include "dsp/ConvolutionEngine.h"
#include "dsp/FFT.h"
#include "vlib/VLib.h"

#include <benchmark/benchmark.h>
#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr unsigned kBlock = 64;
constexpr unsigned kImpulseLength = 128402;
constexpr double kSampleRate = 48000.0;

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A decaying noise tail, like a hall response.
std::vector<float> impulse(std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> h(kImpulseLength);
    for (unsigned k = 0; k < kImpulseLength; ++k)
        h[k] = 0.05f * noise(generator) * std::exp(-6.9f * float(k) / float(kImpulseLength));
    return h;
}

// One convolver under test: N x M, one block at a time.
class Convolver {
public:
    virtual ~Convolver() = default;
    virtual void block(const float* const* in, float* const* out) = 0;
};

class Ours : public Convolver {
public:
    Ours(unsigned n, unsigned m, unsigned maxPartition, bool allOnWorkers = false) : inputs_(n), outputs_(m) {
        if (allOnWorkers)
            engine_.setAudioThreadPartitionLimit(0);
        engine_.plan(n, m, kImpulseLength, kBlock, kBlock, maxPartition);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < m; ++j) {
                const auto h = impulse(100 * i + j);
                engine_.loadPair(i, j, h.data(), kImpulseLength);
            }
        if (engine_.start() != 0)
            std::fprintf(stderr, "engine did not start\n");
        while (!engine_.allRunning())
            std::this_thread::yield();
    }
    void block(const float* const* in, float* const* out) override { engine_.process(in, out); }

private:
    unsigned inputs_, outputs_;
    hqz::dsp::ConvolutionEngine engine_;
};

class Zita : public Convolver {
public:
    Zita(unsigned n, unsigned m) : inputs_(n), outputs_(m) {
        conv_.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
        if (conv_.configure(n, m, kImpulseLength, kBlock, kBlock, Convproc::MAXPART, 0.0f) != 0)
            std::fprintf(stderr, "zita configure failed\n");
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < m; ++j) {
                auto h = impulse(100 * i + j);
                conv_.impdata_create(i, j, 1, h.data(), 0, int(kImpulseLength));
            }
        if (conv_.start_process(0, SCHED_OTHER) != 0 || conv_.state() != Convproc::ST_PROC)
            std::fprintf(stderr, "zita did not start\n");
        // Its level threads start on their own time; a block processed before they wait for work can
        // lose that level's contribution.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~Zita() override {
        conv_.stop_process();
        while (!conv_.check_stop())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        conv_.cleanup();
    }
    void block(const float* const* in, float* const* out) override {
        for (unsigned i = 0; i < inputs_; ++i)
            std::copy(in[i], in[i] + kBlock, conv_.inpdata(i));
        conv_.process(true); // waits for late partitions, as our engine does
        for (unsigned j = 0; j < outputs_; ++j)
            std::copy(conv_.outdata(j), conv_.outdata(j) + kBlock, out[j]);
    }

private:
    unsigned inputs_, outputs_;
    Convproc conv_;
};

// kOursWorkers: every partition size but the first on a worker thread of its own.
enum Kind { kOurs = 0, kZita = 1, kUniform = 2, kOursWorkers = 3 };

std::unique_ptr<Convolver> make(int kind, unsigned n, unsigned m) {
    switch (kind) {
    case kOurs: return std::make_unique<Ours>(n, m, 8192);
    case kZita: return std::make_unique<Zita>(n, m);
    case kOursWorkers: return std::make_unique<Ours>(n, m, 8192, true);
    default: return std::make_unique<Ours>(n, m, kBlock); // one size: uniformly partitioned
    }
}

void runConvolution(benchmark::State& state, bool paced) {
    const int kind = int(state.range(0));
    const unsigned n = unsigned(state.range(1)), m = unsigned(state.range(2));
    auto convolver = make(kind, n, m);
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> input(n, std::vector<float>(kBlock)), output(m, std::vector<float>(kBlock));
    std::vector<const float*> in;
    std::vector<float*> out;
    for (auto& c : input) {
        for (auto& v : c)
            v = noise(generator);
        in.push_back(c.data());
    }
    for (auto& c : output)
        out.push_back(c.data());

    // Warm up one second of audio (first passes through every partition size).
    for (int b = 0; b < int(kSampleRate / kBlock); ++b)
        convolver->block(in.data(), out.data());

    // Arg 3 (paced runs): 1 = the calling thread runs at real-time priority, as a host's audio thread does.
    const bool realtimeCaller = state.range(3) != 0;
    int oldPolicy = SCHED_OTHER;
    sched_param oldParameter{};
    pthread_getschedparam(pthread_self(), &oldPolicy, &oldParameter);
    if (realtimeCaller) {
        sched_param parameter{};
        parameter.sched_priority = 70;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) != 0)
            state.SkipWithError("real-time scheduling refused");
    }
    std::vector<double> times, cpuTimes;
    times.reserve(1 << 20);
    cpuTimes.reserve(1 << 20);
    const auto period = std::chrono::duration<double>(kBlock / kSampleRate);
    auto due = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double callerStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::int64_t blocks = 0;
    for (auto _ : state) {
        if (paced) {
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
        const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        convolver->block(in.data(), out.data());
        const auto t1 = std::chrono::steady_clock::now();
        cpuTimes.push_back(1e6 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0));
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        ++blocks;
    }
    const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    pthread_setschedparam(pthread_self(), oldPolicy, &oldParameter);
    const double caller = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerStart;
    double inBlocks = 0.0;
    for (double t : cpuTimes)
        inBlocks += 1e-6 * t;
    benchmark::DoNotOptimize(output[0][0]);
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    const double audioSeconds = double(blocks) * kBlock / kSampleRate;
    // Without the pacing's own cost: the blocks on the calling thread plus every other thread.
    state.counters["cpu_per_audio_s"] = (cpu - caller + inBlocks) / audioSeconds;
    state.counters["workers_per_audio_s"] = (cpu - caller) / audioSeconds;
    state.counters["audio_cpu_med_us"] = cpuTimes[cpuTimes.size() / 2];
    state.counters["audio_cpu_p99_us"] = cpuTimes[std::min(cpuTimes.size() - 1, cpuTimes.size() * 99 / 100)];
    state.counters["block_med_us"] = times[times.size() / 2];
    state.counters["block_p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    const char* labels[] = {"ours", "zita", "uniform", "ours-workers"};
    state.SetLabel(labels[kind]);
}

void BM_ConvolutionFast(benchmark::State& state) { runConvolution(state, false); }
void BM_ConvolutionPaced(benchmark::State& state) { runConvolution(state, true); }

// Args: kind, inputs, outputs.
BENCHMARK(BM_ConvolutionFast)
    ->Args({kOurs, 2, 2, 0})->Args({kZita, 2, 2, 0})->Args({kUniform, 2, 2, 0})->Args({kOursWorkers, 2, 2, 0})
    ->Args({kOurs, 4, 4, 0})->Args({kZita, 4, 4, 0})
    ->Args({kOurs, 2, 12, 0})->Args({kZita, 2, 12, 0})
    ->Iterations(30000) // 40 s of audio
    ->Unit(benchmark::kMicrosecond);
// Args: kind, inputs, outputs, real-time caller.
BENCHMARK(BM_ConvolutionPaced)
    ->Args({kOurs, 2, 2, 0})->Args({kZita, 2, 2, 0})->Args({kOursWorkers, 2, 2, 0})
    ->Args({kOurs, 4, 4, 0})->Args({kZita, 4, 4, 0})
    ->Args({kOurs, 2, 12, 0})->Args({kZita, 2, 12, 0})
    ->Args({kOurs, 2, 2, 1})->Args({kZita, 2, 2, 1})->Args({kOurs, 2, 12, 1})->Args({kZita, 2, 12, 1})
    ->Iterations(2250) // 3 s of audio at the real-time rate
    ->Unit(benchmark::kMicrosecond);

// The engines compute the same convolution: the largest difference of each one's output from ours over
// two seconds, against the largest output sample. "ours-workers" (every size on a worker thread) must
// match ours to the last bit, since the two run the same arithmetic in another order of threads.
void BM_Agreement(benchmark::State& state) {
    const unsigned n = 2, m = 2;
    auto ours = make(kOurs, n, m);
    auto workers = make(kOursWorkers, n, m);
    auto zita = make(kZita, n, m);
    std::mt19937 generator(9);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<std::vector<float>> input(n, std::vector<float>(kBlock));
    std::vector<std::vector<float>> a(m, std::vector<float>(kBlock)), b(m, std::vector<float>(kBlock)),
        c(m, std::vector<float>(kBlock));
    std::vector<const float*> in = {input[0].data(), input[1].data()};
    std::vector<float*> outA = {a[0].data(), a[1].data()}, outB = {b[0].data(), b[1].data()},
                        outC = {c[0].data(), c[1].data()};
    double zitaDifference = 0.0, workersDifference = 0.0, peak = 0.0;
    for (auto _ : state) {
        for (int block = 0; block < int(2 * kSampleRate / kBlock); ++block) {
            for (auto& channel : input)
                for (auto& v : channel)
                    v = noise(generator);
            ours->block(in.data(), outA.data());
            zita->block(in.data(), outB.data());
            workers->block(in.data(), outC.data());
            for (unsigned j = 0; j < m; ++j)
                for (unsigned k = 0; k < kBlock; ++k) {
                    zitaDifference = std::max(zitaDifference, double(std::fabs(a[j][k] - b[j][k])));
                    workersDifference = std::max(workersDifference, double(std::fabs(a[j][k] - c[j][k])));
                    peak = std::max(peak, double(std::fabs(a[j][k])));
                }
        }
    }
    state.counters["zita_difference"] = zitaDifference;
    state.counters["workers_difference"] = workersDifference;
    state.counters["peak"] = peak;
}
BENCHMARK(BM_Agreement)->Iterations(1)->Unit(benchmark::kMillisecond);

// Parts of the engine's cost.
void BM_FFTForward(benchmark::State& state) {
    hqz::dsp::FFT fft(unsigned(state.range(0)));
    hqz::dsp::AlignedBuffer time(fft.size()), spectrum(2 * fft.bins());
    for (unsigned k = 0; k < fft.size() / 2; ++k)
        time.data()[k] = float(k % 7);
    for (auto _ : state) {
        fft.forward(time.data(), spectrum.data(), spectrum.data() + fft.bins());
        benchmark::ClobberMemory();
    }
}
void BM_FFTInverse(benchmark::State& state) {
    hqz::dsp::FFT fft(unsigned(state.range(0)));
    hqz::dsp::AlignedBuffer time(fft.size()), spectrum(2 * fft.bins());
    for (auto _ : state) {
        fft.inverse(spectrum.data(), spectrum.data() + fft.bins(), time.data());
        benchmark::ClobberMemory();
    }
}
void BM_ConvolveCombine(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> acc(2 * n), a(2 * n, 0.5f), b(2 * n, 0.25f);
    auto vlib = VLib::getInstance();
    for (auto _ : state) {
        vlib->convolveCombine(acc.data(), acc.data() + n, a.data(), a.data() + n, b.data(), b.data() + n, n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FFTForward)->RangeMultiplier(2)->Range(128, 16384);
BENCHMARK(BM_FFTInverse)->RangeMultiplier(2)->Range(128, 16384);
BENCHMARK(BM_ConvolveCombine)->Arg(65)->Arg(8193);

} // namespace

BENCHMARK_MAIN();
