// The edit-controller side of VST3WrapperEffect: parameters, units, the core's notifications and the
// host extensions.

#include "platform/vst3/Strings.h"
#include "toolkit_multiwindow/wrappers/NksPalette.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Toolkit::vst3 {
namespace {

// Host texts are String128 buffers of 128 UTF-16 units; text converted for the core is cut to 127
// bytes, leaving room for its terminator.
constexpr std::size_t kTextUnits = 128;
// Every instance's setKnobMode stores into this one value, so the last call from any instance
// wins.
std::atomic<int32> knobMode{0}; // process-wide, as hosts expect

// The core's list of parameters whose titles changed.
struct TitleChanges {
    // The core passes count entries in indices; with a null indices no entry is read, although the
    // titles-changed restart is still dispatched.
    uint32 count;
    const int32* indices;
};

} // namespace

int32 VST3WrapperEffect::parameterIndexForId(ParamID id) const
{
    // Ids from coreParameterCount upward are the MIDI pseudo-parameters and never reach the core:
    // with 10 core parameters, id 12 gives -1 at once. The core's answer is range-checked again,
    // so a wrong index from it also gives -1.
    if (plugin == nullptr || id >= static_cast<uint32>(coreParameterCount))
        return -1;
    const int32 index = plugin->getParameterIndexFromHostIndex(static_cast<int>(id));
    return index >= 0 && index < coreParameterCount ? index : -1;
}

int32 VST3WrapperEffect::getParameterCount()
{
    // Answered from the parameter table built for the host, without asking the core.
    return parameters.count();
}

tresult VST3WrapperEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    pumpMainThread();
    // An index outside the table gives a null entry and kResultFalse; otherwise the stored
    // ParameterInfo is copied whole.
    const Parameter* p = parameters.at(paramIndex);
    if (p == nullptr)
        return kResultFalse;
    info = p->info;
    return kResultOk;
}

ParamValue VST3WrapperEffect::getParamNormalized(ParamID id)
{
    const int32 index = parameterIndexForId(id);
    // Unknown ids and pseudo-parameters read as 0.0; the core's float value is widened.
    return index < 0 ? 0.0 : static_cast<ParamValue>(plugin->getParameterValue(index));
}

tresult VST3WrapperEffect::setParamNormalized(ParamID id, ParamValue value)
{
    pumpMainThread();
    const int32 index = parameterIndexForId(id);
    if (index < 0)
        return kResultFalse;
    // The guard on hostChangeCount spans the set: notify's kStateChanged marks the project dirty
    // only while that count is zero, so a change the host made itself is not reported back to it.
    HostChange change(hostChangeCount);
    // While the count is above zero, the kParameterValueChanged notification the core may send is
    // not echoed back to the host as performEdit.
    hostSettingCount.fetch_add(1);
    plugin->setParameterValue(index, static_cast<float>(value));
    hostSettingCount.fetch_sub(1);
    return kResultOk;
}

tresult VST3WrapperEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
    pumpMainThread();
    if (string == nullptr)
        return kInvalidArgument;
    const int32 index = parameterIndexForId(id);
    if (index >= 0) {
        char text[kParameterTextCapacity] = {};
        plugin->getParameterDisplayString(index, static_cast<float>(valueNormalized), text);
        // The last byte is forced to zero, so even a core that fills the whole buffer leaves a
        // terminated text.
        text[kParameterTextCapacity - 1] = 0;
        widenBytes(text, string, kTextUnits);
        return kResultOk;
    }
    // MIDI-controller and program-change pseudo-parameters read as a 7-bit value.
    const auto pseudoEnd = static_cast<uint32>(firstProgramChangeId + kProgramChangesPerBus * midiInputCount);
    if (plugin != nullptr && id >= static_cast<uint32>(coreParameterCount) && id < pseudoEnd) {
        char text[8];
        // Eight bytes are enough for any 7-bit value in decimal, such as "127" and its terminator.
        std::snprintf(text, sizeof text, "%d", toMidiValue(valueNormalized, 127));
        widenBytes(text, string, kTextUnits);
        return kResultOk;
    }
    return kResultFalse;
}

