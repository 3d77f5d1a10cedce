#pragma once
// The plug-in core as the adapters see it: Toolkit::PluginInterface, Toolkit::PluginObserver and the
// core's factory entry point. Uses the core framework's own header when the build has it; until then the
// same declarations (same operation order) stand here, and must be deleted once the framework is in.

#if __has_include("toolkit_multiwindow/PluginInterface.h")
#include "toolkit_multiwindow/PluginInterface.h"
#else
#include <cstddef>
#include <cstdint>

namespace Toolkit {

enum ObserverCode : int {
    kObserverAllCodes = -1,
    kPluginDestroyed = 0,
    kParameterEditing = 1,
    kParameterValueChanged = 2,
    kLatencyChanged = 3,
    kFillProcessContext = 4,
    kGetHostName = 5,
    kGetPluginFormat = 6,
    kParameterTitlesChanged = 7,
    kHostExtensionFirst = 8,
    kHostExtensionLast = 11,
    kHostExtensionSupported = 12,
    kRestartComponent = 13,
    kGuiNotification = 256,
    kSaveGuiData = 257,
    kLoadGuiData = 258,
};

inline constexpr std::size_t kHostNameCapacity = 256;
inline constexpr std::size_t kPluginFormatCapacity = 16;
inline constexpr std::size_t kParameterTextCapacity = 128;
inline constexpr std::size_t kRequestTextCapacity = 64;

class PluginObserver {
public:
    virtual bool notify(int code, void* data) = 0;

protected:
    ~PluginObserver() = default;
};

struct PluginEvent {
    std::int32_t kind;
    std::int32_t port;
    std::int32_t sampleOffset;
    std::int32_t flags;
    std::uint8_t data[16];
};
static_assert(sizeof(PluginEvent) == 32);

struct ProcessContext {
    std::uint32_t state;
    double sampleRate;
    std::int64_t projectTimeSamples;
    std::int64_t systemTime;
    std::int64_t continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    struct Chord {
        std::uint8_t keyNote;
        std::uint8_t rootNote;
        std::int16_t chordMask;
    } chord;
    std::int32_t smpteOffsetSubframes;
    struct FrameRate {
        std::uint32_t framesPerSecond;
        std::uint32_t flags;
    } frameRate;
    std::int32_t samplesToNextClock;
};
static_assert(sizeof(ProcessContext) == 112);

class PluginInterface {
public:
    virtual ~PluginInterface() = default;                                             // 0
    virtual void destroy() = 0;                                                        // 1
    virtual int getInterfaceVersion() = 0;                                             // 2
    virtual std::uint32_t getProductId() = 0;                                          // 3
    virtual std::uint32_t getManufacturerId() = 0;                                     // 4
    virtual std::uint32_t getVersionNumber() = 0;                                      // 5
    virtual const char* getProductText() = 0;                                          // 6
    virtual const char* getManufacturerText() = 0;                                     // 7
    virtual const char* getVersionText() = 0;                                          // 8
    // Text answers need at most kRequestTextCapacity bytes.
    virtual bool handleRequest(const char* name, void* data) = 0;                      // 9
    virtual void addObserver(PluginObserver* observer, int code) = 0;                  // 10
    // Once this returns, the observer is never called again for that code (-1: any code).
    virtual void removeObserver(PluginObserver* observer, int code) = 0;               // 11
    virtual bool isInstrument() = 0;                                                   // 12
    virtual int getNumOutputChannels() = 0;                                            // 13
    virtual int getNumInputChannels() = 0;                                             // 14
    virtual int getNumMidiInputs() = 0;                                                // 15
    virtual int getNumMidiOutputs() = 0;                                               // 16
    virtual int getNumSideChainInputs() = 0;                                           // 17
    virtual int getLegacySideChainConfig() = 0;                                        // 18
    virtual void setSideChainConnected(bool connected) = 0;                            // 19
    virtual void setSampleRate(float rate) = 0;                                        // 20
    virtual void setMaxBlockSize(int frames) = 0;                                      // 21
    virtual void setProcessingOption(int option) = 0;                                  // 22
    virtual void setOffline(bool offline) = 0;                                         // 23
    virtual float getSampleRate() = 0;                                                 // 24
    virtual int getMaxBlockSize() = 0;                                                 // 25
    virtual int getProcessingOption() = 0;                                             // 26
    virtual bool isOffline() = 0;                                                      // 27
    virtual void reset() = 0;                                                          // 28
    virtual bool start() = 0;                                                          // 29
    virtual bool isStarted() = 0;                                                      // 30
    virtual void stop() = 0;                                                           // 31
    virtual const PluginEvent* getOutputEvents() = 0;                                  // 32
    virtual int getNumOutputEvents() = 0;                                              // 33
    virtual void addEvents(const PluginEvent* events, int count) = 0;                  // 34
    virtual void process(float** inputs, float** outputs, int frames) = 0;             // 35
    virtual int getState(void** chunk) = 0;                                            // 36
    virtual void freeState(void* chunk) = 0;                                           // 37
    virtual bool setState(const void* data, int size) = 0;                             // 38
    virtual int getLatency() = 0;                                                      // 39
    virtual int getTailLength() = 0;                                                   // 40
    virtual int getParameterCount() = 0;                                               // 41
    virtual const char* getParameterId(int index) = 0;                                 // 42
    virtual int getParameterIndex(const char* id) = 0;                                 // 43
    virtual const char* getParameterName(int index) = 0;                               // 44
    virtual float getParameterDefaultValue(int index) = 0;                             // 45
    virtual float getParameterValue(int index) = 0;                                    // 46
    virtual void setParameterValue(int index, float normalised) = 0;                   // 47
    // out holds at least kParameterTextCapacity bytes.
    virtual void getParameterEditString(int index, float normalised, char* out) = 0;   // 48
    virtual float getParameterValueFromString(int index, const char* text) = 0;        // 49
    // out holds at least kParameterTextCapacity bytes.
    virtual void getParameterDisplayString(int index, float normalised, char* out) = 0; // 50
    virtual const char* getParameterDisplaySuffix(int index) = 0;                      // 51
    virtual bool isParameterEditing(int index) = 0;                                    // 52
    virtual bool isParameterAutomatable(int index) = 0;                                // 53
    virtual bool isChannelConfigSupported(int legacyIn, int legacyOut, int buses) = 0; // 54
    virtual void setupChannelConfig(int legacyIn, int legacyOut, int buses) = 0;       // 55
    virtual void getLegacyChannelConfig(int* legacyIn, int* legacyOut, int* buses) = 0; // 56
    virtual int getNoteExpressionCount() = 0;                                          // 57
    virtual int getNoteExpressionId(int index) = 0;                                    // 58
    virtual const char* getNoteExpressionTitle(int index) = 0;                         // 59
    virtual const char* getNoteExpressionShortTitle(int index) = 0;                    // 60
    virtual const char* getNoteExpressionUnits(int index) = 0;                         // 61
    virtual float getNoteExpressionDefaultValue(int index) = 0;                        // 62
    virtual int getNoteExpressionFlags(int index) = 0;                                 // 63
    // out holds at least kParameterTextCapacity bytes.
    virtual void getNoteExpressionString(int typeId, float value, char* out) = 0;      // 64
    virtual float getNoteExpressionValueFromString(int typeId, const char* text) = 0;  // 65
    virtual int getKeyswitchCount() = 0;                                               // 66
    virtual int getKeyswitchId(int index) = 0;                                         // 67
    virtual const char* getKeyswitchTitle(int index) = 0;                              // 68
    virtual const char* getKeyswitchShortTitle(int index) = 0;                         // 69
    virtual int getKeyswitchMin(int index) = 0;                                        // 70
    virtual int getKeyswitchMax(int index) = 0;                                        // 71
    virtual int getParameterHostIndex(int index) = 0;                                  // 72
    virtual int getParameterIndexFromHostIndex(int hostIndex) = 0;                     // 73
    virtual bool isChannelConfigSupported3D(std::uint64_t inMask, std::uint64_t outMask, int buses) = 0; // 74
    virtual void setupChannelConfig3D(std::uint64_t inMask, std::uint64_t outMask, int buses) = 0;       // 75
    virtual void getChannelConfig3D(std::uint64_t* inMask, std::uint64_t* outMask, int* buses) = 0;     // 76
    virtual std::uint64_t getSideChainConfig() = 0;                                    // 77
};

} // namespace Toolkit
#endif

#define HQZ_TOOLKIT_EXPORT extern "C" __attribute__((visibility("default")))

// Defined by the product's library: a new, initialised core owned by the caller (released with
// destroy()), or null when it could not be made.
HQZ_TOOLKIT_EXPORT Toolkit::PluginInterface* createNewToolkitPlugin();
