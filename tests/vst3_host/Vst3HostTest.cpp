// Loads the test module with dlopen exactly as a host does and drives it through the VST 3 interfaces only.

#include "platform/vst3/Factory.h"
#include "platform/vst3/Strings.h"
#include "tests/vst3_host/FakeCore.h"
#include "tests/vst3_host/HostObjects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using host::HandlerCall;

// The one class id the factory offers; each fixture instance is created with it, and the factory
// test expects getClassInfo2(0) to report it.
const Uid kClassId = makeUid(0x48515A53, 0x7374616C, 0x56535433, 0x00010103);

// Turns a fixed-size VST 3 UTF-16 string into std::string through narrowLowBytes with a limit of
// 128 units, the length of a String128, so titles, units and names can be compared with plain
// literals.
std::string text(const char16* units)
{
    return narrowLowBytes(units, 128);
}

// Copies the characters of s without any terminator, so bytes("Size") yields exactly four bytes
// for building state streams.
std::vector<unsigned char> bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

// Loads the test module once, as a host would: dlopen, look up the exported symbols, call
// ModuleEntry, then take the factory. The destructor undoes this in reverse order, because the
// factory and every function pointer point into the library and must not be used after dlclose.
class Module {
public:
    Module()
    {
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here instead
        // of inside a test, and RTLD_LOCAL keeps the module's symbols out of the global namespace.
        // On failure every pointer stays null and SetUp reports dlerror().
        handle = dlopen(HQZ_VST3_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit"));
        getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        // The two hqz hooks are looked up here: settings takes the fake::Settings used by the
        // following open(), and control returns the fake::Control the tests inspect.
        settings = reinterpret_cast<FakeSettingsProc>(dlsym(handle, "hqzFakeSettings"));
        control = reinterpret_cast<FakeControlProc>(dlsym(handle, "hqzFakeControl"));
        // The factory is fetched only if ModuleEntry exists and returns true; short-circuiting
        // keeps GetPluginFactory from being called otherwise, and a null factory then fails SetUp
        // for every fixture test.
        if (entry != nullptr && entry(handle) && getFactory != nullptr)
            factory = getFactory();
    }
    ~Module()
    {
        // The factory reference taken in the constructor is dropped before ModuleExit, so the
        // module never shuts down while the suite still holds it.
        if (factory != nullptr)
            factory->release();
        if (exit != nullptr)
            exit();
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    ModuleEntryProc entry = nullptr;
    ModuleExitProc exit = nullptr;
    GetFactoryProc getFactory = nullptr;
    FakeSettingsProc settings = nullptr;
    FakeControlProc control = nullptr;
    IPluginFactory* factory = nullptr;
};

// Shared by every Vst3Host test: one load for the whole suite, made in SetUpTestSuite and deleted
// in TearDownTestSuite. Because the factory outlives single tests, close() checks that each test
// leaves no instance reference behind.
Module* module = nullptr;

// Fixture acting as the host: open() creates and wires one effect, activate() prepares it, run()
// pushes one block through process(), and TearDown closes whatever is still open. context and
// handler are the host-side objects handed to the effect, and their reference counts are checked
// after each close.
class Vst3Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = new Module(); }
    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
    }

    void SetUp() override
    {
        // dlerror() supplies the loader's reason when dlopen failed inside Module.
        ASSERT_NE(module->factory, nullptr) << dlerror();
        ASSERT_NE(module->settings, nullptr);
    }

    // Runs even after an assertion aborted the test body; close() returns at once when no
    // component was created.
    void TearDown() override { close(); }

    // Creates and initialises one effect with the given core settings.
    void open(fake::Settings settings = {})
    {
        // The settings go to the module before the instance exists; only the address of this
        // parameter is passed, and it stays valid only during this call.
        module->settings(&settings);
        void* obj = nullptr;
        // A single object serves IComponent, IAudioProcessor and IEditController; each successful
        // queryInterface adds a reference, which close() later releases face by face.
        ASSERT_EQ(module->factory->createInstance(kClassId.data(), IComponent::iid.data(), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.data(), &obj), kResultOk);
        processor = static_cast<IAudioProcessor*>(obj);
        ASSERT_EQ(component->queryInterface(IEditController::iid.data(), &obj), kResultOk);
        controller = static_cast<IEditController*>(obj);
        // The fixture's context is handed over as the host application; its run loop and its
        // message list are what later tests observe.
        ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
        // The handler is attached after initialize; it records begin, perform, end, restart and
        // dirty calls for the assertions.
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
        // Fetched after initialize, which is what makes a new core in
        // RestartsStillQueuedAtTerminate; a null here fails the test.
        core = module->control();
        ASSERT_NE(core, nullptr);
    }

    // Tears down in host order: deactivate, terminate, detach the handler, then release the three
    // faces. The last release must return 0, and handler and context must be back to the single
    // reference the fixture owns, which shows the effect kept nothing.
    void close()
    {
        if (component == nullptr)
            return;
        // Called whether or not activate() ran.
        component->setActive(false);
        component->terminate();
        // Detaching before the releases lets the effect drop its reference on handler; the count
        // check below relies on it.
        controller->setComponentHandler(nullptr);
        controller->release();
        processor->release();
        EXPECT_EQ(component->release(), 0u);
        component = nullptr;
        EXPECT_EQ(handler.references(), 1);
        EXPECT_EQ(context.references(), 1);
    }

    // setupProcessing must come before setActive(true); the setup is 32-bit realtime at 48000 Hz
    // with at most maxBlock samples per block, which the restart and splitting tests vary.
    void activate(int32 maxBlock = 256)
    {
        ProcessSetup setup{kRealtime, kSample32, maxBlock, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
    }

    std::string busName(MediaType type, BusDirection dir, int32 index)
    {
        BusInfo info{};
        if (component->getBusInfo(type, dir, index, info) != kResultOk)
            return "<none>";
        return text(info.name);
    }

    // One block of `frames` samples through a stereo (or mono) input bus and one output bus of
    // outChannels, every input sample 0.25.
    std::vector<std::vector<float>> run(int32 frames, int inChannels, int outChannels,
                                        IParameterChanges* changes = nullptr, IEventList* events = nullptr,
                                        ProcessContext* transport = nullptr)
    {
        // Inputs are filled with 0.25 and outputs pre-filled with -9, so any output sample the
        // effect leaves unwritten shows up as -9 rather than as a plausible zero.
        std::vector<std::vector<float>> ins(static_cast<std::size_t>(inChannels), std::vector<float>(frames, 0.25f));
        std::vector<std::vector<float>> outs(static_cast<std::size_t>(outChannels), std::vector<float>(frames, -9.0f));
        // The pointer arrays and buffers are locals that only have to outlive the process() call
        // below.
        std::vector<float*> inPointers, outPointers;
        for (auto& c : ins)
            inPointers.push_back(c.data());
        for (auto& c : outs)
            outPointers.push_back(c.data());
        AudioBusBuffers inBus{};
        inBus.numChannels = inChannels;
        inBus.channelBuffers32 = inPointers.data();
        AudioBusBuffers outBus{};
        outBus.numChannels = outChannels;
        outBus.channelBuffers32 = outPointers.data();
        ProcessData data{};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        // With no input channels no input bus is passed at all; there is always exactly one output
        // bus.
        data.numInputs = inChannels > 0 ? 1 : 0;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        data.inputParameterChanges = changes;
        data.inputEvents = events;
        data.processContext = transport;
        // Outputs are returned by value as one vector per host channel, indexed [channel][frame].
        EXPECT_EQ(processor->process(data), kResultOk);
        return outs;
    }

    // Host application object: its run loop executes queued work through runOnce(), it collects
    // extension messages, and it counts references.
    host::HostContext context;
    host::ComponentHandler handler;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // The fake core of the open instance; tests read what reached it and raise core-side
    // notifications through it.
    fake::Control* core = nullptr;
};

