// The product bundle as a Linux host sees it: loaded with dlopen, driven only through the VST 3
// interfaces. The user folders point into a temporary folder so that the log and settings stay there.

#include "platform/vst3/Factory.h"
#include "tests/vst3_host/HostObjects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Allocations made by the current thread while it counts them (plain builds only: the sanitizers bring
// their own allocator). The dynamic loader's own allocations, such as a thread's first block of a loaded
// library's thread-local storage, go through these as well.
#ifndef HQZ_SANITIZED
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}
namespace {
thread_local bool countingAllocations = false;
std::atomic<int> countedAllocations{0};
void* counted(void* pointer)
{
    if (countingAllocations)
        countedAllocations.fetch_add(1);
    return pointer;
}
} // namespace
extern "C" {
void* malloc(std::size_t size) { return counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return counted(__libc_calloc(count, size)); }
void* realloc(void* pointer, std::size_t size) { return counted(__libc_realloc(pointer, size)); }
void* memalign(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    *out = counted(__libc_memalign(alignment, size));
    return *out || size == 0 ? 0 : ENOMEM;
}
}
#endif

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

const Uid kClassId = makeUid(0x48515A53, 0x7374616C, 0x56535433, 0x00010103);

// Objects the plug-in shares between its instances (FFT plans, the impulse pack, default models) live
// until the process ends and are not yet released when the module is unloaded. Once the module is
// unmapped, LeakSanitizer can no longer see the pointers that hold them, so sanitizer builds keep it
// mapped; the normal build unloads it as hosts do.
#ifdef HQZ_SANITIZED
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

class ProductBundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("HQZ_TEST_TMP");
        home = std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "vst3_product";
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "common");
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (home / "documents").c_str(), 1);
        setenv("HQZ_COMMON_DATA_DIR", (home / "common").c_str(), 1);

        handle = dlopen(HQZ_STAGE_MODULE, RTLD_NOW | RTLD_LOCAL | kKeepMapped);
        ASSERT_NE(handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
        exitProc = reinterpret_cast<ModuleExitProc>(dlsym(handle, "ModuleExit"));
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(getFactory, nullptr);
        ASSERT_NE(exitProc, nullptr);
        ASSERT_TRUE(entry(handle));
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
    }

    void TearDown() override
    {
        close();
        if (factory != nullptr)
            factory->release();
        if (exitProc != nullptr)
            exitProc();
        if (handle != nullptr)
            dlclose(handle);
    }

    void open()
    {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(kClassId.data(), IComponent::iid.data(), &obj), kResultOk);
        component = static_cast<IComponent*>(obj);
        ASSERT_EQ(component->queryInterface(IAudioProcessor::iid.data(), &obj), kResultOk);
        processor = static_cast<IAudioProcessor*>(obj);
        ASSERT_EQ(component->queryInterface(IEditController::iid.data(), &obj), kResultOk);
        controller = static_cast<IEditController*>(obj);
        ASSERT_EQ(component->initialize(static_cast<IHostApplication*>(&context)), kResultOk);
        ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    }

    void close()
    {
        if (component == nullptr)
            return;
        component->setActive(false);
        component->terminate();
        controller->setComponentHandler(nullptr);
        controller->release();
        processor->release();
        EXPECT_EQ(component->release(), 0u);
        component = nullptr;
    }

    // A stereo block and the process data that points at it (made once, so processing it allocates nothing).
    struct StereoBlock {
        explicit StereoBlock(const std::vector<std::vector<float>>& input)
            : ins(input), outs(2, std::vector<float>(input[0].size(), -9.0f))
        {
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inPointers;
            outBus.numChannels = 2;
            outBus.channelBuffers32 = outPointers;
            data.processMode = kRealtime;
            data.symbolicSampleSize = kSample32;
            data.numSamples = static_cast<int32>(input[0].size());
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
        }
        StereoBlock(const StereoBlock&) = delete;
        StereoBlock& operator=(const StereoBlock&) = delete;
        std::vector<std::vector<float>> ins, outs;
        float* inPointers[2] = {ins[0].data(), ins[1].data()};
        float* outPointers[2] = {outs[0].data(), outs[1].data()};
        AudioBusBuffers inBus{};
        AudioBusBuffers outBus{};
        ProcessData data{};
    };

    // One stereo block through the plug-in; returns the two output channels.
    std::vector<std::vector<float>> run(const std::vector<std::vector<float>>& input)
    {
        tresult result = kResultFalse;
        auto outs = host::processStereo(*processor, input, result);
        EXPECT_EQ(result, kResultOk);
        return outs;
    }

    std::filesystem::path home;
    void* handle = nullptr;
    ModuleExitProc exitProc = nullptr;
    IPluginFactory* factory = nullptr;
    host::HostContext context;
    host::ComponentHandler handler;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
};

