// Processing chains on the embedded pack: the build split into its stages (decoding, resampling, matrix
// mixing, FFT planning and loading, normalisation) at 44.1 and 48 kHz; the time from new data to the new
// chain being heard; the processor's audio-thread time per 64-sample stereo block and the CPU time of all
// threads per second of audio; 256-frame blocks with 8 busy processes on the machine.

#include "common/dsp/cSRC.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "products/stage/PositionProcessorChainBuilder.h"
#include "resources/StagePack.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

using namespace hqz::stage::audioprocessor;

namespace {

std::shared_ptr<const hqz::stage::data::VPackData> pack()
{
    static const auto instance = std::make_shared<const hqz::stage::data::VPackData>(
        hqz::resources::stagePack().data(), hqz::resources::stagePack().size());
    return instance;
}

PositionData stagePosition(int index, int angle)
{
    PositionData p;
    p.positionIndex = index;
    p.angle = angle;
    p.wetGainMatrix.assign(9, std::vector<double>(51, 0.0));
    p.delayMatrix.assign(9, std::vector<double>(51, 0.0));
    const double toLeft[9] = {1.0, 0.6, 0.1, 0.7, 0.1, 0.5, 0.3, 0.4, 0.1};
    for (int m = 0; m < 9; ++m) {
        p.wetGainMatrix[m][0] = toLeft[m];
        p.wetGainMatrix[m][1] = toLeft[8 - m];
    }
    return p;
}

// Two source positions, as the plug-in sends them.
PositionProcessorDTO stageDto(double timeRatio = 1.0)
{
    PositionProcessorDTO dto;
    dto.positions = {stagePosition(53, 0), stagePosition(54, 0)};
    dto.timeRatio = timeRatio;
    return dto;
}

ConfigData config(double rate, int block = 64)
{
    return ConfigData{3, 3, block, rate};
}

struct Live {
    std::atomic<float> dryWet{0.5f}, impulseGain{1.0f};
    float high = 1.0f, low = 1.0f;
    PositionProcessorChainBuilder::LiveValues pointers() { return {&dryWet, &impulseGain, &high, &low}; }
};

const std::atomic<bool> notCancelled{false};

std::vector<std::vector<float>> decodedMicrophones(int index, int angle)
{
    std::vector<std::vector<float>> out;
    for (const auto* entry : pack()->findImpulses(index, angle))
        out.push_back(*pack()->loadImpulse(*entry));
    return out;
}

void BM_BuildDecoding(benchmark::State& state)
{
    for (auto _ : state)
        for (int index : {53, 54})
            benchmark::DoNotOptimize(decodedMicrophones(index, 0));
    state.SetLabel("18 microphone impulses");
}

void BM_BuildResampling(benchmark::State& state)
{
    const double rate = double(state.range(0));
    auto mics = decodedMicrophones(53, 0);
    for (auto _ : state)
        for (int copy = 0; copy < 2; ++copy)
            for (const auto& m : mics)
                benchmark::DoNotOptimize(rate == 44100.0 ? m : hqz::common::dsp::resampleImpulse(m, rate));
    state.SetLabel("18 impulses to the chain rate");
}

void BM_BuildMatrixMixing(benchmark::State& state)
{
    const int rate = int(state.range(0));
    auto mics = decodedMicrophones(53, 0);
    for (auto& m : mics)
        if (rate != 44100)
            m = hqz::common::dsp::resampleImpulse(m, rate);
    const auto p = stagePosition(53, 0);
    for (auto _ : state)
        for (int copy = 0; copy < 2; ++copy) {
            MicrophoneMatrix matrix;
            matrix.setSampleRate(rate);
            for (int m = 0; m < 9; ++m)
                for (int k = 0; k < 2; ++k) {
                    matrix.setGain(m, k, float(p.wetGainMatrix[m][k]));
                    matrix.setDelay(m, k, 0.001f * float(m));
                }
            benchmark::DoNotOptimize(matrix.apply(mics, {0, 1}));
        }
    state.SetLabel("2 positions x 2 outputs");
}

void BM_BuildFftPlanningAndLoading(benchmark::State& state)
{
    Live live;
    const PositionProcessorChainBuilder builder(config(double(state.range(0))), pack(), live.pointers());
    const auto lists = *builder.makeImpulses(stageDto(), notCancelled);
    for (auto _ : state) {
        hqz::dsp::VConvolutionReverb convolution;
        convolution.configure(2, 2, 64, 64, 1, false);
        convolution.setImpulse(lists);
        benchmark::DoNotOptimize(convolution.numOutputs());
    }
    state.counters["impulse_samples"] = double(lists[0][0].size());
}

void BM_BuildNormalisation(benchmark::State& state)
{
    Live live;
    const PositionProcessorChainBuilder builder(config(double(state.range(0))), pack(), live.pointers());
    std::unique_ptr<PositionProcessorChain> chain(builder(stageDto(), notCancelled));
    for (auto _ : state)
        benchmark::DoNotOptimize(measureNormalisationGain(*chain, 2, 2));
}

void BM_BuildWhole(benchmark::State& state)
{
    Live live;
    const PositionProcessorChainBuilder builder(config(double(state.range(0))), pack(), live.pointers());
    for (auto _ : state) {
        std::unique_ptr<PositionProcessorChain> chain(builder(stageDto(), notCancelled));
        benchmark::DoNotOptimize(chain.get());
    }
}

// Builds of places not built just before: each iteration takes the next two complete places (position and
// angle) of the pack, round the whole pack.
void BM_BuildNewPositions(benchmark::State& state)
{
    Live live;
    const PositionProcessorChainBuilder builder(config(double(state.range(0))), pack(), live.pointers());
    std::vector<std::pair<int, int>> places; // position, angle
    for (int index : pack()->positionIndices())
        for (int angle : pack()->angles())
            if (pack()->findImpulses(index, angle).size() == 9)
                places.emplace_back(index, angle);
    size_t next = 0;
    for (auto _ : state) {
        PositionProcessorDTO dto;
        for (int k = 0; k < 2; ++k, ++next)
            dto.positions.push_back(stagePosition(places[next % places.size()].first, places[next % places.size()].second));
        std::unique_ptr<PositionProcessorChain> chain(builder(dto, notCancelled));
        benchmark::DoNotOptimize(chain.get());
    }
    state.counters["places"] = double(places.size());
}

struct Pools {
    ImpulseAudioProcessor::LoaderPool loader{std::max(1u, std::thread::hardware_concurrency()), 0, "impulseLoader"};
    hqz::RealtimeThreadPool deleter{1, "processorDeleter"};
};
Pools& pools()
{
    static Pools p;
    return p;
}

// From setNewData to the new chain being the only one heard (build, then the 0.05 s fade-out), with the
// audio thread running 64-sample blocks at the pace of real time (an unpaced loop would starve the build
// with the current chain's partition workers). Arg: what changes from one switch to the next, 0 = the
// reverb time (1.0 and 1.1: impulses stretched anew), 1 = the microphone gains (same places and rate).
void BM_NewDataUntilHeard(benchmark::State& state)
{
    const bool gainsChange = state.range(0) == 1;
    ImpulseAudioProcessor processor(pack());
    processor.setup(config(48000.0), pools().loader, pools().deleter);
    std::vector<float> l(64, 0.01f), r(64, 0.01f), o0(64), o1(64);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    processor.setNewData(stageDto());
    processor.waitForPendingBuild();
    processor.process(in, out, 64);
    double ratio = 1.0;
    int64_t blocks = 0;
    for (auto _ : state) {
        ratio = ratio == 1.0 ? 1.1 : 1.0;
        PositionProcessorDTO dto = stageDto(gainsChange ? 1.0 : ratio);
        if (gainsChange && ratio == 1.1)
            for (auto& position : dto.positions)
                position.wetGainMatrix[0][0] *= 0.5;
        auto* before = processor.switcher()->currentProcessor();
        const auto start = std::chrono::steady_clock::now();
        processor.setNewData(dto);
        auto due = start;
        for (int i = 0; i < 1000000; ++i) {
            due += std::chrono::microseconds(1333);
            std::this_thread::sleep_until(due);
            processor.process(in, out, 64);
            ++blocks;
            auto* faded = processor.switcher();
            if (faded->currentProcessor() != before && faded->waitingProcessor() == nullptr)
                break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["blocks_per_switch"] = double(blocks) / double(state.iterations());
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Audio-thread time of one 64-sample stereo block with a two-position chain, and the CPU time of every
// thread (partition workers included) per second of audio.
void BM_ProcessorBlock64(benchmark::State& state)
{
    const double rate = double(state.range(0));
    ImpulseAudioProcessor processor(pack());
    processor.setup(config(rate), pools().loader, pools().deleter);
    processor.setDryWet(0.5f);
    processor.setNewData(stageDto());
    processor.waitForPendingBuild();
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> l(64), r(64), o0(64), o1(64);
    for (int k = 0; k < 64; ++k) {
        l[k] = noise(random);
        r[k] = noise(random);
    }
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    for (int i = 0; i < 2000; ++i)
        processor.process(in, out, 64);
    const double cpuStart = cpuSeconds();
    int64_t blocks = 0;
    for (auto _ : state) {
        processor.process(in, out, 64);
        ++blocks;
    }
    const double audioSeconds = double(blocks) * 64.0 / rate;
    state.counters["cpu_per_audio_second"] = (cpuSeconds() - cpuStart) / audioSeconds;
    state.counters["block_budget_us"] = 64.0 / rate * 1e6;
}

// Processes that keep a processor each busy until destroyed: the ordinary load of a machine running
// other programs (builds, browsers). Each one is killed and reaped by the destructor; should this process
// die first (a crash, a kill), the kernel kills them too (parent-death signal, checked after it is set so
// that a parent gone in between is not missed).
class BusyProcesses {
public:
    explicit BusyProcesses(int count)
    {
        children.reserve(size_t(count));
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                // Ordinary priority whatever the parent has, and gone with the parent.
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
                    _exit(0);
                sched_param normal{};
                sched_setscheduler(0, SCHED_OTHER, &normal);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (child > 0)
                children.push_back(child); // no allocation: reserved above
        }
    }
    ~BusyProcesses()
    {
        for (pid_t child : children)
            kill(child, SIGKILL);
        for (pid_t child : children)
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> children;
};

// Wall time of 256-frame blocks on the audio thread at 48 kHz, delivered at the pace of real time, with a
// two-position chain and 8 busy processes on the machine. Arg: 1 = the audio thread asks for real-time
// scheduling (as hosts do; reported in the label whether it got it), 0 = it stays at normal priority.
void BM_LoadedBlock256(benchmark::State& state)
{
    constexpr int kFrames = 256;
    constexpr double kRate = 48000.0;
    const bool realtimeAudio = state.range(0) != 0;
    ImpulseAudioProcessor processor(pack());
    processor.setup(config(kRate, kFrames), pools().loader, pools().deleter);
    processor.setDryWet(0.5f);
    processor.setNewData(stageDto());
    processor.waitForPendingBuild();
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> l(kFrames), r(kFrames), o0(kFrames), o1(kFrames);
    for (int k = 0; k < kFrames; ++k) {
        l[k] = noise(random);
        r[k] = noise(random);
    }
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));

    bool gotRealtime = false;
    {
        BusyProcesses busy(8); // before the audio thread is raised: they stay at normal priority
        int oldPolicy = SCHED_OTHER;
        sched_param oldParameter{};
        pthread_getschedparam(pthread_self(), &oldPolicy, &oldParameter);
        if (realtimeAudio) {
            sched_param parameter{};
            parameter.sched_priority = 70;
            gotRealtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        }
        const auto period = std::chrono::duration<double>(kFrames / kRate);
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) // the chain is taken and the workers have run once
            processor.process(in, out, kFrames);
        for (auto _ : state) {
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
            const auto t0 = std::chrono::steady_clock::now();
            processor.process(in, out, kFrames);
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        pthread_setschedparam(pthread_self(), oldPolicy, &oldParameter);
    } // the busy processes are killed and reaped here
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["block_med_us"] = times[times.size() / 2];
    state.counters["block_p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["block_max_us"] = times.back();
    state.counters["budget_us"] = kFrames / kRate * 1e6;
    state.SetLabel(realtimeAudio ? (gotRealtime ? "real-time audio thread" : "real-time refused: normal audio thread")
                                 : "normal audio thread");
}

} // namespace

BENCHMARK(BM_BuildDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildResampling)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMatrixMixing)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFftPlanningAndLoading)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNormalisation)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWhole)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildNewPositions)->Arg(48000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewDataUntilHeard)->Arg(0)->Arg(1)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadedBlock256)->Arg(0)->Arg(1)->Iterations(1875)->Unit(benchmark::kMicrosecond); // 10 s each
BENCHMARK(BM_ProcessorBlock64)->Arg(44100)->Arg(48000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
