/*
 * Declares the edit-controller half of the VST 3 binary interface: the records a controller fills
 * for the host, the host interfaces it calls back (component handler, host application, messages
 * and attribute lists), and the optional interfaces a host finds by asking the controller's
 * queryInterface for their iid. Each interface is a pure abstract class, so its virtual functions,
 * after the ones it inherits, form the table hosts call by position. The record layouts are pinned
 * by the static asserts in platform/vst3/AbiLayout.cpp.
 */
#pragma once
// Edit-controller interfaces, the extensions a controller may offer, and the host interfaces it calls.

#include "platform/vst3/PlugView.h"
#include "platform/vst3/Processor.h"

namespace Steinberg::Vst {

using KnobMode = int32;
using CtrlNumber = int16;
using AttrID = const char*;
using KeyswitchTypeID = uint32;

// The top unit that every other unit descends from; -1 below marks a unit with no parent, and a
// unit or list with no program list.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

struct ParameterInfo {
    // Single bits combined with OR, so an automatable list parameter has flags 9 (1 | 8).
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1,
        kIsReadOnly = 2,
        kIsWrapAround = 4,
        kIsList = 8,
        kIsHidden = 16,
        // Bits 15 and 16 mark a parameter that changes programs and a parameter that bypasses
        // processing.
        kIsProgramChange = 0x8000,
        kIsBypass = 0x10000,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 for a continuous parameter, otherwise the number of steps, so an on/off switch has 1.
    int32 stepCount;
    // Normalized to the range 0 to 1, like the normalized values the interfaces below exchange.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// Inside NoteExpressionTypeInfo this record spans offsets 776 to 808, 32 bytes as pinned in
// AbiLayout.cpp.
struct NoteExpressionValueDescription {
    NoteExpressionValue defaultValue;
    NoteExpressionValue minimum;
    NoteExpressionValue maximum;
    int32 stepCount;
};

struct NoteExpressionTypeInfo {
    NoteExpressionTypeID typeId;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 unitId;
    NoteExpressionValueDescription valueDesc;
    ParamID associatedParameterId;
    int32 flags;
};

struct KeyswitchInfo {
    KeyswitchTypeID typeId;
    String128 title;
    String128 shortTitle;
    int32 keyswitchMin;
    int32 keyswitchMax;
    int32 keyRemapped;
    int32 unitId;
    int32 flags;
};

// beginEdit and endEdit bracket each user gesture on a parameter, and performEdit sends the new
// normalized value between them so the host can record automation.
class IComponentHandler : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    // flags is a bit set telling the host what to reread, such as parameter titles or values.
    virtual tresult restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    // startGroupEdit and finishGroupEdit surround several edits that the host should treat as one.
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;
};

class IHostApplication : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
    virtual tresult getName(String128 name) = 0;
    // Lets the controller have the host create its objects, such as an IMessage, by class and
    // interface id.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IAttributeList : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes counts bytes, so a String128 buffer is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;
};

// The component and the controller each connect to the other, then exchange IMessage objects
// through notify.
class IConnectionPoint : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
};

class IEditController : public IPluginBase {
public:
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
    // Receives the stream the processor wrote in its own getState, so the controller can set its
    // parameters to match.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    // Index-based: getParameterInfo takes 0 to getParameterCount() - 1, while the calls after it
    // identify parameters by ParamID.
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    // The host hands over its IComponentHandler here; edits from the controller's own view go
    // through it.
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // With onlyCheck true, the call only reports whether help or an about box is available,
    // without opening one.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
    virtual int32 getUnitCount() = 0;
    // unitIndex runs from 0 to getUnitCount() - 1; each UnitInfo names its parent by id, with
    // kNoParentUnitId for the root.
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    // The first argument is either a program list id or a unit id.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

class IMidiMapping : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
    // Answers kResultTrue and sets id when that controller number, on that bus and channel, drives
    // a parameter; the host then sends that parameter's change in place of the MIDI controller
    // event.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;
};

class INoteExpressionController : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
    virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                          NoteExpressionTypeInfo& info) = 0;
    virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   NoteExpressionValue valueNormalized, String128 string) = 0;
    virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel, NoteExpressionTypeID id,
                                                   const TChar* string, NoteExpressionValue& valueNormalized) = 0;
};

class IKeyswitchController : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x1F2F76D3, 0xBFFB4B96, 0xB99527A5, 0x5EBCCEF4);
    virtual int32 getKeyswitchCount(int32 busIndex, int16 channel) = 0;
    virtual tresult getKeyswitchInfo(int32 busIndex, int16 channel, int32 keySwitchIndex, KeyswitchInfo& info) = 0;
};

class IPrefetchableSupport : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x8AE54FDA, 0xE93046B9, 0xA28555BC, 0xDC98E21E);
    // Values for getPrefetchableSupport: never, can be prefetched now, or not yet but may become
    // so.
    enum : uint32 { kIsNeverPrefetchable = 0, kIsYetPrefetchable = 1, kIsNotYetPrefetchable = 2 };
    virtual tresult getPrefetchableSupport(uint32& prefetchable) = 0;
};

namespace ChannelContext {
// Attribute keys read from the list given to setChannelContextInfos.
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelColorKey = "channel color";

class IInfoListener : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};
} // namespace ChannelContext

class IParameterFunctionName : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x6D21E1DC, 0x91199D4B, 0xA2A02FEF, 0x6C1AE55C);
    // Looks up which parameter of a unit serves a named function, filling paramId on success.
    virtual tresult getParameterIDFromFunctionName(UnitID unitId, FIDString functionName, ParamID& paramId) = 0;
};

} // namespace Steinberg::Vst