tresult VST3WrapperEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    pumpMainThread();
    const int32 index = parameterIndexForId(id);
    if (index < 0 || string == nullptr)
        return kResultFalse;
    std::string text = utf16ToUtf8(string, kTextUnits);
    if (text.size() > kTextUnits - 1)
        text.resize(kTextUnits - 1);
    // The core signals text it cannot read with a negative or NaN value, and that becomes
    // kResultFalse.
    const float value = plugin->getParameterValueFromString(index, text.c_str());
    if (value < 0.0f || std::isnan(value))
        return kResultFalse;
    valueNormalized = value;
    return kResultOk;
}

tresult VST3WrapperEffect::setComponentHandler(IComponentHandler* handler)
{
    pumpMainThread();
    // The new handler gets its reference before it becomes visible. Because of the exchange, a
    // concurrent componentHandler.load() sees either the old or the new handler. Passing the
    // current handler again adds one reference and releases one, so its count stays the same.
    if (handler != nullptr)
        handler->addRef();
    if (IComponentHandler* old = componentHandler.exchange(handler))
        old->release();
    return kResultOk;
}

IPlugView* VST3WrapperEffect::createView(FIDString name)
{
    pumpMainThread();
    if (name == nullptr || std::strcmp(name, "editor") != 0 || plugin == nullptr)
        return nullptr;
    // The core serves one editor at a time: a second view while another holds an editor is refused here,
    // before the host tries to attach it.
    for (const VST3WrapperView* other : views)
        if (other->getNativeView() != nullptr)
            return nullptr;
    // The view is offered only when an editor can be made: its GUI is made here, ready for getSize.
    auto* view = new VST3WrapperView(this);
    // If no editor can be made, the view is released and the host receives null, so it never holds
    // a view that cannot report a size.
    if (!view->ensureView()) {
        view->release();
        return nullptr;
    }
    return view;
}

void VST3WrapperEffect::addView(VST3WrapperView* view)
{
    // The views list holds plain pointers and takes no references; createView reads it to find a
    // view that holds an editor.
    views.push_back(view);
}

void VST3WrapperEffect::removeView(VST3WrapperView* view)
{
    // std::erase removes every entry equal to view, so a view listed twice is removed in one call.
    std::erase(views, view);
}

tresult VST3WrapperEffect::setKnobMode(KnobMode mode)
{
    knobMode.store(mode);
    return kResultOk;
}

tresult VST3WrapperEffect::connect(IConnectionPoint* other)
{
    if (other == nullptr)
        return kInvalidArgument;
    // Only one peer is held: a second connect is refused until disconnect of the same object.
    if (peer != nullptr)
        return kResultFalse;
    other->addRef();
    peer = other;
    return kResultOk;
}

tresult VST3WrapperEffect::disconnect(IConnectionPoint* other)
{
    // A disconnect naming any object but the held peer is refused and leaves the peer in place.
    if (peer == nullptr || other != peer)
        return kResultFalse;
    peer->release();
    peer = nullptr;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Units

int32 VST3WrapperEffect::getUnitCount()
{
    // The unit and program-list queries are answered by units, which holds that state.
    return units.unitCount();
}

tresult VST3WrapperEffect::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    return units.unitInfo(unitIndex, info);
}

int32 VST3WrapperEffect::getProgramListCount()
{
    return units.programListCount();
}

tresult VST3WrapperEffect::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    return units.programListInfo(listIndex, info);
}

tresult VST3WrapperEffect::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    // A null name is refused here, before units writes into it.
    if (name == nullptr)
        return kInvalidArgument;
    return units.programName(listId, programIndex, name);
}

UnitID VST3WrapperEffect::getSelectedUnit()
{
    return units.selectedUnit();
}

tresult VST3WrapperEffect::selectUnit(UnitID unitId)
{
    units.select(unitId);
    return kResultOk;
}

