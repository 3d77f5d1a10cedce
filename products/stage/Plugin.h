#pragma once
// hqz::stage::Plugin: the stage reverb behind Toolkit::PluginInterface. Created only as
// AudioPluginFinal<Plugin> (createPluginInstance), which adds the parameter table, the processing lock and
// the floating-point guard around every operation below.
//
// What it owns: the stage data model (one per output-layout category), the impulse-response pack reference,
// the audio engine (ImpulseAudioProcessor), the view models that join the model and the parameters to the
// engine and the GUI, one Channel record per input and output speaker, the silence gate and the A/B
// snapshot. The two engine pools ("impulseLoader", "processorDeleter") are process-wide and never owned.
//
// Threads:
// - process and reset: the audio thread (or the host's thread for reset), always under the processing
//   lock held by the final class. They never allocate, lock, wait, log or throw.
// - construction, init, start, setupChannelConfig3D, setState: the host's control thread (start, the
//   layout change and setState under the processing lock).
// - getState, the A/B operations and the meters' reads: host or GUI thread, without the lock.
// - handleRequest: host or GUI thread, without the lock. The stage-position requests of our own hosts
//   (PluginInterface.h) read and select positions of the data model as the editor's stage view does, so
//   they share its rule: one thread at a time changes the model, never the audio thread.
#include "common/dsp/GainRamp.h"
#include "common/utils/ValueTree.h"
#include "products/stage/EQParameterWrapper.h"
#include "products/stage/VPackData.h"
#include "toolkit_multiwindow/AudioPluginBase.h"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VLib;
namespace spdlog {
class logger;
}
namespace hqz {
class RealtimeSettingsCache;
class RealtimeThreadPool;
namespace common::utils {
class Settings;
}
} // namespace hqz
namespace hqz::stage {
class BitMapLoader;
struct StatePlan;
namespace audioprocessor {
class ImpulseAudioProcessor;
}
namespace audioviewmodel {
class ImpulseAudioViewModel;
class ImpulseAudioProcessorControl;
} // namespace audioviewmodel
namespace view_model {
class ImpulseViewModel;
class InterPluginViewModel;
} // namespace view_model

// Skips the engine after holdTime seconds in which both input and output were silent (a sound just fed in
// keeps it awake while its response is still on the way); woken by the first non-silent input block. The
// plug-in lengthens the hold by the stage model's largest delay at each start, so that the silence between
// a response's early part and a delayed microphone does not put it to sleep.
struct SilenceGate {
    static constexpr double kHoldTime = 0.25;
    std::optional<double> sampleRate;
    double holdTime = kHoldTime;
    std::int64_t silentSamples = std::numeric_limits<std::int64_t>::max(); // starts asleep
    std::shared_ptr<VLib> vlib;

    // Asleep while more than holdTime x sampleRate samples of silent input and output were counted.
    bool asleep() const;
    // Adds frames silent samples, saturating at the largest value.
    void countSilent(int frames);
};

class Plugin : public AudioPluginBase {
public:
    static constexpr int kLatencySamples = 64;

    // One input or output channel: the smoothed output gain and the meters. The meter fields are written by
    // the audio thread and read (and their read flags set) by the GUI thread without a lock.
    struct Channel {
        std::uint64_t speaker = 0;
        hqz::common::dsp::GainRamp gain{5e-5f, 1.0f, hqz::common::dsp::GainRamp::kSteady, 1.0f, 1.0f};
        float meanSquareState = 0.0f;
        float meanSquareCoefficient = 0.0f;
        std::shared_ptr<VLib> vlib;
        std::atomic<float> rmsSquared{0.0f};
        std::atomic<float> peak{0.0f};
        std::atomic<bool> rmsSquaredRead{false};
        std::atomic<bool> peakRead{false};

        Channel();
        Channel(const Channel& other);
        Channel& operator=(const Channel& other);
        // GUI side: the largest value since the last read; the next block starts afresh.
        float getPeak();
        float getRmsSquared();
        // Ramp at rest at g, meters cleared.
        void restAt(float g);
    };

    struct SpeakerControl {
        float outputGain = 1.0f;
        float solo = 0.0f;
    };

    // pack: null takes the embedded pack.
    explicit Plugin(std::shared_ptr<const data::VPackData> pack = nullptr);
    ~Plugin() override;

