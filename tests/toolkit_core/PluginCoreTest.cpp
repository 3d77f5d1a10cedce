/*
 * Exercises AudioPluginFinal wrapped around FakeStage through the plugin interface: factory
 * creation, text requests, observer notifications, parameter values and gestures, the
 * ParameterTable's host indices and flush rules, the processing entry with its pass-through and
 * restart behaviour, event ordering, rounding mode and channel layouts. Most tests use the
 * PluginTest fixture. It builds and initialises one plugin, records observer notifications in a
 * Recorder and feeds fixed two-channel blocks through process(). Observer codes are plain
 * integers, and each test registers only the codes it checks, so counts and payloads come from the
 * calls under test alone.
 */
#include "FakeStage.h"

#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/FloatingPointGuard.h"
#include "toolkit_multiwindow/PluginFactory.h"

#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <functional>
#include <thread>

// Instantiates the toolkit's factory for FakeStage; the PluginFactory tests below create plugins
// through it.
HQZ_DEFINE_TOOLKIT_PLUGIN_FACTORY(FakeStage)

namespace {

using Plugin = AudioPluginFinal<FakeStage>;

// Records each notification code it receives and, for codes 1, 2 and 256, the int the payload
// points at, which tests compare against parameter indices and posted values. When onNotify is set
// it decides the return value and may read or fill the payload; otherwise notify answers true.
struct Recorder : Toolkit::PluginObserver {
    bool notify(int code, void* data) override
    {
        codes.push_back(code);
        if (data != nullptr && (code == 1 || code == 2 || code == 256))
            values.push_back(*static_cast<int*>(data));
        return onNotify ? onNotify(code, data) : true;
    }
    int count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
    std::vector<int> values;
    std::function<bool(int, void*)> onNotify;
};

// Each test gets a freshly initialised plugin that destroy() tears down afterwards; the fixture
// never deletes the pointer itself. The two pointer arrays stay aimed at in and out, so process()
// reads and writes the member buffers.
struct PluginTest : ::testing::Test {
    PluginTest() { plugin->init(); }
    ~PluginTest() override { plugin->destroy(); }
    // Registers the shared recorder once per listed code, so only those codes are counted.
    void observe(std::initializer_list<int> codes)
    {
        for (int code : codes)
            plugin->addObserver(&recorder, code);
    }
    // Two channels of 8 frames: the input holds 1..8 and 11..18, the output starts at -1.
    void runBlock()
    {
        for (int i = 0; i < 8; ++i) {
            in[0][i] = float(i + 1);
            in[1][i] = float(i + 11);
            out[0][i] = out[1][i] = -1.0f;
        }
        // Tests compare the outputs with the inputs to tell pass-through from the stage's own
        // processing.
        plugin->process(inputs.data(), outputs.data(), 8);
    }

    Plugin* plugin = new Plugin();
    Recorder recorder;
    float in[2][8]{};
    float out[2][8]{};
    std::array<float*, 2> inputs{in[0], in[1]};
    std::array<float*, 2> outputs{out[0], out[1]};
};

// The factory hands back a plugin that is already initialised: parameters, a latency of 64 and the
// layout are readable without calling init(). The GUI factory returns null here.
TEST(PluginFactory, CreatesAnInitialisedPlugin)
{
    Toolkit::PluginInterface* p = createNewToolkitPlugin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getInterfaceVersion(), 2);
    EXPECT_STREQ(p->getProductText(), "Fake Stage");
    ASSERT_EQ(p->getParameterCount(), 3);
    EXPECT_STREQ(p->getParameterId(2), "bypass");
    EXPECT_STREQ(p->getParameterName(2), "Bypass");
    EXPECT_EQ(p->getLatency(), 64);
    std::uint64_t inMask = 0, outMask = 0;
    int buses = 0;
    p->getChannelConfig3D(&inMask, &outMask, &buses);
    EXPECT_EQ(inMask, 3u);
    EXPECT_EQ(outMask, 3u);
    EXPECT_EQ(buses, 1);
    EXPECT_EQ(createNewToolkitPluginGui(reinterpret_cast<void*>(0x1234)), nullptr);
    p->destroy();
}