tresult VST3WrapperEffect::getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId)
{
    // Only event input buses answer. The unsigned cast turns a negative channel into a large
    // value, so channels outside 0-15 are refused in one test.
    if (type != kEvent || dir != kInput || busIndex < 0 || busIndex >= midiInputCount
        || static_cast<uint32>(channel) >= 16)
        return kResultFalse;
    // Bus 1, channel 3, for example, gives firstProgramChangeId + kProgramChangesPerBus + 3.
    unitId = firstProgramChangeId + busIndex * kProgramChangesPerBus + channel;
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Published extensions

tresult VST3WrapperEffect::getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber controller, ParamID& id)
{
    // 0-129 covers the 128 controller numbers plus the SDK's aftertouch (128) and pitch-bend (129)
    // numbers.
    if (controller > 129 || controller < 0)
        return kResultFalse;
    // Each bus takes a block of kControllersPerBus ids and each channel a block of
    // kControllersPerChannel within it. Bus 0, channel 2, controller 7 therefore maps to
    // coreParameterCount + 2 * kControllersPerChannel + 7.
    id = static_cast<ParamID>(coreParameterCount + busIndex * kControllersPerBus + channel * kControllersPerChannel
                              + controller);
    return kResultOk;
}

int32 VST3WrapperEffect::getNoteExpressionCount(int32, int16)
{
    return plugin != nullptr ? plugin->getNoteExpressionCount() : 0;
}

tresult VST3WrapperEffect::getNoteExpressionInfo(int32, int16, int32 index, NoteExpressionTypeInfo& info)
{
    if (plugin == nullptr)
        return kResultFalse;
    const int32 id = plugin->getNoteExpressionId(index);
    // An id of -1 from the core marks an index it does not have.
    if (id == -1)
        return kResultFalse;
    const char* title = plugin->getNoteExpressionTitle(index);
    const char* shortTitle = plugin->getNoteExpressionShortTitle(index);
    const char* units = plugin->getNoteExpressionUnits(index);
    // Everything after typeId is zeroed before it is filled, so the unused tails of the widened
    // text fields read zero.
    std::memset(reinterpret_cast<char*>(&info) + sizeof info.typeId, 0, sizeof info - sizeof info.typeId);
    info.typeId = static_cast<NoteExpressionTypeID>(id);
    widenBytes(title, info.title);
    widenBytes(shortTitle, info.shortTitle);
    widenBytes(units, info.units);
    info.unitId = -1;
    info.valueDesc.defaultValue = plugin->getNoteExpressionDefaultValue(index);
    // The range is fixed at 0-1; only the default value and the flags come from the core.
    info.valueDesc.minimum = 0.0;
    info.valueDesc.maximum = 1.0;
    info.valueDesc.stepCount = 0;
    info.associatedParameterId = 0;
    info.flags = plugin->getNoteExpressionFlags(index);
    return kResultOk;
}

tresult VST3WrapperEffect::getNoteExpressionStringByValue(int32, int16, NoteExpressionTypeID id,
                                                          NoteExpressionValue valueNormalized, String128 string)
{
    if (plugin == nullptr || string == nullptr)
        return kResultFalse;
    char text[kParameterTextCapacity] = {};
    // Here the type id, not a list index, goes to the core.
    plugin->getNoteExpressionString(static_cast<int>(id), static_cast<float>(valueNormalized), text);
    text[kParameterTextCapacity - 1] = 0;
    widenBytes(text, string, kTextUnits);
    return kResultOk;
}

tresult VST3WrapperEffect::getNoteExpressionValueByString(int32, int16, NoteExpressionTypeID id, const TChar* string,
                                                          NoteExpressionValue& valueNormalized)
{
    if (plugin == nullptr || string == nullptr)
        return kResultFalse;
    std::string text = utf16ToUtf8(string, kTextUnits);
    if (text.size() > kTextUnits - 1)
        text.resize(kTextUnits - 1);
    const float value = plugin->getNoteExpressionValueFromString(static_cast<int>(id), text.c_str());
    if (value < 0.0f || std::isnan(value))
        return kResultFalse;
    valueNormalized = value;
    return kResultOk;
}

int32 VST3WrapperEffect::getKeyswitchCount(int32, int16)
{
    return plugin != nullptr ? plugin->getKeyswitchCount() : 0;
}

