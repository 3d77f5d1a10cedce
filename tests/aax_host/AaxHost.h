#pragma once
// A simulated AAX host: it does what an AAX host does with the library, in-process. It runs the
// description pass through GetEffectDescriptions and records every description; it creates instances of
// one component through the registered factory procedures, gives them a controller, lays out the algorithm
// context the component describes (making and resetting every private-data block), applies automation
// through packets, calls the native process procedure with audio, MIDI and transport, saves and restores
// the 'tlkt' chunk, and places the GUI object into a view container.

#include "platform/aax/AAX_CEffectGUI.h"
#include "platform/aax/AAX_CEffectParameters.h"
#include "platform/aax/AAX_ICollection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aaxhost {

struct FieldSpec {
    enum Kind { AudioIn, SideChainIn, AudioOut, BufferLength, DataInPort, PrivateData, Clock, MidiNode };
    explicit FieldSpec(Kind kind) : kind(kind) {}
    Kind kind;
    std::int32_t size = 0; // data-in ports and private data
    AAX_EMIDINodeType nodeType = AAX_eMIDINodeType_LocalInput;
    std::string name;
    std::uint32_t channelMask = 0;
};

struct AuxStem {
    AAX_CFieldIndex field;
    AAX_EStemFormat format;
    std::string name;
};

class PropertyMap final : public AAX_IPropertyMap {
public:
    AAX_Result AddProperty(AAX_EProperty property, AAX_CPropertyValue value) override;
    std::optional<AAX_CPropertyValue> get(AAX_EProperty property) const;
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> properties;
};

class Component final : public AAX_IComponentDescriptor {
public:
    AAX_Result AddAudioIn(AAX_CFieldIndex f) override { return add(f, FieldSpec(FieldSpec::AudioIn)); }
    AAX_Result AddSideChainIn(AAX_CFieldIndex f) override { return add(f, FieldSpec(FieldSpec::SideChainIn)); }
    AAX_Result AddAudioOut(AAX_CFieldIndex f) override { return add(f, FieldSpec(FieldSpec::AudioOut)); }
    AAX_Result AddAuxOutputStem(AAX_CFieldIndex f, AAX_EStemFormat format, const char* name) override;
    AAX_Result AddAudioBufferLength(AAX_CFieldIndex f) override { return add(f, FieldSpec(FieldSpec::BufferLength)); }
    AAX_Result AddDataInPort(AAX_CFieldIndex f, std::uint32_t size, AAX_EDataInPortType) override;
    AAX_Result AddPrivateData(AAX_CFieldIndex f, std::int32_t size, std::uint32_t) override;
    AAX_Result AddClock(AAX_CFieldIndex f) override { return add(f, FieldSpec(FieldSpec::Clock)); }
    AAX_Result AddMIDINode(AAX_CFieldIndex f, AAX_EMIDINodeType type, const char* name, std::uint32_t mask) override;
    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap* properties, AAX_CInstanceInitProc,
                                     AAX_CBackgroundProc) override;

    AAX_EStemFormat inputFormat() const;
    AAX_EStemFormat outputFormat() const;

    bool failPropertyMap = false;
    std::map<AAX_CFieldIndex, FieldSpec> fields;
    std::vector<AuxStem> auxStems;
    std::vector<std::unique_ptr<PropertyMap>> maps;
    const PropertyMap* properties = nullptr;
    AAX_CProcessProc process = nullptr;
    int errors = 0; // fields described twice or outside the context

private:
    AAX_Result add(AAX_CFieldIndex f, FieldSpec spec);
};

class Effect final : public AAX_IEffectDescriptor {
public:
    AAX_IComponentDescriptor* NewComponentDescriptor() override;
    AAX_Result AddComponent(AAX_IComponentDescriptor* component) override;
    AAX_Result AddName(const char* name) override;
    AAX_Result AddCategory(std::uint32_t category) override;
    AAX_Result AddProcPtr(void* procedure, AAX_CProcPtrID id) override;

    int failComponentAfter = -1; // NewComponentDescriptor gives null once this many were made
    bool failPropertyMaps = false;
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::map<AAX_CProcPtrID, void*> procedures;
    std::vector<std::unique_ptr<Component>> made;
    std::vector<Component*> components; // added, in order
};

class Collection final : public AAX_ICollection {
public:
    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName(const char* name) override;
    AAX_Result AddPackageName(const char* name) override;
    AAX_Result SetPackageVersion(std::uint32_t version) override;

    bool failDescriptor = false;
    int failComponentAfter = -1;
    bool failPropertyMaps = false;
    std::string manufacturer;
    std::vector<std::string> packageNames;
    std::uint32_t version = 0;
    std::vector<std::unique_ptr<Effect>> made;
    std::vector<std::pair<std::string, Effect*>> effects;
};

// Runs GetEffectDescriptions into a new collection.
struct Scan {
    Collection collection;
    AAX_Result result = 0;
    Effect& effect() const { return *collection.effects.at(0).second; }
};
std::unique_ptr<Scan> scan();

