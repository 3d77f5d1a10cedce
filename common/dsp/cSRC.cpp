#include "common/dsp/cSRC.h"

#include "common/dsp/FloatBufferPool.h"
#include "common/dsp/SincKernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace hqz::common::dsp {

namespace {

// Rows are tabulated while the table stays within this many coefficients (4 MB).
constexpr int64_t kMaxTableSize = int64_t(1) << 20;

int32_t checkedRate(double targetRate)
{
    if (!std::isfinite(targetRate) || !(targetRate >= 1.0) || targetRate > cSRC::kMaxTargetRate)
        throw std::invalid_argument("Sample rate must be positive");
    return static_cast<int32_t>(targetRate);
}

// Dot product of two rows of n floats, n a multiple of 8, in eight interleaved partial sums (vectorised).
// The shared vector-maths class has no dot product; this stays here.
float dot(const float* a, const float* b, int32_t n)
{
    typedef float v4 __attribute__((vector_size(16)));
    v4 s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
    for (int32_t i = 0; i < n; i += 8) {
        v4 a0, a1, b0, b1;
        std::memcpy(&a0, a + i, sizeof a0);
        std::memcpy(&a1, a + i + 4, sizeof a1);
        std::memcpy(&b0, b + i, sizeof b0);
        std::memcpy(&b1, b + i + 4, sizeof b1);
        s0 += a0 * b0;
        s1 += a1 * b1;
    }
    const v4 s = s0 + s1;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

// The same sums in one eight-lane register where the processor has AVX: lanes 0-3 hold s0, lanes 4-7 s1,
// each product rounded before it is added (no fused multiply-add), so the result is the same to the bit.
__attribute__((target("avx"))) float dotAvx(const float* a, const float* b, int32_t n)
{
    typedef float v8 __attribute__((vector_size(32)));
    typedef float v4 __attribute__((vector_size(16)));
    v8 s8 = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int32_t i = 0; i < n; i += 8) {
        v8 a8, b8;
        std::memcpy(&a8, a + i, sizeof a8);
        std::memcpy(&b8, b + i, sizeof b8);
        s8 += a8 * b8;
    }
    const v4 s0 = {s8[0], s8[1], s8[2], s8[3]};
    const v4 s1 = {s8[4], s8[5], s8[6], s8[7]};
    const v4 s = s0 + s1;
    return (s[0] + s[2]) + (s[1] + s[3]);
}

using DotFunction = float (*)(const float*, const float*, int32_t);

DotFunction bestDot()
{
    static const DotFunction chosen = __builtin_cpu_supports("avx") ? &dotAvx : &dot;
    return chosen;
}

} // namespace

cSRC::cSRC(double targetRate, int64_t maxOutputs) : target(checkedRate(targetRate))
{
    const int32_t T = target, S = source;
    upStep = 1024.0f / static_cast<float>(T);
    downStep = T * 972.8 / 44100.0;
    downOffset = downStep / T;
    downGain = T / 44100.0;
    if (T == S)
        return;

    // Over one cycle of the phase accumulator the due outputs leave every multiple of g = gcd(S, T)
    // below T once as remainder: T / g distinct phases, the largest T - g.
    const int32_t g = std::gcd(S, T);
    cycleRows = T / g;
    tapCount = T > S ? kRaisingTaps : lowering(T - g); // a larger remainder reaches further back
    rowStride = (tapCount + 7) / 8 * 8;
    ringSize = std::max<int32_t>(1024, static_cast<int32_t>(std::bit_ceil(static_cast<uint32_t>(rowStride))));
    ring.assign(2 * static_cast<size_t>(ringSize), 0.0f);

    const int64_t rowsNeeded = std::min<int64_t>(cycleRows, std::max<int64_t>(maxOutputs, 1));
    if (rowsNeeded < cycleRows || rowsNeeded * rowStride > kMaxTableSize)
        scratchRow.assign(static_cast<size_t>(rowStride), 0.0f); // rows beyond the table
    if (rowsNeeded * rowStride > kMaxTableSize)
        return;
    // One row per due output, in the order the phases occur.
    rowCount = static_cast<int32_t>(rowsNeeded);
    table.assign(static_cast<size_t>(rowCount) * rowStride, 0.0f);
    int64_t p = 0;
    for (int32_t r = 0; r < rowCount;) {
        p += T;
        while (p >= S && r < rowCount) {
            p -= S;
            computeRow(static_cast<int32_t>(p), table.data() + static_cast<size_t>(r++) * rowStride);
        }
    }
}

cSRC::~cSRC() = default;

