#pragma once

// Switches and records of the fake GPU audio engine library built for these tests. The library exports
// FakeGpuAudioControl(); each loaded copy of the library has its own control.

#include <cstdint>
#include <string>
#include <vector>

namespace hqz::test {

enum class FakeOperation : int {
    None,
    CreateEngine,
    DeviceInfo,
    CreateLauncher,
    CreateGraph,
    ModuleInfo,
    LoadModule,
    CreateProcessor,
    SendMessage,
    CreateInputPort,
    SetInputPort,
    GetOutputPort,
    RegisterCallback,
    Launch,
};

class FakeEngineControl {
public:
    // Back to the defaults: devices {"GPU-0"}, modules {"other", "hqz"}, nothing fails, no delay, no
    // pass-through, output layout as the processor's outputs; records cleared.
    virtual void restoreDefaults() = 0;
    virtual void setDevices(const std::vector<std::wstring>& ids) = 0;
    virtual void setModules(const std::vector<std::wstring>& ids) = 0;
    // The operation returns an error (or nothing) from now on.
    virtual void failOperation(FakeOperation operation) = 0;
    // Each launch's callbacks come this many microseconds after the launch, on the engine's thread.
    virtual void setCallbackDelay(int microseconds) = 0;
    // Output = input channel by channel (missing inputs silent) instead of the convolution.
    virtual void setPassThrough(bool on) = 0;
    // The output buffers report this many channels (-1: the processor's outputs).
    virtual void setReportedOutputChannels(int channels) = 0;

    // Bytes of every message a processor accepted, in order.
    virtual std::vector<std::vector<unsigned char>> messages() const = 0;
    // Bytes of the parameters record of the last processor made.
    virtual std::vector<unsigned char> processorParameters() const = 0;
    virtual std::vector<std::wstring> processorFolders() const = 0;
    // Engines, launchers, graphs, processors and input ports that exist now.
    virtual int liveObjects() const = 0;
    virtual int launches() const = 0;
    // Frames of every launch's input, in order.
    virtual std::vector<uint32_t> launchFrames() const = 0;

protected:
    ~FakeEngineControl() = default;
};

using FakeControlFunction = FakeEngineControl* (*)();
inline constexpr const char* kFakeControlEntry = "FakeGpuAudioControl";

} // namespace hqz::test
