#pragma once

#include "platform/gpu_audio/GpuAudioEngine.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hqz::dsp {

// Holder of the loaded GPU audio engine library: which vendor's library, the engine object made from it
// and the chosen device.
//
// The vendor comes from "gpua.conf" ("ActiveDevice" with "DeviceId" and "DeviceVendor"), else nvidia then
// amd are tried. Files are looked for next to the module folder (its parent, then itself), then in
// $GPUAUDIO_PATH. Processor modules are loaded by the engine from the library's folder and the existing
// entries of $GPUAUDIO_PROCESSOR_PATH (';'-separated).
//
// instance() is the process-wide holder, made on first use (thread-safe; a failed attempt is retried by
// the next caller) and torn down when the program unloads or exits, unless a plug-in instance is still
// alive then (its audio thread may be inside the engine: see KeptAtExit). It also sets the environment
// defaults, once per process before anything reads them. Constructing a holder directly (tests) reads the environment as is.
class GpuAudioEngineHost {
public:
    static constexpr const char* kPathVariable = "GPUAUDIO_PATH";
    static constexpr const char* kProcessorPathVariable = "GPUAUDIO_PROCESSOR_PATH";
    static constexpr const char* kDefaultEnginePath = "/opt/gpu-audio/v2/engine";
    static constexpr const char* kDefaultProcessorPath = "/opt/gpu-audio/v2/processors";

    // Throws std::runtime_error carrying every attempt's text when no engine could be made.
    static GpuAudioEngineHost& instance();
    // Sets the two variables to their defaults when unset; does so once per process.
    static void applyEnvironmentDefaults();
    // Folder of the module file holding this code ("." when unknown).
    static std::filesystem::path ownModuleFolder();

    // moduleFolder stands for the folder of the module file in the search for files.
    explicit GpuAudioEngineHost(const std::filesystem::path& moduleFolder);
    ~GpuAudioEngineHost();
    GpuAudioEngineHost(const GpuAudioEngineHost&) = delete;
    GpuAudioEngineHost& operator=(const GpuAudioEngineHost&) = delete;

    GPUA::engine::v2::GpuAudio* engine() const { return library_.engine; }
    uint32_t deviceIndex() const { return deviceIndex_; }
    const std::wstring& deviceId() const { return deviceId_; }
    const std::filesystem::path& libraryPath() const { return library_.path; }

    // First of moduleFolder/../name, moduleFolder/name, $GPUAUDIO_PATH/name that exists; when none does,
    // appends the not-found text to `errors`.
    static std::optional<std::filesystem::path> locate(const std::filesystem::path& moduleFolder,
                                                       const std::string& name, std::string& errors);

private:
    struct Library {
        void* handle = nullptr;
        GPUA::engine::v2::GpuAudio* engine = nullptr;
        std::filesystem::path path;
    };

    bool tryVendor(const std::filesystem::path& moduleFolder, const std::string& vendor, std::string& errors);
    static Library load(const std::filesystem::path& path, const std::vector<std::wstring>& processorFolders);
    static void unload(Library& library);

    Library library_;
    uint32_t deviceIndex_ = 0;
    std::wstring deviceId_;
};

} // namespace hqz::dsp
