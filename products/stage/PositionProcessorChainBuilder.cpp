/*
 * Builds a PositionProcessorChain in two stages, stopping with nothing whenever `cancelled` is
 * seen. makeImpulses loads every microphone impulse of up to two positions, from the shared cache
 * or decoded and resampled on helper threads. It aligns the arrivals to the earliest audible one,
 * mixes them into one impulse per output, shortens them for a shorter reverb time and pads them
 * all to one length. makeChain gives these impulses to a new convolution, measures a normalisation
 * gain with fixed noise, and sets up the equaliser, shelves, dry delays, ramps and live-value
 * pointers.
 */
#include "products/stage/PositionProcessorChainBuilder.h"

#include "common/dsp/FloatBufferPool.h"
#include "common/dsp/GainRamp.h"
#include "common/dsp/cSRC.h"
#include "common/utils/ProcessResources.h"
#include "products/stage/ImpulseCache.h"
#include "products/stage/SpeakerChannels.h"
#include "toolkit_multiwindow/Speakers.h"
#include "vlib/VLib.h"

#include <sched.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace hqz::stage::audioprocessor {

using hqz::common::dsp::FloatBufferPool;
using hqz::stage::data::VPackData;
namespace ImpulsePack = hqz::stage::data::ImpulsePack;

namespace {

// The convolution always takes two sources; with one position its list is used for both.
constexpr int kSources = 2;
// A wet gain at or below this is silent when the earliest arrival is sought.
constexpr double kAudibleGain = 1e-5;
// Length of the normalisation noise in samples at the pack's rate.
constexpr size_t kMeasureLength = 32768;

bool audible(const std::vector<double>& gains)
{
    return std::any_of(gains.begin(), gains.end(), [](double g) { return g > kAudibleGain; });
}

// Seconds from the cut to the microphone's first arrival: its override, else its cached onset.
double arrivalTime(const VPackData& pack, const std::vector<const ImpulsePack::Entry*>& entries,
                   const PositionData& position, size_t microphone)
{
    // An override wins even when it is 0.
    if (microphone < position.cutOffOverrides.size() && position.cutOffOverrides[microphone])
        return *position.cutOffOverrides[microphone];
    if (microphone < entries.size())
        return static_cast<double>(pack.cachedOnset(*entries[microphone])) / PositionProcessorChainBuilder::kPackRate;
    return 0.0;
}

// One zero sample per output: a silent impulse that the padding later lengthens.
std::vector<std::vector<float>> silentList(int outputs)
{
    return std::vector<std::vector<float>>(static_cast<size_t>(outputs), std::vector<float>(1, 0.0f));
}

// Average Euclidean norm over the channels whose norm exceeds 0.01, so silent channels do not pull
// the mean down: norms 3 and 0.001 give 3, not 1.5; none above 0.01 gives 0.
double meanNorm(float* const* buffers, int count, size_t length)
{
    double sum = 0.0;
    int used = 0;
    for (int c = 0; c < count; ++c) {
        double squares = 0.0;
        for (size_t i = 0; i < length; ++i)
            squares += static_cast<double>(buffers[c][i]) * buffers[c][i];
        const double norm = std::sqrt(squares);
        if (norm > 0.01) {
            sum += norm;
            ++used;
        }
    }
    return used == 0 ? 0.0 : sum / used;
}

// The pack sample where a microphone is cut, from its cut in seconds.
std::optional<int64_t> cutSample(std::optional<double> cutSeconds)
{
    if (!cutSeconds)
        return std::nullopt;
    // A negative cut becomes sample 0, and the upper clamp keeps the cast to int64_t in range; the
    // fraction is truncated.
    return static_cast<int64_t>(std::clamp(*cutSeconds * PositionProcessorChainBuilder::kPackRate, 0.0, 9.0e15));
}

// Threads that may help one build: one fewer than the processors this thread may run on, at most 3.
int helperThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity cannot be read, the build runs on this thread alone.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    // For example, 2 allowed processors give 1 helper and 8 give 3.
    return std::clamp(CPU_COUNT(&set) - 1, 0, 3);
}