// Reads the factory as a host would: one class, Unicode strings, and refusal of class indices and
// ids it does not offer.
TEST_F(Vst3Host, FactoryDescribesExactlyOneEffectClass)
{
    IPluginFactory* factory = module->factory;
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "HQZ");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(factory->countClasses(), 1);

    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.data(), &obj), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(obj);
    PClassInfo2 info2{};
    ASSERT_EQ(factory3->getClassInfo2(0, &info2), kResultOk);
    EXPECT_TRUE(sameUid(info2.cid, kClassId));
    // 0x7FFFFFFF is the VST 3 cardinality for any number of instances.
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.name, "Tessaran Stage Reverb Lite");
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Spatial|Fx|Reverb|Up-Downmix");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.1.592");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.7.13");
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(text(infoW.name), "Tessaran Stage Reverb Lite");
    EXPECT_EQ(text(infoW.version), "1.1.592");
    // Index 1 is past the single class.
    EXPECT_NE(factory3->getClassInfo2(1, &info2), kResultOk);
    // Balances the reference queryInterface added; module->factory keeps its own.
    factory3->release();

    // A second call hands out the same factory with one more reference.
    IPluginFactory* again = module->getFactory();
    EXPECT_EQ(again, factory);
    again->release();

    // Any id other than kClassId; the factory must answer kNoInterface and reset the out pointer.
    const Uid otherClass = makeUid(1, 2, 3, 4);
    EXPECT_EQ(factory->createInstance(otherClass.data(), IComponent::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

// Asks the component for every interface it offers and requires each to resolve to the same
// FUnknown, the VST 3 identity rule that lets a host compare objects by that pointer.
TEST_F(Vst3Host, OneObjectAnswersEveryInterfaceAndRefusesUnknownIds)
{
    open();
    void* unknown = nullptr;
    ASSERT_EQ(component->queryInterface(FUnknown::iid.data(), &unknown), kResultOk);
    const Uid faces[] = {IPluginBase::iid, IComponent::iid, IAudioProcessor::iid, IProcessContextRequirements::iid,
                         IEditController::iid, IEditController2::iid, IConnectionPoint::iid, IUnitInfo::iid,
                         IMidiMapping::iid, INoteExpressionController::iid, IKeyswitchController::iid,
                         IPrefetchableSupport::iid, ChannelContext::IInfoListener::iid, IParameterFunctionName::iid};
    for (const Uid& id : faces) {
        void* face = nullptr;
        ASSERT_EQ(component->queryInterface(id.data(), &face), kResultOk);
        void* back = nullptr;
        ASSERT_EQ(static_cast<FUnknown*>(face)->queryInterface(FUnknown::iid.data(), &back), kResultOk);
        EXPECT_EQ(back, unknown) << "every face belongs to one object";
        // Both the identity query and the face query added a reference, so both are released.
        static_cast<FUnknown*>(back)->release();
        static_cast<FUnknown*>(face)->release();
    }
    // Interfaces the effect must refuse, including ones that belong to the host or to an editor
    // view.
    const Uid notOffered[] = {makeUid(0x12345678, 0, 0, 1), IPlugView::iid, IHostApplication::iid, IBStream::iid};
    for (const Uid& id : notOffered) {
        // Pre-set to a non-null value so the check below proves a refusal clears the out pointer.
        void* face = reinterpret_cast<void*>(1);
        EXPECT_EQ(component->queryInterface(id.data(), &face), kNoInterface);
        EXPECT_EQ(face, nullptr);
    }
    static_cast<FUnknown*>(unknown)->release();
    // No editor view is offered.
    EXPECT_EQ(controller->createView("editor"), nullptr);
}

// Core layouts given through the settings decide the audio buses the host sees and their names. in
// and out go to the core as speaker masks and buses is the number of audio output buses; a second
// output bus continues the channel numbering of the first, so six channels per bus read "Out 1-6"
// then "Out 7-12".
TEST_F(Vst3Host, BusNamesFollowTheCoreLayout)
{
    struct Case {
        std::uint64_t in, out;
        int buses;
        const char* input;
        const char* output1;
        const char* output2;
    };
    const Case cases[] = {
        {3, 3, 1, "In 1/2", "Out 1/2", "<none>"},
        {3, 3, 2, "In 1/2", "Out 1/2", "Out 3/4"},
        {4, 0x3F, 2, "In 1", "Out 1-6", "Out 7-12"},
        {0x3F, 4, 1, "In 1-6", "Out 1", "<none>"},
        {0, 3, 1, "<none>", "Out 1/2", "<none>"},
    };
    for (const Case& c : cases) {
        // Each case opens its own effect and closes it at the end, so no layout carries over
        // between cases.
        open({0, 0, c.in, c.out, c.buses});
        EXPECT_EQ(busName(kAudio, kInput, 0), c.input);
        EXPECT_EQ(busName(kAudio, kOutput, 0), c.output1);
        EXPECT_EQ(busName(kAudio, kOutput, 1), c.output2);
        // No MIDI inputs are requested here, so no event input bus exists.
        EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
        SpeakerArrangement arrangement = 0;
        // When the core input is given as 4, the host is shown a mono arrangement.
        if (c.in == 4) {
            ASSERT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
            EXPECT_EQ(arrangement, kSpeakerM);
        }
        close();
    }
}

// The four core parameters keep ids equal to their index, all sit in the root unit, and anything
// past id 3 is refused.
TEST_F(Vst3Host, CoreParametersKeepTheirIdsAndFlags)
{
    open();
    ASSERT_EQ(controller->getParameterCount(), 4);
    struct Expected {
        const char* title;
        const char* units;
        int32 flags;
        int32 steps;
        double defaultValue;
    };
    // 1 is kCanAutomate, and 0x10001 adds kIsBypass; Bypass is the only switched parameter, with
    // one step.
    const Expected expected[] = {{"Gain", "dB", 1, 0, 0.5}, {"Mix", "%", 1, 0, 1.0}, {"Bypass", "%", 0x10001, 1, 0.0},
                                 {"Locked", "%", 0, 0, 0.25}};
    for (int32 i = 0; i < 4; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(text(info.title), expected[i].title);
        EXPECT_EQ(text(info.shortTitle), "");
        EXPECT_EQ(text(info.units), expected[i].units);
        EXPECT_EQ(info.flags, expected[i].flags);
        EXPECT_EQ(info.stepCount, expected[i].steps);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, expected[i].defaultValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
    }
    ParameterInfo info{};
    EXPECT_NE(controller->getParameterInfo(4, info), kResultOk);

    // Values, texts and the ids outside the core's range.
    EXPECT_EQ(controller->setParamNormalized(1, 0.3), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(1), 0.3, 1e-6);
    String128 string{};
    ASSERT_EQ(controller->getParamStringByValue(1, 0.5, string), kResultOk);
    EXPECT_EQ(text(string), "50.0");
    ParamValue value = -1;
    char16 typed[] = u"25";
    ASSERT_EQ(controller->getParamValueByString(1, typed, value), kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.25);
    char16 bad[] = u"loud";
    EXPECT_EQ(controller->getParamValueByString(1, bad, value), kResultFalse);
    // 4 is the first id past the core when no MIDI input exists; the high-bit id and kNoParamId
    // are refused as well, and reading any of them yields 0.
    for (ParamID id : {ParamID{4}, ParamID{0x80000000}, kNoParamId}) {
        EXPECT_EQ(controller->setParamNormalized(id, 0.5), kResultFalse);
        EXPECT_EQ(controller->getParamNormalized(id), 0.0);
        EXPECT_EQ(controller->getParamStringByValue(id, 0.5, string), kResultFalse);
        EXPECT_EQ(controller->getParamValueByString(id, typed, value), kResultFalse);
    }

    // Without MIDI inputs there is only the root unit and no program list.
    void* obj = nullptr;
    ASSERT_EQ(component->queryInterface(IUnitInfo::iid.data(), &obj), kResultOk);
    auto* unitInfo = static_cast<IUnitInfo*>(obj);
    EXPECT_EQ(unitInfo->getUnitCount(), 1);
    EXPECT_EQ(unitInfo->getProgramListCount(), 0);
    UnitInfo unit{};
    ASSERT_EQ(unitInfo->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(unit.programListId, kNoProgramListId);
    EXPECT_EQ(text(unit.name), "Root");
    unitInfo->release();
}

// Each MIDI input adds 2080 hidden read-only controller parameters, 16 channels of 130, followed
// by 16 program-change parameters. With one input that is 4 + 2080 + 16 = 2100 parameters and
// program changes start at id 2084; with two inputs 4 + 4160 + 32 = 4196, starting at 4164.
TEST_F(Vst3Host, MidiInputsAddControllerAndProgramChangeParameters)
{
    struct Case {
        int midiInputs;
        ParamID probeId;
        const char* probeTitle;
        const char* firstBus;
        const char* firstList;
    };
    // The probes: 4 + 2079 is the last controller of the single input, channel 16 index 129; 4 +
    // 2080 with two inputs is the first controller of the second input, channel 1 index 0. Titles
    // and list names carry the input number only when there are several inputs.
    const Case cases[] = {{1, 4 + 2079, "Ctrl 16-129", "MIDI In", "PrgCh 01"},
                          {2, 4 + 2080, "Ctrl 2-1-0", "MIDI In 1", "PrgCh 01-01"}};
    for (const Case& c : cases) {
        open({c.midiInputs, 0, 3, 3, 1});
        const int32 m = c.midiInputs;
        const auto programs = static_cast<ParamID>(4 + 2080 * m);
        ASSERT_EQ(controller->getParameterCount(), 4 + 2080 * m + 16 * m);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(c.probeId), info), kResultOk);
        EXPECT_EQ(info.id, c.probeId);
        EXPECT_EQ(text(info.title), c.probeTitle);
        EXPECT_EQ(info.flags, ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden);
        EXPECT_EQ(info.stepCount, 128);
        ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(programs), info), kResultOk);
        EXPECT_EQ(info.flags, ParameterInfo::kIsProgramChange | ParameterInfo::kIsHidden);
        EXPECT_EQ(component->getBusCount(kEvent, kInput), m);
        EXPECT_EQ(busName(kEvent, kInput, 0), c.firstBus);

        String128 string{};
        // Id 4 is controller 0 of channel 1, and its text is the 0..127 value.
        ASSERT_EQ(controller->getParamStringByValue(4, 0.5, string), kResultOk);
        EXPECT_EQ(text(string), "64") << "63.5 goes to the even neighbour";
        // programs + 16m - 1 is the last program-change parameter; at 1.0 it reads 127, and the id
        // after it is refused.
        ASSERT_EQ(controller->getParamStringByValue(programs + 16 * m - 1, 1.0, string), kResultOk);
        EXPECT_EQ(text(string), "127");
        EXPECT_EQ(controller->getParamStringByValue(programs + 16 * m, 1.0, string), kResultFalse);
        // Controller parameters are read-only to the host.
        EXPECT_EQ(controller->setParamNormalized(4, 0.5), kResultFalse);

        void* obj = nullptr;
        ASSERT_EQ(component->queryInterface(IUnitInfo::iid.data(), &obj), kResultOk);
        auto* units = static_cast<IUnitInfo*>(obj);
        // One unit per program-change channel under the root, each with one program list whose id
        // equals its parameter id.
        EXPECT_EQ(units->getUnitCount(), 1 + 16 * m);
        ASSERT_EQ(units->getProgramListCount(), 16 * m);
        ProgramListInfo list{};
        ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
        EXPECT_EQ(text(list.name), c.firstList);
        EXPECT_EQ(list.id, static_cast<int32>(programs));
        EXPECT_EQ(list.programCount, 128);
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, 127, name), kResultOk);
        EXPECT_EQ(text(name), "Program 128");
        UnitID unit = -5;
        // The unit for event bus 0, channel 15 is that channel's program list, programs + 15;
        // channels outside 0..15, a bus index past the MIDI inputs and audio buses have none.
        ASSERT_EQ(units->getUnitByBus(kEvent, kInput, 0, 15, unit), kResultOk);
        EXPECT_EQ(unit, static_cast<int32>(programs) + 15);
        EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 16, unit), kResultFalse);
        EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, -1, unit), kResultFalse);
        EXPECT_EQ(units->getUnitByBus(kEvent, kInput, m, 0, unit), kResultFalse);
        EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, unit), kResultFalse);
        units->release();

        ASSERT_EQ(component->queryInterface(IMidiMapping::iid.data(), &obj), kResultOk);
        auto* mapping = static_cast<IMidiMapping*>(obj);
        ParamID id = 0;
        // Channel 1, the second when counted from zero, controller 7 maps to 4 + 1 × 130 + 7 =
        // 141; controller numbers stop at 129, so 130 has no parameter.
        ASSERT_EQ(mapping->getMidiControllerAssignment(0, 1, 7, id), kResultOk);
        EXPECT_EQ(id, 4u + 130 + 7);
        EXPECT_EQ(mapping->getMidiControllerAssignment(0, 1, 130, id), kResultFalse);
        mapping->release();
        close();
    }
}

