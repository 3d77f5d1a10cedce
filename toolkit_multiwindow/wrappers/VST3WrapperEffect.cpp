/*
 * Wraps one core plugin object from createNewToolkitPlugin as a single VST3 object that acts as
 * component, audio processor and edit controller at once. initialize creates the core and
 * registers as its observer. It builds audio and event buses from the core's channel configuration
 * and lays out parameters in three consecutive id ranges: the core's own parameters, hidden
 * MIDI-controller parameters for each MIDI input bus, then program-change parameters, each with
 * its own unit and program list. process turns host parameter changes and events into core events,
 * maps host channel buffers onto the fixed pointer arrays, and runs the core in pieces no longer
 * than the scratch buffers. State is written as the tag "Size", a little-endian length and the
 * core's block; it is read back from that layout, from an older bank layout, or as a bare block.
 * Most host entry points first drain the main-thread dispatcher, and terminate releases what
 * initialize acquired, so the object can be initialised again.
 */
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperView.h"

#include "platform/vst3/Strings.h"
#include "toolkit_multiwindow/wrappers/NksPalette.h"
#include "toolkit_multiwindow/SpeakerArrangement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Toolkit::vst3 {
namespace {

// Bus names and formatted names longer than 31 characters are cut off by snprintf.
constexpr int kBusNameCapacity = 32;
// Upper bound on characters kept from the host's UTF-16 name.
constexpr std::size_t kHostNameMax = 127;


// Formats at most two integers into a 32-byte buffer and truncates silently; b defaults to 0 so
// that one-placeholder formats can pass a single value.
std::string formatName(const char* format, int a, int b = 0)
{
    char text[kBusNameCapacity];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Names the main input after its channel count, e.g. 6 channels give "In 1-6".
std::string inputBusName(int channels)
{
    if (channels == 1)
        return "In 1";
    if (channels == 2)
        return "In 1/2";
    return formatName("In 1-%d", channels);
}

// Numbering runs on across buses: bus 2 of a stereo layout gives "Out 3/4", and bus 3 of a
// 6-channel layout gives (3-1)*6+1 to 3*6, which is "Out 13-18".
std::string outputBusName(int channels, int bus)
{
    if (channels == 1)
        return formatName("Out %d", bus);
    if (channels == 2)
        return formatName("Out %d/%d", 2 * bus - 1, 2 * bus);
    return formatName("Out %d-%d", (bus - 1) * channels + 1, bus * channels);
}

// Returns an empty string for null; only spaces are skipped, not tabs.
const char* skipBlanks(const char* text)
{
    if (text == nullptr)
        return "";
    while (*text == ' ')
        ++text;
    return text;
}

// Most significant byte first, e.g. bytes 00 00 00 A0 give 160.
uint32 readBigEndian(const unsigned char* p)
{
    return (uint32{p[0]} << 24) | (uint32{p[1]} << 16) | (uint32{p[2]} << 8) | uint32{p[3]};
}

// Reads exactly size bytes; false on any shortfall.
bool readExactly(IBStream* stream, void* buffer, int64 size)
{
    // IBStream::read takes an int32 count, so larger sizes cannot be requested in one call.
    if (size < 0 || size > INT32_MAX)
        return false;
    if (size == 0)
        return true;
    int32 got = 0;
    // A short read fails even when the stream reports kResultOk.
    return stream->read(buffer, static_cast<int32>(size), &got) == kResultOk && got == size;
}

// Kind 0 is a short MIDI message: status and two data bytes in data[0..2], with the tuning's float
// bytes at data+4, where sendOutputEvents reads them back.
PluginEvent makeShortEvent(int32 bus, int32 offset, uint8 status, uint8 data1, uint8 data2, float tuning = 0.0f)
{
    PluginEvent e{};
    e.kind = 0;
    e.port = bus;
    e.sampleOffset = offset;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    std::memcpy(e.data + 4, &tuning, sizeof tuning);
    return e;
}

} // namespace

// Rounds value*scale in the current rounding mode and clamps to 0..scale. NaN and non-positive
// values give 0 because !(x > 0) holds for them. Example: 0.5*127 = 63.5 rounds to 64, and 1.2*127
// clamps to 127.
int32 VST3WrapperEffect::toMidiValue(double value, int32 scale)
{
    const double x = std::nearbyint(value * scale);
    if (!(x > 0.0))
        return 0;
    return x >= scale ? scale : static_cast<int32>(x);
}

// Every instance shares the process-wide main-thread dispatcher.
VST3WrapperEffect::VST3WrapperEffect() : dispatcher(hqz::utils::DispatchMain::getInstance()) {}

// terminate runs here if the host never called it; the handler is taken out atomically and
// released once.
VST3WrapperEffect::~VST3WrapperEffect()
{
    if (plugin != nullptr)
        terminate();
    if (IComponentHandler* handler = componentHandler.exchange(nullptr))
        handler->release();
    if (peer != nullptr)
        peer->release();
}

// *obj is cleared first so every failure leaves it null. FUnknown, IPluginBase and IComponent all
// resolve through the IComponent base, so they yield one identity pointer. Each success adds a
// reference that the caller must release.
tresult VST3WrapperEffect::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    void* face = nullptr;
    if (sameUid(iid, IMidiMapping::iid))
        face = static_cast<IMidiMapping*>(this);
    else if (sameUid(iid, INoteExpressionController::iid))
        face = static_cast<INoteExpressionController*>(this);
    else if (sameUid(iid, IKeyswitchController::iid))
        face = static_cast<IKeyswitchController*>(this);
    else if (sameUid(iid, IPrefetchableSupport::iid))
        face = static_cast<IPrefetchableSupport*>(this);
    else if (sameUid(iid, ChannelContext::IInfoListener::iid))
        face = static_cast<ChannelContext::IInfoListener*>(this);
    else if (sameUid(iid, IParameterFunctionName::iid))
        face = static_cast<IParameterFunctionName*>(this);
    else if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPluginBase::iid) || sameUid(iid, IComponent::iid))
        face = static_cast<IComponent*>(this);
    else if (sameUid(iid, IAudioProcessor::iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (sameUid(iid, IProcessContextRequirements::iid))
        face = static_cast<IProcessContextRequirements*>(this);
    else if (sameUid(iid, IEditController::iid))
        face = static_cast<IEditController*>(this);
    else if (sameUid(iid, IEditController2::iid))
        face = static_cast<IEditController2*>(this);
    else if (sameUid(iid, IConnectionPoint::iid))
        face = static_cast<IConnectionPoint*>(this);
    else if (sameUid(iid, IUnitInfo::iid))
        face = static_cast<IUnitInfo*>(this);
    if (face == nullptr)
        return kNoInterface;
    addRef();
    *obj = face;
    return kResultOk;
}

uint32 VST3WrapperEffect::addRef()
{
    // Relaxed ordering is enough for an increment; only the decrement that may delete needs to
    // synchronise.
    return refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 VST3WrapperEffect::release()
{
    // acq_rel makes writes from other threads visible before the last owner deletes; the object
    // must therefore be heap-allocated.
    const uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// Queued main-thread work runs only when the caller is the main thread; calls from audio or other
// threads skip the pump.
void VST3WrapperEffect::pumpMainThread()
{
    if (hqz::utils::isMainThread())
        dispatcher->pump();
}

// Drains queued main-thread work when the wake-up descriptor is reported readable.
void VST3WrapperEffect::descriptorReady()
{
    pumpMainThread();
}

// ---------------------------------------------------------------------------------------------------------
// Life cycle

tresult VST3WrapperEffect::initialize(FUnknown* context)
{
    pumpMainThread();
    HostChange change(hostChangeCount);
    // A second initialize without terminate is refused and keeps the existing core.
    if (plugin != nullptr)
        return kResultFalse; // already initialised
    PluginInterface* core = nullptr;
    // Exceptions thrown while creating the core become kInternalError instead of crossing the host
    // interface.
    try {
        core = createNewToolkitPlugin();
    } catch (...) {
        core = nullptr;
    }
    if (core == nullptr)
        return kInternalError;
    plugin = core;
    // A fresh token for each initialisation; terminate resets it.
    initialized = std::make_shared<int>(0);

    // Registers for each listed notification code; terminate removes them all at once with
    // kObserverAllCodes.
    for (int code : {1, 2, 3, 4, 5, 6, 7, 13, 12, 11, 8, 10, 9, static_cast<int>(kStateChanged)})
        plugin->addObserver(this, code);

    std::uint64_t inMask = 0;
    std::uint64_t outMask = 0;
    int outBuses = 0;
    // The core reports its input mask, its output mask and how many output buses share the output
    // mask.
    plugin->getChannelConfig3D(&inMask, &outMask, &outBuses);

    // Drops any earlier host-messages reference before taking the new one, so a reference is never
    // held twice.
    if (nksHost != nullptr)
        nksHost->release();
    nksHost = queryOrNull<nks::INKSHostMessages>(context);

    // Inputs are added before outputs; the main input is audio input 0 and side chains follow from
    // index 1, which process relies on.
    addInputBuses(inMask, speakerMaskToArrangement(inMask));
    addOutputBuses(outMask, outBuses, speakerMaskToArrangement(outMask));

    // Negative counts from the core are treated as zero.
    const int32 midiIn = std::max(0, plugin->getNumMidiInputs());
    const int32 midiOut = std::max(0, plugin->getNumMidiOutputs());
    // Each event bus carries 16 channels; a single bus gets an unnumbered name.
    for (int32 i = 1; i <= midiIn; ++i)
        eventInputs.addEvent(midiIn == 1 ? std::string("MIDI In") : formatName("MIDI In %d", i), 16, kMain,
                             kDefaultActive);
    for (int32 i = 1; i <= midiOut; ++i)
        eventOutputs.addEvent(midiOut == 1 ? std::string("Midi Out") : formatName("MIDI Out %d", i), 16, kMain,
                              kDefaultActive);

    // Id layout: core parameters use ids below n, controllers use n up to n +
    // kControllersPerBus*midiIn - 1, and program changes follow for kProgramChangesPerBus*midiIn
    // ids. convertParameterChanges picks its branch using these same bounds.
    const int32 n = std::max(0, plugin->getParameterCount());
    const int32 bypass = plugin->getParameterIndex("bypass");
    coreParameterCount = n;
    midiInputCount = midiIn;
    firstMidiControllerId = n;
    firstProgramChangeId = n + kControllersPerBus * midiIn;
    // Reserves room for all three ranges up front.
    parameters.reserve(static_cast<std::size_t>(firstProgramChangeId + kProgramChangesPerBus * midiIn));

    for (int32 i = 0; i < n; ++i) {
        ParameterInfo info{};
        widenBytes(plugin->getParameterName(i), info.title);
        // Leading spaces are stripped from the unit suffix.
        widenBytes(skipBlanks(plugin->getParameterDisplaySuffix(i)), info.units);
        info.defaultNormalizedValue = plugin->getParameterDefaultValue(i);
        // The id is the core's host index, not i; convertParameterChanges maps any id below
        // firstMidiControllerId back through getParameterIndexFromHostIndex.
        info.id = static_cast<ParamID>(plugin->getParameterHostIndex(i));
        info.unitId = kRootUnitId;
        // The parameter whose index matches the core's "bypass" lookup becomes an automatable
        // two-state bypass switch.
        if (i == bypass) {
            info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
            info.stepCount = 1;
        } else {
            info.flags = plugin->isParameterAutomatable(i) ? ParameterInfo::kCanAutomate : 0;
            info.stepCount = 0;
        }
        parameters.add(info);
    }
    // k splits into bus = k / kControllersPerBus, channel = (k / kControllersPerChannel) % 16, and
    // controller = k % kControllersPerChannel. convertParameterChanges applies the inverse:
    // controllers 0..127 become control changes, 128 becomes channel pressure, and higher values
    // become pitch bend. With one bus, k = kControllersPerChannel + 7 is titled "Ctrl 2-7".
    for (int32 k = 0; k < kControllersPerBus * midiIn; ++k) {
        ParameterInfo info{};
        const int channel = (k / kControllersPerChannel) % 16 + 1;
        const int controller = k % kControllersPerChannel;
        char title[272];
        if (midiIn == 1)
            std::snprintf(title, sizeof title, "Ctrl %d-%d", channel, controller);
        else
            std::snprintf(title, sizeof title, "Ctrl %d-%d-%d", k / kControllersPerBus + 1, channel, controller);
        widenBytes(title, info.title);
        info.id = static_cast<ParamID>(n + k);
        info.stepCount = 128;
        // Hidden and read-only for the user; host changes to these ids still arrive through
        // process and are turned into MIDI events.
        info.flags = ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden;
        parameters.add(info);
    }

    // Every program-change parameter gets a unit and a program list under the root, all three
    // sharing one id.
    units.addUnit(kRootUnitId, kNoParentUnitId, "Root", kNoProgramListId);
    // Names use j/16 and j%16 + 1: with two buses, j = 17 is titled "PrgCh 02-02".
    for (int32 j = 0; j < kProgramChangesPerBus * midiIn; ++j) {
        char name[32];
        if (midiIn == 1)
            std::snprintf(name, sizeof name, "PrgCh %02d", j % 16 + 1);
        else
            std::snprintf(name, sizeof name, "PrgCh %02d-%02d", j / 16 + 1, j % 16 + 1);
        const int32 id = firstProgramChangeId + j;
        units.addUnit(id, kRootUnitId, name, id);
        ProgramList list;
        list.id = id;
        list.name = name;
        list.unitId = id;
        // 128 program names, matching stepCount 127, which gives 128 discrete values.
        for (int p = 1; p <= 128; ++p)
            list.programNames.push_back(formatName("Program %d", p));
        units.addProgramList(std::move(list));
        ParameterInfo info{};
        widenBytes(name, info.title);
        info.id = static_cast<ParamID>(id);
        info.stepCount = 127;
        info.unitId = id;
        info.flags = ParameterInfo::kIsProgramChange | ParameterInfo::kIsHidden;
        parameters.add(info);
    }

    // The host interface is released right after its name has been read.
    if (auto* host = queryOrNull<IHostApplication>(context)) {
        String128 name{};
        if (host->getName(name) == kResultOk)
            hostName = narrowLowBytes(name, kHostNameMax);
        host->release();
    }

    // The host's run loop drains the main-thread dispatcher whenever its wake-up descriptor is readable.
    // The loop is kept for the editor even when it watches the descriptor for another instance only.
    if (auto* loop = queryOrNull<Linux::IRunLoop>(context)) {
        // The reference from queryOrNull is kept and released in terminate.
        runLoop = loop;
        watchDescriptor(this, loop, dispatcher->wakeFd());
    }
    return kResultOk;
}

tresult VST3WrapperEffect::terminate()
{
    // Once the observer is gone no notification arrives any more; restart requests still queued refer to
    // this initialisation and from here on do nothing.
    if (plugin != nullptr)
        plugin->removeObserver(this, kObserverAllCodes);
    // Open editors hold the core: they close before it goes.
    for (VST3WrapperView* view : std::vector<VST3WrapperView*>(views))
        view->coreGoing();
    initialized.reset();
    // Queued main-thread work runs now, after the token is gone and while the core still exists.
    pumpMainThread();
    if (runLoop != nullptr) {
        // The descriptor watch ends before the run loop reference is dropped.
        stopWatchingDescriptor(this);
        runLoop->release();
        runLoop = nullptr;
    }
    if (plugin != nullptr) {
        PluginInterface* core = plugin;
        // plugin is cleared before destroy, so anything reached during destruction sees no core.
        plugin = nullptr;
        core->destroy();
    }
    if (nksHost != nullptr) {
        nksHost->release();
        nksHost = nullptr;
    }
    // Clears the whole layout, so a later initialize rebuilds buses, parameters and units from
    // empty lists.
    parameters.clear();
    clearAudioBuses();
    eventInputs.clear();
    eventOutputs.clear();
    units.clear();
    coreParameterCount = midiInputCount = firstMidiControllerId = firstProgramChangeId = 0;
    hostName.clear();
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Buses

void VST3WrapperEffect::addInputBuses(std::uint64_t inMask, SpeakerArrangement mainArrangement)
{
    // Without a main input no side-chain buses are added either.
    if (inMask == 0)
        return;
    audioInputs.addAudio(inputBusName(countSetBits(inMask)), mainArrangement, kMain, kDefaultActive);
    // All side chains share one mask from the core and are named after it, e.g. "S/C 1 (...)".
    const int sideChains = std::max(0, plugin->getNumSideChainInputs());
    const std::uint64_t sideMask = plugin->getSideChainConfig();
    for (int s = 1; s <= sideChains; ++s) {
        char name[kBusNameCapacity];
        std::snprintf(name, sizeof name, "S/C %d (%s)", s, getChannelConfigName(sideMask));
        audioInputs.addAudio(name, speakerMaskToArrangement(sideMask), kAux, kDefaultActive);
    }
}

void VST3WrapperEffect::addOutputBuses(std::uint64_t outMask, int32 count, SpeakerArrangement arrangement)
{
    if (outMask == 0)
        return;
    // Every output bus gets the same channel count and arrangement.
    const int channels = countSetBits(outMask);
    for (int32 i = 1; i <= count; ++i)
        audioOutputs.addAudio(outputBusName(channels, i), arrangement, kMain, kDefaultActive);
}

void VST3WrapperEffect::clearAudioBuses()
{
    audioInputs.clear();
    audioOutputs.clear();
}

int32 VST3WrapperEffect::getBusCount(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return dir == kInput ? audioInputs.count() : audioOutputs.count();
    if (type == kEvent)
        return dir == kInput ? eventInputs.count() : eventOutputs.count();
    // Media types other than audio and event have no buses.
    return 0;
}

tresult VST3WrapperEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    pumpMainThread();
    if (type == kAudio)
        return (dir == kInput ? audioInputs : audioOutputs).info(type, dir, index, bus);
    if (type == kEvent)
        return (dir == kInput ? eventInputs : eventOutputs).info(type, dir, index, bus);
    return kInvalidArgument;
}

tresult VST3WrapperEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    BusList* list = nullptr;
    if (type == kAudio)
        list = dir == kInput ? &audioInputs : &audioOutputs;
    else if (type == kEvent)
        list = dir == kInput ? &eventInputs : &eventOutputs;
    // An index out of range yields no bus and the call fails with kInvalidArgument.
    Bus* bus = list != nullptr ? list->at(index) : nullptr;
    if (bus == nullptr)
        return kInvalidArgument;
    // Only the flag changes; process reads it to tell the core whether the side chain is
    // connected.
    bus->active = state != 0;
    return kResultOk;
}

tresult VST3WrapperEffect::getControllerClassId(TUID)
{
    return kNotImplemented; // component and controller are one object
}

tresult VST3WrapperEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

tresult VST3WrapperEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult VST3WrapperEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    // Only audio buses have arrangements; an index out of range returns kResultFalse.
    const Bus* bus = (dir == kInput ? audioInputs : audioOutputs).at(index);
    if (bus == nullptr)
        return kResultFalse;
    arr = bus->arrangement;
    return kResultOk;
}

tresult VST3WrapperEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                              SpeakerArrangement* outputs, int32 numOuts)
{
    pumpMainThread();
    HostChange change(hostChangeCount);
    // Only inputs[0] and outputs[0] set the core's layout; later input arrangements are not read,
    // and side-chain buses are rebuilt from the core's own configuration.
    if (plugin == nullptr || numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr)
        || (numOuts > 0 && outputs == nullptr))
        return kResultFalse;
    // At most the main input plus each side chain.
    if (numIns > plugin->getNumSideChainInputs() + 1)
        return kResultFalse;
    // Every output bus must match the first, since the core takes one output mask and a bus count.
    for (int32 i = 1; i < numOuts; ++i)
        if (outputs[i] != outputs[0])
            return kResultFalse;
    const std::uint64_t in = numIns > 0 ? arrangementToSpeakerMask(inputs[0]) : 0;
    const std::uint64_t out = numOuts > 0 ? arrangementToSpeakerMask(outputs[0]) : 0;
    const int nIn = countSetBits(in);
    const int nOut = countSetBits(out);
    // Total output channels must fit the pointer arrays, e.g. three stereo buses need 6.
    if (nOut * std::max(numOuts, 1) > kMaxChannels)
        return kResultFalse;

    if (plugin->isChannelConfigSupported3D(in, out, numOuts)) {
        plugin->setupChannelConfig3D(in, out, numOuts);
        // Buses are rebuilt only after the core has accepted the configuration.
        clearAudioBuses();
        addInputBuses(in, speakerMaskToArrangement(in));
    } else {
        // A one-channel input against one output bus: the core runs with a stereo input fed from the
        // single host channel.
        if (nIn != 1 || nOut < 1 || numOuts != 1)
            return kResultFalse;
        // A one- or two-channel output is run by the core as mask 3; wider outputs keep the host's
        // mask.
        const std::uint64_t coreOut = nOut <= 2 ? 3 : out;
        if (!plugin->isChannelConfigSupported3D(3, coreOut, 1))
            return kResultFalse;
        plugin->setupChannelConfig3D(3, coreOut, 1);
        clearAudioBuses();
        // Mask 4 has one bit set, so the input bus is named "In 1" while keeping the host's own
        // arrangement.
        addInputBuses(4, inputs[0]);
    }
    // Output buses always take the host's mask, even when the core runs a different one.
    addOutputBuses(out, numOuts, speakerMaskToArrangement(out));
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Activation and set-up