int32_t cSRC::lowering(int32_t remainder) const
{
    const double first = downStep - remainder * downOffset;
    int32_t count = 0;
    while (first + count * downStep < SincKernel::kLength)
        ++count;
    return count;
}

void cSRC::computeRow(int32_t remainder, float* row) const
{
    const SincKernel& kernel = SincKernel::instance();
    std::fill(row, row + rowStride, 0.0f);
    if (target > source) {
        // Tap t weighs the t-th of the 64 most recent inputs, oldest first.
        const double e = static_cast<double>(upStep) * remainder;
        for (int32_t t = 0; t < kRaisingTaps; ++t)
            row[rowStride - kRaisingTaps + t] = static_cast<float>(kernel.at(e + 1024.0 * t));
    } else {
        // Tap j weighs the input j places before the newest: stored from the end of the row backwards.
        const double first = downStep - remainder * downOffset;
        for (int32_t j = 0;; ++j) {
            const double p = first + j * downStep;
            if (!(p < SincKernel::kLength))
                break;
            row[rowStride - 1 - j] = static_cast<float>(kernel.at(p) * downGain);
        }
    }
}

void cSRC::process(const float* input, int32_t inputLength, float* output, int32_t outputLength)
{
    inputsConsumed = 0;
    outputsProduced = 0;
    if (inputLength <= 0 || outputLength <= 0)
        return;
    if (target == source) {
        const int32_t n = std::min(inputLength, outputLength);
        std::copy(input, input + n, output);
        inputsConsumed = outputsProduced = n;
        return;
    }

    const int32_t mask = ringSize - 1;
    const DotFunction dotProduct = bestDot();
    // Outputs due are gathered a few at a time (their rows and windows) and computed a few inputs later:
    // a window read right after its newest input was stored waits for that store (measured: a quarter
    // slower). A window stays intact while fewer than ringSize - rowStride further inputs are written;
    // the gathered outputs are computed before that, before a row computed per output is reused, and
    // before returning.
    int32_t in = 0, out = 0;
    constexpr int32_t kGathered = 4;
    const float* rows[kGathered];
    const float* windows[kGathered];
    int32_t pending = 0;
    int32_t writtenSincePending = 0;
    const int32_t safeWrites = ringSize - rowStride;
    auto flush = [&] {
        for (int32_t k = 0; k < pending; ++k)
            output[out++] = dotProduct(rows[k], windows[k], rowStride);
        pending = 0;
        writtenSincePending = 0;
    };
    while (in < inputLength) {
        if (pending > 0 && ++writtenSincePending > safeWrites)
            flush();
        const float x = input[in++];
        ring[static_cast<size_t>(writePointer)] = x;
        ring[static_cast<size_t>(writePointer + ringSize)] = x;
        writePointer = (writePointer + 1) & mask;
        phase += target;
        while (phase >= source) {
            if (out + pending == outputLength)
                goto full;
            phase -= source;
            const float* window = ring.data() + ((writePointer - rowStride) & mask);
            if (tablePosition < rowCount) {
                rows[pending] = table.data() + static_cast<size_t>(tablePosition) * rowStride;
                windows[pending] = window;
                if (++tablePosition == cycleRows)
                    tablePosition = 0; // the whole cycle is tabulated: restart at the first row
                if (++pending == kGathered)
                    flush();
            } else {
                flush();
                computeRow(phase, scratchRow.data());
                output[out++] = dotProduct(scratchRow.data(), window, rowStride);
            }
        }
    }
full:
    flush();
    inputsConsumed = in;
    outputsProduced = out;
}

int32_t cSRC::outputLength(size_t inputLength, double targetRate)
{
    const int32_t T = checkedRate(targetRate);
    const int32_t S = kSourceRate;
    const double x = targetRate / 44100.0 * static_cast<double>(inputLength);
    double length = x;
    if (T > S)
        length = x + static_cast<float>(T * 64.0 / S * 0.5 - 1.0);
    else if (T < S)
        length = x + 32.0;
    if (!(length < 2147483647.0))
        throw std::length_error("Converted impulse too long");
    return static_cast<int32_t>(length);
}

std::vector<float> resampleImpulse(std::vector<float> impulse, double targetRate)
{
    const int32_t length = cSRC::outputLength(impulse.size(), targetRate);
    if (impulse.size() > static_cast<size_t>(INT32_MAX))
        throw std::length_error("Impulse too long");
    FloatBufferPool& pool = FloatBufferPool::shared();
    std::vector<float> converted = pool.take(static_cast<size_t>(length));
    cSRC converter(targetRate, length);
    converter.process(impulse.data(), static_cast<int32_t>(impulse.size()), converted.data(), length);
    pool.give(std::move(impulse));
    return converted;
}

} // namespace hqz::common::dsp
