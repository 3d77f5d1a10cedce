/*
 * Implements the shared test helpers: seeded noise, a double-precision direct convolution as
 * reference, error and norm measures, thread counting through /proc/self/task, and drivers that
 * push signals through a ConvolutionEngine or a VConvolutionReverb. startEngine plans, loads and
 * starts an engine that runEngine then feeds in whole blocks. runFront feeds a front in cycled
 * call sizes, out of place or in place.
 */
#include "ConvolutionHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <dirent.h>

namespace hqz::dsp::test {

Signal noise(std::size_t length, std::uint32_t seed) {
    // A fixed seed gives the same samples on each run, so failures repeat.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-1.0f, 1.0f);
    Signal s(length);
    for (auto& v : s)
        v = distribution(generator);
    return s;
}

Responses noiseResponses(int inputs, int outputs, std::size_t length, std::uint32_t seed) {
    Responses responses(inputs, std::vector<Signal>(outputs));
    for (int i = 0; i < inputs; ++i)
        for (int j = 0; j < outputs; ++j)
            responses[i][j] = noise(length, seed + 10 * i + j);
    return responses;
}

std::vector<double> directConvolution(const Signal& x, const Signal& h, unsigned delay) {
    std::vector<double> out(x.size(), 0.0);
    for (std::size_t k = 0; k < h.size(); ++k) {
        // Zero taps add nothing, so they are skipped.
        if (h[k] == 0.0f)
            continue;
        // t starts at k + delay so x[t - k - delay] never goes below index 0; the output keeps x's
        // length, so the tail past it is dropped.
        for (std::size_t t = k + delay; t < x.size(); ++t)
            out[t] += double(h[k]) * double(x[t - k - delay]);
    }
    return out;
}

std::vector<double> expectedOutput(const Responses& responses, const std::vector<Signal>& input, unsigned j,
                                   unsigned delay) {
    std::vector<double> sum(input[0].size(), 0.0);
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Empty means no path from input i to output j.
        if (responses[i][j].empty())
            continue;
        const auto part = directConvolution(input[i], responses[i][j], delay);
        for (std::size_t t = 0; t < sum.size(); ++t)
            sum[t] += part[t];
    }
    return sum;
}

double maxError(const std::vector<double>& expected, const Signal& actual) {
    double worst = 0.0;
    // Compared only over the shorter length.
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(expected[i] - double(actual[i])));
    return worst;
}

double responseNorm(const Responses& responses, unsigned j) {
    double e = 0.0;
    // Sums the squares of output j's response from every input.
    for (const auto& row : responses)
        for (float v : row[j])
            e += double(v) * v;
    return std::sqrt(e);
}

std::size_t threadCount() {
    std::size_t n = 0;
    // Each thread is one entry in /proc/self/task; names starting with '.' are the . and .. links.
    // Returns 0 if the folder cannot be opened.
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++n;
        closedir(dir);
    }
    return n;
}

std::size_t settledThreadCount(std::size_t expected) {
    std::size_t now = threadCount();
    // Up to 2000 looks 100 µs apart, about 0.2 s plus the reads, ending early once the count
    // equals expected.
    for (int look = 0; look < 2000 && now != expected; ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        now = threadCount();
    }
    return now;
}

std::size_t stableThreadCount() {
    std::size_t now = threadCount();
    // same counts consecutive looks without change; ten in a row, about 1 ms of a steady count,
    // ends the wait, as do 2000 looks.
    for (int look = 0, same = 0; look < 2000 && same < 10; ++look) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        const std::size_t next = threadCount();
        same = next == now ? same + 1 : 0;
        now = next;
    }
    return now;
}

void startEngine(ConvolutionEngine& engine, const EngineSetup& s, const Responses& responses) {
    // The plan takes the longest response, so every pair fits.
    std::size_t longest = 0;
    for (const auto& row : responses)
        for (const auto& h : row)
            longest = std::max(longest, h.size());
    ASSERT_EQ(engine.plan(s.inputs, s.outputs, unsigned(longest), s.block, s.first, s.maxPartition),
              kConvolutionOk);
    for (unsigned i = 0; i < s.inputs; ++i) {
        for (unsigned j = 0; j < s.outputs; ++j) {
            const Signal& h = responses[i][j];
            if (!h.empty()) {
                ASSERT_EQ(engine.loadPair(i, j, h.data(), unsigned(h.size())), kConvolutionOk);
            }
        }
    }
    ASSERT_EQ(engine.start(), kConvolutionOk);
}

std::vector<Signal> runEngine(ConvolutionEngine& engine, const EngineSetup& s, const std::vector<Signal>& input) {
    // Rounds down to whole blocks: 3000 samples at block 64 give 2944, and the rest is neither
    // processed nor returned.
    const std::size_t frames = input[0].size() / s.block * s.block;
    std::vector<Signal> output(s.outputs, Signal(frames));
    std::vector<const float*> in(s.inputs);
    std::vector<float*> out(s.outputs);
    for (std::size_t t = 0; t < frames; t += s.block) {
        for (unsigned i = 0; i < s.inputs; ++i)
            in[i] = input[i].data() + t;
        for (unsigned j = 0; j < s.outputs; ++j)
            out[j] = output[j].data() + t;
        EXPECT_EQ(engine.process(in.data(), out.data()), kConvolutionOk);
    }
    return output;
}

std::vector<Signal> runFront(VConvolutionReverb& front, const std::vector<Signal>& input, int outputs,
                             const std::vector<int>& callSizes, bool inPlace) {
    const std::size_t total = input[0].size();
    std::vector<Signal> output(outputs, Signal(total, 0.0f));
    std::vector<Signal> work = input;
    // With more outputs than inputs, work gets silent extra channels so each output has its own
    // buffer.
    if (inPlace)
        work.resize(std::max<std::size_t>(work.size(), std::size_t(outputs)), Signal(total, 0.0f));
    std::vector<float*> in(input.size()), out(outputs);
    std::size_t done = 0;
    for (std::size_t call = 0; done < total; ++call) {
        // Sizes cycle, and the last call is cut to what remains, e.g. {97, 512} over 8000 samples
        // ends with a shorter call.
        const int n = int(std::min<std::size_t>(std::size_t(callSizes[call % callSizes.size()]), total - done));
        for (std::size_t i = 0; i < input.size(); ++i)
            in[i] = (inPlace ? work[i].data() : const_cast<float*>(input[i].data())) + done;
        for (int j = 0; j < outputs; ++j)
            out[j] = (inPlace ? work[j].data() : output[j].data()) + done;
        front.process(out.data(), in.data(), n);
        done += std::size_t(n);
    }
    if (inPlace)
        for (int j = 0; j < outputs; ++j)
            output[j] = work[j];
    return output;
}

} // namespace hqz::dsp::test