TEST_F(ProductBundle, DescribesTheProduct)
{
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "HQZ");
    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    EXPECT_TRUE(sameUid(classInfo.cid, kClassId));
    EXPECT_STREQ(classInfo.name, HQZ_PRODUCT_NAME);

    open();
    EXPECT_GT(controller->getParameterCount(), 100);
    EXPECT_EQ(processor->getLatencySamples(), 64u);
}

#ifndef HQZ_SANITIZED
TEST_F(ProductBundle, FirstProcessOnANewThreadAllocatesNothing)
{
    // Hosts process on pools of threads: a thread that never called the plug-in before must not make it
    // allocate (a loaded library's thread-local storage is allocated on a thread's first touch).
    open();
    SpeakerArrangement stereo = 3;
    ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    StereoBlock block(std::vector<std::vector<float>>(2, std::vector<float>(256, 0.1f)));
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(processor->process(block.data), kResultOk);
    for (int thread = 0; thread < 3; ++thread) {
        countedAllocations = 0;
        std::thread audio([&] {
            countingAllocations = true;
            for (int i = 0; i < 4; ++i)
                processor->process(block.data);
            countingAllocations = false;
        });
        audio.join();
        EXPECT_EQ(countedAllocations.load(), 0) << "thread " << thread;
    }
}
#endif

TEST_F(ProductBundle, RendersTheReverbAndKeepsItsState)
{
    open();
    SpeakerArrangement stereo = 3; // left | right
    ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);

    // Noise in, then silence: once the first chain (built in the background) plays, the output keeps
    // ringing long after the dry signal, delayed by 64 samples, has ended. Bounded by a count of rounds.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
    const std::vector<std::vector<float>> silence(2, std::vector<float>(256, 0.0f));
    double tailEnergy = 0.0;
    bool finite = true;
    for (int round = 0; round < 300 && tailEnergy < 1e-6; ++round) {
        for (int block = 0; block < 8; ++block) {
            std::vector<std::vector<float>> in(2, std::vector<float>(256));
            for (auto& channel : in)
                for (float& s : channel)
                    s = noise(random);
            run(in);
        }
        for (int block = 0; block < 4; ++block) {
            auto out = run(silence);
            tailEnergy = 0.0;
            for (int c = 0; c < 2; ++c)
                for (float s : out[c]) {
                    finite = finite && std::isfinite(s) && std::fabs(s) <= 3.0f;
                    tailEnergy += double(s) * s;
                }
        }
        if (tailEnergy < 1e-6)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(tailEnergy, 1e-6) << "no reverberation after the input ended";

    // State: saved, changed, restored, saved again gives the same bytes.
    host::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), kResultOk);
    ASSERT_GT(saved.data.size(), 8u);
    const ParamValue before = controller->getParamNormalized(0);
    controller->setParamNormalized(0, before > 0.5 ? 0.1 : 0.9);
    saved.position = 0;
    ASSERT_EQ(component->setState(&saved), kResultOk);
    EXPECT_NEAR(controller->getParamNormalized(0), before, 1e-6);
    host::MemoryStream again;
    ASSERT_EQ(component->getState(&again), kResultOk);
    EXPECT_EQ(again.data, saved.data);

    // A truncated stream is refused and changes nothing.
    host::MemoryStream truncated(std::vector<unsigned char>(saved.data.begin(), saved.data.begin() + 12));
    EXPECT_NE(component->setState(&truncated), kResultOk);
    host::MemoryStream after;
    ASSERT_EQ(component->getState(&after), kResultOk);
    EXPECT_EQ(after.data, saved.data);
}

} // namespace
