/*
 * Runs the audio path under a lock that is only ever tried, so a busy lock gives a silent block
 * rather than a wait. setup checks a channel layout, allocates scratch buffers and gain ramps
 * outside the lock, then swaps in a new chain switcher under it. process splits each host block
 * into chunks of at most the chain block size. placeAndBalance pans the two stereo inputs and
 * applies the dry balance into internal buffers, and the switcher reads those buffers to write the
 * outputs. A process-wide count of processors decides when the shared impulse cache and buffer
 * pool are emptied.
 */
#include "products/stage/ImpulseAudioProcessor.h"

#include "common/dsp/FloatBufferPool.h"
#include "products/stage/ImpulseCache.h"
#include "products/stage/PanLaw.h"
#include "products/stage/PositionProcessorChainBuilder.h"
#include "products/stage/SpeakerChannels.h"
#include "toolkit_multiwindow/Speakers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace hqz::stage::audioprocessor {

namespace {

// How the dry balance scales an input channel.
enum BalanceSide : uint8_t { kUnscaled, kCentre, kLeftSide, kRightSide };

// The centre is tested first. Any other speaker that is neither left nor right stays unscaled, and
// so does the 0 returned for an index without a speaker.
BalanceSide balanceSide(uint64_t speaker)
{
    if (speaker == Toolkit::Speaker::C)
        return kCentre;
    if (Toolkit::isLeftSpeaker(speaker))
        return kLeftSide;
    if (Toolkit::isRightSpeaker(speaker))
        return kRightSide;
    return kUnscaled;
}

} // namespace

namespace {

// Processors alive in the process: the last one gone releases the memory the chain builds keep.
std::atomic<int> liveProcessors{0};

} // namespace

ImpulseAudioProcessor::ImpulseAudioProcessor(std::shared_ptr<const hqz::stage::data::VPackData> pack)
    : pack(std::move(pack))
{
    liveProcessors.fetch_add(1);
}

ImpulseAudioProcessor::~ImpulseAudioProcessor()
{
    // The switcher and its chains go first, so nothing still holds impulses or pooled buffers when
    // the shared caches below are cleared.
    fadedProcessor.reset();
    // fetch_sub returns the count before the decrement, so 1 means this was the last live
    // processor.
    if (liveProcessors.fetch_sub(1) == 1) {
        ImpulseCache::shared().clear();
        hqz::common::dsp::FloatBufferPool::shared().clear();
    }
}