// A mono input against a stereo output is accepted by renaming the input bus while the core keeps
// its stereo layout, with the single host channel feeding both core inputs.
TEST_F(Vst3Host, MonoInputFeedsBothCoreInputsAndUnsupportedLayoutsChangeNothing)
{
    open();
    SpeakerArrangement mono = kSpeakerM;
    SpeakerArrangement stereo = kStereo;
    ASSERT_EQ(processor->setBusArrangements(&mono, 1, &stereo, 1), kResultOk);
    EXPECT_EQ(busName(kAudio, kInput, 0), "In 1");
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kSpeakerM);
    std::uint64_t in = 0, out = 0;
    int buses = 0;
    core->layout(&in, &out, &buses);
    EXPECT_EQ(in, 3u);
    EXPECT_EQ(out, 3u);

    activate();
    const auto outputs = run(64, 1, 2);
    for (const auto& channel : outputs)
        for (float sample : channel)
            ASSERT_FLOAT_EQ(sample, 0.25f) << "gain 0.5 x 2 on the single host channel";

    // Host channels the core does not write are silent.
    const auto wider = run(32, 1, 3);
    // Channel 2 lies past the core's two outputs and reads 0, not the -9 that run() pre-filled, so
    // the effect clears such channels itself.
    EXPECT_FLOAT_EQ(wider[1][31], 0.25f);
    EXPECT_FLOAT_EQ(wider[2][0], 0.0f);
    EXPECT_FLOAT_EQ(wider[2][31], 0.0f);

    // Mono against 5.1: the core runs stereo in, 5.1 out.
    SpeakerArrangement surround = 0x3F;
    // The output bus becomes a single six-channel bus named "Out 1-6", while the core input mask
    // stays 3.
    ASSERT_EQ(processor->setBusArrangements(&mono, 1, &surround, 1), kResultOk);
    core->layout(&in, &out, &buses);
    EXPECT_EQ(in, 3u);
    EXPECT_EQ(out, 0x3Fu);
    EXPECT_EQ(busName(kAudio, kOutput, 0), "Out 1-6");

    // Refused requests leave buses and core as they were.
    struct Refused {
        std::vector<SpeakerArrangement> ins, outs;
    };
    const Refused refused[] = {
        {{0x3F}, {kStereo}},           // 5.1 in is not supported
        {{kStereo}, {kStereo, 0x3F}},  // outputs differ
        {{kStereo, kStereo}, {kStereo}}, // more inputs than main + side chains
        {{kStereo | kSpeakerC}, {kStereo, kStereo}}, // neither layout nor the mono fallback
    };
    // Each refused request must return kResultFalse and leave the 5.1 output, the "In 1" input and
    // the single output bus exactly as the accepted request above set them.
    for (Refused r : refused) {
        EXPECT_EQ(processor->setBusArrangements(r.ins.data(), static_cast<int32>(r.ins.size()), r.outs.data(),
                                                static_cast<int32>(r.outs.size())),
                  kResultFalse);
        core->layout(&in, &out, &buses);
        EXPECT_EQ(out, 0x3Fu);
        EXPECT_EQ(busName(kAudio, kInput, 0), "In 1");
        EXPECT_EQ(busName(kAudio, kOutput, 0), "Out 1-6");
        EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    }
}

