// The AAX adapter as a host drives it: description pass, instances of each component, parameters and
// automation packets, the render callback (against the VST 3 path over the same core) and chunks (the GUI
// object is tested under Xvfb in AaxViewTest.cpp).

#include "platform/vst3/Factory.h"
#include "tests/aax_host/AaxHost.h"
#include "tests/aax_host/InProcessVst3.h"
#include "tests/vst3_host/FakeCore.h"
#include "tests/vst3_host/HostObjects.h"
#include "toolkit_multiwindow/Speakers.h"
#include "toolkit_multiwindow/wrappers/AAXDescriptions.h"
#include "toolkit_multiwindow/wrappers/AAXStemFormats.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"
#include "toolkit_multiwindow/SpeakerArrangement.h"
#include "toolkit_multiwindow/wrappers/VST3Factory.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

// Entry points of the fake core. One installs the settings the fake core reads, and TearDown
// passes null to clear them. The other returns the control of the core currently alive, or null
// when none is, which the tests use to check that a scan's temporary core is gone.
extern "C" void hqzFakeSettings(const fake::Settings* settings);
extern "C" fake::Control* hqzFakeControl();

namespace {

using namespace aaxhost;
using Toolkit::aax::AaxWrapperParameters;
namespace field = Toolkit::aax::field;

constexpr AAX_EStemFormat kMono = 0x00000001;
constexpr AAX_EStemFormat kStereo = 0x00010002;
constexpr AAX_EStemFormat k51 = 0x00060006;
constexpr AAX_CTypeID kTlkt = AAX_FourCC("tlkt");

// Each sample is ((c + 1) * 100 + i) / 4096, so channel 1 frame 9 is 209 / 4096. Channels and
// frames are told apart, and small integers over a power of two are exact in float.
std::vector<std::vector<float>> ramp(int channels, int frames)
{
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            in[std::size_t(c)][std::size_t(i)] = float((c + 1) * 100 + i) / 4096.0f;
    return in;
}

// ---------------------------------------------------------------------------------------------------------
// Stem formats

TEST(AaxStemFormats, EveryFormatOfTheTableConvertsBothWaysAndItsHostOrderIsAPermutation)
{
    const auto& table = Toolkit::aax::stemFormatTable();
    for (const auto& entry : table) {
        SCOPED_TRACE(Toolkit::getChannelConfigName(entry.mask));
        const int channels = AAX_STEM_FORMAT_CHANNEL_COUNT(entry.format);
        EXPECT_EQ(Toolkit::aax::stemFormatToSpeakerMask(entry.format), entry.mask);
        EXPECT_EQ(Toolkit::aax::speakerMaskToStemFormat(entry.mask), entry.format);
        EXPECT_EQ(Toolkit::countSpeakers(entry.mask), channels);
        EXPECT_STRNE(Toolkit::getChannelConfigName(entry.mask), "Unknown");
        const auto map = Toolkit::aax::hostChannelMap(entry.format);
        // Sorting the used part of the map and comparing it with 0 to channels - 1 checks that it
        // is a permutation. For 5.1, {0, 2, 1, 5, 3, 4} sorts to 0..5.
        std::vector<int> used(map.begin(), map.begin() + channels);
        std::sort(used.begin(), used.end());
        std::vector<int> all(static_cast<std::size_t>(channels));
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(used, all);
        // Slots past the format's channel count map to themselves.
        for (int k = channels; k < Toolkit::aax::kMaxStemChannels; ++k)
            EXPECT_EQ(map[std::size_t(k)], k);
    }
}

TEST(AaxStemFormats, CoreChannelsGoToTheHostChannelOfTheSameSpeaker)
{
    struct Case {
        AAX_EStemFormat format;
        const char* name;
        std::vector<int> map; // core channel k -> host channel
    };
    // Each map gives the host channel for core channel k. With the 5.1 order in its comment, core
    // L R C LFE LS RS go to host 0 2 1 5 3 4, so the host order is L C R LS RS LFE.
    const Case cases[] = {
        {kMono, "Mono", {0}},
        {kStereo, "Stereo", {0, 1}},
        {0x00030004, "LRCS", {0, 2, 1, 3}},
        {k51, "5.1", {0, 2, 1, 5, 3, 4}},                    // L R C LFE LS RS
        {0x00090007, "7.0 Cine", {0, 4, 2, 5, 6, 1, 3}},     // L R C LS RS LC RC
        {0x000E0004, "Ambisonics 1", {0, 1, 2, 3}},
        {0x001B000D, "9.0.4", {0, 2, 1, 7, 8, 5, 6, 9, 10, 11, 12, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(Toolkit::getChannelConfigName(Toolkit::aax::stemFormatToSpeakerMask(c.format)), c.name);
        const auto map = Toolkit::aax::hostChannelMap(c.format);
        // Only as many leading entries as the case lists are compared.
        EXPECT_EQ(std::vector<int>(map.begin(), map.begin() + int(c.map.size())), c.map);
    }
}

TEST(AaxStemFormats, ValuesOutsideTheTableAreRefused)
{
    // Stem formats outside the table convert to mask 0, and masks outside it convert to
    // AAX_eStemFormat_None.
    for (AAX_EStemFormat format : {AAX_eStemFormat_None, 0u, 0x00010003u, 0x00060005u, 0x001F0010u, 0xFFFFFFFFu})
        EXPECT_EQ(Toolkit::aax::stemFormatToSpeakerMask(format), 0u) << std::hex << format;
    for (std::uint64_t mask : {0ull, 0x5ull, 0x1ull, 0x3Full | (1ull << 60)})
        EXPECT_EQ(Toolkit::aax::speakerMaskToStemFormat(mask), AAX_eStemFormat_None) << std::hex << mask;
    // None counts as known while an unknown format does not. hostChannelMap still answers for the
    // unknown format, with slot 1 mapped to itself.
    EXPECT_TRUE(Toolkit::aax::isKnownStemFormat(AAX_eStemFormat_None));
    EXPECT_FALSE(Toolkit::aax::isKnownStemFormat(0x00060005));
    const auto map = Toolkit::aax::hostChannelMap(0x00060005);
    EXPECT_EQ(map[1], 1);
}

// ---------------------------------------------------------------------------------------------------------
// Descriptions

class AaxHost : public ::testing::Test {
protected:
    // Settings reach the fake core before each test. A test that changes settings has to call
    // apply() again before scanning, and TearDown clears them so no test inherits another's.
    void SetUp() override { apply(); }
    void TearDown() override
    {
        hqzFakeSettings(nullptr);
    }
    void apply() { hqzFakeSettings(&settings); }

    // Picks the first described component with the given formats. pretendIn and pretendOut make
    // the instance's controller report formats other than the ones the component describes.
    // Without a match the test fails and null is returned.
    std::unique_ptr<Instance> instance(const Scan& s, AAX_EStemFormat in, AAX_EStemFormat out,
                                       std::optional<AAX_EStemFormat> pretendIn = {},
                                       std::optional<AAX_EStemFormat> pretendOut = {})
    {
        for (const Component* c : s.effect().components)
            if (c->inputFormat() == in && c->outputFormat() == out)
                return std::make_unique<Instance>(s.effect(), *c, 48000.0f, pretendIn, pretendOut);
        ADD_FAILURE() << "no component " << std::hex << in << " -> " << out;
        return nullptr;
    }
    // The reference dynamic_cast throws std::bad_cast when the parameters object is not the
    // adapter.
    static AaxWrapperParameters& adapter(Instance& i) { return dynamic_cast<AaxWrapperParameters&>(i.parameters()); }

    fake::Settings settings;
};

// The fixed layout of every component for a core of n parameters, m MIDI inputs and o MIDI outputs.
void expectLayout(const Component& c, int n, int m, int o)
{
    EXPECT_EQ(c.errors, 0);
    // add() refuses duplicates and out-of-range indices, so 8328 fields with no errors means every
    // index from 0 to 8327 is described exactly once.
    ASSERT_EQ(c.fields.size(), 8328u);
    auto kind = [&](int f) { return c.fields.at(f).kind; };
    EXPECT_EQ(kind(0), FieldSpec::AudioIn);
    EXPECT_EQ(kind(1), FieldSpec::PrivateData);
    EXPECT_EQ(c.fields.at(1).size, 4);
    EXPECT_EQ(kind(2), FieldSpec::AudioOut);
    EXPECT_EQ(kind(3), FieldSpec::BufferLength);
    // Fields 4 to 4 + n are data-in ports and the rest up to 8196 are private placeholders, all 4
    // bytes. With n = 4 the ports are 4 to 8, which covers the ports 4, 5, 6 and 8 the parameter
    // test expects.
    for (int f = 4; f <= 8196; ++f) {
        const FieldSpec& spec = c.fields.at(f);
        EXPECT_EQ(spec.kind, f < 5 + n ? FieldSpec::DataInPort : FieldSpec::PrivateData) << f;
        EXPECT_EQ(spec.size, 4) << f;
    }
    EXPECT_EQ(kind(8197), FieldSpec::Clock);
    // 8198 to 8261 are the 64 input node slots and 8262 to 8325 the 64 output slots. The first m
    // or o of each become MIDI nodes and the rest private placeholders, so m = 2 gives nodes at
    // 8198 and 8199 and private data at 8200.
    for (int f = 8198; f <= 8325; ++f) {
        const bool input = f < 8262;
        const int node = input ? f - 8198 : f - 8262;
        const bool isNode = node < (input ? m : o);
        ASSERT_EQ(kind(f), isNode ? FieldSpec::MidiNode : FieldSpec::PrivateData) << f;
        if (isNode) {
            EXPECT_EQ(c.fields.at(f).nodeType, input ? AAX_eMIDINodeType_LocalInput : AAX_eMIDINodeType_LocalOutput);
            EXPECT_EQ(c.fields.at(f).channelMask, 0xFFFFu);
        }
    }
    // 8326 is the field render() points at the transport node again on each call.
    const FieldSpec& transport = c.fields.at(8326);
    EXPECT_EQ(transport.kind, FieldSpec::MidiNode);
    EXPECT_EQ(transport.nodeType, AAX_eMIDINodeType_Transport);
    EXPECT_EQ(transport.name, "Transport");
    EXPECT_EQ(transport.channelMask, 0xFFFFu);
    // 8327 holds 8 bytes; the field-reset test reads a pointer to the adapter from it.
    EXPECT_EQ(kind(8327), FieldSpec::PrivateData);
    EXPECT_EQ(c.fields.at(8327).size, 8);
    ASSERT_NE(c.properties, nullptr);
    EXPECT_NE(c.process, nullptr);
}

TEST_F(AaxHost, DescribesOneComponentPerAcceptedPairInTheWalkOrder)
{
    struct Expected {
        AAX_EStemFormat in, out;
        std::uint32_t nativeId;
    };
    // The fake core takes stereo in, stereo or 5.1 out; with acceptsMonoInput also mono in.
    const std::vector<Expected> stereoOnly = {{kMono, kMono, 0x746C6B74},
                                              {kMono, kStereo, 0x746C6B73},
                                              {kStereo, kStereo, 0x746C6A73},
                                              {kStereo, k51, 0x746C6A6E}};
    // The two settings give different orders, so the test checks each component's position as well
    // as its content.
    const std::vector<Expected> monoToo = {{kMono, kStereo, 0x746C6B73},
                                           {kMono, k51, 0x746C6B6E},
                                           {kMono, kMono, 0x746C6B74},
                                           {kStereo, kStereo, 0x746C6A73},
                                           {kStereo, k51, 0x746C6A6E}};
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono ? "mono accepted" : "stereo only");
        settings.acceptsMonoInput = mono;
        apply();
        const auto s = scan();
        ASSERT_EQ(s->result, 0);
        EXPECT_EQ(hqzFakeControl(), nullptr) << "the temporary core is destroyed";
        EXPECT_EQ(s->collection.manufacturer, "HQZ");
        EXPECT_EQ(s->collection.version, 0x00010103u);
        ASSERT_EQ(s->collection.effects.size(), 1u);
        EXPECT_EQ(s->collection.effects[0].first, Toolkit::aax::kEffectId);
        const Effect& e = s->effect();
        EXPECT_EQ(e.categories, std::vector<std::uint32_t>{8});
        EXPECT_NE(e.procedures.at(kAAX_ProcPtrID_Create_EffectParameters), nullptr);
        EXPECT_NE(e.procedures.at(kAAX_ProcPtrID_Create_EffectGUI), nullptr);

        const auto& expected = mono ? monoToo : stereoOnly;
        // Components are compared by position, so the walk order is part of what is tested.
        ASSERT_EQ(e.components.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Component& c = *e.components[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(c.inputFormat(), expected[i].in);
            EXPECT_EQ(c.outputFormat(), expected[i].out);
            EXPECT_EQ(std::uint32_t(c.properties->get(AAX_eProperty_PlugInID_Native).value()), expected[i].nativeId);
            EXPECT_EQ(std::uint32_t(c.properties->get(AAX_eProperty_ManufacturerID).value()), 0x48515A53u);
            EXPECT_EQ(std::uint32_t(c.properties->get(AAX_eProperty_ProductID).value()), 0x7374616Cu);
            // Every component declares bypass, a latency contribution of 64 (the value the
            // controller later receives), and a client GUI. Without side-chain settings the
            // side-chain property is absent rather than 0.
            EXPECT_EQ(c.properties->get(AAX_eProperty_CanBypass), 1);
            EXPECT_EQ(c.properties->get(AAX_eProperty_LatencyContribution), 64);
            EXPECT_EQ(c.properties->get(AAX_eProperty_UsesClientGUI), 1);
            EXPECT_FALSE(c.properties->get(AAX_eProperty_SupportsSideChainInput).has_value());
            EXPECT_TRUE(c.auxStems.empty());
            // Four core parameters and no MIDI nodes.
            expectLayout(c, 4, 0, 0);
        }
    }
}

TEST_F(AaxHost, NamesAreTheShortProductTextsLongestFirst)
{
    struct Case {
        const char* product;
        const char* shorter;
        const char* shortest;
        std::vector<std::string> names;
    };
    // Both the package and the effect receive each case's names. The cases show that a product
    // text above 31 bytes is dropped, and the default name stands in only for a null product text,
    // never for a too-long one. Null shorter or shortest texts are skipped, and the rest are
    // sorted longest first, keeping their order on ties.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, {"Tessaran Stage Reverb Lite"}},
        {"Tessaran Stage Reverb Lite for Linux H", "Tessaran Stage", "QvStag", {"Tessaran Stage", "QvStag"}},
        {nullptr, "QvStag", "Tessaran Stage", {"Tessaran Stage Reverb Lite", "Tessaran Stage", "QvStag"}},
        {"AAAA", "BBBB", "CC", {"AAAA", "BBBB", "CC"}},               // equal lengths keep their order
        {"0123456789012345678901234567890", nullptr, nullptr, {"0123456789012345678901234567890"}}, // 31 bytes
        {"01234567890123456789012345678901", "X", nullptr, {"X"}},   // 32 bytes are too long
    };
    for (const auto& c : cases) {
        settings.productText = c.product;
        settings.shorterProductText = c.shorter;
        settings.shortestProductText = c.shortest;
        apply();
        const auto s = scan();
        ASSERT_EQ(s->result, 0);
        EXPECT_EQ(s->collection.packageNames, c.names);
        EXPECT_EQ(s->effect().names, c.names);
    }
}

TEST_F(AaxHost, MidiNodesAreNamedAndNumberedByDirection)
{
    settings.midiInputs = 2;
    settings.midiOutputs = 1;
    apply();
    const auto s = scan();
    ASSERT_EQ(s->result, 0);
    const Component& c = *s->effect().components.at(0);
    expectLayout(c, 4, 2, 1);
    // With two inputs each input name carries its number, while the single output keeps the plain
    // name.
    EXPECT_EQ(c.fields.at(8198).name, "Tessaran Stage Reverb Lite 1");
    EXPECT_EQ(c.fields.at(8199).name, "Tessaran Stage Reverb Lite 2");
    EXPECT_EQ(c.fields.at(8262).name, "Tessaran Stage Reverb Lite");
}

TEST_F(AaxHost, FurtherOutputBusesBecomeNamedAuxiliaryStems)
{
    settings.maxOutBuses = 50;
    apply();
    const auto s = scan();
    ASSERT_EQ(s->result, 0);
    const auto& components = s->effect().components;
    ASSERT_EQ(components.size(), 2u); // with 50 buses there is no mono stand-in for stereo
    struct Name {
        std::size_t component;
        int bus;
        const char* name;
    };
    // Aux stem k - 2 is bus k, and a bus of main-stem width w covers channels (k - 1) * w + 1 to k
    // * w. Stereo bus 2 is 3/4 and 5.1 bus 17 is 97 to 102. In these cases the space after Out is
    // left out once the last channel has three digits.
    for (const Name& n : {Name{0, 2, "Out 3/4"}, Name{0, 49, "Out 97/98"}, Name{0, 50, "Out99/100"},
                          Name{1, 2, "Out 7-12"}, Name{1, 16, "Out 91-96"}, Name{1, 17, "Out97-102"}}) {
        const Component& c = *components[n.component];
        ASSERT_EQ(c.auxStems.size(), 49u);
        const AuxStem& stem = c.auxStems.at(std::size_t(n.bus - 2));
        EXPECT_EQ(stem.name, n.name);
        // Aux stems are described on field 0 in the main output's format.
        EXPECT_EQ(stem.field, 0);
        EXPECT_EQ(stem.format, c.outputFormat());
    }
}

TEST_F(AaxHost, SideChainIsDescribedAndFedFromTheHostInputItNames)
{
    settings.sideChainInputs = 1;
    apply();
    const auto s = scan();
    ASSERT_EQ(s->result, 0);
    // Component 2 is the stereo-to-stereo pair. With a side chain, field 1 becomes the side-chain
    // input instead of the 4-byte private field.
    const Component& described = *s->effect().components.at(2);
    EXPECT_EQ(described.fields.at(1).kind, FieldSpec::SideChainIn);
    EXPECT_EQ(described.properties->get(AAX_eProperty_SupportsSideChainInput), 1);

    auto i = instance(*s, kStereo, kStereo);
    auto in = ramp(3, 32); // L, R, side chain
    struct Case {
        std::int32_t index;
        bool fed;
    };
    // sideChainIndex is the value the side-chain field points at. Only 2, the channel after L and
    // R, feeds the core; 0, 3, -1 and 1000 are ignored. The fake core adds the side chain to each
    // output, so channel 0 at frame 9 is 109/4096 + 309/4096 when fed and 109/4096 otherwise.
    for (const Case& c : {Case{2, true}, Case{0, false}, Case{3, false}, Case{-1, false}, Case{1000, false}}) {
        i->sideChainIndex = c.index;
        const auto out = i->render(in, 32);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_FLOAT_EQ(out[ch][9], in[ch][9] + (c.fed ? in[2][9] : 0.0f)) << c.index;
    }
}

TEST_F(AaxHost, CoresWithSeveralBusesFillTheMainAndAuxiliaryStems)
{
    settings.maxOutBuses = 2;
    apply();
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    // Two buses give one aux stem, so render returns two main and two aux channels; the fake core
    // writes input k % 2 to output k.
    ASSERT_EQ(i->component.auxStems.size(), 1u);
    const auto in = ramp(2, 16);
    const auto out = i->render(in, 16);
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(out[k][5], in[k % 2][5]) << k;
}

TEST_F(AaxHost, MissingDescriptorsEndTheScanWithNullObject)
{
    // Failure 0 makes NewDescriptor return null, failure 1 the second component descriptor,
    // failure 2 every property map. Each has to end with AAX_ERROR_NULL_OBJECT, no effect added
    // and no core left alive.
    for (int failure = 0; failure < 3; ++failure) {
        Scan s;
        s.collection.failDescriptor = failure == 0;
        s.collection.failComponentAfter = failure == 1 ? 1 : -1;
        s.collection.failPropertyMaps = failure == 2;
        EXPECT_EQ(GetEffectDescriptions(&s.collection), AAX_ERROR_NULL_OBJECT) << failure;
        EXPECT_TRUE(s.collection.effects.empty());
        EXPECT_EQ(hqzFakeControl(), nullptr);
    }
    // A null collection is refused the same way.
    EXPECT_EQ(GetEffectDescriptions(nullptr), AAX_ERROR_NULL_OBJECT);
}

// ---------------------------------------------------------------------------------------------------------
// Parameters and packets

TEST_F(AaxHost, PublishesTheCoreParametersWithTapersAndDisplays)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    ASSERT_EQ(i->initResult, 0);
    const AAX_CEffectParameters& p = i->parameters();
    struct Expected {
        const char* id;
        const char* name;
        double defaultValue;
        std::uint32_t steps;
        AAX_EParameterType type;
        bool automatable;
        AAX_CFieldIndex port;
        const char* text;
    };
    // The port is 5 plus the core index (gain 0, mix 1, locked 3, as the automation test shows),
    // and 4 for the master bypass, which replaces the core's own bypass at index 2. Locked is the
    // only one of the four that is not automatable.
    const Expected expected[] = {
        {"MasterBypassID", "Bypass", 0.0, 2, AAX_eParameterType_Discrete, true, 4, "bypass"},
        {"gain", "Gain", 0.5, 0x7FFFFFFF, AAX_eParameterType_Continuous, true, 5, "50.0"},
        {"mix", "Mix", 1.0, 0x7FFFFFFF, AAX_eParameterType_Continuous, true, 6, "100.0"},
        {"locked", "Locked", 0.25, 0x7FFFFFFF, AAX_eParameterType_Continuous, false, 8, "25.0"},
    };
    ASSERT_EQ(p.ParameterManager().NumParameters(), 4);
    EXPECT_EQ(p.ParameterManager().GetParameter(4), nullptr);
    EXPECT_EQ(p.ParameterManager().GetParameter(-1), nullptr);
    EXPECT_EQ(p.ParameterManager().GetParameterByID("bypass"), nullptr) << "published as the master bypass only";
    for (int k = 0; k < 4; ++k) {
        const Expected& e = expected[k];
        const AAX_IParameter* parameter = p.ParameterManager().GetParameter(k);
        ASSERT_NE(parameter, nullptr);
        EXPECT_STREQ(parameter->Identifier(), e.id);
        EXPECT_STREQ(parameter->Name().Get(), e.name);
        EXPECT_DOUBLE_EQ(parameter->GetNormalizedDefaultValue(), e.defaultValue);
        EXPECT_EQ(parameter->GetNumberOfSteps(), e.steps);
        EXPECT_EQ(parameter->GetType(), e.type);
        EXPECT_EQ(parameter->Automatable(), e.automatable);
        EXPECT_EQ(p.PacketDispatcher().FieldOf(e.id), e.port);
        AAX_CString text;
        EXPECT_EQ(p.GetParameterValueString(e.id, &text, 64), 0);
        EXPECT_STREQ(text.Get(), e.text);
    }