tresult VST3WrapperEffect::getKeyswitchInfo(int32, int16, int32 index, KeyswitchInfo& info)
{
    if (plugin == nullptr)
        return kResultFalse;
    const int32 id = plugin->getKeyswitchId(index);
    if (id == -1)
        return kResultFalse;
    // Only the typeId, titles and fixed fields below are reported; the key range is left at 0-0.
    std::memset(reinterpret_cast<char*>(&info) + sizeof info.typeId, 0, sizeof info - sizeof info.typeId);
    info.typeId = static_cast<KeyswitchTypeID>(id);
    widenBytes(plugin->getKeyswitchTitle(index), info.title);
    widenBytes(plugin->getKeyswitchShortTitle(index), info.shortTitle);
    info.keyswitchMin = 0;
    info.keyswitchMax = 0;
    info.keyRemapped = -1;
    info.unitId = -1;
    info.flags = 0;
    return kResultOk;
}

tresult VST3WrapperEffect::getPrefetchableSupport(uint32& prefetchable)
{
    prefetchable = kIsYetPrefetchable;
    // flag starts at 1 and carries into the second request whatever the first left in it. If the
    // core reports disablePrefetch as 1, the answer is never-prefetchable, unless a later answered
    // prefetch request overrides it with yet or not-yet.
    uint8 flag = 1;
    if (request("disablePrefetch", &flag, 1) && flag != 0)
        prefetchable = kIsNeverPrefetchable;
    if (request("prefetch", &flag, 1))
        prefetchable = flag != 0 ? kIsYetPrefetchable : kIsNotYetPrefetchable;
    return kResultOk;
}

tresult VST3WrapperEffect::setChannelContextInfos(IAttributeList* list)
{
    if (list == nullptr)
        return kResultOk;
    TChar name[128] = {};
    // getString takes the size in bytes, sizeof name, which is 128 UTF-16 units; the last unit is
    // then zeroed in case the host filled them all.
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultOk) {
        name[127] = 0;
        const std::string text = utf16ToUtf8(name, 128);
        // The core reads a terminated text of at most kRequestTextCapacity bytes.
        std::string bounded = text.substr(0, kRequestTextCapacity - 1);
        // size + 1 includes the std::string terminator, so the core receives a terminated text.
        request("hostChannelName", bounded.data(), bounded.size() + 1);
    }
    int64 colour = 0;
    if (list->getInt(ChannelContext::kChannelColorKey, colour) == kResultOk) {
        // Only the low 32 bits of the 64-bit attribute reach the core.
        auto low = static_cast<uint32>(colour & 0xFFFFFFFF);
        request("hostChannelColor", &low, sizeof low);
    }
    return kResultOk;
}

tresult VST3WrapperEffect::getParameterIDFromFunctionName(UnitID unitId, FIDString functionName, ParamID& paramId)
{
    paramId = kNoParamId;
    if (functionName == nullptr)
        return kResultFalse;
    // PanPosCenterX is acknowledged only on the root unit and PanPosCenterY on any unit; both
    // return kResultOk with paramId left at kNoParamId.
    if ((std::strcmp(functionName, "PanPosCenterX") == 0 && unitId == kRootUnitId)
        || std::strcmp(functionName, "PanPosCenterY") == 0)
        return kResultOk;
    return kResultFalse;
}

// ---------------------------------------------------------------------------------------------------------
// Requests by name and the unpublished extensions

bool VST3WrapperEffect::request(const char* name, void* data, std::size_t size)
{
    if (plugin == nullptr)
        return false;
    // The core works on this zeroed buffer, never on the caller's data. The buffer is at least 16
    // bytes and aligned to 8, so the core may write its whole width even when the caller passed
    // one byte.
    alignas(8) unsigned char buffer[std::max<std::size_t>(kRequestTextCapacity, 16)] = {};
    // Data longer than the buffer is cut to the buffer's size, both in and out.
    const std::size_t used = std::min(size, sizeof buffer);
    if (data != nullptr && used > 0)
        std::memcpy(buffer, data, used);
    const bool answered = plugin->handleRequest(name, buffer);
    // The answer is copied back only when the core handled the request, so an unanswered request
    // leaves the caller's default untouched.
    if (answered && data != nullptr && used > 0)
        std::memcpy(data, buffer, used);
    return answered;
}

