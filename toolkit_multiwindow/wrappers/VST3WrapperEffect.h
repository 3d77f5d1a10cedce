#pragma once
// The plug-in's VST 3 face: one object that is component, audio processor and edit controller at once,
// owning one plug-in core (created in initialize, destroyed in terminate) and reaching it only through
// Toolkit::PluginInterface. It observes the core and turns its notifications into calls on the host's
// component handler.
//
// Threads:
// - initialize, terminate, activation, set-up, bus arrangements, state, the parameter and unit queries and
//   every extension run on the host's UI thread, which is the main thread; each such entry first runs what
//   the main-thread dispatcher holds, and so does the host's run loop when it offers one.
// - process runs on the host's audio thread: it never allocates, locks, waits or throws.
// - notify runs on whatever thread the core notifies from. Restart requests always reach the host on the
//   main thread (through the dispatcher); edits reach it on the notifying thread. A restart still queued
//   when the effect is terminated or destroyed does nothing.
//
// Host parameter ids: the core's parameters by host index (N of them), then 2080 MIDI-controller
// pseudo-parameters per MIDI input, then 16 program-change parameters per MIDI input.

#include "platform/vst3/BusList.h"
#include "platform/vst3/Controller.h"
#include "platform/vst3/ParameterContainer.h"
#include "platform/vst3/UnitList.h"
#include "toolkit_multiwindow/view/DispatchMain.h"
#include "toolkit_multiwindow/wrappers/CoreInterface.h"
#include "toolkit_multiwindow/wrappers/HostExtensions.h"
#include "toolkit_multiwindow/wrappers/RunLoopDescriptors.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {
namespace vst3 {

using namespace Steinberg;
using namespace Steinberg::Vst;

class VST3WrapperView;

// The component and the controller share the operation names setState and getState; these two faces keep
// them apart: the component's carry the plug-in state, the controller's have none to carry.
class ComponentStateFace : public IComponent {
public:
    tresult setState(IBStream* state) final { return setComponentStream(state); }
    tresult getState(IBStream* state) final { return getComponentStream(state); }

protected:
    virtual tresult setComponentStream(IBStream* state) = 0;
    virtual tresult getComponentStream(IBStream* state) = 0;
};

class ControllerStateFace : public IEditController {
public:
    tresult setState(IBStream*) final { return kNotImplemented; }
    tresult getState(IBStream*) final { return kNotImplemented; }
};

class VST3WrapperEffect final : public ComponentStateFace,
                                public IAudioProcessor,
                                public IProcessContextRequirements,
                                public ControllerStateFace,
                                public IEditController2,
                                public IConnectionPoint,
                                public IUnitInfo,
                                public IMidiMapping,
                                public INoteExpressionController,
                                public IKeyswitchController,
                                public IPrefetchableSupport,
                                public ChannelContext::IInfoListener,
                                public PluginObserver,
                                public Presonus::ISoundVariationController,
                                public Presonus::IInstrumentController,
                                public IParameterFunctionName,
                                public nks::INKS1Plugin,
                                public DescriptorWatcher {
public:
    static constexpr int32 kControllersPerBus = 2080;  // 16 channels x 130 controllers
    static constexpr int32 kControllersPerChannel = 130; // 0..127, channel pressure, pitch bend
    static constexpr int32 kProgramChangesPerBus = 16;
    static constexpr int32 kMaxChannels = 1024;

    // The class id under which the factory offers this effect.
    static constexpr Uid classId = makeUid(0x48515A53, 0x7374616C, 0x56535433, 0x00010103);

    VST3WrapperEffect();
    VST3WrapperEffect(const VST3WrapperEffect&) = delete;
    VST3WrapperEffect& operator=(const VST3WrapperEffect&) = delete;

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPluginBase (both faces)
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override;

    // IProcessContextRequirements
    uint32 getProcessContextRequirements() override { return 0; }

    // IEditController
    tresult setComponentState(IBStream*) override { return kNotImplemented; }
    int32 getParameterCount() override;
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID, ParamValue valueNormalized) override { return valueNormalized; }
    ParamValue plainParamToNormalized(ParamID, ParamValue plainValue) override { return plainValue; }
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    IPlugView* createView(FIDString name) override;

    // IEditController2
    tresult setKnobMode(KnobMode mode) override;
    tresult openHelp(TBool) override { return kResultFalse; }
    tresult openAboutBox(TBool) override { return kResultFalse; }

    // IConnectionPoint
    tresult connect(IConnectionPoint* other) override;
    tresult disconnect(IConnectionPoint* other) override;
    tresult notify(IMessage*) override { return kResultFalse; }