// Runs work(i) for i in 0..count-1 on this thread and on helper threads, each index once, and returns when
// all have run. The helpers take this thread's floating-point modes, so that they compute the same bits.
// The first exception stops the handing out of indices and is rethrown here; a cancel stops it as well.
void forEachInParallel(size_t count, const std::atomic<bool>& cancelled, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&] {
        // fetch_add hands each index to one thread; stop and cancelled are tested before an index
        // is taken, so no new work starts after a failure or cancel, while work already started
        // finishes.
        for (size_t i; !stop.load() && !cancelled.load() && (i = next.fetch_add(1)) < count;) {
            try {
                work(i);
            } catch (...) {
                // Only the first exception is kept; later ones are dropped.
                std::lock_guard<std::mutex> hold(errorLock);
                if (!error)
                    error = std::current_exception();
                stop.store(true);
            }
        }
    };
    // MXCSR holds the SSE rounding and denormal modes.
    const unsigned modes = _mm_getcsr();
    // This thread takes indices too, so at most count - 1 helpers: 2 loads give at most 1.
    const size_t wanted = std::min<size_t>(static_cast<size_t>(helperThreads()), count > 0 ? count - 1 : 0);
    std::vector<std::thread> helpers;
    helpers.reserve(wanted);
    for (size_t h = 0; h < wanted; ++h) {
        try {
            helpers.emplace_back([&run, modes] {
                _mm_setcsr(modes);
                run();
            });
        } catch (...) {
            break; // no thread to be had: fewer helpers
        }
    }
    // The helpers reference this frame's locals, so every one is joined before returning or
    // rethrowing.
    run();
    for (auto& helper : helpers)
        helper.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

PositionProcessorChainBuilder::PositionProcessorChainBuilder(ConfigData config,
                                                             std::shared_ptr<const VPackData> pack, LiveValues live)
    : configData(config), pack(std::move(pack)), live(live), vlib(VLib::getInstance())
{
}

// Only a ratio above 1 changes the rate: 48 kHz with ratio 1.5 gives 72 kHz, so the resampled
// impulse has more samples and lasts longer at the host rate; shorter times go through
// shortenImpulses instead.
float PositionProcessorChainBuilder::targetRate(double sampleRate, double timeRatio)
{
    float rate = static_cast<float>(sampleRate);
    if (timeRatio > 1.0)
        rate = static_cast<float>(rate * timeRatio);
    return rate;
}

// Entries follow the mask's speaker order; a slot without a speaker gets -1.
std::vector<int> PositionProcessorChainBuilder::outputSpeakerIndices(uint64_t outputMask)
{
    std::vector<int> indices;
    const int count = Toolkit::countSpeakers(outputMask);
    for (int o = 0; o < count; ++o) {
        const auto speaker = Toolkit::findSpeakerAtIndex(outputMask, o);
        indices.push_back(speaker ? Toolkit::speakerToIndex(*speaker) : -1);
    }
    return indices;
}

std::vector<float> PositionProcessorChainBuilder::loadMicrophone(const VPackData& pack, const ImpulsePack::Entry& entry,
                                                                 std::optional<double> cutSeconds, float rate)
{
    // A missing or empty impulse gives an empty vector, which is never cached.
    std::optional<std::vector<float>> impulse = pack.loadImpulse(entry, cutSample(cutSeconds));
    if (!impulse || impulse->empty())
        return {};
    // An exact rate match skips resampling.
    if (static_cast<double>(rate) == kPackRate)
        return std::move(*impulse);
    return hqz::common::dsp::resampleImpulse(std::move(*impulse), rate);
}