    // Texts through the display delegates, both ways.
    AAX_CString text;
    // A limit of 2 characters shortens 50.0 to 50.
    EXPECT_EQ(p.GetParameterValueString("gain", &text, 2), 0);
    EXPECT_STREQ(text.Get(), "50");
    struct FromText {
        const char* id;
        const char* text;
        AAX_Result result;
        double value;
    };
    // Failed conversions leave the value at -1: text that is not a number, text above the top of
    // the display range, and an unknown id. For the bypass "on" gives 1.0, and for gain "25" gives
    // 0.25.
    for (const FromText& t : {FromText{"gain", "25", 0, 0.25}, FromText{"gain", "abc", AAX_ERROR_INVALID_ARGUMENT, -1},
                              FromText{"gain", "150", AAX_ERROR_INVALID_ARGUMENT, -1},
                              FromText{"MasterBypassID", "on", 0, 1.0}, FromText{"nope", "1", AAX_ERROR_INVALID_PARAMETER_ID, -1}}) {
        double value = -1.0;
        EXPECT_EQ(p.GetParameterValueFromString(t.id, &value, AAX_CString(t.text)), t.result) << t.text;
        EXPECT_DOUBLE_EQ(value, t.value) << t.text;
    }
    // The delegate for core parameter 0 is cloned and the copy is used on its own. It reports
    // success for a null string, and with 0 characters allowed it writes an empty string.
    AaxWrapperParameters::DisplayDelegate delegate(adapter(*i).getPlugin(), 0);
    std::unique_ptr<AAX_IDisplayDelegate<float>> copy(delegate.Clone());
    EXPECT_TRUE(copy->ValueToString(0.125f, nullptr));
    ASSERT_TRUE(copy->ValueToString(0.125f, &text));
    EXPECT_STREQ(text.Get(), "12.5");
    ASSERT_TRUE(copy->ValueToString(0.125f, 0, &text));
    EXPECT_STREQ(text.Get(), "");
}