void* VST3WrapperEffect::getSoundVariationInfo()
{
    void* info = nullptr;
    return request("getSoundVariationInfo", &info, sizeof info) ? info : nullptr;
}

TBool VST3WrapperEffect::isSoundVariationEventSupported()
{
    int32 value = 0;
    // Only a reported value of exactly 1 counts as support.
    return request("isSoundVariationEventSupported", &value, sizeof value) && value == 1;
}

TBool VST3WrapperEffect::isDisableKeySwitchesSupported()
{
    uint8 value = 0;
    return request("isDisableKeySwitchesSupported", &value, 1) ? value : 0;
}

tresult VST3WrapperEffect::disableKeySwitches(TBool disable)
{
    if (plugin == nullptr)
        return kInternalError;
    uint8 value = disable;
    return request("disableKeySwitches", &value, 1) ? kResultOk : kNotImplemented;
}

TBool VST3WrapperEffect::areKeySwitchesDisabled()
{
    uint8 value = 0;
    return request("areKeySwitchesDisabled", &value, 1) ? value : 0;
}

TBool VST3WrapperEffect::hasCapability(int32 kind)
{
    static constexpr const char* kRequests[] = {"canReportKeyAssignment", "canReportDrumInstrument",
                                                "canReportMiddleC", "canModifyMiddleC"};
    // kind 1 to 4 picks an entry of kRequests by kind - 1: kind 3, for example, asks
    // "canReportMiddleC"; anything else answers 0.
    if (kind < 1 || kind > 4)
        return 0;
    uint8 value = 0;
    return request(kRequests[kind - 1], &value, 1) ? value : 0;
}

tresult VST3WrapperEffect::setInstrumentObserver(void* observer)
{
    return request("setInstrumentObserver", &observer, sizeof observer) ? kResultOk : kResultFalse;
}

tresult VST3WrapperEffect::getKeyAssignment(void* assignment, int32 key, int16 channel)
{
    unsigned char buffer[16] = {};
    // The layout is fixed: the 8-byte pointer at offset 0, the key at offset 8, and the 16-bit
    // channel at offset 12.
    std::memcpy(buffer, &assignment, 8);
    std::memcpy(buffer + 8, &key, 4);
    std::memcpy(buffer + 12, &channel, 2);
    return request("getKeyAssignment", buffer, sizeof buffer) ? kResultOk : kResultFalse;
}

TBool VST3WrapperEffect::isDrumInstrument(int32 key, int16 channel)
{
    unsigned char buffer[12] = {};
    // Bytes 0-3 stay zero for the answer, which the core gives in byte 0; the key goes at offset 4
    // and the channel at offset 8.
    std::memcpy(buffer + 4, &key, 4);
    std::memcpy(buffer + 8, &channel, 2);
    return request("isDrumInstrument", buffer, sizeof buffer) ? buffer[0] : 0;
}

tresult VST3WrapperEffect::getMiddleC(int32& middleC)
{
    // 48 is what the core sees in the buffer; middleC is written only when the core answers.
    int32 value = 48;
    if (!request("getMiddleC", &value, sizeof value))
        return kNotImplemented;
    middleC = value;
    return kResultOk;
}

tresult VST3WrapperEffect::setMiddleC(int32 middleC)
{
    return request("setMiddleC", &middleC, sizeof middleC) ? kResultOk : kNotImplemented;
}

int32 VST3WrapperEffect::nksMessage(int32 messageId, void*, void* result)
{
    if (result == nullptr)
        return 0;
    // For these two message ids, a 64-bit value is written into result and 1 is returned; any
    // other id, or a null result, returns 0.
    if (messageId == 0x4E490020) {
        const uint64 one = 1;
        std::memcpy(result, &one, sizeof one);
        return 1;
    }
    if (messageId == 0x4E690020) {
        const uint64 eight = 8;
        std::memcpy(result, &eight, sizeof eight);
        // This answer writes nine bytes: the value 8, then a byte of 1 at offset 8.
        static_cast<unsigned char*>(result)[8] = 1;
        return 1;
    }
    return 0;
}