std::optional<PositionProcessorChainBuilder::ImpulseLists>
PositionProcessorChainBuilder::makeImpulses(const PositionProcessorDTO& dto, const std::atomic<bool>& cancelled) const
{
    const float rate = targetRate(configData.sampleRate, dto.timeRatio);
    const std::vector<int> speakers = outputSpeakerIndices(configData.outputMask);
    const int outputs = static_cast<int>(speakers.size());
    // Positions beyond the two sources are ignored.
    const size_t positionCount = std::min<size_t>(dto.positions.size(), kSources);

    // Decode and resample every microphone of every position, spread over helper threads, or find it
    // in the process's cache. Impulses stretched for a longer reverb time are not kept: every step of the
    // reverb time has a rate of its own.
    const bool cacheable = !(dto.timeRatio > 1.0);
    std::vector<std::vector<const ImpulsePack::Entry*>> entries(positionCount);
    std::vector<std::vector<std::vector<float>>> microphones(positionCount);
    // Jobs are listed here first so that each parallel job writes only its own preallocated slot
    // microphones[p][m] and needs no lock.
    std::vector<std::pair<size_t, size_t>> loads; // position, microphone
    for (size_t p = 0; p < positionCount; ++p) {
        if (cancelled.load())
            return std::nullopt;
        const PositionData& position = dto.positions[p];
        entries[p] = pack->findImpulses(position.positionIndex, position.angle);
        microphones[p].resize(entries[p].size());
        for (size_t m = 0; m < entries[p].size(); ++m)
            loads.emplace_back(p, m);
    }
    forEachInParallel(loads.size(), cancelled, [&](size_t i) {
        const auto [p, m] = loads[i];
        const PositionData& position = dto.positions[p];
        const std::optional<double> cut =
            m < position.cutOffOverrides.size() ? position.cutOffOverrides[m] : std::nullopt;
        // The key holds the pack, the entry, the cut in samples and the rate, so any change to one
        // of them loads afresh.
        const ImpulseCache::Key key{pack, entries[p][m], cutSample(cut), rate};
        if (cacheable) {
            if (std::optional<std::vector<float>> kept = ImpulseCache::shared().find(key)) {
                microphones[p][m] = std::move(*kept);
                return;
            }
        }
        microphones[p][m] = loadMicrophone(*pack, *entries[p][m], cut, rate);
        if (cacheable && !microphones[p][m].empty())
            ImpulseCache::shared().keep(key, microphones[p][m]);
    });
    // A cancel may have left slots unfilled, so the partial result is dropped.
    if (cancelled.load())
        return std::nullopt;

    // Earliest first arrival over the audible microphones; 0 when none is audible.
    double earliest = DBL_MAX;
    for (size_t p = 0; p < positionCount; ++p) {
        if (cancelled.load())
            return std::nullopt;
        const PositionData& position = dto.positions[p];
        // Only microphones audible on some output count, so a muted microphone does not pull the
        // alignment earlier.
        for (size_t m = 0; m < position.wetGainMatrix.size() && m < entries[p].size(); ++m)
            if (audible(position.wetGainMatrix[m]))
                earliest = std::min(earliest, arrivalTime(*pack, entries[p], position, m));
    }
    if (earliest == DBL_MAX)
        earliest = 0.0;

    // One impulse per output channel and source; a position missing from the pack is silent.
    ImpulseLists lists;
    for (size_t p = 0; p < positionCount; ++p) {
        if (cancelled.load())
            return std::nullopt;
        if (microphones[p].empty()) {
            lists.push_back(silentList(outputs));
            continue;
        }
        const PositionData& position = dto.positions[p];
        MicrophoneMatrix matrix;
        // The matrix rate is the target rate truncated to whole hertz.
        matrix.setSampleRate(static_cast<int32_t>(rate));
        // Rows past kMicrophones and columns past 51 are ignored, for gains and delays alike.
        for (size_t m = 0; m < position.wetGainMatrix.size() && m < kMicrophones; ++m)
            for (size_t k = 0; k < position.wetGainMatrix[m].size() && k < 51; ++k)
                matrix.setGain(int(m), int(k), static_cast<float>(position.wetGainMatrix[m][k]));
        for (size_t m = 0; m < position.delayMatrix.size() && m < kMicrophones; ++m) {
            // Arrival minus the earliest audible arrival, plus the position's own delay: arrivals
            // of 0.012 s and 0.020 s with no extra delay give 0 and 0.008 s.
            const double t = arrivalTime(*pack, entries[p], position, m);
            for (size_t k = 0; k < position.delayMatrix[m].size() && k < 51; ++k)
                matrix.setDelay(int(m), int(k), static_cast<float>((t - earliest) + position.delayMatrix[m][k]));
        }
        std::vector<std::vector<float>> mixed = matrix.apply(std::move(microphones[p]), speakers);
        // Below ratio 1 an extra decay is applied, and impulses longer than the returned length
        // are cut, never below one sample.
        if (dto.timeRatio < 1.0) {
            const size_t length =
                shortenImpulses(mixed, static_cast<float>(dto.timeRatio), kNominalReverbTime, rate, *vlib);
            for (auto& impulse : mixed)
                if (length < impulse.size())
                    impulse.resize(std::max<size_t>(length, 1));
        }
        lists.push_back(std::move(mixed));
    }

    if (lists.empty())
        lists.push_back(silentList(outputs));
    // Every impulse of every list is padded with zeros to the longest length, at least 1, so all
    // share one length.
    size_t longest = 1;
    for (const auto& list : lists)
        for (const auto& impulse : list)
            longest = std::max(longest, impulse.size());
    for (auto& list : lists)
        for (auto& impulse : list) {
            // A buffer too small for the padding is swapped for a pooled one and returned to the
            // pool.
            if (impulse.capacity() < longest) {
                std::vector<float> padded = FloatBufferPool::shared().take(longest);
                std::copy(impulse.begin(), impulse.end(), padded.begin());
                FloatBufferPool::shared().give(std::move(impulse));
                impulse = std::move(padded);
            }
            impulse.resize(longest, 0.0f);
        }
    // With one position the second source gets a copy of the first list.
    while (lists.size() < kSources)
        lists.push_back(lists.front());
    return lists;
}