void VST3WrapperEffect::applyProcessSetup(double rate, int32 maxBlock, int32 mode)
{
    const bool offline = mode == kOffline;
    // Unchanged settings leave the core alone; the sample rate is compared after conversion to
    // float.
    if (plugin->getMaxBlockSize() == maxBlock && plugin->getSampleRate() == static_cast<float>(rate)
        && plugin->isOffline() == offline)
        return;
    // A running core is stopped around the changes and started again afterwards.
    const bool wasStarted = plugin->isStarted();
    if (wasStarted)
        plugin->stop();
    plugin->setMaxBlockSize(maxBlock);
    plugin->setSampleRate(static_cast<float>(rate));
    plugin->setOffline(offline);
    if (wasStarted)
        plugin->start();
}

tresult VST3WrapperEffect::setActive(TBool state)
{
    pumpMainThread();
    HostChange change(hostChangeCount);
    if (plugin == nullptr)
        return kResultOk;
    if (state != 0) {
        // Activation reapplies the last accepted setup, since the core may have been reconfigured
        // in between.
        applyProcessSetup(processSetup.sampleRate, processSetup.maxSamplesPerBlock, processSetup.processMode);
        if (!plugin->isStarted())
            plugin->start();
        // Scratch buffers are sized to the core's block size; process uses that size as the
        // longest piece it hands the core.
        const auto size = static_cast<std::size_t>(std::max(0, plugin->getMaxBlockSize()));
        inputScratch.assign(size, 0.0f);
        outputScratch.assign(size, 0.0f);
    } else {
        plugin->stop();
    }
    return kResultOk;
}