// Only a change of setup stops and restarts a running core: the same block size keeps it running,
// a longer one stops it once and starts it again. 64-bit samples are refused both at setup and
// when asked directly.
TEST_F(Vst3Host, ActivationAndSetupRestartTheCoreOnlyWhenSomethingChanged)
{
    open();
    activate(256);
    EXPECT_TRUE(core->started());
    EXPECT_EQ(core->startCalls(), 1);
    ProcessSetup same{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(same), kResultOk);
    EXPECT_EQ(core->stopCalls(), 0);
    ProcessSetup longer{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(longer), kResultOk);
    EXPECT_EQ(core->stopCalls(), 1);
    EXPECT_EQ(core->startCalls(), 2);
    EXPECT_TRUE(core->started());
    ProcessSetup doubles{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 64u);
    EXPECT_EQ(processor->getTailSamples(), 1064u);
    ASSERT_EQ(component->setActive(false), kResultOk);
    EXPECT_FALSE(core->started());
}

// Of the three points queued for parameter 0 only the last, 0.75, is applied, with a single call
// into the core, and parameter 1's empty queue makes no call. Input 0.25 leaves as 0.25 × 1.5 with
// gain at 0.75, whereas the default 0.5 leaves 0.25 unchanged, as the splitting test shows.
TEST_F(Vst3Host, ProcessAppliesOnlyTheLastPointOfAQueueAndDoesNotEchoIt)
{
    open();
    activate(128);
    host::ParameterChanges changes;
    changes.add(0, {0.1, 0.2, 0.75});
    changes.add(1, {});
    // The transport carries only a tempo; it must reach the core together with the host name taken
    // from the context.
    ProcessContext transport{};
    transport.tempo = 133.0;
    const auto outputs = run(128, 2, 2, &changes, nullptr, &transport);
    EXPECT_NEAR(controller->getParamNormalized(0), 0.75, 1e-6);
    EXPECT_EQ(core->setValueCalls(0), 1);
    EXPECT_EQ(core->setValueCalls(1), 0);
    EXPECT_FLOAT_EQ(outputs[1][127], 0.25f * 1.5f);
    EXPECT_EQ(handler.count(HandlerCall::Perform), 0) << "host-set values are not sent back";
    EXPECT_DOUBLE_EQ(core->lastTempo(), 133.0);
    EXPECT_STREQ(core->hostName(), "Test Host");
    EXPECT_STREQ(core->pluginFormat(), "VST3");

    // Without a context the last one stays.
    run(16, 2, 2);
    EXPECT_DOUBLE_EQ(core->lastTempo(), 133.0);
}

