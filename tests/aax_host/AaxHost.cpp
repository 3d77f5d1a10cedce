/*
 * Records what the description pass hands a simulated host, and drives one described component as
 * a host would. Collection, Effect, Component and PropertyMap only store the calls they get. Their
 * failure switches pass from Collection to each new Effect and from Effect to each new Component,
 * so a test can make a descriptor or property map come back null. An Instance creates the effect
 * parameters object through the registered procedure and builds a context with one pointer slot
 * per field. render() then fills the audio, buffer-length and transport slots and calls the
 * component's process procedure. Chunks, automation and the GUI all go through that one effect
 * object.
 */
#include "tests/aax_host/AaxHost.h"

#include "toolkit_multiwindow/wrappers/AAXDescriptions.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace aaxhost {

namespace {
// Field indices a component may describe run from 0 to kFieldCount - 1, and the same count sizes
// each Instance's context. kTransportField is the field render() points at the transport node
// again on each call.
constexpr int kFieldCount = 8328;
constexpr AAX_CFieldIndex kTransportField = 8326;
// The only chunk type the host saves and restores.
constexpr AAX_CTypeID kStateChunk = AAX_FourCC("tlkt");
} // namespace

AAX_Result PropertyMap::AddProperty(AAX_EProperty property, AAX_CPropertyValue value)
{
    properties.emplace_back(property, value);
    return 0;
}

// Searches in insertion order and the first match wins. AddProperty appends without checking, so a
// property added twice is stored twice. An absent property gives nullopt, which the stem-format
// accessors turn into std::bad_optional_access through value().
std::optional<AAX_CPropertyValue> PropertyMap::get(AAX_EProperty property) const
{
    for (const auto& [p, v] : properties)
        if (p == property)
            return v;
    return std::nullopt;
}

AAX_Result Component::add(AAX_CFieldIndex f, FieldSpec spec)
{
    // Refuses a negative or too-large index and a second description of the same index. Each
    // refusal is counted in errors, which expectLayout requires to be zero, and the earlier spec
    // stays in place.
    if (f < 0 || f >= kFieldCount || fields.count(f) != 0) {
        ++errors;
        return AAX_ERROR_INVALID_FIELD_INDEX;
    }
    fields.emplace(f, std::move(spec));
    return 0;
}

AAX_Result Component::AddAuxOutputStem(AAX_CFieldIndex f, AAX_EStemFormat format, const char* name)
{
    // Aux stems are not fields: they are only listed, and render() sizes its output from their
    // count.
    auxStems.push_back({f, format, name});
    return 0;
}

AAX_Result Component::AddDataInPort(AAX_CFieldIndex f, std::uint32_t size, AAX_EDataInPortType)
{
    FieldSpec spec(FieldSpec::DataInPort);
    // The unsigned size is narrowed to the int32 that FieldSpec and the block sizing in the
    // Instance constructor use.
    spec.size = static_cast<std::int32_t>(size);
    return add(f, spec);
}

AAX_Result Component::AddPrivateData(AAX_CFieldIndex f, std::int32_t size, std::uint32_t)
{
    FieldSpec spec(FieldSpec::PrivateData);
    spec.size = size;
    return add(f, spec);
}

AAX_Result Component::AddMIDINode(AAX_CFieldIndex f, AAX_EMIDINodeType type, const char* name, std::uint32_t mask)
{
    FieldSpec spec(FieldSpec::MidiNode);
    spec.nodeType = type;
    spec.name = name;
    spec.channelMask = mask;
    return add(f, spec);
}

AAX_IPropertyMap* Component::NewPropertyMap()
{
    // With failPropertyMap set the component answers null, which the description pass has to treat
    // as a failed scan.
    if (failPropertyMap)
        return nullptr;
    // The component owns every map it hands out, so the returned pointer stays valid as long as
    // the component does.
    maps.push_back(std::make_unique<PropertyMap>());
    return maps.back().get();
}

AAX_Result Component::AddProcessProc_Native(AAX_CProcessProc proc, AAX_IPropertyMap* map, AAX_CInstanceInitProc,
                                            AAX_CBackgroundProc)
{
    process = proc;
    // The map is taken to be one this component made through NewPropertyMap; inputFormat() and
    // outputFormat() read it through this pointer.
    properties = static_cast<PropertyMap*>(map);
    return 0;
}

AAX_EStemFormat Component::inputFormat() const
{
    return static_cast<AAX_EStemFormat>(properties->get(AAX_eProperty_InputStemFormat).value());
}

AAX_EStemFormat Component::outputFormat() const
{
    return static_cast<AAX_EStemFormat>(properties->get(AAX_eProperty_OutputStemFormat).value());
}