// A stage whose init fails, used to check that the exception reaches the factory's caller.
struct ThrowingStage : FakeStage {
    void init() override { throw std::runtime_error("init failed"); }
};

TEST(PluginFactory, ThrowingInitReleasesEverything)
{
    EXPECT_THROW(createPluginInstance<ThrowingStage>(), std::runtime_error);
}

TEST(PluginFactory, DefaultLayoutFollowsChannelCounts)
{
    // Sets only the channel counts and leaves init() empty, so the masks and bus counts read back
    // are the wrapper's defaults for those counts.
    struct Unconfigured : FakeStage {
        explicit Unconfigured(int outputs) { numInputChannels = 1, numOutputChannels = outputs; }
        void init() override {}
    };
    // One input always gives mask 4. Zero outputs give no mask and no bus, one output gives mask 4
    // with one bus, and four outputs give mask 3 over two buses.
    const struct { int outputs; std::uint64_t outMask; int buses; } cases[] = {{0, 0, 0}, {1, 4, 1}, {4, 3, 2}};
    for (const auto& c : cases) {
        AudioPluginFinal<Unconfigured> p(c.outputs);
        p.init();
        std::uint64_t inMask = 0, outMask = 0;
        int buses = 0;
        p.getChannelConfig3D(&inMask, &outMask, &buses);
        EXPECT_EQ(inMask, 4u);
        EXPECT_EQ(outMask, c.outMask) << c.outputs;
        EXPECT_EQ(buses, c.buses) << c.outputs;
    }
}