tresult VST3WrapperEffect::setupProcessing(ProcessSetup& setup)
{
    pumpMainThread();
    HostChange change(hostChangeCount);
    // Zero or negative block sizes and rates that are non-positive or NaN are rejected before the
    // core is touched.
    if (setup.maxSamplesPerBlock <= 0 || !(setup.sampleRate > 0.0))
        return kResultFalse;
    if (plugin != nullptr) {
        applyProcessSetup(setup.sampleRate, setup.maxSamplesPerBlock, setup.processMode);
        const auto size = static_cast<std::size_t>(std::max(0, plugin->getMaxBlockSize()));
        inputScratch.assign(size, 0.0f);
        outputScratch.assign(size, 0.0f);
    }
    // The core is reconfigured before the sample size is checked; processSetup is stored only for
    // 32-bit samples.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultOk)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult VST3WrapperEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
}

tresult VST3WrapperEffect::setProcessing(TBool)
{
    return kResultOk;
}

uint32 VST3WrapperEffect::getLatencySamples()
{
    return plugin != nullptr ? static_cast<uint32>(std::max(0, plugin->getLatency())) : 0;
}

uint32 VST3WrapperEffect::getTailSamples()
{
    if (plugin == nullptr)
        return 0;
    // The reported tail includes the latency; negative values from the core count as zero.
    return static_cast<uint32>(std::max(0, plugin->getTailLength()) + std::max(0, plugin->getLatency()));
}