    // ---- Identity and requests ----
    std::uint32_t getProductId() override { return 0x7374616C; }
    std::uint32_t getManufacturerId() override { return 0x48515A53; }
    std::uint32_t getVersionNumber() override { return 0x00010103; }
    const char* getProductText() override;
    const char* getManufacturerText() override;
    const char* getVersionText() override;
    bool isInstrument() override { return false; }
    bool handleRequest(const char* name, void* data) override;

    // ---- Set-up and activation ----
    void init() override;
    bool start() override;
    void reset() override;
    bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask, int buses) override;
    void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask, int buses) override;
    static void setChannelCoefficients(Channel& channel, double sampleRate);

    // ---- Audio ----
    // Input samples that are not finite (NaN, infinities) are taken as silence; the other samples and
    // channels play as they are.
    void process(float** inputs, float** outputs, int frames) override;
    void applyOutputStage(float** outputs, int frames);
    static void processChannelOutput(Channel& channel, float* buffer, int frames, float gain, bool metersOn);

    // ---- State ----
    int getState(void** chunk) override;
    void freeState(void* chunk) override;
    bool setState(const void* data, int size) override;
    bool setGuiData(const nlohmann::json& data) override;
    nlohmann::json saveState() override;
    bool loadState(const nlohmann::json& data) override;
    nlohmann::json getParametersState() override;
    void setParametersState(const nlohmann::json& parameters) override;
    nlohmann::json saveCustom() override;
    bool loadCustom(const nlohmann::json& custom) override;

    // ---- A/B comparison (GUI thread) ----
    nlohmann::json getABState();
    bool setABState(const nlohmann::json& snapshot);
    void copyABState();
    // False when the stored side could not be loaded: then nothing changed, the snapshot included.
    bool switchABState();
    const nlohmann::json& getABSnapshot() const { return abSnapshot; }

    // ---- The editor's script objects (PluginScriptObjects.cpp; GUI thread) ----
    // Installs the plug-in's script objects in the editor's machine (the request "registerSquirrel"): the
    // log as print function, the speaker functions, the classes Channel, Plugin, Notification and those
    // of the view models with their root instances and forwarders. Throws Toolkit::ScriptRegistrationError
    // when a forwarder text fails to run, std::runtime_error when the machine refuses a registration.
    void registerSquirrel(void* vm);
    // Loads the picture fileName of the picture folder on a worker and hands it to the script's root
    // function setLoadedBitmap(id, bitmap) on the main thread, only while the editor that asked is open.
    // A name leaving the picture folder is refused (std::invalid_argument).
    void loadBitmapAsync(int id, const std::string& fileName, float scale);
    common::utils::Settings& getSettings() { return *settings; }
    void* getGuiVm() const { return guiVm; }

    // ---- Default data model ----
    void setDefaultDataModel(std::uint64_t outputMask);
    int defaultPositionIndex();
    // The position a new instance starts at on the current stage, whatever an earlier state or selection
    // left: the setting "defaultPositionIndex" when it names a position, else the default stage's current
    // one (0 when the stage lacks it). Forgets the pending index (keeps the setting's, as above).
    int startingPositionIndex();

    // ---- For the GUI, the host adapters and tests ----
    const ValueTree& getDataModel() const { return dataModel; }
    ValueTree& getDataModel() { return dataModel; }
    const std::vector<Channel>& getInputChannels() const { return inputChannels; }
    std::vector<Channel>& getOutputChannels() { return outputChannels; }
    SpeakerControl& speakerControl(int speakerIndex) { return speakerControls.at(static_cast<std::size_t>(speakerIndex)); }
    const SilenceGate& getSilenceGate() const { return *silenceGate; }
    audioprocessor::ImpulseAudioProcessor& getProcessor() { return *processor; }
    view_model::ImpulseViewModel& getImpulseViewModel() { return *impulseViewModel; }
    audioviewmodel::ImpulseAudioViewModel& getImpulseAudioViewModel() { return *impulseAudioViewModel; }
    std::optional<int> getPendingPositionIndex() const { return pendingPositionIndex; }
    std::optional<int> getLayoutCategory() const { return layoutCategory; }
    bool isGuiOpen() const { return guiOpen; }
    const std::string& getLastStateRefusal() const { return lastStateRefusal; }
    // What the last state taken named but could not keep (a position the stage does not have, and the
    // position taken instead); empty when it was taken as saved.
    const std::string& getLastStateFallback() const { return lastStateFallback; }
    bool presetCreation();
    // Counts engine resets made by the bypass path (diagnostics and tests).
    int getBypassResetCount() const { return bypassResetCount; }