TEST_F(AaxHost, AutomationPacketsReachTheCoreAndAreNotSentBack)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    Toolkit::PluginInterface* core = adapter(*i).getPlugin();
    fake::Control* control = hqzFakeControl();

    EXPECT_EQ(i->automate("gain", 0.75), 0);
    EXPECT_FLOAT_EQ(core->getParameterValue(0), 0.75f);
    EXPECT_EQ(i->automate("MasterBypassID", 1.0), 0);
    EXPECT_FLOAT_EQ(core->getParameterValue(2), 1.0f);
    // The bypass is discrete and 0.2 rounds down, so the core stays at 0.
    EXPECT_EQ(i->automate("MasterBypassID", 0.2), 0);
    EXPECT_FLOAT_EQ(core->getParameterValue(2), 0.0f);
    // The core's setValue ran once for gain, and nothing the host set was posted back as an edit.
    EXPECT_EQ(control->setValueCalls(0), 1);
    EXPECT_TRUE(i->edits.empty()) << "a host edit came back to the host";

    // Identifiers and values the host sends are checked: nothing changes.
    EXPECT_EQ(i->automate("nope", 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    // A null id, an unknown id and NaN are rejected before the core is touched, so the gain value
    // and its call count stay as they were.
    EXPECT_EQ(i->automate(nullptr, 0.5), AAX_ERROR_INVALID_PARAMETER_ID);
    EXPECT_EQ(i->automate("gain", std::nan("")), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_FLOAT_EQ(core->getParameterValue(0), 0.75f);
    EXPECT_EQ(control->setValueCalls(0), 1);

    // Edits of the core's own GUI go to the host as gestures and values; the bypass as the master bypass.
    control->beginGesture(1);
    // A gesture on core index 1 (mix) gives Touch, SetValue and Release. A plain setValue on index
    // 2 gives one SetValue under MasterBypassID.
    control->setValue(1, 0.5f);
    control->endGesture(1);
    control->setValue(2, 1.0f);
    ASSERT_EQ(i->edits.size(), 4u);
    EXPECT_EQ(i->edits[0].kind, HostEdit::Touch);
    EXPECT_EQ(i->edits[0].id, "mix");
    EXPECT_EQ(i->edits[1].kind, HostEdit::SetValue);
    EXPECT_DOUBLE_EQ(i->edits[1].value, 0.5);
    EXPECT_EQ(i->edits[2].kind, HostEdit::Release);
    EXPECT_EQ(i->edits[3].id, "MasterBypassID");

    // The host answers an edit by applying it; that comes back to the core once, and not to the host again.
    const int calls = control->setValueCalls(1);
    // Feeding the posted value back through automate reaches the core's setValue once and adds no
    // edit.
    EXPECT_EQ(i->automate("mix", i->edits[1].value), 0);
    EXPECT_EQ(control->setValueCalls(1), calls + 1);
    EXPECT_EQ(i->edits.size(), 4u);

    // New titles and defaults reach the AAX parameters; indices outside the core are skipped.
    control->renameParameter(0, "Level");
    // The notification lists only indices 7 and -1, both outside the four core parameters. It is
    // still accepted, and gain shows the title set just before.
    const int indices[] = {7, -1};
    struct {
        std::uint32_t count;
        const int* indices;
    } outside{2, indices};
    EXPECT_TRUE(control->raise(Toolkit::kParameterTitlesChanged, &outside));
    EXPECT_STREQ(i->parameters().ParameterManager().GetParameterByID("gain")->Name().Get(), "Level");
}

// ---------------------------------------------------------------------------------------------------------
// Render

TEST_F(AaxHost, RendersEachComponentLayoutThroughTheCore)
{
    const auto s = scan();
    constexpr int frames = 64;
    {
        SCOPED_TRACE("stereo");
        auto i = instance(*s, kStereo, kStereo);
        i->automate("gain", 0.25); // x 0.5
        const auto in = ramp(2, frames);
        const auto out = i->render(in, frames);
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < frames; ++f)
                ASSERT_FLOAT_EQ(out[c][f], in[c][f] * 0.5f);
        // The core sees the host name and format the adapter announces.
        EXPECT_STREQ(hqzFakeControl()->hostName(), "Avid Pro Tools");
        EXPECT_STREQ(hqzFakeControl()->pluginFormat(), "AAX");
    }
    {
        SCOPED_TRACE("mono described, stereo core");
        auto i = instance(*s, kMono, kMono);
        std::uint64_t in = 0, out = 0;
        int buses = 0;
        // For the mono component the core's layout still reads 3 in both directions, the same
        // value the VST 3 test below uses for stereo.
        hqzFakeControl()->layout(&in, &out, &buses);
        EXPECT_EQ(in, 3u);
        EXPECT_EQ(out, 3u);
        const auto input = ramp(1, frames);
        const auto output = i->render(input, frames);
        ASSERT_EQ(output.size(), 1u);
        for (int f = 0; f < frames; ++f)
            ASSERT_FLOAT_EQ(output[0][f], input[0][f]); // gain 0.5 x 2
    }
    {
        SCOPED_TRACE("5.1 out: core L R C LFE LS RS to host 0 2 1 5 3 4");
        auto i = instance(*s, kStereo, k51);
        const auto input = ramp(2, frames);
        const auto output = i->render(input, frames);
        ASSERT_EQ(output.size(), 6u);
        // hostOf is the 5.1 map from the stem format test; each core output k has to land on host
        // channel hostOf[k].
        const int hostOf[6] = {0, 2, 1, 5, 3, 4};
        for (int k = 0; k < 6; ++k) // the fake core writes input k % 2 to output k
            EXPECT_FLOAT_EQ(output[hostOf[k]][10], input[k % 2][10]) << k;
    }
}

TEST_F(AaxHost, StemFormatsOutsideTheTableRefuseTheInstance)
{
    const auto s = scan();
    for (AAX_EStemFormat bad : {0x00060005u, 0x00010003u, 0x7FFF0010u}) {
        // Pretending an output format outside the table makes Initialize fail with
        // AAX_ERROR_UNSUPPORTED_FORMAT. The core is never started and no parameter is published.
        // render leaves every output at the fill value -9 without calling the core.
        auto i = instance(*s, kStereo, kStereo, kStereo, bad);
        EXPECT_EQ(i->initResult, AAX_ERROR_UNSUPPORTED_FORMAT);
        EXPECT_FALSE(hqzFakeControl()->started());
        EXPECT_EQ(i->parameters().ParameterManager().NumParameters(), 0);
        const auto out = i->render(ramp(2, 16), 16);
        EXPECT_EQ(hqzFakeControl()->processCalls(), 0);
        EXPECT_FLOAT_EQ(out[0][0], -9.0f);
    }
    // A format of the table that the core does not take runs the core in stereo.
    auto i = instance(*s, kStereo, kStereo, kStereo, 0x000A0008); // 7.1 Cine: L LC C RC R LS RS LFE
    ASSERT_EQ(i->initResult, 0);
    const auto input = ramp(2, 16);
    const auto out = i->render(input, 16);
    ASSERT_EQ(out.size(), 8u);
    // The core's L and R reach host channels 0 and 4, where this format's order puts L and R. The
    // other channels are not checked.
    EXPECT_FLOAT_EQ(out[0][3], input[0][3]);
    EXPECT_FLOAT_EQ(out[4][3], input[1][3]);
}

TEST_F(AaxHost, BufferLengthsBeyondTheBlockSizeAreSilencedNotProcessed)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    // 1025 frames exceed the 1024-frame block, so the core is not called and the outputs are
    // zeroed rather than left at the fill value. 1024 frames are processed as one block.
    const auto out = i->render(ramp(2, 1025), 1025);
    EXPECT_EQ(hqzFakeControl()->processCalls(), 0);
    EXPECT_FLOAT_EQ(out[1][1024], 0.0f);
    i->render(ramp(2, 1024), 1024);
    EXPECT_EQ(hqzFakeControl()->longestBlock(), 1024);
}

