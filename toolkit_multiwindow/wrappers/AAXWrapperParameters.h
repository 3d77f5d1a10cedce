#pragma once
// The AAX effect-parameters object of an instance: owns one plug-in core and observes it. It publishes the
// core's parameters as AAX parameters (the bypass parameter as the master bypass), applies the host's
// parameter packets to the core, keeps the core's state as the chunk 'tlkt', passes host notifications on
// and renders the algorithm contexts of the native process procedure.
//
// Threads: construction, EffectInit, notifications, chunks, packets and parameter queries run on the host's
// main thread. render() runs on the host's real-time thread: it never allocates, locks or throws. The core's
// notifications arrive on whatever thread made the change.

#include "platform/aax/AAX_CEffectParameters.h"
#include "toolkit_multiwindow/wrappers/AAXStemFormats.h"
#include "toolkit_multiwindow/wrappers/CoreInterface.h"

#include <array>
#include <cstdint>

namespace Toolkit::aax {

// Field indices of the algorithm context; they are the same for every component.
namespace field {
inline constexpr AAX_CFieldIndex kAudioIn = 0;
inline constexpr AAX_CFieldIndex kSideChainIn = 1;
inline constexpr AAX_CFieldIndex kAudioOut = 2;
inline constexpr AAX_CFieldIndex kBufferLength = 3;
inline constexpr AAX_CFieldIndex kBypassPort = 4;
inline constexpr AAX_CFieldIndex kFirstParameterPort = 5;
inline constexpr AAX_CFieldIndex kLastParameterPort = 8196;
inline constexpr AAX_CFieldIndex kClock = 8197;
inline constexpr AAX_CFieldIndex kFirstMidiInput = 8198;
inline constexpr AAX_CFieldIndex kLastMidiInput = 8261;
inline constexpr AAX_CFieldIndex kFirstMidiOutput = 8262;
inline constexpr AAX_CFieldIndex kLastMidiOutput = 8325;
inline constexpr AAX_CFieldIndex kTransport = 8326;
inline constexpr AAX_CFieldIndex kEffect = 8327;
inline constexpr int kCount = 8328;
inline constexpr int kMaxParameters = kLastParameterPort - kFirstParameterPort + 1; // 8192
inline constexpr int kMaxMidiNodes = kLastMidiInput - kFirstMidiInput + 1;          // 64
} // namespace field

inline constexpr AAX_CTypeID kChunkId = AAX_FourCC("tlkt");
inline constexpr int kMaxBlock = 1024;
inline constexpr int kMaxCoreChannels = 1024;

class AaxWrapperParameters final : public AAX_CEffectParameters, public PluginObserver {
public:
    // The factory procedure registered for the effect parameters.
    static AAX_CEffectParameters* Create();
    // The native process procedure: renders every non-null context of [begin, end).
    static void renderContexts(void* const begin[], const void* end);

    AaxWrapperParameters();
    ~AaxWrapperParameters() override;

    AAX_Result NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size) override;
    AAX_Result ResetFieldData(AAX_CFieldIndex field, void* data, std::uint32_t size) const override;
    AAX_Result GetNumberOfChunks(std::int32_t* count) const override;
    AAX_Result GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const override;
    AAX_Result GetChunkSize(AAX_CTypeID id, std::uint32_t* size) override;
    AAX_Result GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk) override;
    AAX_Result SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk) override;

    bool notify(int code, void* data) override;

    // Renders one algorithm context (host real-time thread).
    void render(void* const* context);

    PluginInterface* getPlugin() const { return plugin; }
    // The AAX identifier of core parameter index: the master bypass for the bypass parameter.
    const char* parameterIdentifier(int index) const;

    // Shows a core parameter's value as the core's edit text and reads it back.
    class DisplayDelegate final : public AAX_IDisplayDelegate<float> {
    public:
        DisplayDelegate(PluginInterface* plugin, int index) : plugin(plugin), index(index) {}
        AAX_IDisplayDelegate<float>* Clone() const override { return new DisplayDelegate(plugin, index); }
        bool ValueToString(float value, AAX_CString* valueString) const override;
        bool ValueToString(float value, std::int32_t maxNumChars, AAX_CString* valueString) const override;
        bool StringToValue(const AAX_CString& valueString, float* value) const override;

    private:
        PluginInterface* plugin;
        int index;
    };

    // Applies a parameter's packet to the core.
    class PacketHandler : public AAX_IPacketHandler {
    public:
        PacketHandler(const AAX_CParameterManager* manager, AaxWrapperParameters* owner, int index)
            : manager(manager), owner(owner), index(index) {}
        AAX_IPacketHandler* Clone() const override { return new PacketHandler(*this); }
        AAX_Result Call(AAX_CParamID identifier, AAX_CPacket& packet) const override;

    protected:
        void apply(float value) const;

        const AAX_CParameterManager* manager;
        AaxWrapperParameters* owner;
        int index;
    };

    class BypassPacketHandler final : public PacketHandler {
    public:
        using PacketHandler::PacketHandler;
        AAX_IPacketHandler* Clone() const override { return new BypassPacketHandler(*this); }
        AAX_Result Call(AAX_CParamID identifier, AAX_CPacket& packet) const override;
    };

protected:
    AAX_Result EffectInit() override;

private:
    AAX_Result setUp();
    bool handleNotification(int code, void* data);
    void fillProcessContext(ProcessContext& record);
    void readMidiInputs(void* const* context, int numSamples);
    void writeMidiOutputs(void* const* context);
    void clearOutputs(void* const* context, int numSamples);

    PluginInterface* plugin = nullptr;
    int bypassIndex = -1;
    int hostSettingCount = 0;
    void* stateBlock = nullptr;
    std::int32_t stateLength = 0;
    std::int32_t hostInputChannels = 0;
    std::int32_t hostOutputChannels = 0;
    float silence[2 * kMaxBlock] = {};
    std::array<std::int32_t, kMaxStemChannels> inputChannelMap{};
    std::array<std::int32_t, kMaxStemChannels> outputChannelMap{};
    unsigned char sysexBuffer[65536] = {};
    void* const* context = nullptr;

    // Set by EffectInit; render does nothing before a successful EffectInit.
    bool initialized = false;
    int outputBuses = 1;
    float* inputPointers[kMaxCoreChannels + 1] = {};
    float* outputPointers[kMaxCoreChannels] = {};
};

} // namespace Toolkit::aax