bool VST3WrapperEffect::nksSupported()
{
    uint8 flag = 0;
    // The core is asked again on every call, so the answer can change between calls.
    return request("supportsNKS", &flag, 1) && flag != 0;
}

bool VST3WrapperEffect::sendNksMessage(int32 messageId, int32 size, const void* payload)
{
    if (nksHost == nullptr || !nksSupported())
        return false;
    // The host's nonzero reply counts as delivered.
    return nksHost->sendMessage(messageId, size, payload, 0.0f) != 0;
}

// ---------------------------------------------------------------------------------------------------------
// The core's notifications

void VST3WrapperEffect::dispatchRestart(int32 flags)
{
    // Runs at once on the main thread, else queued for it; a request that outlives this initialisation
    // (terminate, or the effect's end) is skipped by the dispatcher's guard.
    if (!initialized)
        return;
    // The temporary shared_ptr shares ownership with initialized, so the weak guard expires once
    // that ownership ends. The handler is loaded only when the task runs, so a handler replaced in
    // between receives the restart.
    std::weak_ptr<const void> guard = std::shared_ptr<const void>(initialized);
    dispatcher->dispatch(
        [this, flags] {
            if (IComponentHandler* handler = componentHandler.load())
                handler->restartComponent(flags);
        },
        false, std::move(guard));
}

void VST3WrapperEffect::dispatchDirty()
{
    if (!initialized)
        return;
    std::weak_ptr<const void> guard = std::shared_ptr<const void>(initialized);
    dispatcher->dispatch(
        [this] {
            // Hosts whose handler lacks IComponentHandler2 get nothing; the queried interface is
            // released after the call.
            if (auto* handler = queryOrNull<IComponentHandler2>(componentHandler.load())) {
                handler->setDirty(true);
                handler->release();
            }
        },
        false, std::move(guard));
}