TEST_F(AaxHost, RenderMatchesTheVst3PathOverTheSameCore)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    constexpr int frames = 256;
    const auto input = ramp(2, frames);

    // VST 3: the module's own factory, in this process.
    host::InProcessVst3 vst3Effect;
    ASSERT_TRUE(vst3Effect.open());
    IAudioProcessor* processor = vst3Effect.processor;
    IEditController* controller = vst3Effect.controller;
    IComponent* component = vst3Effect.component;
    // 3 is the arrangement this side uses for stereo. The 48000 Hz rate matches the AAX instance,
    // and 1024 matches the longest block the AAX path processes.
    SpeakerArrangement stereo = 3;
    ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    // Parameter 0 is gain in both paths. 0.3 is set on the controller here and through automate
    // below.
    controller->setParamNormalized(0, 0.3);

    tresult processed = kResultFalse;
    const auto vst3 = host::processStereo(*processor, input, processed);
    ASSERT_EQ(processed, kResultOk);
    vst3Effect.close();

    // AAX: the same core, input and parameter.
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    i->automate("gain", 0.3);
    const auto aax = i->render(input, frames);
    // The outputs have to match exactly, and must differ from the input so the gain is known to
    // have acted.
    EXPECT_EQ(aax, vst3);
    EXPECT_NE(aax[0], input[0]);
}