AAX_IComponentDescriptor* Effect::NewComponentDescriptor()
{
    // failComponentAfter counts the descriptors already made. With 1, the first call succeeds and
    // the second returns null; a negative value never fails.
    if (failComponentAfter >= 0 && int(made.size()) >= failComponentAfter)
        return nullptr;
    made.push_back(std::make_unique<Component>());
    // Passes the property-map failure switch down to the new component.
    made.back()->failPropertyMap = failPropertyMaps;
    return made.back().get();
}

AAX_Result Effect::AddComponent(AAX_IComponentDescriptor* component)
{
    // Only components added here count as described. One that was made but not added stays in made
    // without appearing in components.
    components.push_back(static_cast<Component*>(component));
    return 0;
}

AAX_Result Effect::AddName(const char* name)
{
    names.emplace_back(name);
    return 0;
}

AAX_Result Effect::AddCategory(std::uint32_t category)
{
    categories.push_back(category);
    return 0;
}

AAX_Result Effect::AddProcPtr(void* procedure, AAX_CProcPtrID id)
{
    // A second registration under the same id replaces the first.
    procedures[id] = procedure;
    return 0;
}

AAX_IEffectDescriptor* Collection::NewDescriptor()
{
    if (failDescriptor)
        return nullptr;
    made.push_back(std::make_unique<Effect>());
    // Both failure switches are copied into the new effect when it is created, so they have to be
    // set on the collection before the description pass starts.
    made.back()->failComponentAfter = failComponentAfter;
    made.back()->failPropertyMaps = failPropertyMaps;
    return made.back().get();
}

AAX_Result Collection::AddEffect(const char* effectId, AAX_IEffectDescriptor* descriptor)
{
    // The descriptor is taken to be one this collection made through NewDescriptor.
    effects.emplace_back(effectId, static_cast<Effect*>(descriptor));
    return 0;
}

AAX_Result Collection::SetManufacturerName(const char* name)
{
    manufacturer = name;
    return 0;
}

AAX_Result Collection::AddPackageName(const char* name)
{
    packageNames.emplace_back(name);
    return 0;
}

AAX_Result Collection::SetPackageVersion(std::uint32_t v)
{
    version = v;
    return 0;
}

std::unique_ptr<Scan> scan()
{
    // The Scan owns the collection and through it every effect and component, so pointers into it
    // stay valid while the returned object lives.
    auto result = std::make_unique<Scan>();
    result->result = GetEffectDescriptions(&result->collection);
    return result;
}

// Converts a sample position to ticks at constant tempo: seconds, times beats per second, times
// ticks per beat. At 48000 Hz, 90 BPM and 960000 ticks per beat, sample 96000 is 2 s, which is 3
// beats or 2880000 ticks. The cast truncates toward zero.
AAX_Result Transport::GetCustomTickPosition(std::int64_t* ticks, std::int64_t sample) const
{
    // Constant tempo from sample 0.
    *ticks = static_cast<std::int64_t>(double(sample) / sampleRate * (tempo / 60.0) * ticksPerBeat);
    return 0;
}

AAX_Result Transport::GetCurrentLoopPosition(bool* isLooping, std::int64_t* start, std::int64_t* end) const
{
    *isLooping = looping;
    *start = loopStart;
    *end = loopEnd;
    return 0;
}

AAX_Result Transport::GetCurrentMeter(std::int32_t* n, std::int32_t* d) const
{
    *n = numerator;
    *d = denominator;
    return 0;
}

// The timecode offset is always reported as 0.
AAX_Result Transport::GetTimeCodeInfo(AAX_EFrameRate* rate, std::int32_t* offset) const
{
    *rate = frameRate;
    *offset = 0;
    return 0;
}

// Elapsed beats come from the same constant-tempo formula, and bars divide them by the meter
// numerator. At 90 BPM in 3/4 with sample 96000 at 48000 Hz: beat 3, bars = int(3 / 3) + 1 = 2,
// beats = int(3 - 1 * 3) + 1 = 1, the first beat of bar 2. Ticks within the beat are left at 0.
AAX_Result Transport::GetBarBeatPosition(std::int32_t* bars, std::int32_t* beats, std::int64_t* ticks,
                                         std::int64_t sample) const
{
    // Bars and beats count from 1.
    const double beat = double(sample) / sampleRate * (tempo / 60.0);
    *bars = static_cast<std::int32_t>(beat / numerator) + 1;
    *beats = static_cast<std::int32_t>(beat - double(*bars - 1) * numerator) + 1;
    *ticks = 0;
    return 0;
}

AAX_CMidiStream* MidiNode::GetNodeBuffer()
{
    // The stream is rebuilt from incoming on each call, so a test can change incoming between
    // renders. An empty list gives a null buffer with size 0.
    stream.mBufferSize = static_cast<std::uint32_t>(incoming.size());
    stream.mBuffer = incoming.empty() ? nullptr : incoming.data();
    return &stream;
}

