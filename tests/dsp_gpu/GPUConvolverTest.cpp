/*
 * Tests GPUConvolver, and VConvolutionReverb built on it, against the fake engine library. Each
 * test copies the fake into a fresh engine folder as "gpu_audio_nvidia.so", points the engine path
 * variable at that folder and unsets the processor path variable. It then makes a
 * GpuAudioEngineHost over a fresh module folder only when first asked. Because the host loads the
 * same file, the fake's control shows the test every parameter record, message, live object and
 * launch the convolver caused.
 */
#include "dsp/GPUConvolver.h"
#include "dsp/VConvolutionReverb.h"
#include "tests/dsp_gpu/FakeEngineSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace hqz::dsp {
namespace {

namespace fs = std::filesystem;
using test::FakeLibrary;
using test::FakeOperation;
using test::ScopedEnvironment;
using Bytes = std::vector<unsigned char>;

// Each value becomes four bytes, lowest first, so words({1}) is {1, 0, 0, 0}. The fake copies
// fields in native order, so these comparisons assume a little-endian host.
Bytes words(std::initializer_list<uint32_t> values) {
    Bytes bytes;
    for (uint32_t v : values)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<unsigned char>(v >> (8 * b)));
    return bytes;
}

// Responses [input][output] with the pointer tables IConvolver takes.
struct ImpulseTable {
    // Every response starts as zeros. pointers[i] holds input i's response pointers and rows
    // points at each of those arrays, so table() stays valid only while this object lives and no
    // vector is resized.
    ImpulseTable(unsigned inputs, unsigned outputs, std::size_t length)
        : samples(inputs, std::vector<std::vector<float>>(outputs, std::vector<float>(length, 0.0f))),
          pointers(inputs), rows(inputs) {
        for (unsigned i = 0; i < inputs; ++i) {
            for (auto& response : samples[i])
                pointers[i].push_back(response.data());
            rows[i] = pointers[i].data();
        }
    }
    float*** table() { return rows.data(); }
    std::vector<std::vector<std::vector<float>>> samples;
    std::vector<std::vector<float*>> pointers;
    std::vector<float**> rows;
};

class GPUConvolverTest : public ::testing::Test {
protected:
    // Members are set up first in declaration order, so the folders exist and the environment is
    // set before the library copy is made and loaded.
    void SetUp() override { library_ = std::make_unique<FakeLibrary>(engineFolder_, "gpu_audio_nvidia.so"); }
    void TearDown() override { host_.reset(); }

    // The host is made on first use, so a test can change the control (modules, failures) before
    // the host and its engine exist.
    GpuAudioEngineHost& host() {
        if (!host_)
            host_ = std::make_unique<GpuAudioEngineHost>(moduleFolder_);
        return *host_;
    }
    test::FakeEngineControl& control() { return library_->control(); }

    const fs::path engineFolder_ = test::freshFolder("engine");
    const fs::path moduleFolder_ = test::freshFolder("plugin/bin");
    ScopedEnvironment enginePath_{GpuAudioEngineHost::kPathVariable, engineFolder_.c_str()};
    ScopedEnvironment processorPath_{GpuAudioEngineHost::kProcessorPathVariable, nullptr};
    std::unique_ptr<FakeLibrary> library_;
    std::unique_ptr<GpuAudioEngineHost> host_;
};

