/*
 * Default implementations of the base plug-in operations. The legacy channel-layout calls turn
 * legacy speaker masks into 64-bit masks and forward to the 3D virtuals, so a stage class
 * implements only the 3D form. addEvents queues host events for the coming block and grows the
 * list in fixed steps. processBypassed is the pass-through used when a block cannot be processed.
 * The two text helpers format a parameter value through its format object into a caller's bounded
 * buffer.
 */
#include "toolkit_multiwindow/AudioPluginBase.h"

#include "toolkit_multiwindow/FiniteSamples.h"
#include "toolkit_multiwindow/FloatingPointGuard.h"
#include "toolkit_multiwindow/Speakers.h"

#include <algorithm>
#include <cstring>

bool AudioPluginBase::handleRequest(const char*, void*) { return false; }

// The side chain is declared as a single centre speaker; getLegacySideChainConfig converts this
// same mask, so the two forms cannot disagree.
std::uint64_t AudioPluginBase::getSideChainConfig() { return Toolkit::Speaker::C; }

int AudioPluginBase::getLegacySideChainConfig() { return Toolkit::toLegacySpeakerMask(getSideChainConfig()); }

bool AudioPluginBase::isChannelConfigSupported(int legacyIn, int legacyOut, int buses)
{
    // In AudioPluginFinal, isChannelConfigSupported3D is overridden, so this legacy path gets its
    // checks as well.
    return isChannelConfigSupported3D(Toolkit::convertLegacySpeakerMask(legacyIn),
                                      Toolkit::convertLegacySpeakerMask(legacyOut), buses);
}

void AudioPluginBase::setupChannelConfig(int legacyIn, int legacyOut, int buses)
{
    setupChannelConfig3D(Toolkit::convertLegacySpeakerMask(legacyIn), Toolkit::convertLegacySpeakerMask(legacyOut),
                         buses);
}

void AudioPluginBase::addEvents(const Toolkit::PluginEvent* events, int count)
{
    // Events are dropped unless the plug-in declared at least one MIDI input.
    if (getNumMidiInputs() == 0 || events == nullptr || count <= 0)
        return;
    // Capacity grows in multiples of kEventCapacityStep. For example, with capacity 2048, size
    // 2000 and count 100, needed is 2100, so the capacity becomes 4096. This keeps reallocations
    // rare on the audio path.
    const std::size_t needed = inputEvents.size() + static_cast<std::size_t>(count);
    if (needed > inputEvents.capacity()) {
        std::size_t capacity = inputEvents.capacity();
        while (capacity < needed)
            capacity += kEventCapacityStep;
        inputEvents.reserve(capacity);
    }
    // Events keep their arrival order here; process sorts them by sample offset before the stage
    // sees them.
    inputEvents.insert(inputEvents.end(), events, events + count);
}

void AudioPluginBase::processBypassed(float** inputs, float** outputs, int frames)
{
    if (outputs == nullptr || frames <= 0)
        return;
    const auto bytes = static_cast<std::size_t>(frames) * sizeof(float);
    // The counts are read once so that the loop uses one consistent pair even if the main thread
    // writes them meanwhile.
    const int outputCount = numOutputChannels.load();
    // A null input array gives copied 0, so every output is zeroed. With 1 input and 2 outputs,
    // output 0 copies input 0 and output 1 is zeroed.
    const int copied = inputs == nullptr ? 0 : std::min(numInputChannels.load(), outputCount);
    for (int i = 0; i < outputCount; ++i) {
        float* out = outputs[i];
        if (out == nullptr)
            continue;
        // Any output at or past the input count, or whose input channel pointer is null, is filled
        // with silence.
        const float* in = i < copied ? inputs[i] : nullptr;
        if (in == nullptr) {
            std::memset(out, 0, bytes);
            continue;
        }
        // Hosts may process in place, so the copy is skipped when both pointers are the same;
        // memmove is used because the buffers may overlap.
        if (in != out)
            std::memmove(out, in, bytes);
        // Not a host's NaN or infinity back to it either: they count as silence here as in processing.
        if (!Toolkit::allSamplesFinite(out, frames))
            Toolkit::copyFiniteSamples(out, out, frames);
    }
}

bool AudioPluginBase::getParameterEditText(int index, float normalised, char* out, std::size_t size)
{
    const auto format = getParameterFormat(index);
    // An invalid index yields no format, so false is returned and out is left as it was.
    if (!format || out == nullptr)
        return false;
    Toolkit::FloatingPointGuard guard;
    // The formatted string is a temporary, but its c_str stays valid until the end of this full
    // expression, which is long enough for the copy.
    Toolkit::copyText(format->toEditString(normalised).c_str(), out, size);
    return true;
}

bool AudioPluginBase::getParameterDisplayText(int index, float normalised, char* out, std::size_t size)
{
    const auto format = getParameterFormat(index);
    if (!format || out == nullptr)
        return false;
    Toolkit::FloatingPointGuard guard;
    Toolkit::copyText(format->toDisplayString(normalised).c_str(), out, size);
    return true;
}