TEST_F(PluginTest, AnswersRequests)
{
    // Known names fill the buffer and return true. Names match case-sensitively, so "URL" is
    // unknown, and unknown names leave the buffer as it was. pluginFormat answers with an empty
    // string while no observer supplies a format.
    const struct { const char* name; bool known; const char* text; } cases[] = {
        {"url", true, "N/A"},  {"email", true, "N/A"}, {"uuid", true, "0123456789ABCDEF0123456789ABCDEF"},
        {"vst3Category", true, "Fx"}, {"shorterProductText", true, "Fake"}, {"pluginFormat", true, ""},
        {"URL", false, "untouched"}, {"unknown", false, "untouched"}, {"explode", false, "untouched"},
    };
    for (const auto& c : cases) {
        char data[Toolkit::kRequestTextCapacity] = "untouched";
        EXPECT_EQ(plugin->handleRequest(c.name, data), c.known) << c.name;
        EXPECT_STREQ(data, c.text) << c.name;
    }
    std::vector<std::int32_t> ids{1, 2};
    // This request is refused, and the vector passed in is emptied rather than left holding the
    // caller's ids.
    EXPECT_FALSE(plugin->handleRequest("compatiblePluginIDs", &ids));
    EXPECT_TRUE(ids.empty());
    // A null name is simply refused.
    EXPECT_FALSE(plugin->handleRequest(nullptr, nullptr));

    char small[3] = "xy";
    // requestText bounds the copy by the given size: a 3-byte buffer keeps the first two uuid
    // characters plus the terminator. An unknown name leaves an empty string instead of the old
    // text.
    EXPECT_TRUE(plugin->requestText("uuid", small, sizeof small));
    EXPECT_STREQ(small, "01");
    EXPECT_FALSE(plugin->requestText("nothing", small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST_F(PluginTest, HostNameAndFormatComeFromObservers)
{
    // With no observer registered the host name is empty.
    EXPECT_EQ(plugin->getHostName(), "");
    // Code 5 asks observers for the host name and code 6 for the plugin format, each written into
    // a buffer the observer fills.
    recorder.onNotify = [](int code, void* data) {
        if (code == 5)
            std::memset(data, 'h', Toolkit::kHostNameCapacity); // no terminator: still bounded
        if (code == 6)
            std::strcpy(static_cast<char*>(data), "VST3");
        return true;
    };
    observe({5, 6});
    // kHostNameCapacity bytes of 'h' with no terminator read back as capacity minus one
    // characters, so the wrapper terminates the buffer itself.
    EXPECT_EQ(plugin->getHostName(), std::string(Toolkit::kHostNameCapacity - 1, 'h'));
    EXPECT_EQ(plugin->getPluginFormat(), "VST3");
    char data[Toolkit::kRequestTextCapacity] = {};
    EXPECT_TRUE(plugin->handleRequest("pluginFormat", data));
    EXPECT_STREQ(data, "VST3");
}

// destroy() on a started plugin stops it before the goodbye notification (code 0), so the observer
// sees isStarted() false, and that notification is sent exactly once.
TEST(PluginLifetime, DestroyingAStartedPluginStopsItAndSaysGoodbyeOnce)
{
    auto* plugin = new Plugin();
    plugin->init();
    ASSERT_TRUE(plugin->start());
    Recorder recorder;
    bool startedAtGoodbye = true;
    recorder.onNotify = [&](int, void*) {
        startedAtGoodbye = plugin->isStarted();
        return true;
    };
    plugin->addObserver(&recorder, 0);
    plugin->destroy();
    EXPECT_EQ(recorder.count(0), 1);
    EXPECT_FALSE(startedAtGoodbye);
}

TEST_F(PluginTest, PostedNotificationsReachGuiObservers)
{
    observe({256});
    // postNotification delivers code 256 with a pointer to the posted int, which Recorder stores.
    plugin->postNotification(5);
    EXPECT_EQ(recorder.values, std::vector<int>{5});
}

// ---- Parameters ----

TEST_F(PluginTest, SettingValuesClampsRefusesNaNAndNotifies)
{
    // Code 2 is the value notification and its payload is the parameter index, so every stored
    // value below is gain's index 0.
    observe({2});
    const int gain = 0;
    // Parameter 0 maps normalised 0..1 onto plain 0..2: 1.5 clamps to 1.0, which reads back as
    // plain 2.0.
    plugin->setParameterValue(gain, 1.5f);
    EXPECT_FLOAT_EQ(plugin->getParameterValue(gain), 1.0f);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(gain), 2.0f);
    plugin->setParameterValue(gain, 1.5f); // compares with the stored 1: notifies again
    plugin->setParameterValue(gain, 1.0f); // equal: nothing
    EXPECT_EQ(recorder.count(2), 2);
    // Both setters refuse NaN: the stored value stays 1.0 and no notification is sent.
    plugin->setParameterValue(gain, NAN);
    plugin->setParameterMappedValue(gain, NAN);
    EXPECT_FLOAT_EQ(plugin->getParameterValue(gain), 1.0f);
    EXPECT_EQ(recorder.count(2), 2);

    // Plain 0.5 normalises to 0.25, and plain 7 clamps to 2. Each of the two calls notifies,
    // bringing the count to 4.
    plugin->setParameterMappedValue(gain, 0.5f);
    EXPECT_FLOAT_EQ(plugin->getParameterValue(gain), 0.25f);
    plugin->setParameterMappedValue(gain, 7.0f);
    EXPECT_FLOAT_EQ(plugin->getParameterMappedValue(gain), 2.0f);
    EXPECT_EQ(recorder.count(2), 4);
    EXPECT_EQ(recorder.values, (std::vector<int>{0, 0, 0, 0}));
}

// Indices -1, count and 1 << 30 all fall outside the table. Getters return empty text, 0, -1,
// false or null, text buffers stay untouched, and setters do nothing, so no code 1 or 2 arrives.
TEST_F(PluginTest, InvalidIndicesGetNeutralAnswers)
{
    observe({1, 2});
    const int count = plugin->getParameterCount();
    for (int bad : {-1, count, 1 << 30}) {
        EXPECT_STREQ(plugin->getParameterId(bad), "");
        EXPECT_STREQ(plugin->getParameterName(bad), "");
        EXPECT_STREQ(plugin->getParameterDisplaySuffix(bad), "");
        EXPECT_EQ(plugin->getParameterValue(bad), 0.0f);
        EXPECT_EQ(plugin->getParameterMappedValue(bad), 0.0f);
        EXPECT_EQ(plugin->getParameterDefaultValue(bad), 0.0f);
        EXPECT_EQ(plugin->getParameterValueFromString(bad, "1"), -1.0f);
        EXPECT_EQ(plugin->getParameterHostIndex(bad), -1);
        EXPECT_EQ(plugin->getParameterIndexFromHostIndex(bad), -1);
        EXPECT_FALSE(plugin->isParameterEditing(bad));
        EXPECT_FALSE(plugin->isParameterAutomatable(bad));
        EXPECT_EQ(plugin->getParameterFormat(bad), nullptr);
        char text[Toolkit::kParameterTextCapacity] = "untouched";
        plugin->getParameterEditString(bad, 0.5f, text);
        plugin->getParameterDisplayString(bad, 0.5f, text);
        EXPECT_STREQ(text, "untouched");
        plugin->setParameterValue(bad, 0.5f);
        plugin->setParameterMappedValue(bad, 0.5f);
        plugin->setParameterEditing(bad, true);
        plugin->setParameterName(bad, "x");
        plugin->setParameterDefaultValue(bad, 0.5f);
        plugin->flushParameter(bad);
    }
    EXPECT_TRUE(recorder.codes.empty());
    // Lookups by an unknown or null id, and the note expression and keyswitch queries, answer with
    // -1 or null.
    EXPECT_EQ(plugin->getParameterIndex("nothing"), -1);
    EXPECT_EQ(plugin->getParameterIndex(nullptr), -1);
    EXPECT_EQ(plugin->getNoteExpressionId(0), -1);
    EXPECT_EQ(plugin->getNoteExpressionTitle(0), nullptr);
    EXPECT_EQ(plugin->getKeyswitchMin(0), -1);
    EXPECT_EQ(plugin->getKeyswitchTitle(-1), nullptr);
    EXPECT_EQ(plugin->getNoteExpressionValueFromString(3, "1"), -1.0f);
}

TEST_F(PluginTest, GestureNestingNotifiesOuterBeginAndEndOnly)
{
    observe({1});
    std::vector<bool> editingAtNotify;
    recorder.onNotify = [&](int, void* data) {
        editingAtNotify.push_back(plugin->isParameterEditing(*static_cast<int*>(data)));
        return true;
    };
    // Gestures nest. Of begin, begin, end, end, end, only the first begin and the end that closes
    // the outer begin notify code 1, and the extra end is ignored. The hook sees
    // isParameterEditing already updated each time, and a new begin afterwards notifies a third
    // time.
    for (bool editing : {true, true, false, false, false})
        plugin->setParameterEditing(1, editing);
    EXPECT_EQ(editingAtNotify, (std::vector<bool>{true, false}));
    plugin->setParameterEditing(1, true);
    EXPECT_TRUE(plugin->isParameterEditing(1));
    EXPECT_EQ(recorder.count(1), 3);
}

TEST_F(PluginTest, TextsUseTheFormatAndStayBounded)
{
    char text[Toolkit::kParameterTextCapacity];
    // Normalised 0.25 is plain 0.5, printed as "0.5", with the " x" suffix returned separately.
    plugin->getParameterDisplayString(0, 0.25f, text);
    EXPECT_STREQ(text, "0.5");
    plugin->getParameterEditString(1, 0.5f, text);
    EXPECT_STREQ(text, "50");
    EXPECT_STREQ(plugin->getParameterDisplaySuffix(0), " x");
    // Parsing accepts a comma as decimal separator: "1,5" is plain 1.5, normalised 1.5 / 2 = 0.75.
    EXPECT_FLOAT_EQ(plugin->getParameterValueFromString(0, "1,5"), 0.75f);
    char tiny[3];
    // 0.123 is plain 0.246. A 3-byte buffer keeps "0." and the terminator, and the call still
    // reports success.
    EXPECT_TRUE(plugin->getParameterEditText(0, 0.123f, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "0.");
    plugin->getParameterDisplayString(2, 1.0f, text);
    EXPECT_STREQ(text, "On");
}

TEST(ParameterTable, HostIndexMapping)
{
    Toolkit::ParameterTable table;
    // The first record claims host index 5 explicitly and the next two, given none, get 0 and 1.
    // The reverse lookup therefore maps 0, 1 and 5 back and every other host index to -1.
    EXPECT_EQ(table.add("a", "A", nullptr, 0.0f, nullptr, nullptr, true, 5), 0);
    EXPECT_EQ(table.add("b", "B", nullptr, 0.0f, nullptr, nullptr, true), 1);
    EXPECT_EQ(table.add("c", "C", nullptr, 0.0f, nullptr, nullptr, true), 2);
    EXPECT_EQ(table.hostIndex(0), 5);
    EXPECT_EQ(table.hostIndex(1), 0);
    EXPECT_EQ(table.hostIndex(2), 1);
    const int expected[] = {1, 2, -1, -1, -1, 0, -1};
    for (int h = 0; h < 7; ++h)
        EXPECT_EQ(table.indexFromHostIndex(h), expected[h]) << h;
    // A negative explicit host index or a null id throws and adds nothing, so the count stays 3.
    EXPECT_THROW(table.add("d", "D", nullptr, 0.0f, nullptr, nullptr, true, -2), std::invalid_argument);
    EXPECT_THROW(table.add(nullptr, "D", nullptr, 0.0f, nullptr, nullptr, true), std::invalid_argument);
    EXPECT_EQ(table.count(), 3);
    // A repeated id names the newest record.
    EXPECT_EQ(table.add("a", "A2", nullptr, 0.0f, nullptr, nullptr, true), 3);
    EXPECT_EQ(table.indexOf("a"), 3);
}

TEST(ParameterTable, BoundValueStartsFromTheMemberAndDefaultFromThePlainDefault)
{
    Toolkit::ParameterTable table;
    float member = 3.0f; // clamped into the format's range
    auto format = std::make_shared<Toolkit::PluginUtility::LinearParameterFormat>(0.0f, 2.0f, 2, true, false, "");
    // The bound member supplies the starting value: 3.0 clamps to the plain maximum 2.0,
    // normalised 1.0. The default is the plain default normalised, 0.5 / 2 = 0.25.
    table.add("p", "P", format, 0.5f, &member, nullptr, true);
    EXPECT_FLOAT_EQ(table.defaultValue(0), 0.25f);
    EXPECT_FLOAT_EQ(table.mappedValue(0), 2.0f);
    EXPECT_FLOAT_EQ(table.value(0), 1.0f);
    // Without a member the value starts at the default: plain 0.5, normalised 0.25.
    table.add("q", "Q", format, 0.5f, nullptr, nullptr, true);
    EXPECT_FLOAT_EQ(table.mappedValue(1), 0.5f);
    EXPECT_FLOAT_EQ(table.value(1), 0.25f);
}

TEST(ParameterTable, RefusesMoreParametersThanTheRingHolds)
{
    Toolkit::ParameterTable table;
    // Filling the table up to kMaxParameters is accepted even with a repeated id; one more throws
    // length_error.
    for (int i = 0; i < Toolkit::ParameterTable::kMaxParameters; ++i)
        table.add("p", "P", nullptr, 0.0f, nullptr, nullptr, true);
    EXPECT_THROW(table.add("p", "P", nullptr, 0.0f, nullptr, nullptr, true), std::length_error);
}

TEST(ParameterTable, FlushAppliesNewestValueOnceAndKeepsTheChangedFlagRule)
{
    Toolkit::ParameterTable table;
    float a = 0.0f, b = 0.0f;
    bool aChanged = false;
    table.add("a", "A", nullptr, 0.0f, &a, &aChanged, true);
    table.add("b", "B", nullptr, 0.0f, &b, nullptr, true);
    for (int i = 0; i < 100000; ++i) // many more changes than the ring has cells
        table.setValue(0, float(i % 1000) / 1000.0f);
    table.setValue(0, 0.75f);
    table.setValue(1, 0.5f);
    // flush() writes only the newest pending value of each parameter into its bound member, and
    // raises the changed flag where one is bound.
    table.flush();
    EXPECT_FLOAT_EQ(a, 0.75f);
    EXPECT_FLOAT_EQ(b, 0.5f);
    EXPECT_TRUE(aChanged);

    aChanged = false;
    b = 9.0f; // an owner's own write stays until the parameter changes again
    // With nothing pending, flush() writes nothing, so the owner's own 9.0 survives.
    table.flush();
    EXPECT_FLOAT_EQ(b, 9.0f);
    table.setValue(0, 0.5f);
    table.setValue(0, 0.75f); // back to the bound member's value before the block
    // Two changes that end on 0.75, the member's value before this flush, leave the flag false:
    // the flag follows a differing value, not the number of changes.
    table.flush();
    EXPECT_FALSE(aChanged);
    table.setValue(0, 0.25f);
    // flushOne applies a single parameter's pending value by the same rule.
    table.flushOne(0);
    EXPECT_FLOAT_EQ(a, 0.25f);
    EXPECT_TRUE(aChanged);
}

// ---- Processing entry ----

TEST_F(PluginTest, PassesThroughBeforeStartAndZeroesExtraOutputs)
{
    plugin->setupChannelConfig3D(Toolkit::Speaker::C, 3, 1); // mono in, stereo out
    EXPECT_EQ(plugin->getNumInputChannels(), 1);
    // Before start() the stage is not called. The one input is copied to output 0, and the output
    // beyond the input count is zeroed, overwriting the -1 fill.
    runBlock();
    EXPECT_EQ(plugin->processCalls, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[0][i], in[0][i]);
        EXPECT_EQ(out[1][i], 0.0f);
    }
    ASSERT_TRUE(plugin->start());
    runBlock();
    EXPECT_EQ(plugin->processCalls, 1);
}

TEST_F(PluginTest, BusyLockPassesThroughAndChangesArriveInTheNextBlock)
{
    ASSERT_TRUE(plugin->start());
    // With releaseSetState false, setState() stays inside the stage; the loop waits until the
    // loader thread has really entered it.
    plugin->releaseSetState = false;
    const char state[] = "{}";
    std::thread loader([&] { plugin->setState(state, sizeof state); });
    while (!plugin->inSetState.load())
        std::this_thread::yield();
    plugin->setParameterValue(plugin->gainIndex, 0.25f); // plain 0.5
    // While setState holds the plugin, process() passes the input through, so out[1][0] keeps 11,
    // and the gain change stays pending.
    runBlock();
    EXPECT_EQ(plugin->processCalls, 0);
    EXPECT_EQ(out[1][0], 11.0f);
    EXPECT_FLOAT_EQ(plugin->gain, 1.0f); // not applied while bypassed
    plugin->releaseSetState = true;
    loader.join();
    // Once setState has returned, the next block applies the pending plain 0.5 before processing,
    // and 11 comes out as 5.5.
    runBlock();
    EXPECT_EQ(plugin->processCalls, 1);
    EXPECT_FLOAT_EQ(plugin->gainSeen, 0.5f);
    EXPECT_EQ(out[1][0], 5.5f);
}

TEST_F(PluginTest, StartStopAndRestarts)
{
    // A second start() on a started plugin succeeds without starting the stage again.
    EXPECT_TRUE(plugin->start());
    EXPECT_TRUE(plugin->start());
    EXPECT_EQ(plugin->startCalls, 1);
    EXPECT_EQ(plugin->resetCalls, 1);

    // A new sample rate restarts a started plugin. Repeating the same rate, NaN, a negative rate
    // and a zero block size are ignored and restart nothing.
    plugin->setSampleRate(48000.0f);
    EXPECT_EQ(plugin->startCalls, 2);
    plugin->setSampleRate(48000.0f);
    plugin->setSampleRate(NAN);
    plugin->setSampleRate(-1.0f);
    plugin->setMaxBlockSize(0);
    EXPECT_EQ(plugin->startCalls, 2);
    EXPECT_EQ(plugin->getSampleRate(), 48000.0f);
    // A new block size and a processing option restart once each, taking startCalls to 4; going
    // offline does not restart.
    plugin->setMaxBlockSize(512);
    plugin->setProcessingOption(2);
    EXPECT_EQ(plugin->startCalls, 4);
    plugin->setOffline(true);
    EXPECT_EQ(plugin->startCalls, 4);
    EXPECT_TRUE(plugin->isOffline());

    plugin->stop();
    EXPECT_FALSE(plugin->isStarted());
    plugin->setSampleRate(44100.0f); // stopped: stores without starting
    EXPECT_EQ(plugin->startCalls, 4);
    // When the stage's start fails the plugin stays stopped, and process() skips the stage.
    plugin->startResult = false;
    EXPECT_FALSE(plugin->start());
    EXPECT_FALSE(plugin->isStarted());
    runBlock();
    EXPECT_EQ(plugin->processCalls, 0);
    plugin->reset();
    EXPECT_EQ(plugin->resetCalls, 5);
}

TEST(PluginEvents, SortedStablyByOffsetAndOnlyWithMidiInputs)
{
    // Offsets 5, 0, 5 sort stably into order 1, 0, 2, with the two offset-5 events keeping their
    // arrival order. A null array or a negative count adds nothing, and a plugin built with no
    // MIDI inputs delivers no events at all.
    for (int midiInputs : {1, 0}) {
        Plugin plugin(midiInputs);
        plugin.init();
        ASSERT_TRUE(plugin.start());
        Toolkit::PluginEvent events[3]{};
        const int offsets[] = {5, 0, 5};
        for (int i = 0; i < 3; ++i) {
            events[i].sampleOffset = offsets[i];
            events[i].data[0] = static_cast<std::uint8_t>(i);
        }
        plugin.addEvents(events, 3);
        plugin.addEvents(nullptr, 3);
        plugin.addEvents(events, -1);
        float buffer[2][4]{};
        float* channels[2] = {buffer[0], buffer[1]};
        plugin.process(channels, channels, 4);
        EXPECT_EQ(plugin.eventOrder, midiInputs ? (std::vector<int>{1, 0, 2}) : std::vector<int>{});
        plugin.process(channels, channels, 4);
        EXPECT_TRUE(plugin.eventOrder.empty()); // emptied after each block
    }
}

TEST_F(PluginTest, LatencyChangesAreAnnounced)
{
    observe({3});
    // Setting the current latency 64 again, or a negative latency, sends no code 3; only the real
    // change to 128 is announced and stored.
    plugin->setLatency(64);
    plugin->setLatency(-5);
    EXPECT_EQ(recorder.count(3), 0);
    plugin->setLatency(128);
    EXPECT_EQ(recorder.count(3), 1);
    EXPECT_EQ(plugin->getLatency(), 128);
}

TEST_F(PluginTest, ProcessContextIsAskedOncePerBlock)
{
    // Outside a block the cached context is returned without asking observers, so tempo stays 0
    // even after a code 4 observer appears.
    const Toolkit::ProcessContext* context = plugin->getProcessContext();
    EXPECT_EQ(context->tempo, 0.0);
    recorder.onNotify = [](int, void* data) {
        static_cast<Toolkit::ProcessContext*>(data)->tempo = 120.0;
        return true;
    };
    observe({4});
    EXPECT_EQ(plugin->getProcessContext()->tempo, 0.0); // still cached
    ASSERT_TRUE(plugin->start());
    // Each block asks code 4 observers once to refresh the context. Later getProcessContext calls
    // reuse the cache, so the count stays 1.
    runBlock();
    EXPECT_EQ(plugin->getProcessContext()->tempo, 120.0);
    plugin->getProcessContext();
    EXPECT_EQ(recorder.count(4), 1);
}

TEST(FloatingPointGuard, RestoresTheCallersModeEvenOnExceptions)
{
    const int previous = std::fegetround();
    // From each starting rounding mode, the guard switches to round-to-nearest, and its destructor
    // restores the caller's mode during stack unwinding.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        std::fesetround(mode);
        try {
            Toolkit::FloatingPointGuard guard;
            EXPECT_EQ(std::fegetround(), FE_TONEAREST);
            throw std::runtime_error("leave");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(previous);
}

TEST_F(PluginTest, ProcessRunsRoundToNearestAndSurvivesAThrowingStage)
{
    ASSERT_TRUE(plugin->start());
    // The stage runs with round-to-nearest, and the caller's downward rounding is restored after
    // process().
    std::fesetround(FE_DOWNWARD);
    runBlock();
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // process() catches a stage exception: the call still counts, and the block's output is the
    // input passed through.
    plugin->throwInProcess = true;
    runBlock();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(plugin->roundingInProcess, FE_TONEAREST);
    EXPECT_EQ(plugin->processCalls, 2);
    EXPECT_EQ(out[1][3], in[1][3]); // the failed block was passed through
}

// ---- Channel layouts ----

TEST_F(PluginTest, ChannelLayoutChangesRestartAndIgnoreUnsupportedTriples)
{
    ASSERT_TRUE(plugin->start());
    const int layoutCallsAfterInit = plugin->layoutCalls;
    // Mask 4 in, 3 out and one bus is supported and new. The stage's layout hook runs once and
    // sees one input speaker, and the started plugin restarts.
    plugin->setupChannelConfig3D(4, 3, 1);
    EXPECT_EQ(plugin->layoutCalls, layoutCallsAfterInit + 1);
    EXPECT_EQ(plugin->inputSpeakers, 1);
    EXPECT_EQ(plugin->startCalls, 2);
    EXPECT_TRUE(plugin->isStarted());
    // The same triple again, an unsupported output mask, zero buses and an all-ones input mask are
    // all ignored: no layout call and no restart.
    plugin->setupChannelConfig3D(4, 3, 1);
    plugin->setupChannelConfig3D(3, 63, 1);
    plugin->setupChannelConfig3D(3, 3, 0);
    plugin->setupChannelConfig3D(~0ull, 3, 1);
    EXPECT_EQ(plugin->layoutCalls, layoutCallsAfterInit + 1);
    EXPECT_EQ(plugin->startCalls, 2);

    EXPECT_TRUE(plugin->isChannelConfigSupported3D(4, 3, 1));
    EXPECT_FALSE(plugin->isChannelConfigSupported3D(3, 63, 1));
    // The legacy forms take and return the same numeric masks here, and null out-pointers do not
    // fail the call.
    EXPECT_TRUE(plugin->isChannelConfigSupported(3, 3, 1));
    plugin->setupChannelConfig(3, 3, 1);
    int legacyIn = 0, legacyOut = 0, buses = 0;
    plugin->getLegacyChannelConfig(&legacyIn, &legacyOut, &buses);
    EXPECT_EQ(legacyIn, 3);
    EXPECT_EQ(legacyOut, 3);
    EXPECT_EQ(buses, 1);
    plugin->getLegacyChannelConfig(nullptr, nullptr, nullptr);
    // The side-chain mask reads 4 in both forms.
    EXPECT_EQ(plugin->getSideChainConfig(), 4u);
    EXPECT_EQ(plugin->getLegacySideChainConfig(), 4);
}

} // namespace
