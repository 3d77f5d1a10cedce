// A host that calls exit() while audio is processed: Xlib's I/O error handler does so from the GUI thread
// when the window manager kills the host's connection, and hosts that quit without stopping their engine
// do too. exit() destroys the static objects on the calling thread while the audio thread, the convolution
// workers and the engine's pools go on running. Each run is a child process: it sets up the processing,
// plays on threads of its own, and calls exit() from its main thread after a delay that differs from run to
// run. The child must end with the status it gave exit(): no signal, no sanitizer report, no hang.
//
// The runs fork from this process, which starts no thread of its own (every thread lives in a child).

#include "dsp/VConvolutionReverb.h"
#include "products/stage/ImpulseAudioProcessor.h"
#include "tests/stage_plugin/PluginFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitStatus = 37;
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
// A child that has not ended by then hangs at exit; it is killed and the run fails.
constexpr unsigned kChildAlarmSeconds = 30;
constexpr int kChildrenAtOnce = 4;

struct Outcome {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string errors; // the child's standard error
};

// A child process running `child`, its standard output discarded and its standard error kept in a file.
class Child {
public:
    Child(const std::function<void()>& child, const std::filesystem::path& errorFile) : errorFile(errorFile)
    {
        std::fflush(nullptr);
        pid = ::fork();
        if (pid != 0)
            return;
        const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(errors, STDERR_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::alarm(kChildAlarmSeconds);
        child();
        std::fprintf(stderr, "the child did not exit\n");
        ::_exit(120);
    }

    Outcome wait()
    {
        Outcome outcome;
        int status = 0;
        if (pid < 0) {
            outcome.errors = "fork failed";
            return outcome;
        }
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.exited = WIFEXITED(status);
        outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        outcome.errors = stage_plugin_test::readText(errorFile);
        return outcome;
    }

private:
    std::filesystem::path errorFile;
    pid_t pid = -1;
};

// What the host's audio thread does: one block after the other, paced by the clock, until the process ends.
void playForever(const std::function<void(float** in, float** out)>& processBlock, std::uint32_t seed)
{
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::array<std::vector<float>, 2> in, out;
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kBlock, 0.0f);
        out[c].assign(kBlock, 0.0f);
    }
    float* inPointers[2] = {in[0].data(), in[1].data()};
    float* outPointers[2] = {out[0].data(), out[1].data()};
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kRate));
    auto due = Clock::now();
    for (long block = 0;; ++block) {
        for (auto& channel : in)
            for (float& s : channel)
                s = block % 50 < 10 ? noise(random) : 0.0f; // bursts, so that the reverb rings
        processBlock(inPointers, outPointers);
        due += period;
        std::this_thread::sleep_until(due);
    }
}

// Starts an audio thread for each processor; `call(processor, in, out)` processes one block. The threads
// run until the process ends.
template <typename Processor, typename Call>
std::vector<std::thread> playEach(const std::vector<std::unique_ptr<Processor>>& processors, Call call)
{
    std::vector<std::thread> audio;
    for (std::size_t p = 0; p < processors.size(); ++p) {
        Processor* processor = processors[p].get();
        audio.emplace_back(
            playForever, [processor, call](float** in, float** out) { call(*processor, in, out); },
            static_cast<std::uint32_t>(p));
    }
    return audio;
}