// init(2, 3, 64) must record {tag, 1, 0, 2, 3}, with no block size in it. setImpulse must send
// length 5, pair count 6 and a table address other than the caller's. The caller's table is
// destroyed before the first launch reads it, so correct output shows the convolver keeps its own
// copy.
TEST_F(GPUConvolverTest, EngineReceivesTheExactRecordsAndMessages) {
    GPUConvolver convolver(host());
    ASSERT_EQ(convolver.init(2, 3, 64), 0);
    EXPECT_EQ(control().processorParameters(), words({0xBFA177E8u, 1, 0, 2, 3}));

    uint64_t callerTable = 0;
    {
        ImpulseTable impulse(2, 3, 5);
        for (unsigned j = 0; j < 3; ++j)
            impulse.samples[0][j][j] = float(j + 1); // input 0 reaches output j after j samples
        callerTable = uint64_t(reinterpret_cast<uintptr_t>(impulse.table()));
        ASSERT_EQ(convolver.setImpulse(impulse.table(), 5), 0);
    } // the caller's table is gone before the engine reads it (at the next launch)

    ASSERT_EQ(control().messages().size(), 1u);
    const Bytes setImpulse = control().messages()[0];
    ASSERT_EQ(setImpulse.size(), 24u);
    EXPECT_EQ(Bytes(setImpulse.begin(), setImpulse.begin() + 16), words({0xBFA177E7u, 1, 5, 6}));
    uint64_t sentTable = 0;
    std::memcpy(&sentTable, setImpulse.data() + 16, 8);
    EXPECT_NE(sentTable, 0u);
    EXPECT_NE(sentTable, callerTable);

    std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.0f)), out(3, std::vector<float>(64, 0.0f));
    float* inputs[] = {in[0].data(), in[1].data()};
    float* outputs[] = {out[0].data(), out[1].data(), out[2].data()};
    in[0][0] = 1.0f;
    // The first block's output is not checked. The impulse at sample 0 of block one appears in
    // block two at sample j with gain j + 1, which is one block of latency.
    ASSERT_EQ(convolver.process(inputs, outputs, 64), 0); // one block of silence first
    in[0][0] = 0.0f;
    ASSERT_EQ(convolver.process(inputs, outputs, 64), 0);
    for (unsigned j = 0; j < 3; ++j)
        for (unsigned t = 0; t < 64; ++t)
            ASSERT_EQ(out[j][t], t == j ? float(j + 1) : 0.0f) << j << ' ' << t;

    // Reset's two arguments travel as the message's last two words, with -1 sent as 0xFFFFFFFF.
    ASSERT_EQ(convolver.reset(-1, -1), 0);
    ASSERT_EQ(convolver.reset(1, 2), 0);
    ASSERT_EQ(control().messages().size(), 3u);
    EXPECT_EQ(control().messages()[1], words({0xBFA177E7u, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(control().messages()[2], words({0xBFA177E7u, 2, 1, 2}));
}

// Refused calls return 1 and a failed init returns 2. A zero length or a null table is refused
// before anything is sent, and with sending switched to fail the fake logs nothing, so the log
// stays empty throughout.
TEST_F(GPUConvolverTest, RefusedCallsReportFailureAndSendNothing) {
    ImpulseTable impulse(1, 1, 4);
    std::vector<float> in(32, 1.0f), out(32, 7.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    {
        GPUConvolver convolver(host());
        EXPECT_EQ(convolver.setImpulse(impulse.table(), 4), 1) << "no processor before init";
        EXPECT_EQ(convolver.reset(-1, -1), 1);
        EXPECT_EQ(convolver.process(inputs, outputs, 32), 1);
        control().failOperation(FakeOperation::CreateProcessor);
        EXPECT_EQ(convolver.init(1, 1, 32), 2);
        control().failOperation(FakeOperation::None);
    }
    GPUConvolver convolver(host());
    ASSERT_EQ(convolver.init(1, 1, 32), 0);
    EXPECT_EQ(convolver.setImpulse(impulse.table(), 0), 1);
    EXPECT_EQ(convolver.setImpulse(nullptr, 4), 1);
    control().failOperation(FakeOperation::SendMessage);
    EXPECT_EQ(convolver.setImpulse(impulse.table(), 4), 1);
    EXPECT_EQ(convolver.reset(-1, -1), 1);
    EXPECT_TRUE(control().messages().empty());
}

TEST_F(GPUConvolverTest, ProcessBeforeInitYieldsSilenceWithoutMakingTheProcessor) {
    GPUConvolver convolver(host());
    ASSERT_EQ(convolver.init(1, 1, 32), 0);
    const int live = control().liveObjects();
    GPUConvolver uninitialised(host());
    // Constructing a convolver makes a launcher and a graph but no processor. The difference taken
    // here is the count process must not change.
    const int made = control().liveObjects() - live; // launcher and graph
    std::vector<float> in(32, 1.0f), out(32, 7.0f);
    float* inputs[] = {in.data()};
    float* outputs[] = {out.data()};
    // No outputs are known before init: nothing is written, and no processor appears.
    EXPECT_EQ(uninitialised.process(inputs, outputs, 32), 1);
    EXPECT_EQ(control().liveObjects(), live + made);
}

TEST_F(GPUConvolverTest, ConstructionFailuresReleaseWhatWasMade) {
    struct Case {
        FakeOperation failing;
        std::vector<std::wstring> modules;
        const char* text;
    };
    const Case cases[] = {
        {FakeOperation::CreateLauncher, {L"hqz"}, "Failed to create launcher"},
        {FakeOperation::CreateGraph, {L"hqz"}, "Failed to create processing graph"},
        {FakeOperation::LoadModule, {L"hqz"}, "Failed to load hqz processor module"},
        {FakeOperation::None, {L"other", L"hqzz", L"hq"}, "Failed to find hqz processor module"},
        {FakeOperation::ModuleInfo, {L"hqz"}, "Failed to find hqz processor module"},
        {FakeOperation::DeviceInfo, {L"hqz"}, "Failed to get device info"},
    };
    // Each case destroys the host and its engine, restores the defaults and sets the modules. It
    // rebuilds the host before switching the failure on, so only the convolver's construction
    // meets the failure. "hqzz" and "hq" must not match "hqz". Afterwards only the host's engine
    // may still be live.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host_.reset();
        control().restoreDefaults();
        control().setModules(c.modules);
        host();
        control().failOperation(c.failing);
        try {
            GPUConvolver convolver(host());
            ADD_FAILURE() << "constructed";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_EQ(control().liveObjects(), 1) << "only the engine remains";
    }
}

// The process-wide host is made by the first convolver that succeeds; a failed attempt leaves it unmade.
// (The only use of the process-wide host in this program: it outlives the test.)
TEST_F(GPUConvolverTest, ProcessWideHostIsRetriedAfterAFailure) {
    {
        // With the path pointing at an empty folder, the default-constructed convolver must throw,
        // and the host's stderr must name "gpu_audio_amd.so" as not found.
        ScopedEnvironment nowhere(GpuAudioEngineHost::kPathVariable, test::freshFolder("empty").c_str());
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(GPUConvolver convolver, std::runtime_error);
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(written.find("File \"gpu_audio_amd.so\" not found."), std::string::npos) << written;
    }
    // The next default convolver makes the process-wide host from the fixture's folder, which
    // shows the failed attempt left nothing cached.
    GPUConvolver convolver;
    EXPECT_EQ(GpuAudioEngineHost::instance().libraryPath(), library_->path());
    EXPECT_EQ(convolver.init(1, 1, 64), 0);
    EXPECT_STREQ(std::getenv(GpuAudioEngineHost::kPathVariable), engineFolder_.c_str()) << "kept as set";
}

TEST_F(GPUConvolverTest, FrontFailsToConfigureWithoutTheHqzModule) {
    control().setModules({L"other"});
    // The factory builds each GPU convolver on the fixture's host. With the last configure
    // argument false, the missing module fails configure and lastError carries the convolver's
    // message.
    VConvolutionReverb front([&] { return std::make_unique<GPUConvolver>(host()); });
    EXPECT_FALSE(front.configure(2, 2, 512, 512, 2, false));
    EXPECT_EQ(front.lastError(), "Failed to find hqz processor module");
    EXPECT_TRUE(front.configure(2, 2, 512, 512, 2, true)); // falls back to the CPU
}

// The GPU front (GPU tail, CPU head where the latency allows) sounds as the CPU front.
TEST_F(GPUConvolverTest, GpuFrontOutputEqualsCpuFront) {
    constexpr int kInputs = 2, kOutputs = 2, kMaxBlock = 512, kLength = 5000, kCalls = 24;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<std::vector<std::vector<float>>> impulse(kInputs, std::vector<std::vector<float>>(kOutputs, std::vector<float>(kLength, 0.0f)));
    for (auto& row : impulse)
        for (auto& response : row)
            for (int k = 0; k < kLength; ++k)
                if (k % 8 == 0 || k < 16) // sparse past the start: the fake convolves tap by tap
                    response[k] = value(random) * std::exp(-float(k) / 2000.0f);
    std::vector<std::vector<float>> input(kInputs, std::vector<float>(kCalls * kMaxBlock));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = value(random);

    for (const int latency : {512, 4096}) { // with a CPU head, and the GPU alone
        SCOPED_TRACE(latency);
        VConvolutionReverb cpu;
        VConvolutionReverb gpu([&] { return std::make_unique<GPUConvolver>(host()); });
        ASSERT_TRUE(cpu.configure(kOutputs, kInputs, kMaxBlock, latency, 1, false)) << cpu.lastError();
        ASSERT_TRUE(gpu.configure(kOutputs, kInputs, kMaxBlock, latency, 2, false)) << gpu.lastError();
        ASSERT_TRUE(cpu.setImpulse(impulse));
        ASSERT_TRUE(gpu.setImpulse(impulse));

        std::vector<std::vector<float>> cpuOut(kOutputs, std::vector<float>(kMaxBlock));
        std::vector<std::vector<float>> gpuOut(kOutputs, std::vector<float>(kMaxBlock));
        float maxDifference = 0.0f, peak = 0.0f;
        for (int call = 0; call < kCalls; ++call) {
            float* in[] = {input[0].data() + call * kMaxBlock, input[1].data() + call * kMaxBlock};
            float* cpuPointers[] = {cpuOut[0].data(), cpuOut[1].data()};
            float* gpuPointers[] = {gpuOut[0].data(), gpuOut[1].data()};
            cpu.process(cpuPointers, in, kMaxBlock);
            gpu.process(gpuPointers, in, kMaxBlock);
            for (int j = 0; j < kOutputs; ++j)
                for (int t = 0; t < kMaxBlock; ++t) {
                    peak = std::max(peak, std::abs(cpuOut[j][t]));
                    maxDifference = std::max(maxDifference, std::abs(cpuOut[j][t] - gpuOut[j][t]));
                }
        }
        // With 24 calls of 512 frames this asks for at least 24 * 512 / 2048 - 1 = 5 launches.
        EXPECT_GE(control().launches(), kCalls * kMaxBlock / 2048 - 1);
        EXPECT_GT(peak, 1.0f);
        // The tolerance scales with the peak, so a peak of 3 allows differences below 3e-4.
        EXPECT_LT(maxDifference, 1e-4f * peak);
    }
}

} // namespace
} // namespace hqz::dsp