    // IUnitInfo
    int32 getUnitCount() override;
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;
    int32 getProgramListCount() override;
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
    tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
    tresult getProgramInfo(ProgramListID, int32, CString, String128) override { return kResultFalse; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override;
    tresult selectUnit(UnitID unitId) override;
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) override;
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kResultFalse; }

    // IMidiMapping
    tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller, ParamID& id) override;

    // INoteExpressionController
    int32 getNoteExpressionCount(int32 busIndex, int16 channel) override;
    tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 index, NoteExpressionTypeInfo& info) override;
    tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                           NoteExpressionValue valueNormalized, String128 string) override;
    tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                           const TChar* string, NoteExpressionValue& valueNormalized) override;

    // IKeyswitchController
    int32 getKeyswitchCount(int32 busIndex, int16 channel) override;
    tresult getKeyswitchInfo(int32 busIndex, int16 channel, int32 index, KeyswitchInfo& info) override;

    // IPrefetchableSupport
    tresult getPrefetchableSupport(uint32& prefetchable) override;

    // ChannelContext::IInfoListener
    tresult setChannelContextInfos(IAttributeList* list) override;

    // IParameterFunctionName
    tresult getParameterIDFromFunctionName(UnitID unitId, FIDString functionName, ParamID& paramId) override;

    // Presonus::ISoundVariationController
    void* getSoundVariationInfo() override;
    TBool isSoundVariationEventSupported() override;
    TBool isDisableKeySwitchesSupported() override;
    tresult disableKeySwitches(TBool disable) override;
    TBool areKeySwitchesDisabled() override;

    // Presonus::IInstrumentController
    TBool hasCapability(int32 kind) override;
    tresult setInstrumentObserver(void* observer) override;
    tresult getKeyAssignment(void* assignment, int32 key, int16 channel) override;
    TBool isDrumInstrument(int32 key, int16 channel) override;
    tresult getMiddleC(int32& middleC) override;
    tresult setMiddleC(int32 middleC) override;

    // nks::INKS1Plugin
    int32 nksMessage(int32 messageId, void* unused, void* result) override;

    // DescriptorWatcher: the dispatcher's wake-up descriptor became readable in the host's run loop. The
    // descriptor is the process's, shared by every instance: it is registered once per run loop.
    void descriptorReady() override;

    // IComponent::setState and getState: the plug-in state (see ComponentStateFace).
    tresult setComponentStream(IBStream* state) override;
    tresult getComponentStream(IBStream* state) override;

    // Toolkit::PluginObserver: the core's notifications, on the core's thread.
    bool notify(int code, void* data) override;

    // The core, null outside initialize..terminate. For the editor view.
    PluginInterface* getPlugin() const { return plugin; }
    // The host context's run loop, null when it offers none. For the editor view.
    Linux::IRunLoop* getRunLoop() const { return runLoop; }
    // Editor views of this effect, told when the core goes (main thread).
    void addView(VST3WrapperView* view);
    void removeView(VST3WrapperView* view);

private:
    ~VST3WrapperEffect();

    // Nearest integer (ties to even) of value x scale, clamped to 0..scale; NaN reads as 0.
    static int32 toMidiValue(double value, int32 scale);

    void pumpMainThread();
    void applyProcessSetup(double rate, int32 maxBlock, int32 mode);
    // The main input for inMask (nothing when it is 0), shown with mainArrangement, then the side chains.
    void addInputBuses(std::uint64_t inMask, SpeakerArrangement mainArrangement);
    void addOutputBuses(std::uint64_t outMask, int32 count, SpeakerArrangement arrangement);
    void clearAudioBuses();
    // Passes a request to the core with a zeroed buffer of at least kRequestTextCapacity bytes holding
    // `size` bytes of `data`, and copies them back. False without a core or when the request is unknown.
    bool request(const char* name, void* data, std::size_t size);
    bool nksSupported();
    bool sendNksMessage(int32 messageId, int32 size, const void* payload);
    void dispatchRestart(int32 flags);
    // Tells the host, on the main thread, that the project changed (IComponentHandler2::setDirty).
    void dispatchDirty();
    // Held while a host call changes the core's state itself (parameters, state, layout, set-up): the
    // core's change notifications meanwhile are the host's own doing.
    struct HostChange {
        explicit HostChange(std::atomic<int32>& count) : count(count) { count.fetch_add(1); }
        ~HostChange() { count.fetch_sub(1); }
        HostChange(const HostChange&) = delete;
        HostChange& operator=(const HostChange&) = delete;
        std::atomic<int32>& count;
    };
    int32 parameterIndexForId(ParamID id) const; // -1 when id is not a core parameter
    void addCoreEvent(const PluginEvent& event);
    void convertParameterChanges(IParameterChanges* changes);
    void convertEvents(IEventList* events);
    void sendOutputEvents(IEventList* events);

    std::atomic<uint32> refCount{1};
    PluginInterface* plugin = nullptr;
    ParameterContainer parameters;
    int32 coreParameterCount = 0;
    int32 midiInputCount = 0;
    int32 firstMidiControllerId = 0;
    int32 firstProgramChangeId = 0;
    std::atomic<int32> hostSettingCount{0};
    std::atomic<int32> hostChangeCount{0}; // main-thread host calls in progress (HostChange)
    Steinberg::Vst::ProcessContext processContext{};
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
    std::vector<float> inputScratch;
    std::vector<float> outputScratch;
    std::string hostName;
    nks::INKSHostMessages* nksHost = nullptr;
    std::shared_ptr<hqz::utils::DispatchMain> dispatcher;
    // Lives from initialize to terminate; restart requests queued for the main thread hold it weakly.
    std::shared_ptr<int> initialized;
    std::atomic<IComponentHandler*> componentHandler{nullptr};
    IConnectionPoint* peer = nullptr;
    Linux::IRunLoop* runLoop = nullptr;
    std::vector<VST3WrapperView*> views;
    BusList audioInputs;
    BusList audioOutputs;
    BusList eventInputs;
    BusList eventOutputs;
    UnitList units;
    float* inputPointers[kMaxChannels] = {};
    float* outputPointers[kMaxChannels] = {};
};

} // namespace vst3

using vst3::VST3WrapperEffect;

} // namespace Toolkit
