/*
 * Builds the effect description the host reads when it scans the library. A core made only for the
 * scan supplies the manufacturer, the product names and the channel layouts it accepts.
 * GetEffectDescriptions walks every pair of candidate stem formats, asks the core for the most
 * output buses it takes for each pair, and hands each accepted pair to AddComponent. AddComponent
 * lays out the algorithm context's fields in a fixed order (audio, side chain, bypass and
 * parameter ports, MIDI nodes, transport, the instance pointer) and sets the component's
 * properties. Any failed step or exception ends the scan with an error result.
 */
#include "toolkit_multiwindow/wrappers/AAXDescriptions.h"

#include "toolkit_multiwindow/wrappers/AAXStemFormats.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperGui.h"
#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace Toolkit::aax {

namespace {

// Names longer than this are left out of the host's name lists; a name of exactly 31 bytes is
// still kept.
constexpr std::size_t kMaxNameLength = 31;
constexpr const char* kMidiNodeName = "Tessaran Stage Reverb Lite";

// Node names: the plain name for a single node, else the name and the node number from 1.
void midiNodeName(char (&name)[64], int number, int count)
{
    // With one node the plain name is used; with two or more each node gets its number from 1, so
    // the second of three nodes ends in " 2".
    if (count > 1)
        std::snprintf(name, sizeof name, "%s %d", kMidiNodeName, number);
    else
        std::snprintf(name, sizeof name, "%s", kMidiNodeName);
}

// The names of the package and effect: the core's product texts shorter than 32 bytes, longest first
// (equal lengths in the order asked). Returns how many of names are set; storage holds the answers.
int collectNames(PluginInterface& core, const char* (&names)[3], char (&storage)[2][kRequestTextCapacity])
{
    int count = 0;
    auto add = [&](const char* name) {
        // A null answer or one longer than kMaxNameLength is skipped, so count ends between 0 and
        // 3.
        if (name != nullptr && std::strlen(name) <= kMaxNameLength)
            names[count++] = name;
    };
    // The product text is added first, then the two requested shorter texts; a request that fails
    // adds nothing.
    add(core.getProductText());
    if (core.requestText("shorterProductText", storage[0], sizeof storage[0]))
        add(storage[0]);
    if (core.requestText("shortestProductText", storage[1], sizeof storage[1]))
        add(storage[1]);
    // stable_sort keeps texts of equal length in the order they were added: lengths 20, 12, 20
    // come out as the first, the third, then the second.
    std::stable_sort(names, names + count, [](const char* a, const char* b) { return std::strlen(a) > std::strlen(b); });
    return count;
}

} // namespace