// ---------------------------------------------------------------------------------------------------------
// Processing (audio thread)

void VST3WrapperEffect::addCoreEvent(const PluginEvent& event)
{
    plugin->addEvents(&event, 1);
}

void VST3WrapperEffect::convertParameterChanges(IParameterChanges* changes)
{
    if (changes == nullptr)
        return;
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        // The bounds from initialize decide the branch: core parameter, MIDI controller or program
        // change.
        const auto first = static_cast<uint32>(firstMidiControllerId);
        const auto programs = static_cast<uint32>(firstProgramChangeId);
        if (id < first) {
            int32 offset = 0;
            ParamValue value = 0.0;
            // Core parameters take only the last point of the block, applied before audio runs.
            if (queue->getPoint(points - 1, offset, value) != kResultOk)
                continue;
            // The count stays above zero for exactly the duration of setParameterValue.
            hostSettingCount.fetch_add(1);
            plugin->setParameterValue(plugin->getParameterIndexFromHostIndex(static_cast<int>(id)),
                                      static_cast<float>(value));
            hostSettingCount.fetch_sub(1);
        } else if (id < programs) {
            // Inverse of the title layout in initialize. For example, a = 3*kControllersPerChannel
            // + 128 on bus 0 is channel pressure on channel index 3, status 0xD3.
            const int32 a = static_cast<int32>(id - first);
            const int32 bus = a / kControllersPerBus;
            const int32 controller = a % kControllersPerChannel;
            const auto channel = static_cast<uint8>((a / kControllersPerChannel) % 16);
            // Each point becomes its own event at its own sample offset.
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue v = 0.0;
                if (queue->getPoint(p, offset, v) != kResultOk)
                    continue;
                if (controller < 128) {
                    addCoreEvent(makeShortEvent(bus, offset, 0xB0 | channel, static_cast<uint8>(controller),
                                                static_cast<uint8>(toMidiValue(v, 127))));
                } else if (controller == 128) {
                    addCoreEvent(makeShortEvent(bus, offset, 0xD0 | channel, static_cast<uint8>(toMidiValue(v, 127)), 0));
                } else {
                    // Pitch bend is 14 bits split into two 7-bit bytes: 0.5 gives 8191.5, which
                    // rounds to 8192, so LSB 0 and MSB 64.
                    const int32 w = toMidiValue(v, 16383);
                    addCoreEvent(makeShortEvent(bus, offset, 0xE0 | channel, static_cast<uint8>(w & 0x7F),
                                                static_cast<uint8>(w >> 7)));
                }
            }
        } else {
            const uint32 a = id - programs;
            // Ids past the last program-change parameter name no bus: ignored.
            if (a >= static_cast<uint32>(kProgramChangesPerBus * midiInputCount))
                continue;
            // bus = a / kProgramChangesPerBus, and the remainder becomes the program-change
            // channel.
            const auto bus = static_cast<int32>(a / kProgramChangesPerBus);
            const auto channel = static_cast<uint8>(a % kProgramChangesPerBus);
            for (int32 p = 0; p < points; ++p) {
                int32 offset = 0;
                ParamValue v = 0.0;
                if (queue->getPoint(p, offset, v) == kResultOk)
                    addCoreEvent(makeShortEvent(bus, offset, 0xC0 | channel, static_cast<uint8>(toMidiValue(v, 127)), 0));
            }
        }
    }
}