AAX_Result MidiNode::PostMIDIPacket(AAX_CMidiPacket* packet)
{
    // The packet is copied, so the plugin may reuse its own packet after the call.
    posted.push_back(*packet);
    return 0;
}

AAX_Result ViewContainer::SetViewSize(AAX_Point& size)
{
    sizes.push_back(size);
    // Every requested size is kept, and the configured answer is returned whatever the size.
    return answer;
}

AAX_Result ViewContainer::click(const char* what, AAX_CParamID id, std::uint32_t m)
{
    // Records one text per mouse event, such as "down gain 4", and answers with the configurable
    // result so a test can make the host refuse.
    clicks.push_back(std::string(what) + " " + id + " " + std::to_string(m));
    return answer;
}

Instance::Instance(const Effect& effectDescription, const Component& component, float sampleRate,
                   std::optional<AAX_EStemFormat> in, std::optional<AAX_EStemFormat> out)
    : component(component), inputFormat(in.value_or(component.inputFormat())),
      outputFormat(out.value_or(component.outputFormat())), sampleRate(sampleRate), effectDescription(effectDescription)
{
    // The procedure stored under the create-parameters id is cast to its factory type. at() throws
    // std::out_of_range when the effect registered none.
    auto create = reinterpret_cast<AAX_CEffectParametersCreateProc>(
        effectDescription.procedures.at(kAAX_ProcPtrID_Create_EffectParameters));
    effect.reset(create());
    if (!effect)
        throw std::runtime_error("no effect parameters");
    // Initialize's result is kept rather than thrown. A test can therefore inspect a refused
    // instance, such as one with an unsupported format, and still render through it. The instance
    // serves as its own controller and automation delegate.
    initResult = effect->Initialize(this, this);

    // The fields are laid out only after the effect exists, because the private-data blocks below
    // are reset through it.
    transport.sampleRate = sampleRate;
    transportNode.transport = &transport;
    // Every slot starts null. Indices the component did not describe stay null, and the audio
    // slots are filled per render.
    context.assign(kFieldCount, nullptr);
    for (const auto& [f, spec] : component.fields) {
        switch (spec.kind) {
        case FieldSpec::AudioIn:
        case FieldSpec::AudioOut:
            break; // set per render
        case FieldSpec::BufferLength:
            context[std::size_t(f)] = &bufferLength;
            break;
        case FieldSpec::SideChainIn:
            context[std::size_t(f)] = &sideChainIndex;
            break;
        case FieldSpec::DataInPort:
        case FieldSpec::PrivateData:
        case FieldSpec::Clock: {
            // Blocks are whole 64-bit words of at least 8 bytes. Size 4 gives 1 word and size 13
            // gives (13 + 7) / 8 = 2 words, so 8-byte data such as a stored pointer fits aligned.
            const std::size_t words = (std::size_t(std::max(spec.size, 8)) + 7) / 8;
            blocks.push_back(std::make_unique<std::uint64_t[]>(words));
            std::memset(blocks.back().get(), 0xA5, words * 8); // the host's memory is not clean
            context[std::size_t(f)] = blocks.back().get();
            // Only private data is reset through the effect. Data-in ports and the clock keep the
            // fill pattern, and a private block the effect leaves alone shows the pattern instead
            // of zero.
            if (spec.kind == FieldSpec::PrivateData)
                effect->ResetFieldData(f, blocks.back().get(), static_cast<std::uint32_t>(spec.size));
            break;
        }
        case FieldSpec::MidiNode:
            // Every transport field shares the one transport node. Other nodes get a MidiNode
            // each, kept in midiInputs or midiOutputs in field order.
            if (spec.nodeType == AAX_eMIDINodeType_Transport) {
                // Casting to the interface before storing it as void* gives the pointer the plugin
                // will cast back to AAX_IMIDINode*.
                context[std::size_t(f)] = static_cast<AAX_IMIDINode*>(&transportNode);
            } else {
                auto& nodes = spec.nodeType == AAX_eMIDINodeType_LocalInput ? midiInputs : midiOutputs;
                nodes.push_back(std::make_unique<MidiNode>());
                context[std::size_t(f)] = static_cast<AAX_IMIDINode*>(nodes.back().get());
            }
            break;
        }
    }
}

Instance::~Instance()
{
    // The GUI is uninitialised and destroyed before the effect, because it was initialised with a
    // pointer to that effect.
    if (guiObject)
        guiObject->Uninitialize();
    guiObject.reset();
    effect.reset();
}

AAX_Result Instance::edit(HostEdit::Kind kind, AAX_CParamID id, double value)
{
    // Edits the plugin posts are only recorded, in order. The host does not apply them, so a test
    // decides whether to answer with automate().
    edits.push_back({kind, id, value});
    return 0;
}

