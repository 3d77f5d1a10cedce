// The extensions of outside parties (not yet offered through queryInterface) and the channel-context
// listener, on an effect made in-process over the fake core.

#include "tests/vst3_host/FakeCore.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

// Hooks into the fake core. SetUp passes null settings before each effect is made. The control
// returned lets tests count the requests the effect sent and read the last one and its text.
extern "C" void hqzFakeSettings(const fake::Settings*);
extern "C" fake::Control* hqzFakeControl();

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Toolkit::VST3WrapperEffect;

// An attribute list that only answers reads. Every setter refuses, and addRef and release always
// return 1, so it can live on the stack without being freed. Tests fill the two maps directly.
class Attributes final : public IAttributeList {
public:
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult setInt(AttrID, int64) override { return kResultFalse; }
    tresult getInt(AttrID id, int64& value) override
    {
        auto it = ints.find(id);
        if (it == ints.end())
            return kResultFalse;
        value = it->second;
        return kResultOk;
    }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult getString(AttrID id, TChar* out, uint32 sizeInBytes) override
    {
        auto it = strings.find(id);
        if (it == strings.end())
            return kResultFalse;
        // Copies the text and its terminator, capped at the buffer's size in UTF-16 units. For
        // example, "Vox é" is 5 units plus 1, so 12 bytes are copied into a 256-byte buffer.
        const std::size_t units = std::min<std::size_t>(it->second.size() + 1, sizeInBytes / 2);
        std::memcpy(out, it->second.c_str(), units * 2);
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

    // Keyed by std::string rather than AttrID. A key passed as a pointer is then found by its
    // content, not by its address.
    std::map<std::string, int64> ints;
    std::map<std::string, std::u16string> strings;
};

class HostExtensions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The control is taken only after initialize has succeeded. initialize gets no host
        // context, so every answer comes from the effect and the fake core alone.
        hqzFakeSettings(nullptr);
        effect = new VST3WrapperEffect();
        ASSERT_EQ(effect->initialize(nullptr), kResultOk);
        core = hqzFakeControl();
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override
    {
        effect->terminate();
        // The effect inherits several interfaces. Casting to IComponent picks one release and
        // avoids an ambiguous call.
        static_cast<IComponent*>(effect)->release();
    }

    VST3WrapperEffect* effect = nullptr;
    fake::Control* core = nullptr;
};

TEST_F(HostExtensions, UnansweredRequestsTakeTheirFallbacks)
{
    EXPECT_EQ(effect->getSoundVariationInfo(), nullptr);
    EXPECT_FALSE(effect->isSoundVariationEventSupported());
    EXPECT_FALSE(effect->isDisableKeySwitchesSupported());
    EXPECT_EQ(effect->disableKeySwitches(1), kNotImplemented);
    // Even though the answer is kNotImplemented, the request is passed on to the core exactly
    // once.
    EXPECT_EQ(core->requestCount("disableKeySwitches"), 1);
    EXPECT_FALSE(effect->areKeySwitchesDisabled());
    // Kinds 1 to 4 each send one query, so the four counts sum to 4. Kind 5 is checked separately
    // and is not one of them.
    for (int32 kind : {1, 2, 3, 4})
        EXPECT_FALSE(effect->hasCapability(kind));
    EXPECT_EQ(core->requestCount("canReportKeyAssignment") + core->requestCount("canReportDrumInstrument")
                  + core->requestCount("canReportMiddleC") + core->requestCount("canModifyMiddleC"),
              4);
    EXPECT_FALSE(effect->hasCapability(5));
    EXPECT_EQ(effect->setInstrumentObserver(nullptr), kResultFalse);
    // Without an observer or core answer these return kResultFalse or false.
    EXPECT_EQ(effect->getKeyAssignment(nullptr, 60, 0), kResultFalse);
    EXPECT_FALSE(effect->isDrumInstrument(36, 9));
    int32 middleC = 77;
    // A failed getMiddleC leaves the caller's value untouched.
    EXPECT_EQ(effect->getMiddleC(middleC), kNotImplemented);
    EXPECT_EQ(middleC, 77);
    EXPECT_EQ(effect->setMiddleC(60), kNotImplemented);
    EXPECT_STREQ(core->lastRequest(), "setMiddleC");
}

TEST_F(HostExtensions, WithoutACoreTheKeySwitchRequestIsAnInternalError)
{
    // After terminate there is no core. The key-switch request becomes kInternalError, and the
    // queries fall back to null or false.
    effect->terminate();
    EXPECT_EQ(effect->disableKeySwitches(1), kInternalError);
    EXPECT_EQ(effect->getSoundVariationInfo(), nullptr);
    EXPECT_FALSE(effect->areKeySwitchesDisabled());
    // Initializing again keeps TearDown's terminate paired with an initialize.
    ASSERT_EQ(effect->initialize(nullptr), kResultOk);
}

TEST_F(HostExtensions, BrowsingHostQueriesAreAnsweredWithoutTheCore)
{
    // The buffer is filled with 0xAA so that bytes the call did not write stand out. The first
    // query writes 1 into the first 8 bytes; the second writes 8 and sets byte 8 to 1. A null
    // result buffer and an unknown selector both return 0.
    unsigned char result[16];
    std::memset(result, 0xAA, sizeof result);
    EXPECT_EQ(effect->nksMessage(0x4E490020, nullptr, result), 1);
    uint64 value = 0;
    std::memcpy(&value, result, 8);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(effect->nksMessage(0x4E690020, nullptr, result), 1);
    std::memcpy(&value, result, 8);
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(result[8], 1);
    EXPECT_EQ(effect->nksMessage(0x4E690020, nullptr, nullptr), 0);
    EXPECT_EQ(effect->nksMessage(0x1234, nullptr, result), 0);
}

TEST_F(HostExtensions, ChannelContextReachesTheCoreAsRequests)
{
    // A null list is accepted and sends nothing to the core.
    EXPECT_EQ(effect->setChannelContextInfos(nullptr), kResultOk);
    EXPECT_EQ(core->requestCount("hostChannelName"), 0);
    Attributes list;
    list.strings[ChannelContext::kChannelNameKey] = u"Vox \u00e9";
    list.ints[ChannelContext::kChannelColorKey] = 0x1FF00FF00ll;
    // A name and a colour each give one request.
    ASSERT_EQ(effect->setChannelContextInfos(&list), kResultOk);
    EXPECT_EQ(core->requestCount("hostChannelName"), 1);
    EXPECT_EQ(core->requestCount("hostChannelColor"), 1);

    // With the colour removed, the second call sends the name again. The UTF-16 é arrives as the
    // two UTF-8 bytes C3 A9.
    list.ints.clear();
    ASSERT_EQ(effect->setChannelContextInfos(&list), kResultOk);
    EXPECT_STREQ(core->lastRequestText(), "Vox \xC3\xA9") << "sent as UTF-8";
}

TEST_F(HostExtensions, PseudoTextsAndControllerAssignmentsAreBounded)
{
    // No MIDI inputs: no pseudo-parameter has a text, and a controller past 129 has no id.
    String128 text{};
    EXPECT_EQ(effect->getParamStringByValue(4, 0.5, text), kResultFalse);
    ParamID id = 0;
    // Controller -1 has no id. Controller 129 maps to id 4 + 129 = 133, so ids count up from 4 by
    // controller number.
    EXPECT_EQ(effect->getMidiControllerAssignment(0, 0, -1, id), kResultFalse);
    EXPECT_EQ(effect->getMidiControllerAssignment(0, 0, 129, id), kResultOk);
    EXPECT_EQ(id, 4u + 129);
}

} // namespace