PositionProcessorChain* PositionProcessorChainBuilder::makeChain(const PositionProcessorDTO& dto, ImpulseLists impulses,
                                                                 const std::atomic<bool>& cancelled) const
{
    const int inputs = Toolkit::countSpeakers(configData.inputMask);
    const int outputs = Toolkit::countSpeakers(configData.outputMask);
    const double sampleRate = configData.sampleRate;

    auto chain = std::make_unique<PositionProcessorChain>();
    chain->vlib = vlib;
    chain->numOutputs = outputs;
    chain->convolution = std::make_unique<hqz::dsp::VConvolutionReverb>();
    chain->convolution->configure(outputs, kSources, configData.maxBlockSize, PositionProcessorChain::kLatency, 1, false);
    chain->convolution->setImpulse(impulses);
    // Once setImpulse has them, the impulse buffers go back to the pool.
    for (auto& list : impulses)
        FloatBufferPool::shared().give(std::move(list));
    // The unique_ptr frees the partial chain on cancel.
    if (cancelled.load())
        return nullptr;
    chain->sampleRate = static_cast<float>(sampleRate);
    // Needs the convolution and sampleRate set first: it runs noise through that convolution and
    // then resets it.
    chain->normalisationGain = measureNormalisationGain(*chain, kSources, outputs);

    // Bands past kEqBands are ignored; a band absent from the dto leaves its vector empty, and
    // process skips it.
    for (size_t b = 0; b < dto.eqBands.size() && b < chain->eqFilters.size(); ++b) {
        const EqBand& band = dto.eqBands[b];
        chain->eqFilters[b].resize(static_cast<size_t>(outputs));
        for (auto& filter : chain->eqFilters[b]) {
            filter.setFilter(band.type, band.gain, band.frequency, sampleRate, band.q, band.enabled != 0.0f, 1);
            // A band that is off is off from the chain's first sample: switching it off from the default
            // (on) state would cross-fade over the first block, so the sound would depend on its length.
            filter.settle();
        }
    }

    hqz::common::dsp::GainRamp ramp;
    ramp.coefficient = hqz::common::dsp::GainRamp::smoothingCoefficient(sampleRate);
    for (int i = 0; i < inputs; ++i)
        chain->dryDelays.emplace_back(sampleRate);
    chain->dryRamps.assign(static_cast<size_t>(inputs), std::vector<hqz::common::dsp::GainRamp>(size_t(outputs), ramp));
    chain->wetRamps.assign(static_cast<size_t>(outputs), ramp);
    // Each dry buffer holds maxBlockSize samples (at least 1), the largest n process may be given.
    chain->dryBuffers.assign(static_cast<size_t>(inputs),
                             std::vector<float>(static_cast<size_t>(std::max(1, configData.maxBlockSize)), 0.0f));
    chain->dryDelaySamples = 0;

    chain->dryWet = live.dryWet;
    chain->impulseGain = live.impulseGain;
    chain->highShelf = live.highShelf;
    chain->lowShelf = live.lowShelf;
    chain->resets = live.resets;
    chain->inputMask = configData.inputMask;
    chain->sampleRate = static_cast<float>(sampleRate);
    chain->highShelves.resize(static_cast<size_t>(outputs));
    chain->lowShelves.resize(static_cast<size_t>(outputs));
    // With 1 as the last shelf gain, the first block sets the shelf filters only when a live gain
    // differs from 1.
    chain->lastHighShelf = chain->lastLowShelf = 1.0f;
    // Used as the impulse gain if the chain is superseded before it first reads the live value.
    chain->lastImpulseGain = 0.0f;
    chain->superseded.store(false);
    // Either may be -1, and process then skips the convolution.
    chain->leftInput = inputChannelOfSpeaker(configData.inputMask, Toolkit::Speaker::L);
    chain->rightInput = inputChannelOfSpeaker(configData.inputMask, Toolkit::Speaker::R);
    // The caller takes ownership of the raw pointer.
    return chain.release();
}

