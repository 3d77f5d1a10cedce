#pragma once
// The description interfaces the host hands to the plug-in's GetEffectDescriptions: the collection of the
// library, one effect descriptor per effect, one component descriptor per algorithm (one pair of stem
// formats) and property maps. The host implements them; the descriptors belong to the host.

#include "platform/aax/AAX.h"

class AAX_IPropertyMap {
public:
    virtual ~AAX_IPropertyMap() = default;
    virtual AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) = 0;
};

// The algorithm's real-time entry: called with an array of algorithm contexts [begin, end).
using AAX_CProcessProc = void (*)(void* const inInstancesBegin[], const void* inInstancesEnd);
using AAX_CInstanceInitProc = AAX_Result (*)(const void* instance, const void* parameters, std::int32_t action);
using AAX_CBackgroundProc = AAX_Result (*)();

// Describes the fields of one algorithm context, by field index, and the process procedure.
class AAX_IComponentDescriptor {
public:
    virtual ~AAX_IComponentDescriptor() = default;
    // float* const* of the input stem's channels (then the side-chain channel when one is connected).
    virtual AAX_Result AddAudioIn(AAX_CFieldIndex field) = 0;
    // int32*: the index into the audio inputs of the side-chain channel, 0 when none is connected.
    virtual AAX_Result AddSideChainIn(AAX_CFieldIndex field) = 0;
    // float* const* of the output stem's channels, followed by those of every auxiliary output stem.
    virtual AAX_Result AddAudioOut(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddAuxOutputStem(AAX_CFieldIndex field, AAX_EStemFormat format, const char* name) = 0;
    // int32*: the number of samples of this call.
    virtual AAX_Result AddAudioBufferLength(AAX_CFieldIndex field) = 0;
    virtual AAX_Result AddDataInPort(AAX_CFieldIndex field, std::uint32_t packetSize, AAX_EDataInPortType type) = 0;
    // A block of size bytes that the host makes and clears through the effect's ResetFieldData.
    virtual AAX_Result AddPrivateData(AAX_CFieldIndex field, std::int32_t size, std::uint32_t options = 0) = 0;
    virtual AAX_Result AddClock(AAX_CFieldIndex field) = 0;
    // AAX_IMIDINode*.
    virtual AAX_Result AddMIDINode(AAX_CFieldIndex field, AAX_EMIDINodeType type, const char* name,
                                   std::uint32_t channelMask) = 0;
    virtual AAX_IPropertyMap* NewPropertyMap() = 0;
    virtual AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap* properties,
                                             AAX_CInstanceInitProc instanceInit,
                                             AAX_CBackgroundProc background) = 0;
};

class AAX_IEffectDescriptor {
public:
    virtual ~AAX_IEffectDescriptor() = default;
    virtual AAX_IComponentDescriptor* NewComponentDescriptor() = 0;
    virtual AAX_Result AddComponent(AAX_IComponentDescriptor* component) = 0;
    virtual AAX_Result AddName(const char* name) = 0;
    virtual AAX_Result AddCategory(std::uint32_t category) = 0;
    // procedure: a factory function taking no arguments (see kAAX_ProcPtrID_*).
    virtual AAX_Result AddProcPtr(void* procedure, AAX_CProcPtrID id) = 0;
};

class AAX_ICollection {
public:
    virtual ~AAX_ICollection() = default;
    virtual AAX_IEffectDescriptor* NewDescriptor() = 0;
    virtual AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) = 0;
    virtual AAX_Result SetManufacturerName(const char* name) = 0;
    virtual AAX_Result AddPackageName(const char* name) = 0;
    virtual AAX_Result SetPackageVersion(std::uint32_t version) = 0;
};
