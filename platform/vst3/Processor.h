/*
 * Declares the audio side of a plug-in as the host sees it: the component with its buses and
 * state, and the audio processor that is set up, switched on and called once per block. It also
 * declares the plain records passed between them and the host. For each block the host fills
 * ProcessData with audio buffers, parameter changes as queues of timed points, events and
 * transport data. Speaker arrangements are 64-bit masks built from the speaker bit positions.
 */
#pragma once
// Component and audio-processor interfaces, the records they exchange with the host (buses, process
// set-up, process data, transport, events, parameter-change queues) and the speaker bits.

#include "platform/vst3/Base.h"

namespace Steinberg::Vst {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using String128 = TChar[128];
using TQuarterNotes = double;
using TSamples = int64;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// All bits are set here, giving an id that names no parameter.
inline constexpr ParamID kNoParamId = 0xFFFFFFFF;

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum BusFlags : uint32 { kDefaultActive = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// These values are stored in symbolicSampleSize of ProcessSetup and ProcessData, and they choose
// which member of the AudioBusBuffers union holds the channels.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

// Each flag is its own bit, so several can be OR'ed; for example, kIoChanged | kLatencyChanged
// gives 10.
enum RestartFlags : int32 {
    kReloadComponent = 1,
    kIoChanged = 2,
    kParamValuesChanged = 4,
    kLatencyChanged = 8,
    kParamTitlesChanged = 16,
    kMidiCCAssignmentChanged = 32,
    kNoteExpressionChanged = 64,
};

// Speaker bits of a speaker arrangement.
namespace SpeakerBit {
// These are bit positions, not masks: a speaker's mask is 1 shifted left by its position.
inline constexpr int L = 0, R = 1, C = 2, Lfe = 3, Ls = 4, Rs = 5, Lc = 6, Rc = 7, S = 8, Sl = 9, Sr = 10,
                     Tc = 11, Tfl = 12, Tfc = 13, Tfr = 14, Trl = 15, Trc = 16, Trr = 17, Lfe2 = 18, M = 19,
                     ACN0 = 20, ACN1 = 21, ACN2 = 22, ACN3 = 23, Tsl = 24, Tsr = 25, Lcs = 26, Rcs = 27,
                     Bfl = 28, Bfc = 29, Bfr = 30, Pl = 31, Pr = 32, Bsl = 33, Bsr = 34, Brl = 35, Brc = 36,
                     Brr = 37, ACN4 = 38, ACN15 = 49;
}
inline constexpr Speaker kSpeakerL = Speaker{1} << SpeakerBit::L;
inline constexpr Speaker kSpeakerR = Speaker{1} << SpeakerBit::R;
inline constexpr Speaker kSpeakerC = Speaker{1} << SpeakerBit::C;
// Mono uses the M bit, position 19, so kMono is 0x80000 rather than the L bit.
inline constexpr Speaker kSpeakerM = Speaker{1} << SpeakerBit::M;
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
// L and R are bits 0 and 1, so kStereo is 3.
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

// getBusInfo fills this for one bus; name is a fixed UTF-16 field, and flags holds BusFlags bits
// such as kDefaultActive.
struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    // The valid member depends on the sample size in force: kSample32 uses channelBuffers32 and
    // kSample64 uses channelBuffers64, and each points to numChannels channel pointers.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    uint32 framesPerSecond;
    uint32 flags;
};

struct ProcessContext {
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

// The type field holds an EventTypes value that picks which union member to read; busIndex and
// sampleOffset place the event on a bus and within the current block.
struct Event {
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
    };
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
    };
};

class IParamValueQueue : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // Each point pairs an offset within the block with a value, and index runs from 0 to
    // getPointCount() - 1.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The index parameter is an out value that receives the position where the point was placed.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // Returns the queue for id and writes its position to index.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

class IEventList : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
};

// Holds each block's data from the host and the place for outputs; numInputs and numOutputs count
// the entries of inputs and outputs.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IComponent : public IPluginBase {
public:
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // Switches the whole component on or off, separately from setProcessing on the audio
    // processor.
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
    // The host proposes one arrangement per bus, numIns inputs and numOuts outputs, each a speaker
    // mask such as kStereo.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
    // Returns a bit mask of what the processor needs the host to fill in ProcessContext.
    virtual uint32 getProcessContextRequirements() = 0;
};

} // namespace Steinberg::Vst