TEST_F(AaxHost, MidiPacketsBecomeCoreEventsAndOutputEventsBecomePackets)
{
    settings.midiInputs = 1;
    settings.midiOutputs = 1;
    settings.echoEvents = true;
    apply();
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    ASSERT_EQ(i->midiInputs.size(), 1u);
    ASSERT_EQ(i->midiOutputs.size(), 1u);
    constexpr int frames = 32;
    auto packet = [](std::uint32_t time, std::uint32_t length, std::initializer_list<unsigned char> bytes) {
        AAX_CMidiPacket p;
        p.mTimestamp = time;
        p.mLength = length;
        std::copy(bytes.begin(), bytes.end(), p.mData);
        return p;
    };
    // The three packets at time 5 carry one SysEx of 4 + 4 + 2 = 10 bytes, which becomes a single
    // event.
    i->midiInputs[0]->incoming = {
        packet(0, 3, {0x90, 60, 100}),
        packet(5, 4, {0xF0, 1, 2, 3}), packet(5, 4, {4, 5, 6, 7}), packet(5, 2, {8, 0xF7}), // one SysEx
        packet(frames, 3, {0x80, 60, 0}),      // at the end of the buffer: delivered
        packet(frames + 1, 3, {0x90, 61, 1}),  // beyond it: dropped
        packet(7, 9, {0xB0, 7, 99, 0x55}),     // a length above 4 is cut to 4
    };
    i->render(ramp(2, frames), frames);
    fake::Control* control = hqzFakeControl();
    // Four events arrive: note on, SysEx, note off at the buffer end, and the controller packet.
    // They come in packet order rather than time order, so the controller at time 7 comes last.
    ASSERT_EQ(control->eventCount(), 4);
    const Toolkit::PluginEvent note = control->event(0);
    EXPECT_EQ(note.kind, 0);
    EXPECT_EQ(note.sampleOffset, 0);
    EXPECT_EQ(note.data[0], 0x90);
    EXPECT_EQ(note.data[2], 100);
    const Toolkit::PluginEvent sysex = control->event(1);
    EXPECT_EQ(sysex.kind, 1);
    EXPECT_EQ(sysex.sampleOffset, 5);
    const unsigned char* bytes = nullptr;
    std::uint32_t size = 0;
    // A SysEx event holds a byte pointer at the start of data and the size 8 bytes further in.
    std::memcpy(&bytes, sysex.data, sizeof bytes);
    std::memcpy(&size, sysex.data + 8, sizeof size);
    ASSERT_EQ(size, 10u);
    const unsigned char expected[10] = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    EXPECT_EQ(std::memcmp(bytes, expected, 10), 0);
    EXPECT_EQ(control->event(2).sampleOffset, frames);
    // Byte 4 of the cut packet survives, so cutting keeps the first 4 bytes.
    EXPECT_EQ(control->event(3).data[3], 0x55);

    const auto& posted = i->midiOutputs[0]->posted;
    // With echoEvents the fake core sends back the short messages but not the SysEx. They arrive
    // as 4-byte, non-immediate packets, with the note off at timestamp frames.
    ASSERT_EQ(posted.size(), 3u); // the short messages, echoed
    EXPECT_EQ(posted[0].mTimestamp, 0u);
    EXPECT_EQ(posted[0].mLength, 4u);
    EXPECT_EQ(posted[0].mData[1], 60);
    EXPECT_EQ(posted[0].mIsImmediate, 0);
    EXPECT_EQ(posted[1].mTimestamp, std::uint32_t(frames));
}