// 200 frames with a maximum of 64 reach the core as 64 + 64 + 64 + 8, four calls, none longer than
// 64, with the output unchanged across the seams.
TEST_F(Vst3Host, BlocksLongerThanTheSetupMaximumAreProcessedInPieces)
{
    open();
    activate(64);
    const auto outputs = run(200, 2, 2);
    EXPECT_LE(core->longestBlock(), 64);
    EXPECT_EQ(core->processCalls(), 4);
    for (const auto& channel : outputs)
        for (float sample : channel)
            ASSERT_FLOAT_EQ(sample, 0.25f);
}

// Controller and program-change parameter ids become MIDI events for the core, one per queued
// point: id = 4 + channel × 130 + controller, where 128 is channel pressure and 129 pitch bend,
// and program changes sit at 2084 + channel.
TEST_F(Vst3Host, MidiControllerAndProgramChangeQueuesBecomeEvents)
{
    open({1, 0, 3, 3, 1});
    activate(128);
    const ParamID controllers = 4;
    const ParamID programs = 4 + 2080;
    host::ParameterChanges changes;
    changes.add(controllers + 3 * 130 + 129, {1.0, 0.5});  // pitch bend, channel 4
    changes.add(controllers + 0 * 130 + 7, {0.5});         // volume, channel 1
    changes.add(controllers + 2 * 130 + 128, {1.0});       // channel pressure, channel 3
    changes.add(programs + 5, {3.0 / 127.0});              // program 3 on channel 6
    changes.add(programs + 16, {1.0});                     // past the last program-change id: ignored
    run(32, 2, 2, &changes);
    struct Expected {
        int offset;
        unsigned status, data1, data2;
    };
    // Traced: pitch bend 1.0 is the 14-bit maximum, low 0x7F and high 0x7F, while 0.5 gives low 0
    // and high 64; volume 0.5 gives 63.5, rounded to 64; 3/127 is program 3. Status bytes carry
    // the zero-based channel in the low nibble, so pitch bend on channel 4 is 0xE3.
    const Expected expected[] = {{0, 0xE3, 0x7F, 0x7F}, {8, 0xE3, 0, 64}, {0, 0xB0, 7, 64}, {0, 0xD2, 127, 0},
                                 {0, 0xC5, 3, 0}};
    ASSERT_EQ(core->eventCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const Toolkit::PluginEvent e = core->event(i);
        EXPECT_EQ(e.kind, 0);
        EXPECT_EQ(e.port, 0);
        EXPECT_EQ(e.sampleOffset, expected[i].offset);
        EXPECT_EQ(e.data[0], expected[i].status) << i;
        EXPECT_EQ(e.data[1], expected[i].data1) << i;
        EXPECT_EQ(e.data[2], expected[i].data2) << i;
    }
}

// Host note events become MIDI bytes with velocities and pressures scaled to 0..127: note-on at
// 1.0 gives 127, note-off at 0.5 gives 64, pressure 0.25 gives 31.75, rounded to 32. A chord event
// has no counterpart and is dropped, so five host events give four core events.
TEST_F(Vst3Host, HostEventsAreConvertedForTheCore)
{
    open({1, 0, 3, 3, 1});
    activate(128);
    host::EventList events;
    Event on{};
    on.type = Event::kNoteOnEvent;
    on.sampleOffset = 5;
    on.noteOn = {2, 60, 0.5f, 1.0f, 0, 7};
    Event off{};
    off.type = Event::kNoteOffEvent;
    off.noteOff = {18, 61, 0.5f, 7, 0.0f}; // channel masked to 2
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    pressure.polyPressure = {1, 62, 0.25f, 7};
    Event chord{};
    chord.type = Event::kChordEvent; // not for the core
    Event sysex{};
    static const uint8 message[] = {0xF0, 0x7E, 0xF7};
    sysex.type = Event::kDataEvent;
    sysex.data = {3, 0, message};
    for (Event* e : {&on, &off, &pressure, &chord, &sysex})
        events.events.push_back(*e);
    run(32, 2, 2, nullptr, &events);
    ASSERT_EQ(core->eventCount(), 4);
    const Toolkit::PluginEvent e0 = core->event(0);
    EXPECT_EQ(e0.sampleOffset, 5);
    EXPECT_EQ(e0.data[0], 0x92);
    EXPECT_EQ(e0.data[1], 60);
    EXPECT_EQ(e0.data[2], 127);
    // The note-on tuning travels as a float in data bytes 4 to 7.
    float tuning = 0;
    std::memcpy(&tuning, e0.data + 4, 4);
    EXPECT_FLOAT_EQ(tuning, 0.5f);
    EXPECT_EQ(core->event(1).data[0], 0x82);
    EXPECT_EQ(core->event(1).data[2], 64);
    EXPECT_EQ(core->event(2).data[0], 0xA1);
    EXPECT_EQ(core->event(2).data[2], 32);
    // The data event reaches the core as kind 1, holding a pointer to the host's own bytes plus
    // their size rather than a copy, so the bytes only have to stay valid during process().
    const Toolkit::PluginEvent e3 = core->event(3);
    EXPECT_EQ(e3.kind, 1);
    const uint8* pointer = nullptr;
    uint32 size = 0;
    std::memcpy(&pointer, e3.data, 8);
    std::memcpy(&size, e3.data + 8, 4);
    EXPECT_EQ(pointer, message);
    EXPECT_EQ(size, 3u);
}