void VST3WrapperEffect::convertEvents(IEventList* events)
{
    if (events == nullptr)
        return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event e{};
        if (events->getEvent(i, e) != kResultOk)
            continue;
        PluginEvent out{};
        switch (e.type) {
        // Channels are masked to 0..15 and velocities scaled to 0..127; tuning is carried through
        // to the core.
        case Event::kNoteOnEvent:
            out = makeShortEvent(e.busIndex, e.sampleOffset, 0x90 | (e.noteOn.channel & 15),
                                 static_cast<uint8>(e.noteOn.pitch), static_cast<uint8>(toMidiValue(e.noteOn.velocity, 127)),
                                 e.noteOn.tuning);
            break;
        case Event::kNoteOffEvent:
            out = makeShortEvent(e.busIndex, e.sampleOffset, 0x80 | (e.noteOff.channel & 15),
                                 static_cast<uint8>(e.noteOff.pitch), static_cast<uint8>(toMidiValue(e.noteOff.velocity, 127)),
                                 e.noteOff.tuning);
            break;
        case Event::kPolyPressureEvent:
            out = makeShortEvent(e.busIndex, e.sampleOffset, 0xA0 | (e.polyPressure.channel & 15),
                                 static_cast<uint8>(e.polyPressure.pitch),
                                 static_cast<uint8>(toMidiValue(e.polyPressure.pressure, 127)));
            break;
        // The bytes are not copied: the core gets the host's pointer at the start of data and the
        // size from byte 8.
        case Event::kDataEvent: {
            out.kind = 1;
            out.port = e.busIndex;
            out.sampleOffset = e.sampleOffset;
            const uint8* bytes = e.data.bytes;
            std::memcpy(out.data, &bytes, sizeof bytes);
            std::memcpy(out.data + 8, &e.data.size, sizeof e.data.size);
            break;
        }
        // Note expressions pass the type id, the low byte of the note id and the value as a float.
        case Event::kNoteExpressionValueEvent: {
            out.kind = 2;
            out.port = e.busIndex;
            out.sampleOffset = e.sampleOffset;
            const float value = static_cast<float>(e.noteExpressionValue.value);
            std::memcpy(out.data + 4, &e.noteExpressionValue.typeId, 4);
            out.data[8] = static_cast<uint8>(e.noteExpressionValue.noteId & 0xFF);
            std::memcpy(out.data + 12, &value, 4);
            break;
        }
        // This event type is forwarded as kind 3, taking byte 20 and four bytes from offset 24 of
        // the raw Event.
        case 0x5645: {
            out.kind = 3;
            out.port = e.busIndex;
            out.sampleOffset = e.sampleOffset;
            const auto* raw = reinterpret_cast<const unsigned char*>(&e);
            out.data[0] = raw[20];
            std::memcpy(out.data + 4, raw + 24, 4);
            break;
        }
        // Any other event type is dropped without reaching the core.
        default:
            continue;
        }
        addCoreEvent(out);
    }
}