TEST_F(AaxHost, TransportFillsTheProcessContext)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    AaxWrapperParameters& a = adapter(*i);

    Toolkit::ProcessContext record{};
    record.systemTime = 77;
    ASSERT_TRUE(a.notify(Toolkit::kFillProcessContext, &record)); // before any render: no transport
    // Before any render the record gets defaults: 120 BPM, 4/4, the instance's rate and 25 fps.
    // Fields the adapter does not set, such as systemTime, keep what the caller put there.
    EXPECT_EQ(record.state, 0x3E00u);
    EXPECT_DOUBLE_EQ(record.tempo, 120.0);
    EXPECT_EQ(record.timeSigNumerator, 4);
    EXPECT_EQ(record.timeSigDenominator, 4);
    EXPECT_DOUBLE_EQ(record.sampleRate, 48000.0);
    EXPECT_EQ(record.frameRate.framesPerSecond, 25u);
    EXPECT_EQ(record.frameRate.flags, 0u);
    EXPECT_EQ(record.systemTime, 77);

    Transport& t = i->transport;
    t.playing = true;
    t.looping = true;
    t.tempo = 90.0;
    t.numerator = 3;
    t.sampleLocation = 96000; // 3 beats of 32000 samples: the start of bar 2
    // Loop points are in ticks; at 960000 ticks per beat they are beats 1 and 4.
    t.loopStart = 960000;
    t.loopEnd = 4 * 960000;
    i->render(ramp(2, 16), 16);
    // The tempo reached the core during the render.
    EXPECT_DOUBLE_EQ(hqzFakeControl()->lastTempo(), 90.0);
    struct Rate {
        AAX_EFrameRate host;
        std::uint32_t fps, flags;
    };
    // Each host frame rate maps to whole frames per second plus flags. 29.97 and 23.976 keep the
    // 30 or 24 base with flag 1, and drop-frame rates add flag 2.
    for (const Rate& r : {Rate{AAX_eFrameRate_24Frame, 24, 0}, Rate{AAX_eFrameRate_25Frame, 25, 0},
                          Rate{AAX_eFrameRate_2997NonDrop, 30, 1}, Rate{AAX_eFrameRate_2997DropFrame, 30, 3},
                          Rate{AAX_eFrameRate_30NonDrop, 30, 0}, Rate{AAX_eFrameRate_30DropFrame, 30, 2},
                          Rate{AAX_eFrameRate_23976, 24, 1}}) {
        t.frameRate = r.host;
        ASSERT_TRUE(a.notify(Toolkit::kFillProcessContext, &record));
        EXPECT_EQ(record.frameRate.framesPerSecond, r.fps) << r.host;
        EXPECT_EQ(record.frameRate.flags, r.flags) << r.host;
    }
    // Once playing and looping are set, the state gains bits 2 and 4 over the defaults.
    EXPECT_EQ(record.state, 0x3E00u | 2u | 4u);
    EXPECT_EQ(record.projectTimeSamples, 96000);
    // 96000 samples at 48000 Hz and 90 BPM are 3 beats. In 3/4 that is the start of bar 2, whose
    // first beat is beat 3, so both music positions are 3.0.
    EXPECT_DOUBLE_EQ(record.projectTimeMusic, 3.0);
    EXPECT_DOUBLE_EQ(record.barPositionMusic, 3.0);
    EXPECT_DOUBLE_EQ(record.cycleStartMusic, 1.0);
    EXPECT_DOUBLE_EQ(record.cycleEndMusic, 4.0);
    EXPECT_EQ(record.timeSigNumerator, 3);
}

