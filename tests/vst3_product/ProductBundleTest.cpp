// The product bundle as a Linux host sees it: loaded with dlopen, driven only through the VST 3
// interfaces. The user folders point into a temporary folder so that the log and settings stay there.

#include "platform/vst3/Factory.h"
#include "tests/vst3_host/HostObjects.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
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

// The module is loaded and unloaded as hosts do (no RTLD_NODELETE, also under the sanitizers): what it
// shares between instances is released at ModuleExit, so LeakSanitizer sees no leak once it is unmapped.

// Threads of this process now.
std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Resident memory of this process in kB, after the allocator has given its free memory back: what the
// process holds, not what the allocator keeps cached in its per-thread arenas (which varies with how many
// threads happened to allocate at once).
long residentKb()
{
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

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

        load();
    }

    void TearDown() override
    {
        close();
        unload();
    }

    void load()
    {
        handle = dlopen(HQZ_STAGE_MODULE, RTLD_NOW | RTLD_LOCAL);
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

    void unload()
    {
        if (factory != nullptr)
            factory->release();
        if (exitProc != nullptr) {
            EXPECT_TRUE(exitProc());
        }
        if (handle != nullptr) {
            EXPECT_EQ(dlclose(handle), 0);
        }
        factory = nullptr;
        exitProc = nullptr;
        handle = nullptr;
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

    // Stereo in and out, set up for the rate, active and processing.
    void activate(double sampleRate)
    {
        SpeakerArrangement stereo = 3; // left | right
        ASSERT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 256, sampleRate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    // Noise in, then silence: once the first chain (built in the background) plays, the output keeps
    // ringing long after the dry signal, delayed by 64 samples, has ended. Bounded by a count of rounds.
    void playUntilTheReverbRings()
    {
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
    activate(48000.0);
    playUntilTheReverbRings();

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

// Hosts keep processing for the tail after the input stops: it covers the longest response (the factory
// impulses, about 2.9 s, doubled by the largest reverb time) at the rate being set up, plus the latency,
// and stays put while the reverb time changes.
TEST_F(ProductBundle, ReportsTheReverbTailAtEachRate)
{
    open();
    uint32 tails[2] = {};
    const double rates[2] = {44100.0, 96000.0};
    for (int i = 0; i < 2; ++i) {
        activate(rates[i]);
        tails[i] = processor->getTailSamples();
        EXPECT_GT(tails[i], static_cast<uint32>(2 * 2.9 * rates[i])) << rates[i];
        EXPECT_LT(tails[i], static_cast<uint32>(2 * 3.5 * rates[i])) << rates[i];
        controller->setParamNormalized(109, 0.0); // "reverbTime" at its shortest
        run(std::vector<std::vector<float>>(2, std::vector<float>(256, 0.0f)));
        EXPECT_EQ(processor->getTailSamples(), tails[i]) << "the tail is fixed at set-up";
        ASSERT_EQ(processor->setProcessing(false), kResultOk);
        ASSERT_EQ(component->setActive(false), kResultOk);
    }
    const double latency = processor->getLatencySamples();
    EXPECT_NEAR((tails[1] - latency) / (tails[0] - latency), 96000.0 / 44100.0, 1e-4);
}

// A host that lets a person type back what it shows (the text and the unit) sets the value shown;
// a text the parameter never shows is refused and leaves the host's value alone.
TEST_F(ProductBundle, ReadsBackTheTextsItShows)
{
    open();
    const auto ascii = [](const TChar* text) {
        std::string out;
        for (; *text != 0; ++text)
            out.push_back(static_cast<char>(*text));
        return out;
    };
    const auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
    for (ParamID id : {ParamID{1}, ParamID{102}, ParamID{106}, ParamID{109}, ParamID{113}, ParamID{123}}) {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(id), info), kResultOk);
        for (ParamValue x : {0.0, 0.37, 0.71, 1.0}) {
            String128 shown{};
            ASSERT_EQ(controller->getParamStringByValue(id, x, shown), kResultOk);
            std::u16string typed = wide(ascii(shown) + ascii(info.units));
            ParamValue back = -1.0;
            ASSERT_EQ(controller->getParamValueByString(id, typed.data(), back), kResultOk) << ascii(shown);
            String128 again{};
            ASSERT_EQ(controller->getParamStringByValue(id, back, again), kResultOk);
            EXPECT_EQ(ascii(again), ascii(shown)) << "parameter " << id;
        }
        std::u16string unreadable = u"loud";
        ParamValue untouched = 0.42;
        EXPECT_EQ(controller->getParamValueByString(id, unreadable.data(), untouched), kResultFalse);
        EXPECT_EQ(untouched, 0.42);
    }
}

// A host that scans or reloads the bundle: load, play, unload, twenty times. Nothing of the module may
// stay behind: it is really unmapped, it leaves no thread, resident memory stops growing after the first
// rounds, and (sanitizer build) LeakSanitizer finds nothing at exit.
TEST_F(ProductBundle, LoadsAndUnloadsWithoutLeftovers)
{
    unload();
    const std::size_t threadsBefore = threadCount();
    [[maybe_unused]] long residentAfterWarmUp = 0;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        load();
        open();
        activate(44100.0);
        playUntilTheReverbRings();
        close();
        if (round == 0) {
            // A host that keeps the module mapped after ModuleExit and enters it again: what was
            // released is made again on use.
            ASSERT_TRUE(exitProc());
            EXPECT_EQ(threadCount(), threadsBefore) << "ModuleExit stops the engine's threads";
            ASSERT_TRUE(reinterpret_cast<ModuleEntryProc>(dlsym(handle, "ModuleEntry"))(handle));
            open();
            activate(44100.0);
            playUntilTheReverbRings();
            close();
        }
        unload();
        if (HasFatalFailure() || HasNonfatalFailure())
            break;
        EXPECT_EQ(dlopen(HQZ_STAGE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module stayed mapped";
        EXPECT_EQ(threadCount(), threadsBefore) << "after round " << round;
        if (round == 4)
            residentAfterWarmUp = residentKb();
    }
#ifndef HQZ_SANITIZED // the sanitizers' quarantine holds freed memory for a while
    EXPECT_LT(residentKb() - residentAfterWarmUp, 8 * 1024) << "resident memory grows with every reload";
#endif
}

} // namespace