void VST3WrapperEffect::sendOutputEvents(IEventList* events)
{
    // Nothing is sent when the core has no MIDI outputs.
    if (events == nullptr || plugin->getNumMidiOutputs() == 0)
        return;
    const PluginEvent* records = plugin->getOutputEvents();
    const int32 count = plugin->getNumOutputEvents();
    for (int32 i = 0; records != nullptr && i < count; ++i) {
        const PluginEvent& r = records[i];
        // Only short messages go back to the host; other record kinds are skipped.
        if (r.kind != 0)
            continue;
        float tuning = 0.0f;
        std::memcpy(&tuning, r.data + 4, sizeof tuning);
        Event e{};
        // All output events go to event bus 0 with note id -1, and velocities are scaled back to
        // 0..1.
        e.busIndex = 0;
        e.sampleOffset = r.sampleOffset;
        const auto channel = static_cast<int16>(r.data[0] & 0x0F);
        switch (r.data[0] & 0xF0) {
        case 0x80:
            e.type = Event::kNoteOffEvent;
            e.noteOff = {channel, r.data[1], r.data[2] / 127.0f, -1, tuning};
            break;
        case 0x90:
            e.type = Event::kNoteOnEvent;
            e.noteOn = {channel, r.data[1], tuning, r.data[2] / 127.0f, 0, -1};
            break;
        case 0xA0:
            e.type = Event::kPolyPressureEvent;
            e.polyPressure = {channel, r.data[1], r.data[2] / 127.0f, -1};
            break;
        // Statuses other than note off, note on and poly pressure are dropped.
        default:
            continue;
        }
        events->addEvent(e);
    }
}