// Gesture and value edits made by the core on the main thread reach the handler at once and in
// order.
TEST_F(Vst3Host, EditsOfTheCoreReachTheHandlerAndRestartsWaitForTheMainThread)
{
    open();
    core->beginGesture(1);
    core->setValue(1, 0.6f);
    core->endGesture(1);
    ASSERT_EQ(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls[0].kind, HandlerCall::Begin);
    EXPECT_EQ(handler.calls[1].kind, HandlerCall::Perform);
    EXPECT_NEAR(handler.calls[1].value, 0.6, 1e-6);
    EXPECT_EQ(handler.calls[2].kind, HandlerCall::End);
    EXPECT_EQ(handler.calls[2].id, 1u);

    // A restart request raised on the main thread also goes through at once, with the matching
    // flag.
    core->raise(Toolkit::kLatencyChanged, nullptr);
    ASSERT_EQ(handler.count(HandlerCall::Restart), 1);
    EXPECT_EQ(handler.calls.back().flags, kLatencyChanged);

    // From another thread the restarts are queued until the host's run loop turns.
    handler.calls.clear();
    // From this thread the core's restart request arrives as kNoteExpressionChanged and the
    // renamed parameter as kParamTitlesChanged; both wait for runOnce() and are then delivered on
    // the main thread.
    std::thread([&] {
        core->raise(Toolkit::kRestartComponent, nullptr);
        core->renameParameter(0, "Level");
    }).join();
    EXPECT_EQ(handler.count(HandlerCall::Restart), 0);
    ASSERT_TRUE(context.runOnce());
    ASSERT_EQ(handler.calls.size(), 2u);
    EXPECT_EQ(handler.calls[0].flags, kNoteExpressionChanged);
    EXPECT_EQ(handler.calls[1].flags, kParamTitlesChanged);
    EXPECT_TRUE(handler.calls[0].onMainThread);
    EXPECT_TRUE(handler.calls[1].onMainThread);
    ParameterInfo info{};
    // The new title is visible through getParameterInfo afterwards.
    ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(text(info.title), "Level");
}

// A state change raised by the core marks the project dirty through setDirty(true), directly on
// the main thread and through the run loop when raised from other threads.
TEST_F(Vst3Host, ChangesOfTheCoreThatTheHostDidNotMakeMarkItsProjectChanged)
{
    open();
    // The editor changing the stage on the main thread: the host hears at once.
    core->raise(Toolkit::kStateChanged, nullptr);
    ASSERT_EQ(handler.count(HandlerCall::Dirty), 1);
    EXPECT_EQ(handler.calls.back().flags, 1) << "setDirty(true)";
    EXPECT_TRUE(handler.calls.back().onMainThread);

    // From another thread: on the main thread when the host's run loop turns.
    handler.calls.clear();
    std::thread([&] { core->raise(Toolkit::kStateChanged, nullptr); }).join();
    EXPECT_EQ(handler.count(HandlerCall::Dirty), 0);
    ASSERT_TRUE(context.runOnce());
    ASSERT_EQ(handler.count(HandlerCall::Dirty), 1);
    EXPECT_TRUE(handler.calls.back().onMainThread);

    // What the host sets itself is no news to it: parameter values, a whole state, the set-up.
    handler.calls.clear();
    ASSERT_EQ(controller->setParamNormalized(0, 0.25), kResultOk);
    host::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    saved.position = 0;
    ASSERT_EQ(component->setState(&saved), kResultOk);
    // activate() runs a setup as well, and runOnce() gives any queued notification the chance to
    // arrive before the count is checked.
    activate();
    context.runOnce();
    EXPECT_EQ(handler.count(HandlerCall::Dirty), 0);
}