AAX_Result Instance::automate(const char* id, double value)
{
    // A rejected value stops here, so no coefficients are generated for it.
    const AAX_Result result = effect->UpdateParameterNormalizedValue(id, value);
    if (result != 0)
        return result;
    return effect->GenerateCoefficients();
}

std::vector<std::vector<float>> Instance::render(const std::vector<std::vector<float>>& inputs, int frames, float fill)
{
    // Output channels are the main stem's channels times one plus the aux stem count. Stereo with
    // one aux stem gives 2 * 2 = 4 channels, each starting at fill.
    const int outChannels = AAX_STEM_FORMAT_CHANNEL_COUNT(outputFormat) * (1 + int(component.auxStems.size()));
    // Inputs are copied so the process procedure gets writable buffers without touching the
    // caller's vectors. Negative frames give empty output channels.
    std::vector<std::vector<float>> ins = inputs;
    std::vector<std::vector<float>> outs(std::size_t(outChannels), std::vector<float>(std::size_t(std::max(frames, 0)), fill));
    inputPointers.clear();
    for (auto& channel : ins)
        inputPointers.push_back(channel.data());
    outputPointers.clear();
    for (auto& channel : outs)
        outputPointers.push_back(channel.data());
    // Fields 0 and 2 carry the input and output pointer arrays. The pointer vectors are members so
    // the arrays outlive the call, and they are rebuilt on each render because the channel buffers
    // are new each time.
    context[0] = inputPointers.empty() ? nullptr : inputPointers.data();
    context[2] = outputPointers.empty() ? nullptr : outputPointers.data();
    bufferLength = frames;
    if (component.fields.count(kTransportField) != 0)
        context[kTransportField] = connectTransport ? static_cast<AAX_IMIDINode*>(&transportNode) : nullptr;
    void* instances[2] = {nullptr, context.data()}; // hosts may pass empty slots
    // The process procedure gets begin and end pointers over the instance list: two entries, the
    // first null. It returns nothing, so results are read from outs and the MIDI nodes.
    component.process(instances, instances + 2);
    return outs;
}

std::vector<char> Instance::saveChunk()
{
    std::uint32_t size = 0;
    // A failed size query or a failed fetch gives an empty vector.
    if (effect->GetChunkSize(kStateChunk, &size) != 0)
        return {};
    // Allocates room for the header and the reported size plus one byte; fSize tells the effect
    // how much room it has.
    std::vector<char> chunk(kAAX_ChunkHeaderSize + size + 1);
    auto* header = reinterpret_cast<AAX_SPlugInChunk*>(chunk.data());
    header->fSize = static_cast<std::int32_t>(size);
    header->fChunkID = kStateChunk;
    if (effect->GetChunk(kStateChunk, header) != 0)
        return {};
    // The effect may report a smaller fSize than it was given, and the chunk is cut to the header
    // plus that size.
    chunk.resize(kAAX_ChunkHeaderSize + std::size_t(header->fSize));
    return chunk;
}

AAX_Result Instance::restoreChunk(const std::vector<char>& chunk)
{
    // Aligned copy with room for the data the header declares, as the host keeps it.
    std::size_t bytes = std::max(chunk.size(), sizeof(AAX_SPlugInChunk));
    // With a full header present, the buffer also grows to the size the header declares, a
    // negative size counting as 0. A header declaring 100 bytes with 12 present gives header plus
    // 100 bytes, the rest zero.
    if (chunk.size() >= kAAX_ChunkHeaderSize) {
        const auto* header = reinterpret_cast<const AAX_SPlugInChunk*>(chunk.data());
        bytes = std::max(bytes, kAAX_ChunkHeaderSize + std::size_t(std::max(header->fSize, 0)));
    }
    // uint64 storage gives 8-byte alignment, and bytes beyond the given chunk are
    // value-initialised to zero.
    std::vector<std::uint64_t> storage((bytes + 7) / 8);
    std::memcpy(storage.data(), chunk.data(), chunk.size());
    return effect->SetChunk(kStateChunk, reinterpret_cast<const AAX_SPlugInChunk*>(storage.data()));
}

AAX_CEffectGUI& Instance::gui()
{
    if (!guiObject) {
        // The GUI object is made on the first call only. A null factory result throws, and at()
        // throws when no GUI procedure was registered.
        auto create = reinterpret_cast<AAX_CEffectGUICreateProc>(
            effectDescription.procedures.at(kAAX_ProcPtrID_Create_EffectGUI));
        guiObject.reset(create());
        if (!guiObject)
            throw std::runtime_error("no GUI object");
        guiObject->Initialize(effect.get());
    }
    return *guiObject;
}

} // namespace aaxhost