tresult VST3WrapperEffect::process(ProcessData& data)
{
    if (plugin == nullptr)
        return kResultOk;
    if (data.processContext != nullptr)
        std::memcpy(&processContext, data.processContext, sizeof processContext);
    plugin->setOffline(data.processMode == kOffline);
    // Parameter changes and events are queued before any audio, so they take effect in this block.
    convertParameterChanges(data.inputParameterChanges);
    convertEvents(data.inputEvents);

    const int32 frames = data.numSamples;
    const int32 numIns = data.inputs != nullptr ? std::max(0, data.numInputs) : 0;
    const int32 numOuts = data.outputs != nullptr ? std::max(0, data.numOutputs) : 0;
    const auto scratch = static_cast<int32>(std::min(inputScratch.size(), outputScratch.size()));
    // Empty blocks and 64-bit buffers skip audio, though the events converted above stay queued in
    // the core.
    if (frames <= 0 || data.symbolicSampleSize != kSample32)
        return kResultOk;
    if (scratch == 0) {
        // Never set up: nothing to process with; the host hears silence.
        for (int32 b = 0; b < numOuts; ++b)
            for (int32 c = 0; c < data.outputs[b].numChannels; ++c)
                if (data.outputs[b].channelBuffers32 != nullptr && data.outputs[b].channelBuffers32[c] != nullptr)
                    std::memset(data.outputs[b].channelBuffers32[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
        return kResultOk;
    }

    const int32 coreIns = std::clamp(plugin->getNumInputChannels(), 0, kMaxChannels);
    const int32 coreOuts = std::clamp(plugin->getNumOutputChannels(), 0, kMaxChannels);

    // The side chain counts as connected only when bus 1 is active and the host passes more than
    // one input bus.
    if (plugin->getNumSideChainInputs() != 0) {
        const Bus* sideChain = audioInputs.at(1);
        plugin->setSideChainConnected(sideChain != nullptr && sideChain->active && numIns > 1);
    }

    // A block longer than the set-up maximum goes to the core in pieces of at most that length.
    for (int32 done = 0; done < frames; done += scratch) {
        // Example: 1000 frames with scratch 256 run as pieces of 256, 256, 256 and 232.
        const int32 length = std::min(scratch, frames - done);
        // Only the current piece's length is cleared; missing inputs read this silence.
        std::memset(inputScratch.data(), 0, sizeof(float) * static_cast<std::size_t>(length));

        int32 in = 0;
        const bool monoInput = numIns == 1 && data.inputs[0].numChannels == 1 && data.inputs[0].channelBuffers32 != nullptr
                               && data.inputs[0].channelBuffers32[0] != nullptr;
        // A single mono host channel feeds every core input, at least one, which serves the stereo
        // fallback from setBusArrangements.
        if (monoInput) {
            for (; in < std::max(coreIns, 1); ++in)
                inputPointers[in] = data.inputs[0].channelBuffers32[0] + done;
        } else {
            for (int32 b = 0; b < numIns; ++b) {
                const AudioBusBuffers& bus = data.inputs[b];
                for (int32 c = 0; c < bus.numChannels && in < kMaxChannels; ++c, ++in) {
                    float* buffer = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
                    // Missing host buffers are replaced by the zeroed scratch.
                    inputPointers[in] = buffer != nullptr ? buffer + done : inputScratch.data();
                }
            }
        }
        // Remaining input slots up to the bound point at silence.
        for (; in < kMaxChannels && in < coreIns + 64; ++in)
            inputPointers[in] = inputScratch.data();

        int32 out = 0;
        for (int32 b = 0; b < numOuts; ++b) {
            AudioBusBuffers& bus = data.outputs[b];
            // Cleared before writing, so no output is reported silent.
            bus.silenceFlags = 0;
            for (int32 c = 0; c < bus.numChannels && out < kMaxChannels; ++c, ++out) {
                float* buffer = bus.channelBuffers32 != nullptr ? bus.channelBuffers32[c] : nullptr;
                // Missing host buffers send core output into outputScratch, where it is discarded.
                outputPointers[out] = buffer != nullptr ? buffer + done : outputScratch.data();
                // Host channels beyond the core's outputs are silent.
                if (buffer != nullptr && out >= coreOuts)
                    std::memset(buffer + done, 0, sizeof(float) * static_cast<std::size_t>(length));
            }
        }
        // Core outputs with no host channel also write into the discarded scratch.
        for (; out < kMaxChannels && out < coreOuts; ++out)
            outputPointers[out] = outputScratch.data();

        plugin->process(inputPointers, outputPointers, length);
    }

    // Sent once after all pieces, with the core's own sample offsets.
    sendOutputEvents(data.outputEvents);
    return kResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Component state

tresult VST3WrapperEffect::getComponentStream(IBStream* stream)
{
    pumpMainThread();
    if (stream == nullptr || plugin == nullptr)
        return kResultFalse;
    void* block = nullptr;
    // A negative length or null block writes a header with length 0.
    int32 length = plugin->getState(&block);
    if (length < 0 || block == nullptr)
        length = 0;
    unsigned char head[8] = {'S', 'i', 'z', 'e'};
    for (int i = 0; i < 4; ++i)
        head[4 + i] = static_cast<unsigned char>((static_cast<uint32>(length) >> (8 * i)) & 0xFF);
    int32 written = 0;
    stream->write(head, sizeof head, &written);
    if (length > 0)
        stream->write(block, length, &written);
    // The block is returned to the core that allocated it.
    if (block != nullptr)
        plugin->freeState(block);
    return kResultOk;
}

tresult VST3WrapperEffect::setComponentStream(IBStream* stream)
{
    pumpMainThread();
    HostChange change(hostChangeCount);
    if (stream == nullptr || plugin == nullptr)
        return kResultFalse;
    int64 start = 0;
    int64 end = 0;
    // Measures the bytes from the current position to the end, then returns to the start position.
    if (stream->tell(&start) != kResultOk || stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk
        || stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    const int64 n = end - start;
    // An empty stream succeeds without changing the core.
    if (n == 0)
        return kResultOk;
    if (n < 8 || n > INT32_MAX)
        return kResultFalse;

    unsigned char tag[4];
    if (!readExactly(stream, tag, 4))
        return kResultFalse;

    if (std::memcmp(tag, "VstW", 4) == 0) {
        // A bank of the older format inside our state: "VstW", header size h, header (version first),
        // then the bank. Every size is checked against the bytes the stream holds before reading.
        unsigned char words[8];
        if (n < 12 || !readExactly(stream, words, 8))
            return kResultFalse;
        // Big-endian header size, then the version, which must be 1; the bank starts after the 8
        // leading bytes plus the header.
        const int64 headerSize = readBigEndian(words);
        if (readBigEndian(words + 4) != 1)
            return kResultFalse;
        constexpr int64 kBankHeader = 160;
        // Example: n = 1000 with header size 12 leaves a 980-byte bank, so its chunk may be at
        // most 820 bytes.
        const int64 bankSize = n - 8 - headerSize;
        if (bankSize < kBankHeader)
            return kResultFalse;
        if (stream->seek(start + 8 + headerSize, IBStream::kIBSeekSet, nullptr) != kResultOk)
            return kResultFalse;
        std::vector<unsigned char> bank(static_cast<std::size_t>(bankSize));
        if (!readExactly(stream, bank.data(), bankSize))
            return kResultFalse;
        // The bank must carry "CcnK" at 0, "FBCh" at 8, a version of 1 or 2 at 12, and its chunk
        // size at 156, all big-endian.
        const uint32 version = readBigEndian(bank.data() + 12);
        if (std::memcmp(bank.data(), "CcnK", 4) != 0 || std::memcmp(bank.data() + 8, "FBCh", 4) != 0
            || (version != 1 && version != 2))
            return kResultFalse;
        const int64 chunkSize = readBigEndian(bank.data() + 156);
        if (chunkSize > bankSize - kBankHeader)
            return kResultFalse;
        return plugin->setState(bank.data() + kBankHeader, static_cast<int>(chunkSize)) ? kResultOk : kResultFalse;
    }

    int64 consumed = 4;
    // After this four-byte prefix, one byte is skipped and the tag is read again from the next
    // four bytes.
    if (tag[0] == 0x02 && tag[1] == 0x00 && tag[2] == 0x34 && tag[3] == 0x12) {
        unsigned char skipped;
        if (n < 9 || !readExactly(stream, &skipped, 1) || !readExactly(stream, tag, 4))
            return kResultFalse;
        consumed = 9;
    }

    if (std::memcmp(tag, "Size", 4) == 0) {
        unsigned char word[4];
        if (n < consumed + 4 || !readExactly(stream, word, 4))
            return kResultFalse;
        // The length is little-endian, the same layout getComponentStream writes; values of 2^31
        // or more turn negative and are rejected.
        const auto length = static_cast<int32>(uint32{word[0]} | (uint32{word[1]} << 8) | (uint32{word[2]} << 16)
                                               | (uint32{word[3]} << 24));
        // A zero length succeeds without calling setState.
        if (length == 0)
            return kResultOk;
        // The length must fit within the bytes left after the tag and the length word.
        if (length < 0 || length > n - consumed - 4)
            return kResultFalse;
        std::vector<char> block(static_cast<std::size_t>(length));
        if (!readExactly(stream, block.data(), length))
            return kResultFalse;
        // The core's refusal reaches the host, which may then tell its user the project was not restored.
        return plugin->setState(block.data(), length) ? kResultOk : kResultFalse;
    }

    // A bare block: the whole stream from where it started.
    if (stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return kResultFalse;
    std::vector<char> block(static_cast<std::size_t>(n));
    if (!readExactly(stream, block.data(), n))
        return kResultFalse;
    return plugin->setState(block.data(), static_cast<int>(n)) ? kResultOk : kResultFalse;
}

} // namespace Toolkit::vst3