bool ImpulseAudioProcessor::setup(ConfigData newConfig, LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool)
{
    // The configuration is recorded before it is checked. If the same rejected configuration is
    // repeated, this line returns false. After any rejection the switcher already in place keeps
    // running.
    if (configured && newConfig == config)
        return false;
    configured = true;
    config = newConfig;
    // The negated comparison also rejects a NaN rate.
    if (!(newConfig.sampleRate > 0.0))
        return false;
    const int inputs = Toolkit::countSpeakers(newConfig.inputMask);
    const int outputs = Toolkit::countSpeakers(newConfig.outputMask);
    const int left = inputChannelOfSpeaker(newConfig.inputMask, Toolkit::Speaker::L);
    const int right = inputChannelOfSpeaker(newConfig.inputMask, Toolkit::Speaker::R);
    if (newConfig.maxBlockSize < 1 || inputs > kMaxInputs || outputs < 1 || outputs > kMaxOutputs || left < 0 ||
        right < 0)
        return false;

    // Example: a host maximum of 10000 gives chains of 8192 samples. process then splits a
    // 10000-sample block into 8192 and 1808.
    const int block = std::min(newConfig.maxBlockSize, kMaxInternalBlock);
    const double rate = newConfig.sampleRate;
    ConfigData chainConfig = newConfig;
    chainConfig.maxBlockSize = block;
    const PositionProcessorChainBuilder builder(chainConfig, pack,
                                                PositionProcessorChainBuilder::LiveValues{&dryWet, &impulseGain,
                                                                                          &highShelf, &lowShelf,
                                                                                          &resets});
    auto processFunction = [this](PositionProcessorChain& chain, float** in, float** out, int n) {
        // Newer data has been submitted: the chain keeps its shelf and impulse gains from now on. Only the
        // audio thread marks it, so a chain already handed to the deleter is never touched.
        if (fadedProcessor->currentIsSuperseded())
            chain.superseded.store(true, std::memory_order_relaxed);
        return chain.process(in, out, n);
    };
    // The fade length is 0.05 s in samples, e.g. 2400 at 48 kHz.
    auto replacement = std::make_unique<Faded>(static_cast<int>(rate * 0.05), outputs, inputs, block, builder,
                                               processFunction, loaderPool, deleterPool);

    const float coefficient = hqz::common::dsp::GainRamp::smoothingCoefficient(rate);
    hqz::common::dsp::GainRamp ramp;
    ramp.coefficient = coefficient;
    // Everything is allocated before the lock is taken, so a block waits only for the swaps below.
    std::vector<std::vector<float>> buffers(static_cast<size_t>(inputs), std::vector<float>(static_cast<size_t>(block), 0.0f));
    std::vector<hqz::common::dsp::GainRamp> balance(static_cast<size_t>(inputs), ramp);
    std::vector<std::vector<hqz::common::dsp::GainRamp>> placement(2, std::vector<hqz::common::dsp::GainRamp>(2, ramp));

    std::unique_ptr<Faded> old;
    {
        std::lock_guard hold(lock);
        inputMask = newConfig.inputMask;
        inputBuffers = std::move(buffers);
        // Slots past the new input count stay null, so no pointer into a freed buffer of an
        // earlier, wider layout survives.
        inputPointers.fill(nullptr);
        for (int i = 0; i < inputs; ++i)
            inputPointers[i] = inputBuffers[i].data();
        balanceRamps = std::move(balance);
        placementRamps = std::move(placement);
        rampsPrimed = false;
        numInputs = inputs;
        blockSize = block;
        leftInput = left;
        rightInput = right;
        old = std::move(fadedProcessor);
        fadedProcessor = std::move(replacement);
        sampleRate = static_cast<float>(rate);
        // Stored under the lock, so a block that holds the lock sees the output count of the
        // switcher it runs.
        silentOutputs.store(outputs);
    }
    // The old chains and builds go outside the lock, so that blocks are not skipped while builds end.
    old.reset();
    return true;
}

void ImpulseAudioProcessor::setNewData(const PositionProcessorDTO& dto)
{
    if (fadedProcessor)
        fadedProcessor->setNewData(dto);
}

bool ImpulseAudioProcessor::waitForPendingBuild()
{
    return fadedProcessor && fadedProcessor->waitForLatestBuild();
}

void ImpulseAudioProcessor::writeSilence(float** outputs, int n) const
{
    // Uses the output count from the last successful setup and skips null pointers. Before any
    // setup the count is 0.
    const int count = silentOutputs.load(std::memory_order_relaxed);
    for (int o = 0; o < count; ++o)
        if (outputs[o] != nullptr)
            std::memset(outputs[o], 0, sizeof(float) * static_cast<size_t>(n));
}

void ImpulseAudioProcessor::process(float** inputs, float** outputs, int n)
{
    if (n <= 0)
        return;
    std::unique_lock hold(lock, std::try_to_lock);
    if (!hold.owns_lock() || !fadedProcessor) {
        writeSilence(outputs, n);
        return;
    }
    std::array<float*, kMaxInputs> in{};
    std::array<float*, kMaxOutputs> out{};
    const int outputCount = silentOutputs.load(std::memory_order_relaxed);
    // Each pass points into the host buffers at offset done. placeAndBalance writes the internal
    // buffers, and the switcher reads them through inputPointers (outputs are passed first).
    for (int done = 0; done < n; done += blockSize) {
        const int m = std::min(blockSize, n - done);
        for (int i = 0; i < numInputs; ++i)
            in[i] = inputs[i] + done;
        for (int o = 0; o < outputCount; ++o)
            out[o] = outputs[o] + done;
        placeAndBalance(in.data(), m);
        fadedProcessor->process(out.data(), inputPointers.data(), m);
    }
}

