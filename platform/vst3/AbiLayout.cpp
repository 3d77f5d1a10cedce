// Sizes and offsets of every record shared with hosts, as 64-bit Linux hosts lay them out (natural
// alignment). A change here breaks every host: the build stops instead.

#include "platform/vst3/Controller.h"
#include "platform/vst3/Factory.h"

#include <cstddef>

namespace Steinberg {
namespace {

// Stops the build when a record's size differs from what hosts expect; the message names the type,
// as in "BusInfo size".
#define HQZ_LAYOUT(type, size) static_assert(sizeof(type) == (size), #type " size")
// offsetof is only guaranteed for standard-layout types, so every record checked here must stay
// free of virtual functions and mixed access.
#define HQZ_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)

// The offsets give the field widths: 64 bytes before url, 256 for url and 128 for email, then a
// 4-byte flags field ending at 452.
HQZ_LAYOUT(PFactoryInfo, 452);
HQZ_AT(PFactoryInfo, url, 64);
HQZ_AT(PFactoryInfo, email, 320);
HQZ_AT(PFactoryInfo, flags, 448);

HQZ_LAYOUT(PClassInfo, 116);
HQZ_AT(PClassInfo, cardinality, 16);
HQZ_AT(PClassInfo, category, 20);
HQZ_AT(PClassInfo, name, 52);

HQZ_LAYOUT(PClassInfo2, 440);
HQZ_AT(PClassInfo2, classFlags, 116);
HQZ_AT(PClassInfo2, subCategories, 120);
HQZ_AT(PClassInfo2, vendor, 248);
HQZ_AT(PClassInfo2, version, 312);
HQZ_AT(PClassInfo2, sdkVersion, 376);

// In the wide variant, name takes 128 bytes (64 UTF-16 units, 52 to 180), and vendor, version and
// sdkVersion take 128 bytes each.
HQZ_LAYOUT(PClassInfoW, 696);
HQZ_AT(PClassInfoW, name, 52);
HQZ_AT(PClassInfoW, classFlags, 180);
HQZ_AT(PClassInfoW, subCategories, 184);
HQZ_AT(PClassInfoW, vendor, 312);
HQZ_AT(PClassInfoW, version, 440);
HQZ_AT(PClassInfoW, sdkVersion, 568);

HQZ_LAYOUT(ViewRect, 16);

using namespace Vst;

// Three 4-byte fields, then the 256-byte wide name (128 units), then busType and flags: 12 + 256 +
// 4 + 4 = 276.
HQZ_LAYOUT(BusInfo, 276);
HQZ_AT(BusInfo, name, 12);
HQZ_AT(BusInfo, busType, 268);
HQZ_AT(BusInfo, flags, 272);

HQZ_LAYOUT(RoutingInfo, 12);

// sampleRate starts at 16 rather than 12 because a double needs an 8-byte boundary, which leaves 4
// bytes of padding after maxSamplesPerBlock.
HQZ_LAYOUT(ProcessSetup, 24);
HQZ_AT(ProcessSetup, maxSamplesPerBlock, 8);
HQZ_AT(ProcessSetup, sampleRate, 16);

HQZ_LAYOUT(AudioBusBuffers, 24);
HQZ_AT(AudioBusBuffers, silenceFlags, 8);
HQZ_AT(AudioBusBuffers, channelBuffers32, 16);

// The double fields give this record 8-byte alignment, so its size is rounded up to a multiple of
// 8.
HQZ_LAYOUT(ProcessContext, 112);
HQZ_AT(ProcessContext, sampleRate, 8);
HQZ_AT(ProcessContext, projectTimeSamples, 16);
HQZ_AT(ProcessContext, systemTime, 24);
HQZ_AT(ProcessContext, continousTimeSamples, 32);
HQZ_AT(ProcessContext, projectTimeMusic, 40);
HQZ_AT(ProcessContext, barPositionMusic, 48);
HQZ_AT(ProcessContext, cycleStartMusic, 56);
HQZ_AT(ProcessContext, cycleEndMusic, 64);
HQZ_AT(ProcessContext, tempo, 72);
HQZ_AT(ProcessContext, timeSigNumerator, 80);
HQZ_AT(ProcessContext, timeSigDenominator, 84);
HQZ_AT(ProcessContext, chord, 88);
HQZ_AT(ProcessContext, smpteOffsetSubframes, 92);
HQZ_AT(ProcessContext, frameRate, 96);
HQZ_AT(ProcessContext, samplesToNextClock, 104);

HQZ_LAYOUT(NoteOnEvent, 20);
HQZ_LAYOUT(NoteOffEvent, 16);
HQZ_LAYOUT(DataEvent, 16);
HQZ_LAYOUT(PolyPressureEvent, 12);
HQZ_LAYOUT(NoteExpressionValueEvent, 16);
HQZ_LAYOUT(Event, 48);
HQZ_AT(Event, sampleOffset, 4);
HQZ_AT(Event, ppqPosition, 8);
HQZ_AT(Event, flags, 16);
HQZ_AT(Event, type, 18);
HQZ_AT(Event, noteOn, 24);

HQZ_LAYOUT(ProcessData, 80);
HQZ_AT(ProcessData, numOutputs, 16);
HQZ_AT(ProcessData, inputs, 24);
HQZ_AT(ProcessData, outputs, 32);
HQZ_AT(ProcessData, inputParameterChanges, 40);
HQZ_AT(ProcessData, outputParameterChanges, 48);
HQZ_AT(ProcessData, inputEvents, 56);
HQZ_AT(ProcessData, outputEvents, 64);
HQZ_AT(ProcessData, processContext, 72);

// id takes 4 bytes and the three 256-byte titles run to 772; stepCount ends at 776, where the
// double is already aligned; unitId and flags then follow up to 792.
HQZ_LAYOUT(ParameterInfo, 792);
HQZ_AT(ParameterInfo, title, 4);
HQZ_AT(ParameterInfo, shortTitle, 260);
HQZ_AT(ParameterInfo, units, 516);
HQZ_AT(ParameterInfo, stepCount, 772);
HQZ_AT(ParameterInfo, defaultNormalizedValue, 776);
HQZ_AT(ParameterInfo, unitId, 784);
HQZ_AT(ParameterInfo, flags, 788);

HQZ_LAYOUT(UnitInfo, 268);
HQZ_AT(UnitInfo, name, 8);
HQZ_AT(UnitInfo, programListId, 264);

HQZ_LAYOUT(ProgramListInfo, 264);
HQZ_AT(ProgramListInfo, programCount, 260);

HQZ_LAYOUT(NoteExpressionTypeInfo, 816);
HQZ_AT(NoteExpressionTypeInfo, unitId, 772);
HQZ_AT(NoteExpressionTypeInfo, valueDesc, 776);
HQZ_AT(NoteExpressionTypeInfo, associatedParameterId, 808);
HQZ_AT(NoteExpressionTypeInfo, flags, 812);

HQZ_LAYOUT(KeyswitchInfo, 536);
HQZ_AT(KeyswitchInfo, keyswitchMin, 516);
HQZ_AT(KeyswitchInfo, flags, 532);

#undef HQZ_LAYOUT
#undef HQZ_AT

} // namespace
} // namespace Steinberg
