#pragma once
// Base types, result codes and constants of the AAX plug-in interface, as our adapter and our simulated
// host use them. Only what the adapter needs is declared; values are those of the published interface.

#include <cstddef>
#include <cstdint>
#include <string>

using AAX_Result = std::int32_t;
using AAX_CTypeID = std::uint32_t;
using AAX_CFieldIndex = std::int32_t;
using AAX_CParamID = const char*;
using AAX_CSampleRate = float;
using AAX_CPropertyValue = std::int32_t;
using AAX_CProcPtrID = std::uint32_t;
using AAX_CBoolean = std::uint8_t;

enum : AAX_Result {
    AAX_SUCCESS = 0,
    AAX_ERROR_INVALID_PARAMETER_ID = -20001,
    AAX_ERROR_NULL_OBJECT = -20004,
    AAX_ERROR_INVALID_CHUNK_INDEX = -20006,
    AAX_ERROR_INVALID_CHUNK_ID = -20007,
    AAX_ERROR_INCORRECT_CHUNK_SIZE = -20008,
    AAX_ERROR_UNIMPLEMENTED = -20009,
    AAX_ERROR_NOT_INITIALIZED = -20011,
    AAX_ERROR_INVALID_FIELD_INDEX = -20016,
    AAX_ERROR_INVALID_ARGUMENT = -20024,
    AAX_ERROR_DUPLICATE_ID = -20025,
    AAX_ERROR_INVALID_CHUNK_DATA = -20026,
    AAX_ERROR_UNSUPPORTED_FORMAT = -20027,
};

// A stem format: the low 16 bits are the channel count.
using AAX_EStemFormat = std::uint32_t;
inline constexpr AAX_EStemFormat AAX_eStemFormat_None = 0xFF9C0000u;
inline constexpr AAX_EStemFormat AAX_eStemFormat_Mono = 0x00000001u;
inline constexpr AAX_EStemFormat AAX_eStemFormat_Stereo = 0x00010002u;
inline constexpr int AAX_STEM_FORMAT_CHANNEL_COUNT(AAX_EStemFormat format) { return static_cast<int>(format & 0xFFFFu); }
// The upper 16 bits read as a signed number (the format's index; -100 for no format).
inline constexpr int AAX_STEM_FORMAT_INDEX(AAX_EStemFormat format) { return static_cast<std::int16_t>(format >> 16); }

// Property ids the adapter sets.
enum AAX_EProperty : std::int32_t {
    AAX_eProperty_ManufacturerID = 11,
    AAX_eProperty_ProductID = 12,
    AAX_eProperty_PlugInID_Native = 13,
    AAX_eProperty_InputStemFormat = 51,
    AAX_eProperty_OutputStemFormat = 52,
    AAX_eProperty_LatencyContribution = 56,
    AAX_eProperty_CanBypass = 60,
    AAX_eProperty_SupportsSideChainInput = 116,
    AAX_eProperty_UsesClientGUI = 308,
};

inline constexpr std::uint32_t AAX_ePlugInCategory_Reverb = 8;

// Factory procedures of an effect.
inline constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectParameters = 0;
inline constexpr AAX_CProcPtrID kAAX_ProcPtrID_Create_EffectGUI = 1;

enum AAX_EDataInPortType : std::int32_t {
    AAX_eDataInPortType_Unbuffered = 0,
    AAX_eDataInPortType_Buffered = 1,
};

enum AAX_EMIDINodeType : std::int32_t {
    AAX_eMIDINodeType_LocalInput = 0,
    AAX_eMIDINodeType_LocalOutput = 1,
    AAX_eMIDINodeType_Global = 2,
    AAX_eMIDINodeType_Transport = 3,
};

enum AAX_EViewContainer_Type : std::int32_t {
    AAX_eViewContainer_Type_NULL = 0,
    AAX_eViewContainer_Type_NSView = 1,
    AAX_eViewContainer_Type_UIView = 2,
    AAX_eViewContainer_Type_HWND = 3,
};

