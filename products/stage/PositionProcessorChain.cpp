/*
 * Runs one reverb chain per audio block: the left and right speaker inputs are convolved into the
 * outputs, then come the high and low shelves, the normalisation gain, a smoothed wet level, the
 * equaliser bands and a finiteness check, and last the dry inputs, delayed by kLatency and mixed
 * in. The live gains are read through pointers the chain does not own; while `superseded` is set,
 * the shelf gains and the impulse gain keep the values last read. clearIfNotFinite calls reset or
 * resetWet to clear filter, convolution, delay and ramp state once a block carries a NaN or an
 * infinity.
 */
#include "products/stage/PositionProcessorChain.h"

#include "vlib/VLib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hqz::stage::audioprocessor {

float PositionProcessorChain::shelfQ(float gain)
{
    const float db = std::fabs(20.0f * std::log10(std::max(std::fabs(gain), 1e-7f)));
    return 0.64f + 0.86f * std::min(1.0f, std::max(0.0f, db / 9.0f));
}

int PositionProcessorChain::process(float** inputs, float** outputs, int n)
{
    // An empty or negative block touches nothing and returns n as given.
    if (n <= 0)
        return n;
    // Without a convolution, or without both L and R among the inputs, the wet path starts from
    // silence, so the shelves and the dry mix still work on zeroed outputs.
    if (convolution && leftInput >= 0 && rightInput >= 0) {
        float* sources[2] = {inputs[leftInput], inputs[rightInput]};
        convolution->process(outputs, sources, n);
    } else {
        for (int o = 0; o < numOutputs; ++o)
            std::memset(outputs[o], 0, sizeof(float) * static_cast<size_t>(n));
    }
    // Without every live value the raw convolution output is returned: no shelves, gains,
    // equaliser or dry signal.
    if (!dryWet || !impulseGain || !highShelf || !lowShelf)
        return n;

    // Read once per block, so the shelves and the impulse gain agree on whether to follow the live
    // values.
    const bool isSuperseded = superseded.load(std::memory_order_relaxed);
    // Coefficients are recomputed only when the gain has changed, and then for every output's
    // filter at once.
    if (!isSuperseded && *highShelf != lastHighShelf) {
        lastHighShelf = *highShelf;
        for (auto& shelf : highShelves)
            shelf.setFilter(hqz::common::dsp::BiquadType::kHighShelf, lastHighShelf, kHighShelfFrequency, sampleRate,
                            shelfQ(lastHighShelf), true, 1);
    }
    for (int o = 0; o < numOutputs && o < static_cast<int>(highShelves.size()); ++o)
        highShelves[o].process(outputs[o], n);
    if (!isSuperseded && *lowShelf != lastLowShelf) {
        lastLowShelf = *lowShelf;
        for (auto& shelf : lowShelves)
            shelf.setFilter(hqz::common::dsp::BiquadType::kLowShelf, lastLowShelf, kLowShelfFrequency, sampleRate,
                            shelfQ(lastLowShelf), true, 1);
    }
    for (int o = 0; o < numOutputs && o < static_cast<int>(lowShelves.size()); ++o)
        lowShelves[o].process(outputs[o], n);

    // While superseded, ig stays at the impulse gain last read.
    float ig = lastImpulseGain;
    if (!isSuperseded) {
        ig = impulseGain->load(std::memory_order_relaxed);
        lastImpulseGain = ig;
    }
    const float w = dryWet->load(std::memory_order_relaxed);
    // The first block starts at the gains of the moment: a chain that takes over at once (the first one,
    // offline, after silence) must not fade its first sound in.
    if (!primed) {
        primed = true;
        for (auto& ramp : wetRamps)
            ramp.settle(w * ig);
        for (auto& row : dryRamps)
            for (auto& ramp : row)
                ramp.settle(1.0f - w);
    }

    // Normalisation first; the wet ramp then glides toward w * ig across the block.
    for (int o = 0; o < numOutputs; ++o) {
        vlib->mul1(outputs[o], normalisationGain, n);
        wetRamps[o].process(outputs[o], w * ig, n);
    }
    for (auto& band : eqFilters)
        for (int o = 0; o < numOutputs && o < static_cast<int>(band.size()); ++o)
            band[o].process(outputs[o], n);
    // Checked before the dry signal is added, so a faulty wet path resets only itself and the dry
    // inputs still play.
    clearIfNotFinite(outputs, n, true);

    const float dry = 1.0f - w;
    // The dry signal is held back by the convolution's latency so that it lines up with the wet
    // signal.
    const int delay = dryDelaySamples + kLatency;
    for (size_t i = 0; i < dryDelays.size(); ++i) {
        float* buffer = dryBuffers[i].data();
        std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(n));
        dryDelays[i].process(inputs[i], buffer, n, delay);
        if (numOutputs <= 0)
            break;
        // Input i goes to output i, and every input past the last output goes to the last one: six
        // inputs on two outputs send inputs 1 to 5 to output 1.
        const size_t j = std::min(i, static_cast<size_t>(numOutputs - 1));
        dryRamps[i][j].mixInto(outputs[j], buffer, dry, n);
    }
    // This second check covers the dry path, and there any non-finite sample resets the whole
    // chain.
    clearIfNotFinite(outputs, n);
    return n;
}

bool PositionProcessorChain::clearIfNotFinite(float** outputs, int n, bool wetOnly)
{
    // x * 0 is 0 for every finite x and NaN for NaN and both infinities; the sum keeps any NaN.
    float poison = 0.0f;
    for (int o = 0; o < numOutputs; ++o)
        for (int s = 0; s < n; ++s)
            poison += outputs[o][s] * 0.0f;
    // Finite samples leave the sum at exactly 0; a NaN compares unequal to 0.
    if (poison == 0.0f)
        return false;
    // A non-finite sample (from the input, an overflow, or grown in a filter) would stay in the filters'
    // state for good: they start again from silence, and this block is silent.
    if (wetOnly)
        resetWet();
    else
        reset();
    for (int o = 0; o < numOutputs; ++o)
        std::memset(outputs[o], 0, sizeof(float) * static_cast<size_t>(n));
    // The counter is optional; when it is set, each cleared block adds one.
    if (resets)
        resets->fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The wet reset plus the dry delay lines and the dry ramps.
void PositionProcessorChain::reset()
{
    resetWet();
    for (auto& line : dryDelays)
        line.reset();
    for (auto& row : dryRamps)
        for (auto& ramp : row)
            ramp.reset();
}

void PositionProcessorChain::resetWet()
{
    // The convolution may be absent (process then starts from silence), so it is checked.
    if (convolution)
        convolution->reset();
    for (auto& shelf : highShelves)
        shelf.reset();
    for (auto& shelf : lowShelves)
        shelf.reset();
    for (auto& band : eqFilters)
        for (auto& filter : band)
            filter.reset();
    for (auto& ramp : wetRamps)
        ramp.reset();
}

} // namespace hqz::stage::audioprocessor
