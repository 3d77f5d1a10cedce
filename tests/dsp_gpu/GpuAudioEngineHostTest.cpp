/*
 * Checks how GpuAudioEngineHost, built from a module folder, finds its configuration file and
 * vendor libraries, picks an engine and a device, and reports each failure. FakeLibrary places a
 * library file under a vendor's name in a folder, and its control() sets devices and failing
 * operations and counts live engine objects. ScopedEnvironment sets or clears one variable for a
 * scope. Every failure is expected as the exception's text and also, followed by a newline, on the
 * standard error stream. No engine object may outlive a failed construction.
 */
#include "dsp/GpuAudioEngineHost.h"
#include "tests/dsp_gpu/FakeEngineSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hqz::dsp {
namespace {

namespace fs = std::filesystem;
using test::FakeLibrary;
using test::FakeOperation;
using test::ScopedEnvironment;

// File names of the two vendor libraries, in the order the expected messages list them.
constexpr const char* kNvidia = "gpu_audio_nvidia.so";
constexpr const char* kAmd = "gpu_audio_amd.so";

class GpuAudioEngineHostTest : public ::testing::Test {
protected:
    // Expected message for one missing file: the module folder is listed first, then searched,
    // which is either the engine folder or the unset_ text.
    std::string notFound(const std::string& name, const std::string& searched) const {
        return "File \"" + name + "\" not found. Searched in " + moduleFolder_.string() + ", " + searched + ".\n";
    }
    // The failure's text; the same text is written to the standard error stream.
    std::string construct() {
        ::testing::internal::CaptureStderr();
        std::string error;
        try {
            // Construction is expected to throw, so reaching the next line means a host was made,
            // and that fails the test.
            GpuAudioEngineHost host(moduleFolder_);
            ADD_FAILURE() << "host made from " << host.libraryPath();
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), error + "\n");
        return error;
    }

    // Given nullptr, both variables count as unset in each test, which is why expected messages
    // use unset_ until a test sets the path itself.
    ScopedEnvironment enginePath_{GpuAudioEngineHost::kPathVariable, nullptr};
    ScopedEnvironment processorPath_{GpuAudioEngineHost::kProcessorPathVariable, nullptr};
    // A subfolder, so parent_path() gives a separate plugin folder, which the host also searches
    // for the configuration and the library.
    const fs::path moduleFolder_ = test::freshFolder("plugin/bin");
    const fs::path engineFolder_ = test::freshFolder("engine");
    const std::string unset_ = "environment variable GPUAUDIO_PATH is not set";
};

TEST_F(GpuAudioEngineHostTest, NothingFoundListsEverySearchInOrder) {
    // With nothing present, the configuration file and both libraries are each reported as not
    // found, in that order, in one message.
    EXPECT_EQ(construct(), notFound("gpua.conf", unset_) + notFound(kNvidia, unset_) + notFound(kAmd, unset_));
    // Once the variable names the engine folder, that folder replaces the unset_ text in every
    // line.
    ScopedEnvironment path(GpuAudioEngineHost::kPathVariable, engineFolder_.c_str());
    const std::string in = engineFolder_.string();
    EXPECT_EQ(construct(), notFound("gpua.conf", in) + notFound(kNvidia, in) + notFound(kAmd, in));
}

TEST_F(GpuAudioEngineHostTest, ConfiguredVendorAndDeviceAreTheOnlyOnesTried) {
    ScopedEnvironment path(GpuAudioEngineHost::kPathVariable, engineFolder_.c_str());
    FakeLibrary nvidia(engineFolder_, kNvidia);
    FakeLibrary amd(moduleFolder_, kAmd);
    // GPU-B is the second device, so the expected device index is 1.
    nvidia.control().setDevices({L"GPU-A", L"GPU-B"});
    // The configuration sits in the module folder's parent, and amd sits in the module folder
    // itself, so amd would be found if it were tried.
    const fs::path configuration = moduleFolder_.parent_path() / "gpua.conf";

    test::writeTextFile(configuration, R"({"ActiveDevice": {"DeviceId": "GPU-B", "DeviceVendor": "NVIDIA"}})");
    {
        GpuAudioEngineHost host(moduleFolder_);
        EXPECT_EQ(host.libraryPath(), nvidia.path());
        EXPECT_EQ(host.deviceIndex(), 1u);
        EXPECT_EQ(host.deviceId(), L"GPU-B");
        EXPECT_EQ(nvidia.control().liveObjects(), 1);
    }
    EXPECT_EQ(nvidia.control().liveObjects(), 0) << "the engine is deleted with the host";

    // A vendor spelled in another case still selects nvidia, but no device has this id, so
    // construction fails and never falls back to amd, whose live count stays 0.
    test::writeTextFile(configuration, R"({"ActiveDevice": {"DeviceId": "GPU-Z", "DeviceVendor": "Nvidia"}})");
    EXPECT_EQ(construct(), "No matching nvidia GPU device found with given DeviceId (GPU-Z).");
    EXPECT_EQ(nvidia.control().liveObjects(), 0);
    EXPECT_EQ(amd.control().liveObjects(), 0);
}

