#pragma once
// The host-neutral face of the plug-in core.
//
// Every host adapter and the GUI reach the core only through Toolkit::PluginInterface, and the core
// answers only through Toolkit::PluginObserver. The order of the virtual operations below is part of the
// contract (adapters and the GUI call them by slot): never reorder, insert or remove one.
//
// Threads: process() and addEvents() run on the host's audio thread and never block, allocate or throw;
// the parameter setters may run on any thread; everything else runs on the host's main thread or the GUI
// thread. No operation lets an exception escape.

#include <cstddef>
#include <cstdint>

namespace Toolkit {

// Observer codes sent through PluginObserver::notify. The core sends 0-6, 14 and 256-258; 7-13 belong to
// the same numbering and are handled by the host adapters.
enum ObserverCode : int {
    kObserverAllCodes = -1,        // removeObserver only: every code
    kPluginDestroyed = 0,          // data null
    kParameterEditing = 1,         // data int*: a gesture began or ended (ask isParameterEditing)
    kParameterValueChanged = 2,    // data int*: parameter index
    kLatencyChanged = 3,           // data null
    kFillProcessContext = 4,       // data ProcessContext*: answer true when filled
    kGetHostName = 5,              // data char[kHostNameCapacity], empty string on entry
    kGetPluginFormat = 6,          // data char[kPluginFormatCapacity], empty string on entry
    kParameterTitlesChanged = 7,   // data {uint32 count; int* indices}
    kHostExtensionFirst = 8,       // 8-11: host browsing-extension messages
    kHostExtensionLast = 11,
    kHostExtensionSupported = 12,  // data bool*
    kRestartComponent = 13,        // data null
    kStateChanged = 14,            // data null: the saved state changed other than through a parameter
                                   // (the editor's model edits, a preset or an A/B switch or copy); never
                                   // sent from the audio thread
    kGuiNotification = 256,        // data int*: value posted through INotifier
    kSaveGuiData = 257,            // data nlohmann::json*: the plug-in's GUI data to fill
    kLoadGuiData = 258,            // data nlohmann::json*: the plug-in's GUI data was replaced
};

inline constexpr std::size_t kHostNameCapacity = 256;
inline constexpr std::size_t kPluginFormatCapacity = 16;
// Every text slot that writes into a caller's buffer without a length (getParameterEditString,
// getParameterDisplayString, getNoteExpressionString) writes at most this many bytes, terminator
// included; callers pass at least this much room.
inline constexpr std::size_t kParameterTextCapacity = 128;
// Text answers of handleRequest never need more than this many bytes, terminator included.
inline constexpr std::size_t kRequestTextCapacity = 64;

// Requests a host of our own (stage-render, tests) may make of the stage plug-in through handleRequest.
// Their data is plain old data, so it crosses the dlopen boundary unchanged, and no requests but
// "getStateRefusal", "getStateFallback" and "getSilentStage" need more than kRequestTextCapacity bytes of
// data. They run on the host's control thread, never on the audio thread, and never throw; a request with
// null data (except "waitForPendingBuild") answers false.
//   "waitForPendingBuild"  data unused: blocks until the newest processing chain is built, so that an
//                          offline render starts with it; false when no chain was asked for since start.
//   "getPositionCount"     data int*: receives the number of stage positions of the current data model.
//   "getPositionTitle"     data PositionTitleRequest*: receives the title of position `index`, cut at a
//                          UTF-8 character boundary to fit; false (title untouched) for an index without
//                          a position.
//   "getCurrentPosition"   data int*: receives the index of the current stage position.
//   "setCurrentPosition"   data const int*: selects that position as a click in the editor's stage view
//                          does (the user's settings are left alone); false, changing nothing, for an
//                          index without a position.
//   "getProcessingResets"  data std::uint32_t*: receives how often the processing had to start again
//                          from silence because its signal was no longer finite (so far, never reset)
//   "getStateRefusal"      data StateRefusalRequest*: receives why the last refused state was refused
//                          (empty after an accepted one), cut at a UTF-8 character boundary to fit.
//   "getStateFallback"     data StateRefusalRequest*: receives what the last state taken named but could
//                          not keep (a stage position the stage does not have, and the default position
//                          taken instead), empty when it was taken as saved; cut as above.
//   "getSilentStage"       data StateRefusalRequest*: receives why the current stage position plays no
//                          reverb (none of its sources has a recording in the impulse pack), empty when
//                          it plays; cut as above.
struct StateRefusalRequest {
    char reason[256];
};

struct PositionTitleRequest {
    std::int32_t index;
    char title[kRequestTextCapacity - sizeof(std::int32_t)];
};
static_assert(sizeof(PositionTitleRequest) == kRequestTextCapacity);

// One callback interface through which the core talks back. Implementations must be thread-safe and
// return quickly: notify is called on whatever thread made the change, the audio thread included.
class PluginObserver {
public:
    virtual bool notify(int code, void* data) = 0;

protected:
    ~PluginObserver() = default;
};

// Lets the GUI script post a value (sent to the code-256 observers).
class INotifier {
public:
    virtual void postNotification(int value) = 0;

protected:
    ~INotifier() = default;
};

// A host event of 32 bytes. The core reads only sampleOffset (frames from the start of the block); the
// other bytes belong to the host adapters.
struct PluginEvent {
    std::int32_t kind;
    std::int32_t port;
    std::int32_t sampleOffset;
    std::int32_t flags;
    std::uint8_t data[16];
};
static_assert(sizeof(PluginEvent) == 32);
static_assert(offsetof(PluginEvent, sampleOffset) == 8);

// The host's transport for the current block, laid out as VST 3's process context (112 bytes). The core
// never interprets it; it only asks the adapter to fill it and caches it for the block.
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

// The host-neutral plug-in interface: 78 operations, no data. Out-of-range indices get a neutral answer
// (0, -1, "", null or false) and change nothing.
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
    // Text answers need at most kRequestTextCapacity bytes; see requestText for the bounded form.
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

    // Bounded form of a text request: the answer is copied into out (at most size bytes, always
    // terminated). Returns false, leaving out as an empty string, when the request is not known.
    bool requestText(const char* name, char* out, std::size_t size);
};

// Copies text into out, truncating so that at most size bytes (terminator included) are written.
// Nothing is written when size is 0. Returns the number of characters copied.
std::size_t copyText(const char* text, char* out, std::size_t size);

} // namespace Toolkit