TEST_F(Vst3Host, WorkQueuedByAnyInstanceRunsWhenTheHostsRunLoopTurnsWhicheverInstancesAreLeft)
{
    // Three instances of one host, whose run loop keeps one handler per descriptor (a second is refused);
    // the instances share the main thread's queue and its wake-up descriptor.
    struct Instance {
        IComponent* component = nullptr;
        IEditController* controller = nullptr;
        fake::Control* core = nullptr;
        host::ComponentHandler handler;
    };
    Instance instances[3];
    for (Instance& in : instances) {
        fake::Settings settings;
        module->settings(&settings);
        void* obj = nullptr;
        ASSERT_EQ(module->factory->createInstance(kClassId.data(), IComponent::iid.data(), &obj), kResultOk);
        in.component = static_cast<IComponent*>(obj);
        ASSERT_EQ(in.component->queryInterface(IEditController::iid.data(), &obj), kResultOk);
        in.controller = static_cast<IEditController*>(obj);
        ASSERT_EQ(in.component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
        ASSERT_EQ(in.controller->setComponentHandler(&in.handler), kResultOk);
        in.core = module->control();
    }
    // For each instance still alive, a restart raised off the main thread must wait, then be
    // delivered by one turn of the shared run loop, no matter which instances have already gone.
    const auto restartsReachTheHost = [&](const char* when) {
        SCOPED_TRACE(when);
        for (Instance& in : instances) {
            if (in.component == nullptr)
                continue;
            in.handler.calls.clear();
            std::thread([&] { in.core->raise(Toolkit::kRestartComponent, nullptr); }).join();
            EXPECT_EQ(in.handler.count(HandlerCall::Restart), 0);
            EXPECT_TRUE(context.runOnce()) << "the run loop watches the wake-up descriptor";
            EXPECT_EQ(in.handler.count(HandlerCall::Restart), 1);
        }
    };
    restartsReachTheHost("all three");
    // Instances are removed first, last, then middle, and after each removal the remaining ones
    // must still receive their restarts.
    for (int gone : {0, 2, 1}) {
        Instance& in = instances[gone];
        in.component->terminate();
        in.controller->setComponentHandler(nullptr);
        in.controller->release();
        // This release must destroy the instance.
        EXPECT_EQ(in.component->release(), 0u);
        in.component = nullptr;
        in.controller = nullptr;
        restartsReachTheHost(("instance " + std::to_string(gone) + " deleted").c_str());
    }
    // After the last instance goes, nothing stays registered with the run loop and the context
    // holds only its own reference.
    EXPECT_EQ(context.handler, nullptr) << "nothing is left registered";
    EXPECT_EQ(context.references(), 1);
}

// Work still queued when terminate runs is dropped, so the later turn of the run loop delivers
// nothing.
TEST_F(Vst3Host, RestartsStillQueuedAtTerminateNeverReachTheHost)
{
    open();
    std::thread([&] { core->raise(Toolkit::kRestartComponent, nullptr); }).join();
    component->terminate();
    context.runOnce();
    EXPECT_EQ(handler.count(HandlerCall::Restart), 0);
    // Initialising again makes a new core.
    ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
    EXPECT_NE(module->control(), nullptr);
}

// getState writes "Size", a 32-bit little-endian length, then that many bytes, and setState reads
// them back into the parameters.
TEST_F(Vst3Host, StateRoundTripsThroughAStream)
{
    open();
    controller->setParamNormalized(0, 0.125);
    controller->setParamNormalized(3, 0.875);
    host::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    ASSERT_GE(saved.data.size(), 8u);
    EXPECT_EQ(std::string(saved.data.begin(), saved.data.begin() + 4), "Size");
    uint32 length = 0;
    std::memcpy(&length, saved.data.data() + 4, 4);
    // The stored length counts only the bytes after the eight-byte header.
    EXPECT_EQ(length, saved.data.size() - 8);

    controller->setParamNormalized(0, 0.5);
    controller->setParamNormalized(3, 0.5);
    saved.position = 0;
    ASSERT_EQ(component->setState(&saved), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(0), 0.125, 1e-6);
    EXPECT_NEAR(controller->getParamNormalized(3), 0.875, 1e-6);
    // setState keeps no reference to the stream once it returns.
    EXPECT_EQ(saved.references(), 1);

    // The controller face carries no state of its own.
    host::MemoryStream controllerState;
    EXPECT_EQ(controller->getState(&controllerState), kNotImplemented);
    EXPECT_TRUE(controllerState.data.empty());
    saved.position = 0;
    EXPECT_EQ(controller->setState(&saved), kNotImplemented);
    EXPECT_EQ(controller->setComponentState(&saved), kNotImplemented);
}

// Most significant byte first: 8 gives 00 00 00 08.
std::vector<unsigned char> bigEndian(uint32 v)
{
    return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

// Least significant byte first: 8 gives 08 00 00 00.
std::vector<unsigned char> littleEndian(uint32 v)
{
    return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
}

// Concatenates the parts in the order given.
std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "VstW", header size, version, one header word; then a bank: "CcnK", size, "FBCh", version, 140 bytes up to
// the chunk size at 156, the chunk at 160.
std::vector<unsigned char> vst2Bank(const std::string& chunk, uint32 bankVersion = 1, uint32 headerSize = 8,
                                    int64 declaredChunk = -1)
{
    // 160 zero bytes: "CcnK" at 0, the size field at 4 left zero, "FBCh" at 8, the version at 12
    // and the chunk size at 156, all big-endian. A declaredChunk of -1 stores the true length; any
    // other value overstates it to exercise bounds checks.
    std::vector<unsigned char> bank(160, 0);
    std::memcpy(bank.data(), "CcnK", 4);
    std::memcpy(bank.data() + 8, "FBCh", 4);
    auto version = bigEndian(bankVersion);
    std::copy(version.begin(), version.end(), bank.begin() + 12);
    auto size = bigEndian(declaredChunk < 0 ? static_cast<uint32>(chunk.size()) : static_cast<uint32>(declaredChunk));
    std::copy(size.begin(), size.end(), bank.begin() + 156);
    // The outer header is "VstW", headerSize, version 1 and one zero word, 16 bytes in all,
    // followed by the bank and then the chunk.
    return join({bytes("VstW"), bigEndian(headerSize), bigEndian(1), bigEndian(0), bank, bytes(chunk)});
}

// Every container the effect accepts must deliver the same state text to the core, which sets
// parameter 0 to 0.25 and parameter 3 to 0.75.
TEST_F(Vst3Host, EveryAcceptedStateHeaderReachesTheCore)
{
    open();
    const std::string block = "FAKE1:0.25 0.5 0 0.75";
    struct Case {
        const char* what;
        std::vector<unsigned char> stream;
    };
    const Case cases[] = {
        {"tagged", join({bytes("Size"), littleEndian(static_cast<uint32>(block.size())), bytes(block)})},
        {"bare", bytes(block)},
        {"prefixed", join({{0x02, 0x00, 0x34, 0x12, 0x00}, bytes("Size"), littleEndian(static_cast<uint32>(block.size())),
                           bytes(block)})},
        {"bank v1", vst2Bank(block, 1)},
        {"bank v2", vst2Bank(block, 2)},
    };
    for (const Case& c : cases) {
        // Parameter 0 is moved away from 0.25 before each case, so a case that fails to load
        // cannot pass.
        controller->setParamNormalized(0, 0.9);
        host::MemoryStream stream(c.stream);
        ASSERT_EQ(component->setState(&stream), kResultOk) << c.what;
        EXPECT_NEAR(controller->getParamNormalized(0), 0.25, 1e-6) << c.what;
        EXPECT_NEAR(controller->getParamNormalized(3), 0.75, 1e-6) << c.what;
    }
    // A stream read from the middle starts where the host left it.
    host::MemoryStream offset(join({bytes("junk"), bytes("Size"), littleEndian(static_cast<uint32>(block.size())),
                                    bytes(block)}));
    // Skipping the four junk bytes shows that the effect reads from the stream's current position
    // rather than rewinding.
    offset.position = 4;
    controller->setParamNormalized(0, 0.9);
    ASSERT_EQ(component->setState(&offset), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(0), 0.25, 1e-6);
}

// Malformed and crafted streams are refused with parameter 0 still at 0.9; an empty stream and a
// zero-length block return kResultOk yet change nothing. 0x80000000 read as a signed length is
// negative, header sizes 0x7FFFFFF0 and 0xFFFFFFF0 reach past the end or below zero, and a
// declared chunk of 5000 exceeds the 21 bytes present.
TEST_F(Vst3Host, TruncatedAndCraftedStatesAreRefusedWithoutChange)
{
    open();
    controller->setParamNormalized(0, 0.9);
    const std::string block = "FAKE1:0.25 0.5 0 0.75";
    struct Case {
        const char* what;
        std::vector<unsigned char> stream;
        tresult expected;
    };
    const Case cases[] = {
        {"empty", {}, kResultOk},
        {"five bytes", bytes("Size1"), kResultFalse},
        {"zero length", join({bytes("Size"), littleEndian(0)}), kResultOk},
        {"negative length", join({bytes("Size"), littleEndian(0x80000000u), bytes(block)}), kResultFalse},
        {"length past the end", join({bytes("Size"), littleEndian(1000), bytes(block)}), kResultFalse},
        {"prefix cut short", {0x02, 0x00, 0x34, 0x12, 0x00, 'S', 'i', 'z'}, kResultFalse},
        {"bank header size past the end", vst2Bank(block, 1, 0x7FFFFFF0), kResultFalse},
        {"bank header size negative", vst2Bank(block, 1, 0xFFFFFFF0), kResultFalse},
        {"bank chunk past the end", vst2Bank(block, 1, 8, 5000), kResultFalse},
        {"bank version 3", vst2Bank(block, 3), kResultFalse},
        {"bank without header", join({bytes("VstW"), bigEndian(8), bigEndian(1), bigEndian(0), bytes("CcnK")}), kResultFalse},
        {"VstW version 2", join({bytes("VstW"), bigEndian(8), bigEndian(2)}), kResultFalse},
        {"bank chunk refused", vst2Bank("not a state"), kResultFalse},
        {"tagged block refused", join({bytes("Size"), littleEndian(8), bytes("garbage!")}), kResultFalse},
        {"bare garbage", bytes("garbage!"), kResultFalse}, // the core's refusal reaches the host
    };
    for (const Case& c : cases) {
        host::MemoryStream stream(c.stream);
        EXPECT_EQ(component->setState(&stream), c.expected) << c.what;
        EXPECT_NEAR(controller->getParamNormalized(0), 0.9, 1e-6) << c.what;
    }
}

// With no host extension available, each query falls back: prefetch support asks the core and then
// reports kIsYetPrefetchable, function names are answered per unit, and no note expressions are
// listed.
TEST_F(Vst3Host, ExtensionsTakeTheirFallbacksWhenTheCoreIsSilent)
{
    open();
    void* obj = nullptr;
    ASSERT_EQ(component->queryInterface(IPrefetchableSupport::iid.data(), &obj), kResultOk);
    auto* prefetch = static_cast<IPrefetchableSupport*>(obj);
    uint32 support = 99;
    ASSERT_EQ(prefetch->getPrefetchableSupport(support), kResultOk);
    EXPECT_EQ(support, IPrefetchableSupport::kIsYetPrefetchable);
    EXPECT_STREQ(core->lastRequest(), "prefetch");
    prefetch->release();

    ASSERT_EQ(component->queryInterface(IParameterFunctionName::iid.data(), &obj), kResultOk);
    auto* functions = static_cast<IParameterFunctionName*>(obj);
    ParamID id = 0;
    // Unit 0 answers "PanPosCenterX" with kResultOk but kNoParamId, unit 3 refuses it, unit 3
    // accepts "PanPosCenterY", and an unknown name such as "Volume" is refused.
    EXPECT_EQ(functions->getParameterIDFromFunctionName(0, "PanPosCenterX", id), kResultOk);
    EXPECT_EQ(id, kNoParamId);
    EXPECT_EQ(functions->getParameterIDFromFunctionName(3, "PanPosCenterX", id), kResultFalse);
    EXPECT_EQ(functions->getParameterIDFromFunctionName(3, "PanPosCenterY", id), kResultOk);
    EXPECT_EQ(functions->getParameterIDFromFunctionName(0, "Volume", id), kResultFalse);
    functions->release();

    ASSERT_EQ(component->queryInterface(INoteExpressionController::iid.data(), &obj), kResultOk);
    auto* expressions = static_cast<INoteExpressionController*>(obj);
    EXPECT_EQ(expressions->getNoteExpressionCount(0, 0), 0);
    NoteExpressionTypeInfo info{};
    EXPECT_EQ(expressions->getNoteExpressionInfo(0, 0, 0, info), kResultFalse);
    expressions->release();

    // Pre-set to true so the call is seen to clear it when there is no extension host.
    bool supported = true;
    EXPECT_FALSE(core->raise(Toolkit::kHostExtensionSupported, &supported));
    EXPECT_FALSE(supported);
    unsigned char colour[8] = {1, 0, 0, 0, 0, 0xFF, 0, 0xFF};
    EXPECT_FALSE(core->raise(8, colour)) << "no extension host";
}

} // namespace

namespace {

// When the context offers messages and the core supports the extension host, each raise with ids 8
// to 11 sends exactly one message to the context, in call order, with a payload built from its
// argument.
TEST_F(Vst3Host, ExtensionHostMessagesCarryTheirPayloads)
{
    context.offerMessages = true;
    fake::Settings settings;
    settings.supportsExtensionHost = true;
    open(settings);
    bool supported = false;
    EXPECT_TRUE(core->raise(Toolkit::kHostExtensionSupported, &supported));
    EXPECT_TRUE(supported);

    struct {
        std::uint8_t value;
        std::uint8_t pad[3];
        std::uint32_t colour;
    } colour{7, {}, 0xFF00FF00};
    bool flag = true;
    unsigned char pair[2] = {3, 1};
    int anything = 0;
    EXPECT_TRUE(core->raise(8, &colour));
    EXPECT_TRUE(core->raise(9, &flag));
    EXPECT_TRUE(core->raise(10, pair));
    EXPECT_TRUE(core->raise(11, &anything));
    // Id 11 sends payload 1 for a pointer to 0 and payload 0 for nullptr.
    EXPECT_TRUE(core->raise(11, nullptr));
    struct Expected {
        int32 id;
        std::vector<unsigned char> payload;
    };
    const Expected expected[] = {{0x4B490014, {7, 5}}, {0x4B49001B, {1, 0}}, {0x4B490013, {3, 1}}, {0x4B490016, {1}},
                                 {0x4B490016, {0}}};
    ASSERT_EQ(context.messages.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(context.messages[i].id, expected[i].id) << i;
        EXPECT_EQ(context.messages[i].payload, expected[i].payload) << i;
    }
}

// The export build must expose the VST 3 entry points and the two toolkit creation functions while
// hiding the test hook and internal symbols.
TEST(Vst3Exports, TheModuleShowsOnlyItsEntryPoints)
{
    void* handle = dlopen(HQZ_VST3_EXPORT_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "createNewToolkitPlugin",
                             "createNewToolkitPluginGui"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : {"hqzFakeControl", "_ZN9Steinberg10widenBytesEPKcPDsm", "GetEffectDescriptions"})
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

} // namespace