TEST_F(GpuAudioEngineHostTest, IncompleteConfigurationFallsBackToTheDefaultVendors) {
    ScopedEnvironment path(GpuAudioEngineHost::kPathVariable, engineFolder_.c_str());
    FakeLibrary amd(engineFolder_, kAmd);
    const fs::path configuration = moduleFolder_ / "gpua.conf";
    // Each text is invalid: not an object, ActiveDevice not an object, DeviceVendor or DeviceId
    // missing, or a DeviceId that is no string. Each time the file is named on stderr and the host
    // still builds from amd, the only library present.
    const char* contents[] = {
        R"({})",
        R"([1, 2])",
        R"({"ActiveDevice": "GPU-0"})",
        R"({"ActiveDevice": {"DeviceId": "GPU-0"}})",
        R"({"ActiveDevice": {"DeviceVendor": "amd"}})",
        R"({"ActiveDevice": {"DeviceId": 7, "DeviceVendor": "amd"}})",
    };
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        test::writeTextFile(configuration, text);
        ::testing::internal::CaptureStderr();
        GpuAudioEngineHost host(moduleFolder_);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Invalid GPU Audio configuration file: " + configuration.string() + "\n");
        EXPECT_EQ(host.libraryPath(), amd.path());
        EXPECT_EQ(host.deviceId(), L"GPU-0");
    }
}

TEST_F(GpuAudioEngineHostTest, ConfigurationThatIsNoJsonEndsTheConstruction) {
    ScopedEnvironment path(GpuAudioEngineHost::kPathVariable, engineFolder_.c_str());
    FakeLibrary nvidia(engineFolder_, kNvidia);
    // Truncated JSON throws a parse error, unlike the invalid contents above, which fall back, and
    // the nvidia library in the engine folder is never instantiated.
    test::writeTextFile(moduleFolder_ / "gpua.conf", "{\"ActiveDevice\": ");
    ::testing::internal::CaptureStderr();
    try {
        GpuAudioEngineHost host(moduleFolder_);
        ADD_FAILURE() << "host made";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos) << e.what();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(e.what()) + "\n");
    }
    EXPECT_EQ(nvidia.control().liveObjects(), 0);
}

TEST_F(GpuAudioEngineHostTest, EngineIsGivenTheLibraryFolderAndExistingProcessorFolders) {
    const fs::path first = test::freshFolder("processors-a");
    const fs::path second = test::freshFolder("processors-b");
    // Entries are separated by ';'. The middle folder does not exist and is expected to be
    // dropped, and the other two keep their order after the library's folder.
    const std::string list = first.string() + ";" + (engineFolder_ / "missing").string() + ";" + second.string();
    ScopedEnvironment processors(GpuAudioEngineHost::kProcessorPathVariable, list.c_str());
    // The library lies in the module folder's parent, so that folder is the first one handed to
    // the engine.
    FakeLibrary nvidia(moduleFolder_.parent_path(), kNvidia);
    GpuAudioEngineHost host(moduleFolder_);
    const std::vector<std::wstring> expected{moduleFolder_.parent_path().wstring(), first.wstring(), second.wstring()};
    EXPECT_EQ(nvidia.control().processorFolders(), expected);
}

TEST_F(GpuAudioEngineHostTest, FailingLibraryIsReportedAndTheNextVendorTried) {
    const std::string missing = notFound("gpua.conf", unset_);
    const fs::path library = moduleFolder_ / kNvidia;
    // Starts with a newline, so it is appended to the preceding failure text, and the amd
    // not-found line follows it.
    const std::string unable = "\nUnable to load GPU Audio library \"" + library.string() + "\"\n";
    struct Case {
        FakeOperation failing;
        std::vector<std::wstring> devices;
        std::string text;
    };
    const Case cases[] = {
        {FakeOperation::CreateEngine, {L"GPU-0"}, "Failed to instantiate GPU Audio Engine" + unable},
        {FakeOperation::DeviceInfo, {L"GPU-0"}, "Unable to get info about nvidia GPU device."},
        {FakeOperation::None, {}, "Unable to get info about nvidia GPU device."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeLibrary nvidia(moduleFolder_, kNvidia);
        nvidia.control().failOperation(c.failing);
        nvidia.control().setDevices(c.devices);
        EXPECT_EQ(construct(), missing + c.text + notFound(kAmd, unset_));
        EXPECT_EQ(nvidia.control().liveObjects(), 0);
    }

    fs::remove(library);
    // A file that is no library makes the platform loader fail. The loader's own text lies between
    // a fixed start and a fixed end of the message.
    test::writeTextFile(library, "not a library");
    const std::string error = construct();
    const std::string loading = "Loading library " + library.string() + " failed with error : ";
    // rfind at position 0 checks that error starts with this text.
    EXPECT_EQ(error.rfind(missing + loading, 0), 0u) << error;
    EXPECT_NE(error.find(unable + notFound(kAmd, unset_)), std::string::npos) << error;
}

TEST_F(GpuAudioEngineHostTest, EnvironmentDefaultsKeepWhatIsSet) {
    ScopedEnvironment path(GpuAudioEngineHost::kPathVariable, "/custom/engine");
    GpuAudioEngineHost::applyEnvironmentDefaults();
    EXPECT_STREQ(std::getenv(GpuAudioEngineHost::kPathVariable), "/custom/engine");
    // The fixture cleared the processor path, so it takes the default.
    EXPECT_STREQ(std::getenv(GpuAudioEngineHost::kProcessorPathVariable), GpuAudioEngineHost::kDefaultProcessorPath);
}

} // namespace
} // namespace hqz::dsp
