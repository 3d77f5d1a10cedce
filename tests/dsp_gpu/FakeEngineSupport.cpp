/*
 * Support for tests against the fake GPU audio engine library: unique temporary folders, text
 * files, scoped environment variables, a private loaded copy of the library and a processor built
 * through the engine API. FakeLibrary copies the library to its own path and opens it with
 * RTLD_LOCAL, so each copy has its own FakeEngineControl, reset to defaults. FakeProcessorSetup
 * takes a loaded FakeLibrary and builds engine, device 0, launcher, graph, module 1 and processor
 * in that order; its destructor deletes them in reverse.
 */
#include "tests/dsp_gpu/FakeEngineSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace hqz::test {

namespace fs = std::filesystem;
using namespace GPUA::engine::v2;

fs::path freshFolder(const std::string& name) {
    // Process id plus counter keep folders apart within and across runs; test names make them
    // readable.
    static int counter = 0;
    const char* base = std::getenv("HQZ_TEST_TMP");
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string unique = "gpu-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    if (test != nullptr)
        unique += std::string("-") + test->test_suite_name() + "-" + test->name();
    // Slashes in test names would add path levels, so they become underscores.
    for (char& c : unique)
        if (c == '/')
            c = '_';
    const fs::path folder = (base != nullptr ? fs::path(base) : fs::temp_directory_path()) / unique / name;
    // Cleared first so a folder left by an earlier run starts empty.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void writeTextFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Checked after writing, so a failed open or write throws.
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Keeps the old value for the destructor; a null value unsets the variable.
    if (const char* old = std::getenv(name))
        previous_ = old;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    // Puts back the old value, or unsets the variable when there was none.
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

FakeLibrary::FakeLibrary(const fs::path& folder, const std::string& fileName) : path_(folder / fileName) {
    fs::create_directories(folder);
    // A fresh copy under its own path, so dlopen loads a separate image whose control is its own.
    fs::copy_file(HQZ_FAKE_GPU_AUDIO, path_, fs::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        throw std::runtime_error(std::string("cannot load the fake engine: ") + dlerror());
    auto entry = reinterpret_cast<FakeControlFunction>(dlsym(handle_, kFakeControlEntry));
    if (entry == nullptr)
        throw std::runtime_error("the fake engine has no control");
    control_ = entry();
    // Returns the control to its defaults before any test uses it.
    control_->restoreDefaults();
}

FakeLibrary::~FakeLibrary() {
    if (handle_ != nullptr)
        dlclose(handle_);
}

FakeProcessorSetup::FakeProcessorSetup(const FakeLibrary& library, uint32_t inputs, uint32_t outputs) {
    auto create = reinterpret_cast<CreateGpuAudioFunction>(dlsym(library.handle(), kCreateEntryName));
    delete_ = reinterpret_cast<DeleteGpuAudioFunction>(dlsym(library.handle(), kDeleteEntryName));
    // Asks for interface version 2.2 with an empty configuration.
    const Version version{2, 2};
    EngineParameters parameters{};
    parameters.configuration = L"";
    if (create == nullptr || delete_ == nullptr || create(&version, &parameters, &engine) != ErrorCode::eSuccess)
        throw std::runtime_error("fake engine not created");
    const DeviceInfo* device = nullptr;
    ModuleInfo info{};
    // Passed to CreateProcessor as is; its last two words are the channel counts.
    const uint32_t parametersRecord[5] = {0xBFA177E8u, 1, 0, inputs, outputs};
    // Each step uses the previous step's result; the first failure throws.
    if (engine->GetDeviceList().GetDeviceInfo(0, device) != ErrorCode::eSuccess ||
        engine->CreateGraphLauncher(*device, launcher) != ErrorCode::eSuccess ||
        launcher->CreateProcessingGraph(graph) != ErrorCode::eSuccess ||
        launcher->GetModuleProvider().GetModuleInfo(1, info) != ErrorCode::eSuccess ||
        launcher->GetModuleProvider().GetModule(info, module) != ErrorCode::eSuccess ||
        module->CreateProcessor(graph, parametersRecord, sizeof(parametersRecord), processor) != ErrorCode::eSuccess)
        throw std::runtime_error("fake processor not created");
}

FakeProcessorSetup::~FakeProcessorSetup() {
    // Deleted in reverse of creation, each only if it was made.
    if (processor != nullptr)
        module->DeleteProcessor(processor);
    if (graph != nullptr)
        launcher->DeleteProcessingGraph(graph);
    if (launcher != nullptr)
        engine->DeleteGraphLauncher(launcher);
    if (engine != nullptr)
        delete_(engine);
}

} // namespace hqz::test