// Fields the core does not use still get private data, so every index from the first parameter
// port to the last MIDI output is filled whatever counts the core reports.
AAX_Result AddComponent(AAX_IEffectDescriptor& descriptor, PluginInterface& core, std::uint64_t inMask,
                        std::uint64_t outMask, int buses)
{
    AAX_IComponentDescriptor* component = descriptor.NewComponentDescriptor();
    if (component == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // A zero input mask takes the output mask's format for the input, so it never becomes
    // AAX_eStemFormat_None here.
    const AAX_EStemFormat inFormat = speakerMaskToStemFormat(inMask != 0 ? inMask : outMask);
    const AAX_EStemFormat outFormat = speakerMaskToStemFormat(outMask);
    const bool sideChain = core.getNumSideChainInputs() > 0;

    component->AddAudioIn(field::kAudioIn);
    // Without side-chain inputs the side-chain field is still reserved as 4 bytes of private data.
    if (sideChain)
        component->AddSideChainIn(field::kSideChainIn);
    else
        component->AddPrivateData(field::kSideChainIn, 4);
    component->AddAudioOut(field::kAudioOut);

    // n, the channels per output stem, picks the bus naming. Bus 3 of a stereo output is "Out
    // 5/6", bus 2 of a six-channel output is "Out 7-12", and the space is dropped once the last
    // number reaches 100.
    const int n = std::popcount(outMask);
    // Bus 1 is the main output added above; this loop adds buses 2 through buses as aux stems in
    // the output format.
    for (int j = 2; j <= buses; ++j) {
        char name[32];
        if (n == 1)
            std::snprintf(name, sizeof name, "Out %d", j);
        else if (n == 2)
            std::snprintf(name, sizeof name, 2 * j >= 100 ? "Out%d/%d" : "Out %d/%d", 2 * j - 1, 2 * j);
        else
            std::snprintf(name, sizeof name, j * n >= 100 ? "Out%d-%d" : "Out %d-%d", (j - 1) * n + 1, j * n);
        component->AddAuxOutputStem(field::kAudioIn, outFormat, name);
    }
    component->AddAudioBufferLength(field::kBufferLength);
    // setUp registers its bypass packet handler on this port.
    component->AddDataInPort(field::kBypassPort, 4, AAX_eDataInPortType_Unbuffered);

    // Layout limits: ports for at most 8192 parameters and 64 MIDI nodes each way.
    const int parameters = std::clamp(core.getParameterCount(), 0, field::kMaxParameters);
    // Ports are made only for the first `parameters` parameters; the rest of the range up to
    // kLastParameterPort is padded with private data.
    for (int i = 0; i < parameters; ++i)
        component->AddDataInPort(field::kFirstParameterPort + i, 4, AAX_eDataInPortType_Unbuffered);
    for (AAX_CFieldIndex f = field::kFirstParameterPort + parameters; f <= field::kLastParameterPort; ++f)
        component->AddPrivateData(f, 4);
    component->AddClock(field::kClock);

    char name[64];
    // Negative counts clamp to 0 and counts above kMaxMidiNodes are cut, the same limit
    // readMidiInputs and writeMidiOutputs apply.
    const int midiInputs = std::clamp(core.getNumMidiInputs(), 0, field::kMaxMidiNodes);
    for (int l = 0; l < midiInputs; ++l) {
        midiNodeName(name, l + 1, midiInputs);
        component->AddMIDINode(field::kFirstMidiInput + l, AAX_eMIDINodeType_LocalInput, name, 0xFFFF);
    }
    for (AAX_CFieldIndex f = field::kFirstMidiInput + midiInputs; f <= field::kLastMidiInput; ++f)
        component->AddPrivateData(f, 4);
    const int midiOutputs = std::clamp(core.getNumMidiOutputs(), 0, field::kMaxMidiNodes);
    for (int m = 0; m < midiOutputs; ++m) {
        midiNodeName(name, m + 1, midiOutputs);
        component->AddMIDINode(field::kFirstMidiOutput + m, AAX_eMIDINodeType_LocalOutput, name, 0xFFFF);
    }
    for (AAX_CFieldIndex f = field::kFirstMidiOutput + midiOutputs; f <= field::kLastMidiOutput; ++f)
        component->AddPrivateData(f, 4);
    // fillProcessContext reads position, tempo and meter through this node.
    component->AddMIDINode(field::kTransport, AAX_eMIDINodeType_Transport, "Transport", 0xFFFF);
    // These 8 bytes hold the instance pointer: ResetFieldData writes it and renderContexts reads
    // it back to find the instance to render.
    component->AddPrivateData(field::kEffect, 8);

    AAX_IPropertyMap* properties = component->NewPropertyMap();
    // When no property map can be made, the function returns before the component is added to the
    // descriptor.
    if (properties == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    properties->AddProperty(AAX_eProperty_ManufacturerID, static_cast<AAX_CPropertyValue>(core.getManufacturerId()));
    properties->AddProperty(AAX_eProperty_ProductID, static_cast<AAX_CPropertyValue>(core.getProductId()));
    properties->AddProperty(AAX_eProperty_CanBypass, 1);
    properties->AddProperty(AAX_eProperty_InputStemFormat, static_cast<AAX_CPropertyValue>(inFormat));
    properties->AddProperty(AAX_eProperty_OutputStemFormat, static_cast<AAX_CPropertyValue>(outFormat));
    if (sideChain)
        properties->AddProperty(AAX_eProperty_SupportsSideChainInput, 1);
    // This is the core's latency at scan time; later changes reach the host through
    // kLatencyChanged.
    properties->AddProperty(AAX_eProperty_LatencyContribution, core.getLatency());
    // The native id is kNativeIdBase minus a value built from the input format's index shifted up
    // 8 bits and the output format's index, so the id depends on both formats of the pair.
    const std::int32_t formatIndices = static_cast<std::int32_t>(static_cast<std::uint32_t>(AAX_STEM_FORMAT_INDEX(inFormat)) << 8) |
                                       AAX_STEM_FORMAT_INDEX(outFormat);
    properties->AddProperty(AAX_eProperty_PlugInID_Native,
                            static_cast<AAX_CPropertyValue>(static_cast<std::uint32_t>(kNativeIdBase) -
                                                            static_cast<std::uint32_t>(formatIndices)));
    properties->AddProperty(AAX_eProperty_UsesClientGUI, 1);

    // Every component shares one render procedure, which finds its instance through the kEffect
    // field.
    component->AddProcessProc_Native(&AaxWrapperParameters::renderContexts, properties, nullptr, nullptr);
    return descriptor.AddComponent(component);
}

} // namespace Toolkit::aax

// The core lives only for the scan and is destroyed by Release on every return path; any
// exception, including one from the host's calls, becomes AAX_ERROR_NULL_OBJECT.
extern "C" AAX_Result GetEffectDescriptions(AAX_ICollection* collection)
{
    using namespace Toolkit::aax;
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    try {
        Toolkit::PluginInterface* core = createNewToolkitPlugin();
        if (core == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        struct Release {
            Toolkit::PluginInterface* core;
            ~Release() { core->destroy(); }
        } release{core};

        const char* names[3] = {};
        char storage[2][Toolkit::kRequestTextCapacity] = {};
        // names point into storage or at the core's own texts, so both must outlive the name loops
        // below.
        const int nameCount = collectNames(*core, names, storage);

        collection->SetManufacturerName(core->getManufacturerText());
        for (int i = 0; i < nameCount; ++i)
            collection->AddPackageName(names[i]);
        collection->SetPackageVersion(core->getVersionNumber());

        AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
        if (descriptor == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        for (int i = 0; i < nameCount; ++i)
            descriptor->AddName(names[i]);
        descriptor->AddCategory(AAX_ePlugInCategory_Reverb);
        descriptor->AddProcPtr(reinterpret_cast<void*>(&AaxWrapperParameters::Create),
                               kAAX_ProcPtrID_Create_EffectParameters);
        descriptor->AddProcPtr(reinterpret_cast<void*>(&AaxWrapperGui::Create), kAAX_ProcPtrID_Create_EffectGUI);

        // accepted records mask pairs that already have a component, so a pair reached again
        // through another candidate is skipped; every candidate outside the table gives mask 0.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> accepted;
        bool monoMonoAdded = false;
        bool monoStereoAdded = false;
        constexpr std::uint64_t kMono = 4;
        constexpr std::uint64_t kStereo = 3;
        for (AAX_EStemFormat a : candidateStemFormats()) {
            for (AAX_EStemFormat b : candidateStemFormats()) {
                const std::uint64_t c = stemFormatToSpeakerMask(a);
                const std::uint64_t d = stemFormatToSpeakerMask(b);
                // An output without a mask is never described; an input mask of 0 is kept and
                // offered to the core as a layout without inputs.
                if (d == 0 || std::find(accepted.begin(), accepted.end(), std::pair{c, d}) != accepted.end())
                    continue;
                int buses = 0;
                // Bus counts are tried from most to fewest, capped so that buses times the output
                // channels stays within 1024: a stereo output starts at 512, and the first count
                // the core accepts is kept.
                for (int n = 1024 / std::popcount(d); n >= 1 && buses == 0; --n)
                    if (core->isChannelConfigSupported3D(c, d, n))
                        buses = n;
                if (buses == 0)
                    continue;
                // Mono to mono and mono to stereo are each described once, whether reached
                // directly or added for a stereo core below; std::exchange sets the flag and
                // returns whether it was already set.
                if (c == kMono && d == kMono) {
                    if (std::exchange(monoMonoAdded, true))
                        continue;
                } else if (c == kMono && d == kStereo) {
                    if (std::exchange(monoStereoAdded, true))
                        continue;
                }
                // Only a stereo core with a single bus gets these extra mono components, each made
                // with one bus.
                if (c == kStereo && d == kStereo && buses == 1) {
                    // A stereo core also serves mono tracks (the instance runs it in stereo).
                    if (!std::exchange(monoMonoAdded, true))
                        if (AAX_Result r = AddComponent(*descriptor, *core, kMono, kMono, 1); r != AAX_SUCCESS)
                            return r;
                    if (!std::exchange(monoStereoAdded, true))
                        if (AAX_Result r = AddComponent(*descriptor, *core, kMono, kStereo, 1); r != AAX_SUCCESS)
                            return r;
                }
                // The pair goes into accepted only after its component is added; a failed
                // component ends the whole scan with its result.
                if (AAX_Result r = AddComponent(*descriptor, *core, c, d, buses); r != AAX_SUCCESS)
                    return r;
                accepted.emplace_back(c, d);
            }
        }
        return collection->AddEffect(kEffectId, descriptor);
    } catch (...) {
        return AAX_ERROR_NULL_OBJECT;
    }
}