enum AAX_EFrameRate : std::int32_t {
    AAX_eFrameRate_Undeclared = 0,
    AAX_eFrameRate_24Frame = 1,
    AAX_eFrameRate_25Frame = 2,
    AAX_eFrameRate_2997NonDrop = 3,
    AAX_eFrameRate_2997DropFrame = 4,
    AAX_eFrameRate_30NonDrop = 5,
    AAX_eFrameRate_30DropFrame = 6,
    AAX_eFrameRate_23976 = 7,
};

enum AAX_EParameterType : std::int32_t {
    AAX_eParameterType_Discrete = 0,
    AAX_eParameterType_Continuous = 1,
};

// Modifier bits of AAX_IViewContainer::GetModifiers.
enum : std::uint32_t {
    AAX_eModifiers_Shift = 1u << 0,
    AAX_eModifiers_Control = 1u << 1,
    AAX_eModifiers_Option = 1u << 2,
    AAX_eModifiers_Command = 1u << 3,
};

constexpr AAX_CTypeID AAX_FourCC(const char (&text)[5])
{
    return (AAX_CTypeID(std::uint8_t(text[0])) << 24) | (AAX_CTypeID(std::uint8_t(text[1])) << 16) |
           (AAX_CTypeID(std::uint8_t(text[2])) << 8) | AAX_CTypeID(std::uint8_t(text[3]));
}

// Host notifications. Buffer size and processing domain carry an int32; the track name carries its UTF-8
// text, size bytes, not necessarily terminated; offline mode carries nothing.
inline constexpr AAX_CTypeID AAX_eNotificationEvent_HostBufferSizeChanged = AAX_FourCC("AXhb");
inline constexpr AAX_CTypeID AAX_eNotificationEvent_ProcessingDomainChanged = AAX_FourCC("AXpd");
inline constexpr AAX_CTypeID AAX_eNotificationEvent_EnteringOfflineMode = AAX_FourCC("AXof");
inline constexpr AAX_CTypeID AAX_eNotificationEvent_ExitingOfflineMode = AAX_FourCC("AXox");
inline constexpr AAX_CTypeID AAX_eNotificationEvent_TrackNameChanged = AAX_FourCC("AXtn");

// The identifier of the master bypass parameter.
inline constexpr const char* cDefaultMasterBypassID = "MasterBypassID";

struct AAX_Point {
    float vert = 0.0f;
    float horz = 0.0f;
};

// One MIDI message of a MIDI node's buffer.
struct AAX_CMidiPacket {
    std::uint32_t mTimestamp = 0; // samples from the start of the buffer
    std::uint32_t mLength = 0;    // bytes of mData in use
    unsigned char mData[4] = {};
    AAX_CBoolean mIsImmediate = 0;
};

// The packets a MIDI input node received for the current buffer.
struct AAX_CMidiStream {
    std::uint32_t mBufferSize = 0;
    AAX_CMidiPacket* mBuffer = nullptr;
};

// A plug-in state chunk as the host stores it: a header and fSize bytes of data.
struct AAX_SPlugInChunk {
    std::int32_t fSize; // bytes of fData
    std::int32_t fVersion;
    AAX_CTypeID fManID;
    AAX_CTypeID fProdID;
    AAX_CTypeID fPlugID;
    AAX_CTypeID fChunkID;
    unsigned char fName[32];
    char fData[1];
};
// Bytes before the data: a chunk of n data bytes takes kAAX_ChunkHeaderSize + n bytes.
inline constexpr std::size_t kAAX_ChunkHeaderSize = offsetof(AAX_SPlugInChunk, fData);

// A text handed across the interface.
class AAX_CString {
public:
    AAX_CString() = default;
    explicit AAX_CString(const char* text) : text(text != nullptr ? text : "") {}
    void Set(const char* value) { text = value != nullptr ? value : ""; }
    const char* Get() const { return text.c_str(); }
    std::uint32_t Length() const { return static_cast<std::uint32_t>(text.size()); }
    void Clear() { text.clear(); }
    bool operator==(const AAX_CString& other) const { return text == other.text; }

private:
    std::string text;
};
