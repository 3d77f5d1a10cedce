#pragma once
// The audio engine's entry point for the plug-in core: places the stereo source, weights the inputs by the
// dry balance and runs the current processing chain, switching to newly built chains with a fade-out of the
// old chain followed by a fade-in of the new one's input (0.05 s each).
//
// Threads:
// - control side (never overlapping one another): construction, setup, setNewData, setImpulseGain,
//   waitForPendingBuild, destruction. setup takes the processor lock (waiting for a running block).
// - audio thread: process, reset, setOffline and the other setters. process only tries the lock; it never
//   allocates, frees, waits, logs or throws, and always writes every output (silence while the processor
//   is busy or has no chain yet). Host blocks longer than the configured maximum are split.
// - chains are built on the "impulseLoader" pool and deleted on the "processorDeleter" pool.
//
// The processor must outlive nothing but itself: every chain and build it started is gone when it is
// destroyed (the pools must still be running then).

#include "common/utils/Benaphore.h"
#include "common/utils/RealtimeThreadPool.h"
#include "common/utils/ThreadPool.h"
#include "dsp/FadedProcessor.h"
#include "products/stage/ConfigData.h"
#include "products/stage/PositionProcessorChain.h"
#include "products/stage/PositionProcessorDTO.h"
#include "products/stage/VPackData.h"
#include "common/dsp/GainRamp.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace hqz::stage::audioprocessor {

class ImpulseAudioProcessor {
public:
    using PositionProcessorDTO = audioprocessor::PositionProcessorDTO;
    using PositionData = audioprocessor::PositionData;
    using EqBand = audioprocessor::EqBand;
    using Faded = hqz::dsp::FadedProcessor<PositionProcessorDTO, PositionProcessorChain>;
    using LoaderPool = hqz::ThreadPool<PositionProcessorChain*>;

    static constexpr int kMaxInputs = 16;
    static constexpr int kMaxOutputs = 16;
    // Longest block a chain processes at once (the convolution's limit); longer blocks are split.
    static constexpr int kMaxInternalBlock = 8192;

    explicit ImpulseAudioProcessor(std::shared_ptr<const hqz::stage::data::VPackData> pack);
    // The last processor of the process gone, the impulses and buffers kept for chain builds are freed.
    ~ImpulseAudioProcessor();
    ImpulseAudioProcessor(const ImpulseAudioProcessor&) = delete;
    ImpulseAudioProcessor& operator=(const ImpulseAudioProcessor&) = delete;

    // Control side. A new chain switcher for `config`; the output stays silent until the next DTO has been
    // built. False (nothing changed) for the configuration already in place, a sample rate not above 0,
    // a block size below 1, more than 16 inputs or outputs, no output, or inputs without both the left
    // and the right speaker.
    bool setup(ConfigData config, LoaderPool& loaderPool, hqz::RealtimeThreadPool& deleterPool);
    // Control side: queues a build of `dto`, cancelling the builds still queued; nothing before setup.
    void setNewData(const PositionProcessorDTO& dto);
    // Control side: waits until the newest build has finished (its chain is taken by the next block).
    // Meant for offline renders and tests. False when nothing was submitted since setup.
    bool waitForPendingBuild();

    // Audio thread. inputs: one per input channel of the configuration, outputs one per output channel.
    void process(float** inputs, float** outputs, int n);
    // Audio thread: the current chain and the one waiting to fade in back to silence (every filter state).
    void reset();

    void setDryBalance(float value) { dryBalance = value; }
    void setSourceCenter(float value) { sourceCenter = value; }
    void setSourceWidth(float value) { sourceWidth = value; }
    void setHighShelf(float value) { if (value != highShelf) highShelf = value; }
    void setLowShelf(float value) { if (value != lowShelf) lowShelf = value; }
    void setDryWet(float value) { dryWet.exchange(value); }
    void setImpulseGain(float value) { impulseGain.exchange(value); }
    // Audio thread, every block. A change of the flag makes a waiting or queued chain current without a
    // fade (a queued one as soon as it is built; the audio thread never waits for it).
    void setOffline(bool value);
    // The engine was skipped while its output was silent: a chain built meanwhile takes over at once, so
    // that the first sound after the pause already plays through it.
    void wakeAfterSilence();

    static double getLatencySamples() { return 64.0; }

    // Any thread: how often a chain had to reset because its signal was no longer finite (an input
    // holding NaN or an infinity, or so large that the convolution overflowed); those blocks played
    // their wet part, or all of it, as silence. Counts from construction; never reset.
    std::uint32_t processingResets() const { return resets.load(std::memory_order_relaxed); }

    // For diagnostics and tests (control side, or the audio thread between blocks).
    Faded* switcher() { return fadedProcessor.get(); }
    float getSampleRate() const { return sampleRate; }

private:
    void placeAndBalance(float** inputs, int n);
    void writeSilence(float** outputs, int n) const;

    std::shared_ptr<const hqz::stage::data::VPackData> pack;
    std::unique_ptr<Faded> fadedProcessor;
    std::vector<std::vector<float>> inputBuffers;
    std::array<float*, 32> inputPointers{};
    std::atomic<float> impulseGain{1.0f};
    float dryBalance = 0.5f;
    float sourceCenter = 0.5f;
    float sourceWidth = 1.0f;
    std::vector<hqz::common::dsp::GainRamp> balanceRamps;
    std::vector<std::vector<hqz::common::dsp::GainRamp>> placementRamps; // [source][target]
    bool rampsPrimed = false; // the ramps have seen their first block since set-up
    std::atomic<float> dryWet{0.0f};
    std::atomic<std::uint32_t> resets{0};
    uint64_t inputMask = 0;
    float highShelf = 1.0f;
    float lowShelf = 1.0f;
    float sampleRate = 44100.0f;
    Toolkit::Benaphore lock;
    ConfigData config;
    bool configured = false;
    bool offline = false;

    // Fixed by setup, read by process under the lock.
    int numInputs = 0;
    int blockSize = 0;
    int leftInput = -1, rightInput = -1;
    // Output count written while busy or unconfigured; kept outside the lock.
    std::atomic<int> silentOutputs{0};
};

} // namespace hqz::stage::audioprocessor