PositionProcessorChain* PositionProcessorChainBuilder::operator()(const PositionProcessorDTO& dto,
                                                                  const std::atomic<bool>& cancelled) const
{
    // Null whenever either stage saw a cancel.
    std::optional<ImpulseLists> impulses = makeImpulses(dto, cancelled);
    if (!impulses)
        return nullptr;
    return makeChain(dto, std::move(*impulses), cancelled);
}

// Adds an exponential decay from 50 ms on, so that a reverb of nominal seconds dies in ratio times
// as long: 60/(r*nominal) - 60/nominal extra dB per second. With nominal 2 s and ratio 0.5, that
// is 60 - 30 = 30 dB/s. Returns the sample where the envelope drops below 1e-20 (everything after
// it is zeroed), else the full length.
size_t shortenImpulses(std::vector<std::vector<float>>& impulses, float ratio, float nominal, float rate, VLib& vlib)
{
    if (impulses.empty())
        return 0;
    const size_t length = impulses.front().size();
    // A ratio above 0.95 or a nominal time under 0.1 s leaves the impulses as they are.
    if (ratio > 0.95f || nominal < 0.1f)
        return length;
    const float r = ratio > 0.05f ? ratio : 0.05f;
    const double decay = 60.0 / (r * nominal) - 60.0 / nominal; // extra dB per second
    FloatBufferPool& pool = FloatBufferPool::shared();
    std::vector<float> envelope = pool.take(length);
    std::fill(envelope.begin(), envelope.end(), 1.0f);
    // The decay starts 50 ms in: 2400 samples at 48 kHz.
    const size_t start = static_cast<size_t>(std::max(0, static_cast<int>(rate * 0.05f)));
    size_t newLength = length;
    for (size_t i = start; i < length; ++i) {
        const double seconds = static_cast<double>(i - start) / rate;
        const float e = static_cast<float>(std::pow(10.0, -seconds * decay / 20.0));
        // At 30 dB/s this is reached about 13.3 s after the start, since 10^(-1.5 s) < 1e-20 needs
        // s > 13.33.
        if (e < 1e-20f) {
            std::fill(envelope.begin() + static_cast<std::ptrdiff_t>(i), envelope.end(), 0.0f);
            newLength = i;
            break;
        }
        envelope[i] = e;
    }
    for (auto& impulse : impulses)
        vlib.mul(impulse.data(), envelope.data(), static_cast<int>(std::min(impulse.size(), length)));
    pool.give(std::move(envelope));
    return newLength;
}