// The transport the transport node hands out.
struct Transport final : public AAX_ITransport {
    AAX_Result GetCurrentNativeSampleLocation(std::int64_t* v) const override { *v = sampleLocation; return 0; }
    AAX_Result GetCustomTickPosition(std::int64_t* ticks, std::int64_t sample) const override;
    AAX_Result IsTransportPlaying(bool* v) const override { *v = playing; return 0; }
    AAX_Result GetCurrentLoopPosition(bool* looping, std::int64_t* start, std::int64_t* end) const override;
    AAX_Result GetCurrentTempo(double* v) const override { *v = tempo; return 0; }
    AAX_Result GetCurrentMeter(std::int32_t* n, std::int32_t* d) const override;
    AAX_Result GetCurrentTicksPerBeat(std::int32_t* v) const override { *v = ticksPerBeat; return 0; }
    AAX_Result GetTimeCodeInfo(AAX_EFrameRate* rate, std::int32_t* offset) const override;
    AAX_Result GetBarBeatPosition(std::int32_t* bars, std::int32_t* beats, std::int64_t* ticks, std::int64_t sample) const override;

    double sampleRate = 48000.0;
    std::int64_t sampleLocation = 0;
    bool playing = false;
    bool looping = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    double tempo = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t ticksPerBeat = 960000;
    AAX_EFrameRate frameRate = AAX_eFrameRate_Undeclared;
};

class MidiNode final : public AAX_IMIDINode {
public:
    AAX_CMidiStream* GetNodeBuffer() override;
    AAX_Result PostMIDIPacket(AAX_CMidiPacket* packet) override;
    AAX_ITransport* GetTransport() override { return transport; }

    AAX_ITransport* transport = nullptr;
    std::vector<AAX_CMidiPacket> incoming;
    std::vector<AAX_CMidiPacket> posted;

private:
    AAX_CMidiStream stream;
};

struct HostEdit {
    enum Kind { Touch, Release, SetValue } kind;
    std::string id;
    double value;
};

class ViewContainer final : public AAX_IViewContainer {
public:
    std::int32_t GetType() override { return type; }
    void* GetPtr() override { return window; }
    AAX_Result GetModifiers(std::uint32_t* m) override { *m = modifiers; return 0; }
    AAX_Result SetViewSize(AAX_Point& size) override;
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, std::uint32_t m) override { return click("down", id, m); }
    AAX_Result HandleParameterMouseDrag(AAX_CParamID id, std::uint32_t m) override { return click("drag", id, m); }
    AAX_Result HandleParameterMouseUp(AAX_CParamID id, std::uint32_t m) override { return click("up", id, m); }

    std::int32_t type = AAX_eViewContainer_Type_HWND;
    void* window = nullptr; // the host's X window id, carried in the pointer
    std::uint32_t modifiers = 0;
    AAX_Result answer = 0;
    std::vector<AAX_Point> sizes;
    std::vector<std::string> clicks; // "down gain 4"

private:
    AAX_Result click(const char* what, AAX_CParamID id, std::uint32_t m);
};

// One instance of one component.
class Instance final : public AAX_IController, public AAX_IAutomationDelegate {
public:
    // Formats default to the component's; the host may pretend others.
    Instance(const Effect& effect, const Component& component, float sampleRate = 48000.0f,
             std::optional<AAX_EStemFormat> inputFormat = {}, std::optional<AAX_EStemFormat> outputFormat = {});
    ~Instance() override;

    AAX_Result initResult = 0;
    AAX_CEffectParameters& parameters() { return *effect; }

    // Automation as a host applies it: the value, then the packets.
    AAX_Result automate(const char* id, double value);
    // One buffer through the process procedure. inputs: one vector per host input channel (the side-chain
    // channel last, when one is connected); returns the host's output channels (main stem, then aux stems),
    // which start as `fill`.
    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& inputs, int frames,
                                           float fill = -9.0f);
    // The chunk 'tlkt' as the host saves it (header and data), and restores it.
    std::vector<char> saveChunk();
    AAX_Result restoreChunk(const std::vector<char>& chunk);

    // The GUI object, made on first use through the factory procedure and initialised.
    AAX_CEffectGUI& gui();

    // AAX_IController
    AAX_Result GetInputStemFormat(AAX_EStemFormat* f) const override { *f = inputFormat; return 0; }
    AAX_Result GetOutputStemFormat(AAX_EStemFormat* f) const override { *f = outputFormat; return 0; }
    AAX_Result GetSampleRate(AAX_CSampleRate* r) const override { *r = sampleRate; return 0; }
    AAX_Result SetSignalLatency(std::int32_t samples) override { latency = samples; return 0; }
    // AAX_IAutomationDelegate
    AAX_Result PostTouchRequest(AAX_CParamID id) override { return edit(HostEdit::Touch, id, 0.0); }
    AAX_Result PostReleaseRequest(AAX_CParamID id) override { return edit(HostEdit::Release, id, 0.0); }
    AAX_Result PostSetValueRequest(AAX_CParamID id, double v) override { return edit(HostEdit::SetValue, id, v); }

    const Component& component;
    AAX_EStemFormat inputFormat;
    AAX_EStemFormat outputFormat;
    float sampleRate;
    std::int32_t latency = -1;
    std::vector<HostEdit> edits;
    Transport transport;
    bool connectTransport = true;
    std::int32_t sideChainIndex = 0; // what the side-chain field says
    std::vector<std::unique_ptr<MidiNode>> midiInputs;
    std::vector<std::unique_ptr<MidiNode>> midiOutputs;
    std::vector<void*> context; // one pointer per field

private:
    AAX_Result edit(HostEdit::Kind kind, AAX_CParamID id, double value);

    const Effect& effectDescription;
    std::unique_ptr<AAX_CEffectParameters> effect;
    std::unique_ptr<AAX_CEffectGUI> guiObject;
    MidiNode transportNode;
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks; // private data, ports and clock
    std::int32_t bufferLength = 0;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
};

} // namespace aaxhost
