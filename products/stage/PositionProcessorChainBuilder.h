#pragma once
// Turns a PositionProcessorDTO into a ready-to-run PositionProcessorChain: decodes the microphone impulses
// of each source position from the pack, resamples them to the chain's rate (stretched for longer reverb
// times), mixes the nine microphones of a position into one impulse per output channel of the layout,
// shortens them for shorter reverb times, loads them into a convolution and measures the loudness gain.
//
// Threads: one builder is copied into the FadedProcessor and called on the build pool, possibly several
// builds at once; it only reads its own copies and the shared pack (whose onset cache has its own lock).
// Everything is allocated here, never on the audio thread; the large working buffers are taken from and
// given back to the process's FloatBufferPool, so that builds reuse memory already mapped. The stage functions are public so that each
// can be measured on its own.

#include "common/dsp/Matrix.h"
#include "products/stage/ConfigData.h"
#include "products/stage/PositionProcessorChain.h"
#include "products/stage/PositionProcessorDTO.h"
#include "products/stage/VPackData.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class VLib;

namespace hqz::stage::audioprocessor {

using MicrophoneMatrix = hqz::common::dsp::Matrix<9, 51>;

class PositionProcessorChainBuilder {
public:
    static constexpr int kMicrophones = 9;
    static constexpr double kPackRate = 44100.0;
    static constexpr float kNominalReverbTime = 1.8f;

    // The processor's live values; the chain keeps these addresses and reads them on the audio thread.
    struct LiveValues {
        const std::atomic<float>* dryWet = nullptr;
        const std::atomic<float>* impulseGain = nullptr;
        const float* highShelf = nullptr;
        const float* lowShelf = nullptr;
        std::atomic<std::uint32_t>* resets = nullptr; // counts the chains' resets (clearIfNotFinite)
    };

    // [source 0..1][output channel][samples], every impulse of one length.
    using ImpulseLists = std::vector<std::vector<std::vector<float>>>;

    PositionProcessorChainBuilder(ConfigData config, std::shared_ptr<const hqz::stage::data::VPackData> pack,
                                  LiveValues live);

    // The whole build; null when `cancelled` is seen set. Throws what the pack's loader and the matrix
    // throw (an incomplete position, a rate that truncates below 1).
    PositionProcessorChain* operator()(const PositionProcessorDTO& dto, const std::atomic<bool>& cancelled) const;

    // The impulses of the two convolution inputs; empty when cancelled.
    std::optional<ImpulseLists> makeImpulses(const PositionProcessorDTO& dto, const std::atomic<bool>& cancelled) const;

    // The chain around loaded impulses (convolution, normalisation, filters, dry path); null when
    // `cancelled` is set once the convolution is loaded.
    PositionProcessorChain* makeChain(const PositionProcessorDTO& dto, ImpulseLists impulses,
                                      const std::atomic<bool>& cancelled) const;

    // Rate the impulses are loaded at: the host rate, raised by the time ratio when that is above 1.
    static float targetRate(double sampleRate, double timeRatio);
    // Speaker index (0..50) of each output channel of `outputMask`, in channel order.
    static std::vector<int> outputSpeakerIndices(uint64_t outputMask);
    // One microphone impulse at `rate`: decoded from `cutSeconds` on (else from its onset), resampled
    // unless the rate is the pack's. Empty when the pack holds no samples for it.
    static std::vector<float> loadMicrophone(const hqz::stage::data::VPackData& pack,
                                             const hqz::stage::data::ImpulsePack::Entry& entry,
                                             std::optional<double> cutSeconds, float rate);

    const ConfigData& config() const { return configData; }

private:
    ConfigData configData;
    std::shared_ptr<const hqz::stage::data::VPackData> pack;
    LiveValues live;
    std::shared_ptr<VLib> vlib;
};

// Multiplies equal-length impulses by an envelope that adds the decay turning a reverb time of `nominal`
// seconds into ratio x nominal, from 0.05 s on. Returns the length after which the envelope is 0 (the
// impulses' length when it never falls below 1e-20); the caller may cut the impulses there.
size_t shortenImpulses(std::vector<std::vector<float>>& impulses, float ratio, float nominal, float rate, VLib& vlib);

// Wet gain that equalises the chain's loudness: the mean L2 norm of a fixed noise input over the mean L2
// norm of the convolution's outputs, times 10^-0.45; 0 when the outputs are silent. The noise is the same
// signal in time at every rate: its 44.1 kHz samples, each held for 1/44100 s at the chain's sample rate,
// for as long as 32768 samples last at 44.1 kHz (so 44.1 kHz chains measure exactly those samples, and a
// sound is as loud through the reverb at any rate). Runs and then resets the chain's convolution.
float measureNormalisationGain(PositionProcessorChain& chain, int numInputs, int numOutputs);

// The fixed noise of the measurement: 32768 samples of std::mt19937 (default seed) canonical draws,
// made once per process and shared read-only.
const std::vector<float>& normalisationNoise();

} // namespace hqz::stage::audioprocessor