// Uniform noise in [0, 1) from a default-seeded mt19937, so every build measures with the same
// samples.
const std::vector<float>& normalisationNoise()
{
    // Read by chain builds, which may still run while the process exits.
    static const KeptAtExit<std::vector<float>> noise([] {
        std::vector<float> samples(kMeasureLength);
        std::mt19937 generator;
        for (float& s : samples)
            s = static_cast<float>(std::generate_canonical<double, 53>(generator));
        return samples;
    }());
    return *noise;
}

// The count of samples that lasts as long at sampleRate as kMeasureLength at the pack's rate.
size_t measureLength(double sampleRate)
{
    // A rate that is not positive, or NaN, keeps the pack-rate length.
    if (!(sampleRate > 0.0))
        return kMeasureLength;
    // A rate twice the pack's gives 65536 samples.
    return std::max<size_t>(1, static_cast<size_t>(std::llround(static_cast<double>(kMeasureLength) * sampleRate /
                                                                PositionProcessorChainBuilder::kPackRate)));
}

// Returns the gain that brings the convolution's mean output norm to its mean input norm, lowered
// by 9 dB (10^-0.45, about 0.355): an input norm of 100 and an output norm of 50 give 2 * 0.355,
// about 0.71.
float measureNormalisationGain(PositionProcessorChain& chain, int numInputs, int numOutputs)
{
    if (!chain.convolution || numInputs < 1 || numOutputs < 1)
        return 0.0f;
    // Every input channel draws the same sequence (each from its own generator with the default seed). At
    // another rate than 44.1 kHz the same signal in time, for the same duration, so that the wet level does
    // not depend on the rate.
    const size_t length = measureLength(chain.sampleRate);
    FloatBufferPool& pool = FloatBufferPool::shared();
    std::vector<float> held;
    const float* noise = normalisationNoise().data();
    // At another rate each sample repeats the noise sample at or before its time in the pack's
    // rate.
    if (length != kMeasureLength) {
        const std::vector<float>& source = normalisationNoise();
        held = pool.take(length);
        const double step = PositionProcessorChainBuilder::kPackRate / static_cast<double>(chain.sampleRate);
        for (size_t i = 0; i < length; ++i)
            held[i] = source[std::min(kMeasureLength - 1, static_cast<size_t>(static_cast<double>(i) * step))];
        noise = held.data();
    }
    // Every input shares one buffer; process takes non-const pointers, so the const is cast away.
    std::vector<float*> inputs(static_cast<size_t>(numInputs), const_cast<float*>(noise));
    std::vector<std::vector<float>> outputBuffers;
    for (int o = 0; o < numOutputs; ++o)
        outputBuffers.push_back(pool.take(length));
    std::vector<float*> outputs;
    for (auto& buffer : outputBuffers)
        outputs.push_back(buffer.data());
    chain.convolution->process(outputs.data(), inputs.data(), static_cast<int>(length));
    // Clears the measurement noise from the convolution's state before any audio.
    chain.convolution->reset();

    const double out = meanNorm(outputs.data(), numOutputs, length);
    const double in = meanNorm(inputs.data(), numInputs, length);
    pool.give(std::move(outputBuffers));
    pool.give(std::move(held));
    // A near-silent impulse gets a gain of 0 instead of a huge one.
    if (out < 0.01)
        return 0.0f;
    return static_cast<float>(in / out * std::pow(10.0, -0.45));
}

} // namespace hqz::stage::audioprocessor