// ---------------------------------------------------------------------------------------------------------
// Chunk, notifications, fields

TEST_F(AaxHost, StateChunkRoundTripsAndBadChunksChangeNothing)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    AAX_CEffectParameters& p = i->parameters();
    Toolkit::PluginInterface* core = adapter(*i).getPlugin();

    std::int32_t count = 0;
    // The effect offers one chunk, 'tlkt'. Indices 1 and -1 and any other chunk id are refused.
    ASSERT_EQ(p.GetNumberOfChunks(&count), 0);
    ASSERT_EQ(count, 1);
    AAX_CTypeID id = 0;
    EXPECT_EQ(p.GetChunkIDFromIndex(0, &id), 0);
    EXPECT_EQ(id, kTlkt);
    EXPECT_EQ(p.GetChunkIDFromIndex(1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    EXPECT_EQ(p.GetChunkIDFromIndex(-1, &id), AAX_ERROR_INVALID_CHUNK_INDEX);
    std::uint32_t size = 0;
    EXPECT_EQ(p.GetChunkSize(AAX_FourCC("elck"), &size), AAX_ERROR_INVALID_CHUNK_ID);

    i->automate("gain", 0.125);
    const std::vector<char> saved = i->saveChunk();
    ASSERT_GT(saved.size(), kAAX_ChunkHeaderSize);
    const std::string data(saved.begin() + kAAX_ChunkHeaderSize, saved.end());
    EXPECT_EQ(data.rfind("FAKE1:", 0), 0u) << "the chunk is the core's state block, without a header";
    EXPECT_EQ(i->saveChunk(), saved) << "a second size query gives the first block back and fetches again";

    i->automate("gain", 0.9);
    // Restoring the saved block undoes the later gain change.
    ASSERT_EQ(i->restoreChunk(saved), 0);
    EXPECT_FLOAT_EQ(core->getParameterValue(0), 0.125f);

    // Too little room for the block is refused.
    ASSERT_EQ(p.GetChunkSize(kTlkt, &size), 0);
    std::vector<std::uint64_t> room(64);
    auto* small = reinterpret_cast<AAX_SPlugInChunk*>(room.data());
    // A chunk whose fSize is one byte below the reported size is refused rather than cut.
    small->fSize = std::int32_t(size) - 1;
    EXPECT_EQ(p.GetChunk(kTlkt, small), AAX_ERROR_INCORRECT_CHUNK_SIZE);

    struct Bad {
        const char* name;
        std::int32_t size;
        std::string data;
        AAX_Result result;
    };
    // Each bad chunk reuses the saved header with fSize replaced. The empty and negative sizes
    // fail on size, while 12 bytes of the real block or 13 unrelated bytes fail on content.
    const Bad bad[] = {
        {"empty", 0, "", AAX_ERROR_INCORRECT_CHUNK_SIZE},
        {"negative size", -5, "FAKE1:0 0 0 0", AAX_ERROR_INCORRECT_CHUNK_SIZE},
        {"truncated", 12, data, AAX_ERROR_INVALID_CHUNK_DATA},
        {"other content", 13, "garbage.....!", AAX_ERROR_INVALID_CHUNK_DATA},
    };
    for (const Bad& b : bad) {
        std::vector<char> chunk(kAAX_ChunkHeaderSize + b.data.size());
        std::copy_n(saved.data(), kAAX_ChunkHeaderSize, chunk.data());
        std::copy_n(b.data.data(), b.data.size(), chunk.data() + kAAX_ChunkHeaderSize);
        reinterpret_cast<AAX_SPlugInChunk*>(chunk.data())->fSize = b.size;
        EXPECT_EQ(i->restoreChunk(chunk), b.result) << b.name;
        // After each refusal the state saves to the same bytes as before, so nothing was applied.
        EXPECT_EQ(i->saveChunk(), saved) << b.name;
    }
    EXPECT_EQ(p.SetChunk(kTlkt, nullptr), AAX_ERROR_NULL_OBJECT);
    // The chunk id is checked before the pointer: a wrong id with null gives the id error.
    EXPECT_EQ(p.SetChunk(AAX_FourCC("elck"), nullptr), AAX_ERROR_INVALID_CHUNK_ID);
}

TEST_F(AaxHost, HostNotificationsReachTheCore)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    AAX_CEffectParameters& p = i->parameters();
    Toolkit::PluginInterface* core = adapter(*i).getPlugin();
    fake::Control* control = hqzFakeControl();

    const std::int32_t frames = 0x00434241; // reads as the text "ABC" in the fake core's request log
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_HostBufferSizeChanged, &frames, 4), 0);
    EXPECT_STREQ(control->lastRequest(), "bufferSizeChanged");
    EXPECT_STREQ(control->lastRequestText(), "ABC");
    // A processing-domain notification needs a non-null 4-byte payload. A short or null one is
    // refused and never reaches the core.
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_ProcessingDomainChanged, &frames, 2), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_ProcessingDomainChanged, nullptr, 4), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(control->requestCount("processingDomainChanged"), 0);

    // Offline mode follows the entering and exiting notifications.
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_EnteringOfflineMode, nullptr, 0), 0);
    EXPECT_TRUE(core->isOffline());
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_ExitingOfflineMode, nullptr, 0), 0);
    EXPECT_FALSE(core->isOffline());

    const char name[] = {'V', 'o', 'x', ' ', '1', 'X', 'X'}; // not terminated within its size
    // Only the 5 given bytes of the unterminated name are read, so the core gets Vox 1.
    EXPECT_EQ(p.NotificationReceived(AAX_eNotificationEvent_TrackNameChanged, name, 5), 0);
    EXPECT_STREQ(control->lastRequest(), "hostChannelName");
    EXPECT_STREQ(control->lastRequestText(), "Vox 1");
    // An unknown notification is answered with 0.
    EXPECT_EQ(p.NotificationReceived(AAX_FourCC("ABCD"), nullptr, 0), 0);

    // Latency changes go to the controller.
    EXPECT_TRUE(control->raise(Toolkit::kLatencyChanged, nullptr));
    // A latency change reaches the controller as the core's latency, 64, the same value the
    // description declares.
    EXPECT_EQ(i->latency, 64);
    // The adapter answers false to a host-extension query.
    EXPECT_FALSE(adapter(*i).notify(Toolkit::kHostExtensionSupported, nullptr));
}

TEST_F(AaxHost, FieldResetsPlaceTheEffectOnlyWhereItFits)
{
    const auto s = scan();
    auto i = instance(*s, kStereo, kStereo);
    AAX_CEffectParameters& p = i->parameters();
    AaxWrapperParameters* self = nullptr;
    // Field 8327 holds the adapter's own address, copied out byte by byte because the block is raw
    // storage.
    std::memcpy(&self, i->context[8327], sizeof self);
    EXPECT_EQ(self, &adapter(*i));
    EXPECT_EQ(*static_cast<std::int32_t*>(i->context[1]), 0) << "private data reads as 0";

    std::uint64_t block = ~0ull;
    // Resetting the effect field with 4 bytes, too few for the pointer, or with a null block is
    // refused and leaves the block untouched. An 8-byte block for another field is zeroed.
    EXPECT_EQ(p.ResetFieldData(field::kEffect, &block, 4), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(block, ~0ull);
    EXPECT_EQ(p.ResetFieldData(field::kEffect, nullptr, 8), AAX_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(p.ResetFieldData(100, &block, 8), 0);
    EXPECT_EQ(block, 0u);
}

} // namespace