// Stereo responses as long as a large hall's (2.5 s), decaying exponentially: with blocks of 64 samples
// every partition size from 64 to 8192 is used, most of them on worker threads. One per front.
const std::vector<std::vector<std::vector<std::vector<float>>>>& hallResponses()
{
    static const auto responses = [] {
        const std::size_t length = static_cast<std::size_t>(2.5 * kRate);
        std::minstd_rand random(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<std::vector<std::vector<std::vector<float>>>> fronts(
            2, std::vector<std::vector<std::vector<float>>>(2, std::vector<std::vector<float>>(2, std::vector<float>(length))));
        for (auto& front : fronts)
            for (auto& input : front)
                for (auto& response : input)
                    for (std::size_t t = 0; t < length; ++t)
                        response[t] = 0.1f * noise(random) *
                                      std::exp(-6.9f * static_cast<float>(t) / static_cast<float>(length));
        return fronts;
    }();
    return responses;
}

// Two convolution fronts, as two processing chains hold them, each played by an audio thread of its own.
[[noreturn]] void exitWhileConvolving(std::chrono::microseconds delay)
{
    std::vector<std::unique_ptr<hqz::dsp::VConvolutionReverb>> fronts;
    for (std::uint32_t f = 0; f < 2; ++f) {
        auto front = std::make_unique<hqz::dsp::VConvolutionReverb>();
        if (!front->configure(2, 2, kBlock, kBlock, 1, false) || !front->setImpulse(hallResponses()[f]))
            std::_Exit(101);
        fronts.push_back(std::move(front));
    }
    const auto audio = playEach(fronts, [](auto& front, float** in, float** out) { front.process(out, in, kBlock); });
    std::this_thread::sleep_for(delay);
    std::exit(kExitStatus);
}

// Two instances of the plug-in core over its own embedded pack, each played by an audio thread of its own,
// while the host's main thread moves their stage positions (chain builds on the loader pool, retired chains
// on the deleter pool). exit() comes `delay` after the audio threads start, or after both instances have
// their first chain (then their convolutions run).
[[noreturn]] void exitWhilePluginsPlay(std::chrono::microseconds delay, bool afterFirstChains)
{
    using stage_plugin_test::StagePlugin;
    std::vector<std::unique_ptr<StagePlugin>> plugins;
    for (int p = 0; p < 2; ++p) {
        auto plugin = std::make_unique<StagePlugin>();
        plugin->init();
        plugin->setSampleRate(static_cast<float>(kRate));
        plugin->setMaxBlockSize(kBlock);
        if (!plugin->start())
            std::_Exit(102);
        plugins.push_back(std::move(plugin));
    }
    const auto audio = playEach(plugins, [](auto& plugin, float** in, float** out) { plugin.process(in, out, kBlock); });
    if (afterFirstChains) {
        for (auto& plugin : plugins)
            while (plugin->getProcessor().switcher()->currentProcessor() == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto end = Clock::now() + delay;
    for (int move = 1; Clock::now() < end; ++move) {
        for (auto& plugin : plugins) {
            auto& stage = plugin->getImpulseViewModel();
            stage.setCurrentPositionIndex(move % std::max(1, stage.getStage().getNumChildren()));
        }
        std::this_thread::sleep_until(std::min(end, Clock::now() + std::chrono::milliseconds(10)));
    }
    std::exit(kExitStatus);
}

[[noreturn]] void exitWhileChainsAreBuilt(std::chrono::microseconds delay)
{
    exitWhilePluginsPlay(delay, false);
}

[[noreturn]] void exitWhileChainsPlay(std::chrono::microseconds delay)
{
    exitWhilePluginsPlay(delay, true);
}

struct Case {
    const char* name;
    void (*child)(std::chrono::microseconds delay);
    int runs;
    std::chrono::microseconds longestDelay;
};

// Delays from 0 to the longest, spread over the runs (and shifted a little from run to run), so that exit()
// lands in the set-up, in the first blocks and in steady playing, in every phase of the worker periods.
std::chrono::microseconds delayOfRun(const Case& c, int run)
{
    const auto step = c.longestDelay / c.runs;
    return step * run + std::chrono::microseconds((run * 7919) % 997);
}

TEST(ExitWhilePlaying, EndsWithTheStatusGivenToExit)
{
    // Made once here, so that the children share them: the test folders and the responses.
    const std::filesystem::path folder = stage_plugin_test::testRoot() / "exit_runs";
    std::filesystem::create_directories(folder);
    hallResponses();
    const Case cases[] = {
        {"convolution fronts", &exitWhileConvolving, 24, std::chrono::milliseconds(50)},
        {"plug-in instances building their chains", &exitWhileChainsAreBuilt, 8, std::chrono::milliseconds(100)},
        {"plug-in instances playing", &exitWhileChainsPlay, 8, std::chrono::milliseconds(50)},
    };
    for (const Case& c : cases) {
        int failed = 0;
        // A few children at a time.
        for (int first = 0; first < c.runs; first += kChildrenAtOnce) {
            std::vector<std::unique_ptr<Child>> children;
            for (int run = first; run < std::min(c.runs, first + kChildrenAtOnce); ++run) {
                const auto delay = delayOfRun(c, run);
                children.push_back(std::make_unique<Child>([&c, delay] { c.child(delay); },
                                                           folder / ("run" + std::to_string(run) + ".err")));
            }
            for (int run = first; run < first + static_cast<int>(children.size()); ++run) {
            const Outcome outcome = children[static_cast<std::size_t>(run - first)]->wait();
                const bool reported = outcome.errors.find("Sanitizer") != std::string::npos ||
                                      outcome.errors.find("runtime error") != std::string::npos;
                if (!outcome.exited || outcome.status != kExitStatus || reported) {
                    ++failed;
                    ADD_FAILURE() << c.name << ", exit() after " << delayOfRun(c, run).count() << " us: "
                                  << (outcome.exited ? "status " + std::to_string(outcome.status)
                                                     : "signal " + std::to_string(outcome.signal))
                                  << "\n" << outcome.errors.substr(0, 3000);
                }
            }
        }
        EXPECT_EQ(failed, 0) << c.name << ": " << failed << " of " << c.runs << " runs failed";
    }
}

} // namespace
