#pragma once

#include "dsp/ConvolutionEngine.h"
#include "dsp/VConvolutionReverb.h"

#include <cstdint>
#include <random>
#include <vector>

namespace hqz::dsp::test {

using Signal = std::vector<float>;
using Responses = std::vector<std::vector<Signal>>; // [input][output]; empty: no response

// Deterministic white noise in [-1, 1).
Signal noise(std::size_t length, std::uint32_t seed);
Responses noiseResponses(int inputs, int outputs, std::size_t length, std::uint32_t seed);

// Direct convolution in double precision: out[t] = sum over k of h[k] x[t - k - delay].
std::vector<double> directConvolution(const Signal& x, const Signal& h, unsigned delay);
// Output j of a multichannel convolution: the sum over inputs, delayed by `delay`.
std::vector<double> expectedOutput(const Responses& responses, const std::vector<Signal>& input, unsigned j,
                                   unsigned delay);
// Largest |expected - actual| over their common length.
double maxError(const std::vector<double>& expected, const Signal& actual);
// Euclidean norm of all responses into output j.
double responseNorm(const Responses& responses, unsigned j);

// Threads of this process right now.
std::size_t threadCount();
// The thread count once it has come down to `expected` (a joined thread leaves the process's thread list
// a moment after the join returns); looks a bounded number of times, then returns what it sees.
std::size_t settledThreadCount(std::size_t expected);
// The thread count once threads that earlier tests joined have left the list (it stays the same over
// several looks; bounded).
std::size_t stableThreadCount();

struct EngineSetup {
    unsigned inputs, outputs, block, first, maxPartition;
};
// Plans, loads every non-empty response and starts the engine (gtest assertions on failure).
void startEngine(ConvolutionEngine& engine, const EngineSetup& setup, const Responses& responses);
// Runs `input` through a started engine, whole blocks only; returns the outputs.
std::vector<Signal> runEngine(ConvolutionEngine& engine, const EngineSetup& setup, const std::vector<Signal>& input);

// Feeds `input` through the front in calls of the given sizes (cycled), out of place or in place (output
// channel k is input channel k's buffer).
std::vector<Signal> runFront(VConvolutionReverb& front, const std::vector<Signal>& input, int outputs,
                             const std::vector<int>& callSizes, bool inPlace = false);

} // namespace hqz::dsp::test