bool VST3WrapperEffect::notify(int code, void* data)
{
    PluginInterface* core = plugin;
    switch (code) {
    case kParameterEditing: {
        if (core == nullptr || data == nullptr)
            return true;
        // data points to the core's parameter index. The host receives its host index, and
        // beginEdit or endEdit is chosen by the core's current editing state.
        const int index = *static_cast<const int*>(data);
        const auto id = static_cast<ParamID>(core->getParameterHostIndex(index));
        if (IComponentHandler* handler = componentHandler.load())
            core->isParameterEditing(index) ? handler->beginEdit(id) : handler->endEdit(id);
        return true;
    }
    case kParameterValueChanged: {
        // Without a core or data, the notification still counts as handled.
        if (core == nullptr || data == nullptr || hostSettingCount.load() > 0)
            return true;
        const int index = *static_cast<const int*>(data);
        if (IComponentHandler* handler = componentHandler.load())
            handler->performEdit(static_cast<ParamID>(core->getParameterHostIndex(index)), core->getParameterValue(index));
        return true;
    }
    case kLatencyChanged:
        // Unlike dispatchRestart, this restart is sent at once on the calling thread, without the
        // guard.
        if (IComponentHandler* handler = componentHandler.load())
            handler->restartComponent(Steinberg::Vst::kLatencyChanged);
        return true;
    case kFillProcessContext: {
        if (data == nullptr)
            return true;
        // The host's and the toolkit's contexts are separate types, so the fields are copied one
        // by one.
        auto& out = *static_cast<Toolkit::ProcessContext*>(data);
        const Steinberg::Vst::ProcessContext& in = processContext;
        out.state = in.state;
        out.sampleRate = in.sampleRate;
        out.projectTimeSamples = in.projectTimeSamples;
        out.systemTime = in.systemTime;
        out.continousTimeSamples = in.continousTimeSamples;
        out.projectTimeMusic = in.projectTimeMusic;
        out.barPositionMusic = in.barPositionMusic;
        out.cycleStartMusic = in.cycleStartMusic;
        out.cycleEndMusic = in.cycleEndMusic;
        out.tempo = in.tempo;
        out.timeSigNumerator = in.timeSigNumerator;
        out.timeSigDenominator = in.timeSigDenominator;
        out.chord.keyNote = in.chord.keyNote;
        out.chord.rootNote = in.chord.rootNote;
        out.chord.chordMask = in.chord.chordMask;
        out.smpteOffsetSubframes = in.smpteOffsetSubframes;
        out.frameRate.framesPerSecond = in.frameRate.framesPerSecond;
        out.frameRate.flags = in.frameRate.flags;
        out.samplesToNextClock = in.samplesToNextClock;
        return true;
    }
    case kGetHostName: {
        // An unknown host name answers false and leaves data untouched.
        if (hostName.empty() || data == nullptr)
            return false;
        copyBytes(hostName.c_str(), static_cast<char*>(data), 128);
        return true;
    }
    case kGetPluginFormat:
        // The request counts as handled even when data is null.
        if (data != nullptr)
            copyBytes("VST3", static_cast<char*>(data), kPluginFormatCapacity);
        return true;
    case kParameterTitlesChanged: {
        if (core != nullptr && data != nullptr) {
            const auto& changes = *static_cast<const TitleChanges*>(data);
            for (uint32 i = 0; i < changes.count && changes.indices != nullptr; ++i) {
                const int32 index = changes.indices[i];
                // Indices outside the core's parameters are skipped, and only table entries that
                // exist get the new title.
                if (index < 0 || index >= coreParameterCount)
                    continue;
                if (Parameter* p = parameters.at(index))
                    widenBytes(core->getParameterName(index), p->info.title);
            }
        }
        dispatchRestart(Steinberg::Vst::kParamTitlesChanged);
        return true;
    }
    case 8: {
        if (data == nullptr)
            return false;
        // Byte 0 is passed through, and the 32-bit colour at offset 4 is mapped to a palette
        // index. raw[0] = 3 with colour 0, for example, sends {3, 9}, since colour 0 maps to 9.
        const auto* raw = static_cast<const unsigned char*>(data);
        uint32 colour = 0;
        std::memcpy(&colour, raw + 4, sizeof colour);
        const unsigned char payload[2] = {raw[0], static_cast<unsigned char>(nksColourIndex(colour))};
        return sendNksMessage(0x4B490014, 2, payload);
    }
    case 9: {
        if (data == nullptr)
            return false;
        // The bool becomes a 0 or 1 byte, followed by a zero byte.
        const unsigned char payload[2] = {static_cast<unsigned char>(*static_cast<const bool*>(data) ? 1 : 0), 0};
        return sendNksMessage(0x4B49001B, 2, payload);
    }
    case 10: {
        if (data == nullptr)
            return false;
        const auto* raw = static_cast<const unsigned char*>(data);
        // Byte 0 passes unchanged, and any nonzero byte 1 becomes 1.
        const unsigned char payload[2] = {raw[0], static_cast<unsigned char>(raw[1] != 0 ? 1 : 0)};
        return sendNksMessage(0x4B490013, 2, payload);
    }
    case 11: {
        // Here the presence of data is itself the value: null sends 0.
        const unsigned char payload[1] = {static_cast<unsigned char>(data != nullptr ? 1 : 0)};
        return sendNksMessage(0x4B490016, 1, payload);
    }
    case kHostExtensionSupported: {
        // The answer is both written through data, when given, and returned.
        const bool supported = nksSupported();
        if (data != nullptr)
            *static_cast<bool*>(data) = supported;
        return supported;
    }
    case kRestartComponent:
        dispatchRestart(Steinberg::Vst::kNoteExpressionChanged);
        return true;
    case kStateChanged:
        // The host knows of its own changes; everything else (the editor, a preset, A/B) marks the
        // project as changed.
        if (hostChangeCount.load() == 0)
            dispatchDirty();
        return true;
    default:
        // Codes not listed here answer false.
        return false;
    }
}

} // namespace Toolkit::vst3