void ImpulseAudioProcessor::placeAndBalance(float** inputs, int n)
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(n);

    // Source placement: the left and right sources spread around the centre by the width.
    const float c = sourceWidth / 2.0f;
    // Keeps d within [c, 1 - c], so d - c and d + c stay inside 0..1 for widths up to 1. Example:
    // width 0.4 and centre 0.9 give c = 0.2 and d = 0.8, so the sources sit at 0.6 and 1.0. Width
    // 1 always gives 0 and 1.
    float d = sourceCenter;
    if (d > 1.0f - c)
        d = 1.0f - c;
    else if (d < c)
        d = c;
    float aL = 0, aR = 0, bL = 0, bR = 0, nL = 0, nR = 0;
    panLaw(d - c, 1, false, aL, aR);
    panLaw(d + c, 1, false, bL, bR);
    panLaw(0.5f, 1, true, nL, nR);
    // gains[s][t] is the share of source s (0 the left input, 1 the right) sent into target t.
    // Each source is also scaled by its side of the centred panLaw call made with the last flag
    // set.
    const float gains[2][2] = {{aL * nL, aR * nL}, {bL * nR, bR * nR}};
    // The first block after set-up starts at the gains instead of ramping up from silence.
    const bool prime = !rampsPrimed;
    rampsPrimed = true;
    if (prime)
        for (int s = 0; s < 2; ++s)
            for (int t = 0; t < 2; ++t)
                placementRamps[s][t].settle(gains[s][t]);
    float* const sources[2] = {inputs[leftInput], inputs[rightInput]};
    float* const targets[2] = {inputBuffers[leftInput].data(), inputBuffers[rightInput].data()};
    // Both targets are cleared because all four source-to-target paths add into them.
    std::memset(targets[0], 0, bytes);
    std::memset(targets[1], 0, bytes);
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t)
            placementRamps[s][t].mixInto(targets[t], sources[s], gains[s][t], n);
    for (int k = 0; k < numInputs; ++k)
        if (k != leftInput && k != rightInput)
            std::memcpy(inputBuffers[k].data(), inputs[k], bytes);

    // Dry balance between the left-side and right-side speakers (a balance outside 0..1 counts as its
    // nearest end, so the centre gain stays defined).
    const double b = std::clamp(static_cast<double>(dryBalance), 0.0, 1.0);
    // Centre gain: b = 0.5 gives 1, b = 0.25 or 0.75 gives sqrt(0.5) ≈ 0.707, and either end gives
    // 0.
    const float centre = static_cast<float>(std::sqrt(1.0 - std::fabs(2.0 * (0.5 - b))));
    double leftGain = 0, rightGain = 0;
    panLaw(b, 1, true, leftGain, rightGain);
    for (int k = 0; k < numInputs; ++k) {
        const uint64_t speaker = Toolkit::findSpeakerAtIndex(inputMask, k).value_or(0);
        float gain = 1.0f;
        switch (balanceSide(speaker)) {
        case kCentre:
            gain = centre;
            break;
        case kLeftSide:
            gain = static_cast<float>(leftGain);
            break;
        case kRightSide:
            gain = static_cast<float>(rightGain);
            break;
        // An unscaled channel never runs its ramp, so its buffer keeps the placed or copied
        // samples.
        case kUnscaled:
            continue;
        }
        // On the first block the ramp jumps straight to the gain, so the balance does not fade in
        // after set-up.
        if (prime)
            balanceRamps[k].settle(gain);
        balanceRamps[k].process(inputBuffers[k].data(), gain, n);
    }
}

void ImpulseAudioProcessor::reset()
{
    // A reset that finds the lock busy is dropped, not deferred.
    std::unique_lock hold(lock, std::try_to_lock);
    if (!hold.owns_lock() || !fadedProcessor)
        return;
    // Both chains the switcher holds: the one playing and the one waiting for its fade.
    if (auto* current = fadedProcessor->currentProcessor())
        current->reset();
    if (auto* waiting = fadedProcessor->waitingProcessor())
        waiting->reset();
}

void ImpulseAudioProcessor::setOffline(bool value)
{
    if (value == offline)
        return;
    // The flag is stored even when the lock is busy. The switch happens only if the lock is free
    // on this very call.
    offline = value;
    std::unique_lock hold(lock, std::try_to_lock);
    if (hold.owns_lock() && fadedProcessor)
        fadedProcessor->switchImmediately();
}

void ImpulseAudioProcessor::wakeAfterSilence()
{
    std::unique_lock hold(lock, std::try_to_lock);
    if (hold.owns_lock() && fadedProcessor)
        fadedProcessor->switchAfterSilence();
}

} // namespace hqz::stage::audioprocessor