private:
    // The view models' notifier: their change notifications go to the GUI as before, and every one of
    // them is also a change of the saved state (kStateChanged).
    class ModelChangeNotifier final : public Toolkit::INotifier {
    public:
        explicit ModelChangeNotifier(Plugin& owner) : owner(owner) {}
        void postNotification(int value) override;

    private:
        Plugin& owner;
    };
    // Tells the observers that the saved state changed (kStateChanged).
    void stateChanged();

    bool anyOutputSoloed() const;
    // One block of clean (finite) input.
    void processBlock(float** inputs, float** outputs, int frames);
    float outputGainOf(const Channel& channel, bool anySolo) const;
    void declareParameters();
    void declareEqualizerParameters();
    void bindStage(int positionIndex);
    void applySnapshotParameters(nlohmann::json parameters);
    bool applyState(const StatePlan& plan);
    // Why the position the plan names cannot be taken (the stage it selects in has no such position), else
    // empty. Such a state is taken all the same, at the default position.
    std::string missingStatePosition(const StatePlan& plan) const;
    // Keeps (and logs) what a state taken could not keep, from missingStatePosition's answer; empty clears it.
    void noteStateFallback(const std::string& missing);
    // Logs and keeps the reason of a refused state; false.
    bool refuseState(const std::string& reason);
    // positionMissing: the index names no position of the stage; the default position is taken instead.
    void applyCustom(std::optional<int> positionIndex, const std::optional<ValueTree>& model, bool positionMissing);
    void restoredParameters();
    void restoreEqualizer(const nlohmann::json& parameters);

    std::optional<int> pendingPositionIndex;
    std::optional<int> layoutCategory;
    std::array<SpeakerControl, 51> speakerControls{};
    float dryBalance = 0.5f;
    float sourceCenter = 0.5f;
    float sourceWidth = 1.0f;
    float dryWet = 1.0f;
    float highShelf = 1.0f;
    float lowShelf = 1.0f;
    float width = 1.0f;
    float reverbTime = 1.8f;
    nlohmann::json abSnapshot;
    std::string lastStateRefusal; // why the last refused state was refused; empty after an accepted one
    std::string lastStateFallback; // what the last accepted state could not keep (see getLastStateFallback)
    std::vector<Channel> inputChannels;
    std::vector<Channel> outputChannels;
    std::atomic<bool> guiOpen{false};
    std::shared_ptr<VLib> vlib;
    std::shared_ptr<spdlog::logger> logger;
    bool bypassResetDone = false;
    int bypassResetCount = 0;
    std::unique_ptr<BitMapLoader> dispatcher;
    void* guiVm = nullptr;
    // Replaced when the editor closes: picture deliveries of an earlier editor see it expired.
    std::shared_ptr<int> guiSession = std::make_shared<int>(0);
    ValueTree dataModel{"dataModel"};
    ModelChangeNotifier modelNotifier{*this};
    std::shared_ptr<const data::VPackData> pack;
    EQParameterWrapper eqParameters;
    std::unique_ptr<audioprocessor::ImpulseAudioProcessor> processor;
    std::unique_ptr<audioviewmodel::ImpulseAudioProcessorControl> processorControl;
    std::unique_ptr<SilenceGate> silenceGate;
    std::unique_ptr<audioviewmodel::ImpulseAudioViewModel> impulseAudioViewModel;
    std::unique_ptr<view_model::ImpulseViewModel> impulseViewModel;
    std::unique_ptr<view_model::InterPluginViewModel> interPluginViewModel;
    std::unique_ptr<hqz::common::utils::Settings> settings;
    std::unique_ptr<RealtimeSettingsCache> settingsCache;
    std::optional<int> presetCreationHandle;
    std::map<int, ValueTree> layoutModels;
    std::array<float*, 8> engineInputs{};
    // Clean copies of the input channels that hold a sample that is not finite: one block per channel,
    // sized by start (a longer block is processed in pieces).
    std::vector<float> inputScratch;
    bool poolsStarted = false;
};

} // namespace hqz::stage
