#pragma once

// The interface of the outside GPU audio engine, as this program speaks it. The engine lives in a shared
// library ("gpu_audio_nvidia.so" / "gpu_audio_amd.so") loaded at run time; its two C entry points create
// and delete the engine object, and everything else is reached through the abstract classes below.
//
// Every object is owned by the engine and released through the call named next to its creation; none is
// deleted through these classes. Operations returning ErrorCode succeed with ErrorCode::eSuccess (0).
// Wide texts are wchar_t strings that stay valid as long as the object that returned them.

#include <cstddef>
#include <cstdint>

namespace GPUA::engine::v2 {

enum class ErrorCode : int32_t {
    eSuccess = 0,
    eFail = 1,
    eInvalidArgument = 2,
    eNotFound = 3,
    eOutOfMemory = 4,
};

// Version record handed to the engine's creation entry point.
struct Version {
    uint32_t major;
    uint32_t minor;
};

// Creation parameters: a configuration text (may be empty), the folders the engine loads processor
// modules from, their count, then reserved bytes that must be zero.
struct EngineParameters {
    const wchar_t* configuration;
    const wchar_t* const* processorFolders;
    uint32_t processorFolderCount;
    uint8_t reserved[36];
};

struct DeviceInfo {
    const wchar_t* deviceId;
    const wchar_t* name;
};

struct ModuleInfo {
    const wchar_t* id;
    const wchar_t* name;
    const void* handle; // the engine's own reference, handed back when loading
};

// Channel layout of a data port or of an output buffer: planar float channels, each starting
// channelStrideBytes after the previous one.
struct BufferLayout {
    uint32_t channelCount;
    uint32_t channelStrideBytes;
};

struct InputPortDescriptor {
    uint32_t bytesPerChannel;
    uint32_t bufferCount;
    uint32_t channelCount;
    uint8_t reserved[32];
};

// Per-launch parameters. outputContext is handed to the output-port callbacks of this launch.
struct LaunchParameters {
    uint64_t reserved0;
    uint64_t reserved1;
    void* outputContext;
    uint8_t reserved[32];
};

class OutputBuffer {
public:
    virtual BufferLayout GetLayout() const = 0;

protected:
    ~OutputBuffer() = default;
};

// Called on an engine thread when a launch has produced output: the launch's outputContext, the buffer,
// its first byte and its size in bytes.
using OutputDataCallback = void (*)(void* context, const OutputBuffer& buffer, const void* data, uint64_t bytes);
// Called on an engine thread once a launch is over (after its output callbacks).
using LaunchCompletion = void (*)(void* user, ErrorCode result);

class InputDataPort {
public:
    virtual BufferLayout GetLayout() const = 0;
    // Hands the next launch its input: planar channels of equal length, packed back to back.
    virtual ErrorCode Write(const void* data, uint64_t bytes, uint32_t flags) = 0;

protected:
    ~InputDataPort() = default;
};

class OutputDataPort {
public:
    virtual ErrorCode RegisterDataCallback(OutputDataCallback callback, uint32_t flags, int32_t& registration) = 0;
    virtual ErrorCode UnregisterDataCallback(int32_t registration) = 0;

protected:
    ~OutputDataPort() = default;
};

class ProcessingGraph {
public:
    virtual ErrorCode CreateInputDataPort(const InputPortDescriptor& descriptor, InputDataPort*& port) = 0;
    virtual void DestroyInputDataPort(InputDataPort* port) = 0;
    // Ends the graph's set-up once its ports and callbacks are in place.
    virtual ErrorCode CompleteSetup() = 0;

protected:
    ~ProcessingGraph() = default;
};

class Processor {
public:
    virtual ErrorCode SendMessage(const void* message, uint32_t bytes) = 0;
    virtual ErrorCode SetInputDataPort(uint32_t index, InputDataPort* port) = 0;
    virtual OutputDataPort* GetOutputDataPort(uint32_t index) = 0;

protected:
    ~Processor() = default;
};

class Module {
public:
    virtual ErrorCode CreateProcessor(ProcessingGraph* graph, const void* parameters, uint32_t bytes,
                                      Processor*& processor) = 0;
    virtual void DeleteProcessor(Processor* processor) = 0;

protected:
    ~Module() = default;
};

class ModuleProvider {
public:
    virtual uint32_t GetModulesCount() const = 0;
    virtual ErrorCode GetModuleInfo(uint32_t index, ModuleInfo& info) const = 0;
    virtual ErrorCode GetModule(const ModuleInfo& info, Module*& module) = 0;

protected:
    ~ModuleProvider() = default;
};

class GraphLauncher {
public:
    virtual ErrorCode CreateProcessingGraph(ProcessingGraph*& graph) = 0;
    virtual void DeleteProcessingGraph(ProcessingGraph* graph) = 0;
    virtual ModuleProvider& GetModuleProvider() = 0;
    // Starts one run of the graph; completion is called with `user` once it is over (unless this fails).
    virtual ErrorCode LaunchGraph(ProcessingGraph* graph, const LaunchParameters& parameters,
                                  LaunchCompletion completion, void* user) = 0;

protected:
    ~GraphLauncher() = default;
};

class DeviceList {
public:
    virtual uint32_t GetDeviceCount() const = 0;
    virtual ErrorCode GetDeviceInfo(uint32_t index, const DeviceInfo*& info) const = 0;

protected:
    ~DeviceList() = default;
};

class GpuAudio {
public:
    virtual const DeviceList& GetDeviceList() const = 0;
    virtual ErrorCode CreateGraphLauncher(const DeviceInfo& device, GraphLauncher*& launcher) = 0;
    virtual void DeleteGraphLauncher(GraphLauncher* launcher) = 0;

protected:
    ~GpuAudio() = default;
};

// C entry points of the engine library, looked up by these names.
inline constexpr const char* kCreateEntryName = "CreateGpuAudio";
inline constexpr const char* kDeleteEntryName = "DeleteGpuAudio";
using CreateGpuAudioFunction = ErrorCode (*)(const Version* version, const EngineParameters* parameters,
                                             GpuAudio** engine);
using DeleteGpuAudioFunction = void (*)(GpuAudio* engine);

} // namespace GPUA::engine::v2
