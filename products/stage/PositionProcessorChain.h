#pragma once
// One complete reverb for one stage state: the convolution of the two source inputs into every output,
// shelf filters, loudness normalisation, wet level, five equaliser bands and the dry path delayed by the
// convolution's latency.
//
// Built complete by PositionProcessorChainBuilder on a build thread, then owned by the FadedProcessor;
// deleted on the deleter thread (or by a disposal task). process and reset run on the audio thread only:
// they never allocate, lock, wait or throw. The live values (dry/wet, impulse gain, shelf gains) belong to
// the ImpulseAudioProcessor that outlives every chain; the chain only reads them.

#include "common/dsp/Biquad.h"
#include "common/dsp/DelayLine.h"
#include "common/dsp/GainRamp.h"
#include "dsp/VConvolutionReverb.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class VLib;

namespace hqz::stage::audioprocessor {

class PositionProcessorChain {
public:
    static constexpr int kLatency = 64;         // samples the convolution (and so the dry path) is late
    static constexpr int kEqBands = 5;
    static constexpr float kHighShelfFrequency = 1500.0f;
    static constexpr float kLowShelfFrequency = 150.0f;

    PositionProcessorChain() = default;
    PositionProcessorChain(const PositionProcessorChain&) = delete;
    PositionProcessorChain& operator=(const PositionProcessorChain&) = delete;

    // Audio thread. inputs: one pointer per input channel of the configuration; outputs: one per output
    // channel; n samples each, n not above the block size the chain was built for. Writes the outputs,
    // which are always finite: a wet signal that is not (a NaN or an infinity in the input, or a huge
    // input that overflows the convolution) resets the wet path and is silent for the block, while the
    // dry path plays on; a dry signal that is not resets the whole chain and silences the block. Each
    // reset is counted in `resets`.
    int process(float** inputs, float** outputs, int n);
    // Audio thread: back to silence (convolution, delay lines, filters, smoothers).
    void reset();
    // Audio thread: the wet path only (convolution, shelves, equaliser, wet smoothers).
    void resetWet();

    // Audio thread: when any output sample is not finite, resetWet() (wetOnly) or reset(), count it and
    // silence the block. True when it did.
    bool clearIfNotFinite(float** outputs, int n, bool wetOnly = false);

    // Quality factor of the shelves for a linear gain: 0.64 at 0 dB rising to 1.5 at +-9 dB and beyond.
    static float shelfQ(float gain);

    std::unique_ptr<hqz::dsp::VConvolutionReverb> convolution;
    std::array<std::vector<hqz::common::dsp::Biquad>, kEqBands> eqFilters; // [band][output]
    uint64_t inputMask = 0;
    std::vector<hqz::common::dsp::GainRamp> wetRamps;              // [output]
    bool primed = false; // audio thread: the ramps have been set to the gains of the first block
    std::vector<std::vector<hqz::common::dsp::GainRamp>> dryRamps; // [input][output]
    const std::atomic<float>* dryWet = nullptr;
    std::vector<hqz::common::dsp::DelayLine> dryDelays;            // [input]
    int32_t dryDelaySamples = 0;
    std::vector<std::vector<float>> dryBuffers;                    // [input][maxBlockSize]
    float normalisationGain = 0.0f;
    const std::atomic<float>* impulseGain = nullptr;
    float lastImpulseGain = 0.0f;
    std::vector<hqz::common::dsp::Biquad> highShelves, lowShelves; // [output]
    const float* highShelf = nullptr;
    const float* lowShelf = nullptr;
    float lastHighShelf = 1.0f, lastLowShelf = 1.0f;
    std::atomic<bool> superseded{false};
    std::atomic<std::uint32_t>* resets = nullptr; // owned by the processor; may be null
    float sampleRate = 44100.0f;

    // Positions of the left and right speakers among the input channels (-1 when absent): the two
    // convolution inputs.
    int leftInput = -1, rightInput = -1;
    int numOutputs = 0;
    std::shared_ptr<VLib> vlib;
};

} // namespace hqz::stage::audioprocessor
