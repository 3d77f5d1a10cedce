// The AAX adapter over the product's own core: the components the description pass registers, and the
// render callback giving exactly what the VST 3 path gives for the same input and parameters. The user
// folders point into a temporary folder so that the log and settings stay there.

#include "platform/vst3/Factory.h"
#include "tests/aax_host/AaxHost.h"
#include "tests/aax_host/InProcessVst3.h"
#include "tests/vst3_host/HostObjects.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"
#include "toolkit_multiwindow/wrappers/VST3Factory.h"
#include "toolkit_multiwindow/wrappers/VST3WrapperEffect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using namespace aaxhost;

// Checks the AAX adapter against the plug-in core, using AAX stem-format constants for one and two
// channels. A description scan must register three components with the expected formats, native
// IDs and field counts. Rendering through the stereo component must then give exactly the samples
// the VST 3 processor gives for the same blocks. The suite setup runs once and points the config,
// documents and common-data environment variables into a fresh temporary folder, so both tests
// write there.
constexpr AAX_EStemFormat kMono = 0x00000001;
constexpr AAX_EStemFormat kStereo = 0x00010002;

class AaxProduct : public ::testing::Test {
protected:
    // Falls back to /tmp when HQZ_TEST_TMP is unset; remove_all clears any earlier run so the
    // folder starts empty, and only the common folder is created up front.
    static void SetUpTestSuite()
    {
        const char* tmp = std::getenv("HQZ_TEST_TMP");
        const auto home = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "aax_product";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "common");
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
        setenv("HQZ_COMMON_DATA_DIR", (home / "common").c_str(), 1);
    }
};

TEST_F(AaxProduct, DescribesMonoToStereoMonoToMonoAndStereoToStereo)
{
    const auto s = scan();
    ASSERT_EQ(s->result, 0);
    EXPECT_EQ(s->collection.packageNames.at(0), "Tessaran Stage Reverb Lite");
    struct Expected {
        AAX_EStemFormat in, out;
        std::uint32_t nativeId;
    };
    // Entries are matched by index, so the order in which components are registered matters.
    const Expected expected[] = {{kMono, kStereo, 0x746C6B73}, {kMono, kMono, 0x746C6B74}, {kStereo, kStereo, 0x746C6A73}};
    const auto& components = s->effect().components;
    ASSERT_EQ(components.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(components[i]->inputFormat(), expected[i].in) << i;
        EXPECT_EQ(components[i]->outputFormat(), expected[i].out) << i;
        EXPECT_EQ(std::uint32_t(components[i]->properties->get(AAX_eProperty_PlugInID_Native).value()),
                  expected[i].nativeId) << i;
        EXPECT_EQ(components[i]->errors, 0);
        // The field count must match exactly, so adding or removing any parameter or field changes
        // this number.
        EXPECT_EQ(components[i]->fields.size(), 8328u);
    }
}

TEST_F(AaxProduct, RenderMatchesTheVst3PathForTheSameInputAndParameters)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    constexpr int frames = 256;
    constexpr int blocks = 12;
    // The fixed seed 11 makes the noise identical on every run, so any mismatch can be reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    std::vector<std::vector<std::vector<float>>> input(blocks, std::vector<std::vector<float>>(2, std::vector<float>(frames)));
    for (auto& block : input)
        for (auto& channel : block)
            for (float& sample : channel)
                sample = noise(random);
    input[0][0][0] = 1.0f; // a click at the start

    // VST 3, as a host drives it.
    host::InProcessVst3 vst3Effect;
    ASSERT_TRUE(vst3Effect.open());
    IAudioProcessor* processor = vst3Effect.processor;
    IEditController* controller = vst3Effect.controller;
    IComponent* component = vst3Effect.component;
    Toolkit::PluginInterface* vst3Core = vst3Effect.effect()->getPlugin();
    ASSERT_NE(vst3Core, nullptr);
    const int dryWet = vst3Core->getParameterIndex("dryWet");
    ASSERT_GE(dryWet, 0);
    // In VST 3 a speaker arrangement is a bitmask, and 3 sets the left and right bits, giving a
    // stereo bus on both input and output.
    SpeakerArrangement stereo = 3;
    ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    // The maximum block size of 1024 covers the 256-frame blocks rendered below, at the same 48
    // kHz rate the AAX instance uses.
    ProcessSetup setup{kRealtime, kSample32, 1024, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    // The core index is mapped to the host's ParamID, and the value is set before activation so
    // the first block already uses the 0.7 dry/wet mix.
    ASSERT_EQ(controller->setParamNormalized(ParamID(vst3Core->getParameterHostIndex(dryWet)), 0.7), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    vst3Core->handleRequest("waitForPendingBuild", nullptr);
    std::vector<std::vector<std::vector<float>>> vst3;
    for (const auto& block : input) {
        tresult result = kResultFalse;
        vst3.push_back(host::processStereo(*processor, block, result));
        ASSERT_EQ(result, kResultOk);
    }

    // AAX, as the simulated host drives it.
    const auto s = scan();
    ASSERT_EQ(s->result, 0);
    // Index 2 relies on the registration order checked in the first test.
    const Component* stereoComponent = s->effect().components.at(2);
    ASSERT_EQ(stereoComponent->outputFormat(), kStereo);
    {
        Instance instance(s->effect(), *stereoComponent, 48000.0f);
        ASSERT_EQ(instance.initResult, 0);
        // The same parameter is automated to the same 0.7, so both paths differ only in their
        // wrapper.
        ASSERT_EQ(instance.automate(vst3Core->getParameterId(dryWet), 0.7), 0);
        auto& adapter = dynamic_cast<Toolkit::aax::AaxWrapperParameters&>(instance.parameters());
        adapter.getPlugin()->handleRequest("waitForPendingBuild", nullptr);
        double energy = 0.0;
        for (int b = 0; b < blocks; ++b) {
            const auto out = instance.render(input[std::size_t(b)], frames);
            // Float vectors are compared exactly, with no tolerance, so any rounding difference
            // between the paths fails the block.
            ASSERT_EQ(out, vst3[std::size_t(b)]) << "block " << b;
            // Only channel 1 is summed; the energy check fails if both paths give silence, which
            // would otherwise still compare equal.
            for (float sample : out[1])
                energy += double(sample) * sample;
        }
        EXPECT_GT(energy, 1e-3);
    }

}

} // namespace
