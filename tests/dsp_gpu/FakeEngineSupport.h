#pragma once

// Test support around the fake GPU audio engine library: fresh folders, copies of the library under the
// engine's file names, scoped environment variables and a processor made straight through the interface.

#include "platform/gpu_audio/GpuAudioEngine.h"
#include "tests/dsp_gpu/FakeEngineControl.h"

#include <filesystem>
#include <optional>
#include <string>

namespace hqz::test {

// An empty folder unique to the running test (and to `name`).
std::filesystem::path freshFolder(const std::string& name);
void writeTextFile(const std::filesystem::path& path, const std::string& text);

// Sets (or, with nullptr, unsets) an environment variable; restores the previous state when destroyed.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// A copy of the fake engine at folder/fileName, loaded so that the test reaches its control. The engine
// code under test loads the same file by path and so shares the control.
class FakeLibrary {
public:
    FakeLibrary(const std::filesystem::path& folder, const std::string& fileName);
    ~FakeLibrary();
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    FakeEngineControl& control() const { return *control_; }
    const std::filesystem::path& path() const { return path_; }
    void* handle() const { return handle_; }

private:
    std::filesystem::path path_;
    void* handle_ = nullptr;
    FakeEngineControl* control_ = nullptr;
};

// Engine, launcher, graph and one processor of the fake, made directly (for the executor's tests).
class FakeProcessorSetup {
public:
    FakeProcessorSetup(const FakeLibrary& library, uint32_t inputs, uint32_t outputs);
    ~FakeProcessorSetup();
    FakeProcessorSetup(const FakeProcessorSetup&) = delete;
    FakeProcessorSetup& operator=(const FakeProcessorSetup&) = delete;

    GPUA::engine::v2::GpuAudio* engine = nullptr;
    GPUA::engine::v2::GraphLauncher* launcher = nullptr;
    GPUA::engine::v2::ProcessingGraph* graph = nullptr;
    GPUA::engine::v2::Module* module = nullptr;
    GPUA::engine::v2::Processor* processor = nullptr;

private:
    GPUA::engine::v2::DeleteGpuAudioFunction delete_ = nullptr;
};

} // namespace hqz::test
