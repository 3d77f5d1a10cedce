/*
 * Runs one core instance for the host. It publishes the core's parameters to the host's parameter
 * manager, routes automation packets to it, keeps its state as a chunk, answers its notifications,
 * and renders audio and MIDI through the algorithm context. The render procedure finds each
 * instance through the pointer ResetFieldData writes into the kEffect field. render maps host
 * channel pointers onto core channels with the maps setUp computed. render does nothing until
 * EffectInit has run setUp to its end, and hostSettingCount keeps values the host just set from
 * being sent back to it.
 */
#include "toolkit_multiwindow/wrappers/AAXWrapperParameters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace Toolkit::aax {

namespace {

// ProcessContext state bits.
constexpr std::uint32_t kPlaying = 2;
constexpr std::uint32_t kCycleActive = 4;
constexpr std::uint32_t kTimeValid = 0x3E00; // project music, tempo, bar, cycle and signature valid

// A field of the algorithm context is a pointer: to the data (audio pointer arrays, the buffer length,
// private blocks) or to a MIDI node.
template <typename T>
T* fieldAs(void* const* context, AAX_CFieldIndex index)
{
    // Nothing is checked here: the index must be a field the component was described with.
    return static_cast<T*>(context[index]);
}

} // namespace

AAX_CEffectParameters* AaxWrapperParameters::Create()
{
    try {
        return new AaxWrapperParameters();
    } catch (...) {
        return nullptr;
    }
}

// begin and end bound the host's array of context pointers; null entries and contexts whose
// instance pointer is null are skipped.
void AaxWrapperParameters::renderContexts(void* const begin[], const void* end)
{
    for (void* const* entry = begin; entry != nullptr && entry != end; ++entry) {
        auto* const* context = static_cast<void* const*>(*entry);
        if (context == nullptr)
            continue;
        auto* const* self = fieldAs<AaxWrapperParameters*>(context, field::kEffect);
        if (self != nullptr && *self != nullptr)
            (*self)->render(context);
    }
}

// When the core cannot be made, plugin stays null, no observer is registered, and each entry point
// returns early or reports an error.
AaxWrapperParameters::AaxWrapperParameters() : plugin(createNewToolkitPlugin())
{
    if (plugin == nullptr)
        return;
    bypassIndex = plugin->getParameterIndex("bypass");
    // These are the codes handleNotification handles; any other code reaching notify returns
    // false.
    for (int code : {kParameterEditing, kParameterValueChanged, kParameterTitlesChanged, kLatencyChanged,
                     kFillProcessContext, kGetHostName, kGetPluginFormat})
        plugin->addObserver(this, code);
}

AaxWrapperParameters::~AaxWrapperParameters()
{
    if (plugin == nullptr)
        return;
    // A state block still held from the last GetChunkSize goes back to the core before it is
    // stopped; observers are removed before destroy so no notification reaches this object
    // afterwards.
    if (stateBlock != nullptr)
        plugin->freeState(stateBlock);
    plugin->stop();
    plugin->removeObserver(this, kObserverAllCodes);
    plugin->destroy();
}

AAX_Result AaxWrapperParameters::EffectInit()
{
    if (plugin == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    try {
        return setUp();
    } catch (...) { // out of memory while publishing the parameters: the instance stays silent
        return AAX_ERROR_NOT_INITIALIZED;
    }
}

AAX_Result AaxWrapperParameters::setUp()
{
    // Formats outside the table would make the channel counts and maps meaningless: refuse the instance.
    AAX_EStemFormat inFormat = AAX_eStemFormat_None;
    AAX_EStemFormat outFormat = AAX_eStemFormat_None;
    // Without a controller both formats stay None, which passes the check below.
    if (Controller() != nullptr) {
        if (Controller()->GetInputStemFormat(&inFormat) != AAX_SUCCESS)
            inFormat = AAX_eStemFormat_None;
        if (Controller()->GetOutputStemFormat(&outFormat) != AAX_SUCCESS)
            outFormat = AAX_eStemFormat_None;
    }
    if (!isKnownStemFormat(inFormat) || !isKnownStemFormat(outFormat))
        return AAX_ERROR_UNSUPPORTED_FORMAT;

    const int bypass = bypassIndex;
    // The bypass is published under the host's standard bypass id as a two-step switch, and the
    // loop below skips the core's own bypass index.
    if (bypass != -1) {
        auto* parameter = new AAX_CParameter<bool>(cDefaultMasterBypassID, AAX_CString("Bypass"), false,
                                                   AAX_CBinaryTaperDelegate<bool>(),
                                                   AAX_CBinaryDisplayDelegate<bool>("bypass", "on"), true);
        parameter->SetNumberOfSteps(2);
        parameter->SetType(AAX_eParameterType_Discrete);
        mParameterManager.AddParameter(parameter);
        mPacketDispatcher.RegisterPacket(cDefaultMasterBypassID, field::kBypassPort,
                                         BypassPacketHandler(&mParameterManager, this, bypass));
    }
    // The context has data-in ports for at most kMaxParameters parameters.
    const int count = std::min(plugin->getParameterCount(), field::kMaxParameters);
    for (int i = 0; i < count; ++i) {
        if (i == bypass)
            continue;
        const char* id = plugin->getParameterId(i);
        auto* parameter = new AAX_CParameter<float>(id, AAX_CString(plugin->getParameterName(i)),
                                                    plugin->getParameterDefaultValue(i),
                                                    AAX_CLinearTaperDelegate<float>(0.0f, 1.0f),
                                                    DisplayDelegate(plugin, i), plugin->isParameterAutomatable(i));
        parameter->SetNumberOfSteps(0x7FFFFFFF);
        // A packet handler is registered only for parameters the manager accepted; port
        // kFirstParameterPort + i is the port AddComponent made for index i.
        if (mParameterManager.AddParameter(parameter) == AAX_SUCCESS)
            mPacketDispatcher.RegisterPacket(id, field::kFirstParameterPort + i,
                                             PacketHandler(&mParameterManager, this, i));
    }

    // Instruments are set up with no input mask, whatever input format the host reports.
    const std::uint64_t in = plugin->isInstrument() ? 0 : stemFormatToSpeakerMask(inFormat);
    const std::uint64_t out = stemFormatToSpeakerMask(outFormat);
    int buses = 0;
    // This is the same search as in the description: most buses first, within 1024 channels; an
    // output without a mask skips the search.
    if (out != 0)
        for (int n = 1024 / std::popcount(out); n >= 1 && buses == 0; --n)
            if (plugin->isChannelConfigSupported3D(in, out, n))
                buses = n;
    // When no bus count fits, the core is set up with masks 3 and 3 (kStereo in the description)
    // and one bus, and outputBuses stays 1.
    if (buses == 0)
        plugin->setupChannelConfig3D(3, 3, 1);
    else
        plugin->setupChannelConfig3D(in, out, buses);
    outputBuses = std::max(buses, 1);

    plugin->setMaxBlockSize(kMaxBlock);
    // A rate that cannot be read, is not finite or is not positive falls back to 44100.
    AAX_CSampleRate rate = 44100.0f;
    if (Controller() == nullptr || Controller()->GetSampleRate(&rate) != AAX_SUCCESS || !std::isfinite(rate) ||
        rate <= 0.0f)
        rate = 44100.0f;
    plugin->setSampleRate(rate);
    plugin->start();

    hostInputChannels = AAX_STEM_FORMAT_CHANNEL_COUNT(inFormat);
    hostOutputChannels = AAX_STEM_FORMAT_CHANNEL_COUNT(outFormat);
    // silence holds a zero block followed by a discard block; render uses silence for missing
    // inputs and silence + kMaxBlock for unused outputs.
    std::fill(std::begin(silence), std::end(silence), 0.0f);
    inputChannelMap = hostChannelMap(inFormat);
    outputChannelMap = hostChannelMap(outFormat);
    // Set last, so render stays silent when setUp returned early or threw.
    initialized = true;
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::NotificationReceived(AAX_CTypeID type, const void* data, std::uint32_t size)
{
    if (plugin == nullptr)
        return AAX_CEffectParameters::NotificationReceived(type, data, size);
    // Requests get a buffer of the size the core's text answers may need.
    char buffer[kRequestTextCapacity] = {};
    switch (type) {
    case AAX_eNotificationEvent_HostBufferSizeChanged:
    case AAX_eNotificationEvent_ProcessingDomainChanged:
        if (data == nullptr || size < sizeof(std::int32_t))
            return AAX_ERROR_INVALID_ARGUMENT;
        // Only the first four bytes of the host's value are passed, at the start of the buffer;
        // the rest of the buffer stays zero.
        std::memcpy(buffer, data, sizeof(std::int32_t));
        plugin->handleRequest(type == AAX_eNotificationEvent_HostBufferSizeChanged ? "bufferSizeChanged"
                                                                                   : "processingDomainChanged",
                              buffer);
        return AAX_SUCCESS;
    case AAX_eNotificationEvent_EnteringOfflineMode:
        plugin->setOffline(true);
        return AAX_SUCCESS;
    case AAX_eNotificationEvent_ExitingOfflineMode:
        plugin->setOffline(false);
        return AAX_SUCCESS;
    case AAX_eNotificationEvent_TrackNameChanged: {
        // The host's text, which need not be terminated within size bytes.
        if (data == nullptr)
            return AAX_ERROR_INVALID_ARGUMENT;
        const auto* text = static_cast<const char*>(data);
        // The length is capped by size and by one byte less than the buffer, so the zeroed buffer
        // always ends the text: with a 256-byte buffer, a 300-byte name keeps 255 bytes.
        const std::size_t length = strnlen(text, std::min<std::size_t>(size, sizeof buffer - 1));
        std::memcpy(buffer, text, length);
        plugin->handleRequest("hostChannelName", buffer);
        return AAX_SUCCESS;
    }
    default:
        return AAX_CEffectParameters::NotificationReceived(type, data, size);
    }
}

AAX_Result AaxWrapperParameters::ResetFieldData(AAX_CFieldIndex index, void* data, std::uint32_t size) const
{
    // For kEffect the host's field data receives this object's address, which renderContexts reads
    // back; every other field keeps the base behaviour.
    if (index == field::kEffect) {
        if (data == nullptr || size < sizeof(AaxWrapperParameters*))
            return AAX_ERROR_INVALID_ARGUMENT;
        auto* self = const_cast<AaxWrapperParameters*>(this);
        std::memcpy(data, &self, sizeof self);
        return AAX_SUCCESS;
    }
    return AAX_CEffectParameters::ResetFieldData(index, data, size);
}

AAX_Result AaxWrapperParameters::GetNumberOfChunks(std::int32_t* count) const
{
    const AAX_Result result = AAX_CEffectParameters::GetNumberOfChunks(count);
    // One chunk is added after the base class's chunks, and GetChunkIDFromIndex gives kChunkId to
    // that last index.
    if (result == AAX_SUCCESS)
        ++*count;
    return result;
}

AAX_Result AaxWrapperParameters::GetChunkIDFromIndex(std::int32_t index, AAX_CTypeID* id) const
{
    std::int32_t count = 0;
    if (GetNumberOfChunks(&count) == AAX_SUCCESS && index == count - 1) {
        if (id == nullptr)
            return AAX_ERROR_NULL_OBJECT;
        *id = kChunkId;
        return AAX_SUCCESS;
    }
    return AAX_CEffectParameters::GetChunkIDFromIndex(index, id);
}

AAX_Result AaxWrapperParameters::GetChunkSize(AAX_CTypeID id, std::uint32_t* size)
{
    if (id != kChunkId)
        return AAX_CEffectParameters::GetChunkSize(id, size);
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (plugin == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    // Each size query takes fresh state from the core and keeps it for the next GetChunk, so the
    // size given and the data copied belong together; the previous block is freed first.
    if (stateBlock != nullptr)
        plugin->freeState(stateBlock);
    stateBlock = nullptr;
    // A negative length from the core counts as empty, and an empty block is freed at once.
    stateLength = std::max(0, plugin->getState(&stateBlock));
    if (stateLength == 0 && stateBlock != nullptr) {
        plugin->freeState(stateBlock);
        stateBlock = nullptr;
    }
    *size = static_cast<std::uint32_t>(stateLength);
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::GetChunk(AAX_CTypeID id, AAX_SPlugInChunk* chunk)
{
    if (id != kChunkId)
        return AAX_CEffectParameters::GetChunk(id, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // The host made room for the size GetChunkSize gave; less room than the block is refused.
    if (chunk->fSize < stateLength)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    // fSize is set to the block's real length, which may be less than the room given.
    chunk->fSize = stateLength;
    if (stateLength > 0)
        std::memcpy(chunk->fData, stateBlock, static_cast<std::size_t>(stateLength));
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::SetChunk(AAX_CTypeID id, const AAX_SPlugInChunk* chunk)
{
    if (id != kChunkId)
        return AAX_CEffectParameters::SetChunk(id, chunk);
    if (chunk == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    if (plugin == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    // An empty chunk is refused before the core sees it.
    if (chunk->fSize <= 0)
        return AAX_ERROR_INCORRECT_CHUNK_SIZE;
    // The core checks the block and keeps its state when it refuses it; the refusal is reported.
    return plugin->setState(chunk->fData, chunk->fSize) ? AAX_SUCCESS : AAX_ERROR_INVALID_CHUNK_DATA;
}

const char* AaxWrapperParameters::parameterIdentifier(int index) const
{
    if (plugin == nullptr)
        return "";
    // The bypass index gives the host's bypass id, so notifications and clicks name the parameter
    // under the id the host knows.
    return index == bypassIndex && index != -1 ? cDefaultMasterBypassID : plugin->getParameterId(index);
}

bool AaxWrapperParameters::notify(int code, void* data)
{
    try {
        return handleNotification(code, data);
    } catch (...) { // a name that could not be stored
        return true;
    }
}

bool AaxWrapperParameters::handleNotification(int code, void* data)
{
    switch (code) {
    case kParameterEditing:
    case kParameterValueChanged: {
        if (data == nullptr)
            return true;
        // data points to the parameter index.
        const int index = *static_cast<const int*>(data);
        const char* id = parameterIdentifier(index);
        // Editing start and end become touch and release for the host's automation.
        if (code == kParameterEditing) {
            if (plugin->isParameterEditing(index))
                TouchParameter(id);
            else
                ReleaseParameter(id);
        } else if (hostSettingCount <= 0) {
            SetParameterNormalizedValue(id, plugin->getParameterValue(index));
        }
        return true;
    }
    case kLatencyChanged:
        // Without a controller the new latency is not reported.
        if (Controller() != nullptr)
            Controller()->SetSignalLatency(plugin->getLatency());
        return true;
    case kFillProcessContext:
        if (data != nullptr)
            fillProcessContext(*static_cast<ProcessContext*>(data));
        return true;
    case kGetHostName:
        if (data != nullptr)
            copyText("Avid Pro Tools", static_cast<char*>(data), kHostNameCapacity);
        return true;
    case kGetPluginFormat:
        if (data != nullptr)
            copyText("AAX", static_cast<char*>(data), kPluginFormatCapacity);
        return true;
    case kParameterTitlesChanged: {
        struct Titles {
            std::uint32_t count;
            const int* indices;
        };
        const auto* titles = static_cast<const Titles*>(data);
        // The data is read as a count and an array of indices; indices out of range, and
        // parameters not published under the core's id (such as the bypass), are skipped.
        if (titles == nullptr || titles->indices == nullptr)
            return true;
        for (std::uint32_t i = 0; i < titles->count; ++i) {
            const int index = titles->indices[i];
            if (index < 0 || index >= plugin->getParameterCount())
                continue;
            AAX_IParameter* parameter = mParameterManager.GetParameterByID(plugin->getParameterId(index));
            if (parameter == nullptr)
                continue;
            parameter->SetName(AAX_CString(plugin->getParameterName(index)));
            parameter->SetNormalizedDefaultValue(plugin->getParameterDefaultValue(index));
        }
        return true;
    }
    default:
        return false;
    }
}

void AaxWrapperParameters::fillProcessContext(ProcessContext& record)
{
    // These defaults stand when there is no transport: sample 0, stopped, 120 beats per minute,
    // 4/4 and 960000 ticks per beat.
    std::int64_t sampleLocation = 0;
    std::int64_t ticks = 0;
    bool playing = false;
    bool looping = false;
    std::int64_t loopStart = 0;
    std::int64_t loopEnd = 0;
    double tempo = 120.0;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t ticksPerBeat = 960000;
    AAX_EFrameRate frameRate = AAX_eFrameRate_Undeclared;
    std::int64_t barStartTicks = 0;

    // context is the algorithm context of the latest render, so the transport can be reached only
    // after a render has run.
    auto* node = context != nullptr ? fieldAs<AAX_IMIDINode>(context, field::kTransport) : nullptr;
    AAX_ITransport* transport = node != nullptr ? node->GetTransport() : nullptr;
    if (transport != nullptr) {
        transport->GetCurrentNativeSampleLocation(&sampleLocation);
        transport->GetCustomTickPosition(&ticks, sampleLocation);
        transport->IsTransportPlaying(&playing);
        transport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd);
        transport->GetCurrentTempo(&tempo);
        transport->GetCurrentMeter(&numerator, &denominator);
        transport->GetCurrentTicksPerBeat(&ticksPerBeat);
        std::int32_t offset = 0;
        transport->GetTimeCodeInfo(&frameRate, &offset);

        std::int32_t bars = 0;
        std::int32_t beats = 0;
        std::int64_t displayTicks = 0;
        transport->GetBarBeatPosition(&bars, &beats, &displayTicks, sampleLocation);
        // Start of the current bar at a constant tempo and meter from the project start.
        const double samplesPerBeat = tempo > 0.0 ? plugin->getSampleRate() / (tempo / 60.0) : 0.0;
        // The expression is numerator times (bars - 1) beats: in bar 3 of 4/4 it is 8 beats, and
        // at 120 beats per minute and 48000 Hz samplesPerBeat is 24000, so the bar starts at
        // sample 192000.
        const double barStart = std::floor((double(numerator) * bars + 1 - (numerator + 1)) * samplesPerBeat);
        // The start is clamped to the 32-bit range the tick query takes, and a value that is not
        // finite becomes 0.
        const auto barStartSample =
            std::isfinite(barStart) ? static_cast<std::int32_t>(std::clamp(barStart, -2147483648.0, 2147483647.0)) : 0;
        transport->GetCustomTickPosition(&barStartTicks, barStartSample);
    }
    // A tick rate that is not positive falls back to 960000, so the positions in beats never
    // divide by zero.
    const double perBeat = ticksPerBeat > 0 ? double(ticksPerBeat) : 960000.0;

    // The time fields are always marked valid, even when no transport supplied them.
    record.state = kTimeValid | (playing ? kPlaying : 0) | (looping ? kCycleActive : 0);
    record.sampleRate = plugin->getSampleRate();
    record.projectTimeSamples = sampleLocation;
    // Tick positions become beats: 1920000 ticks at 960000 per beat gives 2.0.
    record.projectTimeMusic = double(ticks) / perBeat;
    record.barPositionMusic = double(barStartTicks) / perBeat;
    record.cycleStartMusic = double(loopStart) / perBeat;
    record.cycleEndMusic = double(loopEnd) / perBeat;
    record.tempo = tempo;
    record.timeSigNumerator = numerator;
    record.timeSigDenominator = denominator;
    switch (frameRate) {
    case AAX_eFrameRate_24Frame: record.frameRate = {24, 0}; break;
    case AAX_eFrameRate_2997NonDrop: record.frameRate = {30, 1}; break;
    case AAX_eFrameRate_2997DropFrame: record.frameRate = {30, 3}; break;
    case AAX_eFrameRate_30NonDrop: record.frameRate = {30, 0}; break;
    case AAX_eFrameRate_30DropFrame: record.frameRate = {30, 2}; break;
    case AAX_eFrameRate_23976: record.frameRate = {24, 1}; break;
    // Any other or undeclared rate is reported as 25 frames with no flags.
    default: record.frameRate = {25, 0}; break;
    }
}

void AaxWrapperParameters::clearOutputs(void* const* ctx, int numSamples)
{
    auto* const* outputs = fieldAs<float* const>(ctx, field::kAudioOut);
    if (outputs == nullptr || numSamples <= 0)
        return;
    // Every channel of the main stem and of each further bus is zeroed.
    for (int c = 0; c < hostOutputChannels * outputBuses; ++c)
        if (outputs[c] != nullptr)
            std::fill(outputs[c], outputs[c] + numSamples, 0.0f);
}

void AaxWrapperParameters::readMidiInputs(void* const* ctx, int numSamples)
{
    const int inputs = std::min(plugin->getNumMidiInputs(), field::kMaxMidiNodes);
    for (int l = 0; l < inputs; ++l) {
        auto* node = fieldAs<AAX_IMIDINode>(ctx, field::kFirstMidiInput + l);
        // The first missing node ends the loop, so nodes after it are not read.
        if (node == nullptr)
            break;
        const AAX_CMidiStream* stream = node->GetNodeBuffer();
        if (stream == nullptr || stream->mBuffer == nullptr)
            continue;
        const std::uint32_t count = stream->mBufferSize;
        for (std::uint32_t p = 0; p < count; ++p) {
            const AAX_CMidiPacket& packet = stream->mBuffer[p];
            // Packets timestamped past numSamples are dropped.
            if (packet.mTimestamp > std::uint32_t(numSamples))
                continue;
            PluginEvent event{};
            event.port = l;
            event.sampleOffset = static_cast<std::int32_t>(packet.mTimestamp);
            if (packet.mLength > 0 && packet.mData[0] == 0xF0) {
                // A system-exclusive message runs on through the following packets up to its 0xF7.
                std::uint32_t size = 0;
                bool ended = false;
                std::uint32_t q = p;
                // Gathering stops at the 0xF7, at the end of the stream or when sysexBuffer is
                // full, and each packet gives at most its first 4 data bytes.
                for (; q < count && !ended && size < sizeof sysexBuffer; ++q) {
                    const AAX_CMidiPacket& part = stream->mBuffer[q];
                    const std::uint32_t length = std::min<std::uint32_t>(part.mLength, 4);
                    for (std::uint32_t b = 0; b < length && !ended && size < sizeof sysexBuffer; ++b) {
                        sysexBuffer[size++] = part.mData[b];
                        ended = part.mData[b] == 0xF7;
                    }
                }
                // p moves to the last packet used, so the outer loop resumes after the message.
                p = q - 1;
                event.kind = 1;
                const unsigned char* bytes = sysexBuffer;
                // A kind 1 event carries a pointer to sysexBuffer in its first 8 bytes and the
                // byte count after it; the next system-exclusive message overwrites sysexBuffer.
                std::memcpy(event.data, &bytes, sizeof bytes);
                std::memcpy(event.data + 8, &size, sizeof size);
            } else {
                event.kind = 0;
                // A short message copies up to 4 bytes, and the rest of the event data stays zero.
                std::memcpy(event.data, packet.mData, std::min<std::uint32_t>(packet.mLength, 4));
            }
            plugin->addEvents(&event, 1);
        }
    }
}

void AaxWrapperParameters::writeMidiOutputs(void* const* ctx)
{
    const int outputs = std::min(plugin->getNumMidiOutputs(), field::kMaxMidiNodes);
    const PluginEvent* events = plugin->getOutputEvents();
    const int count = plugin->getNumOutputEvents();
    for (int i = 0; events != nullptr && i < count; ++i) {
        const PluginEvent& event = events[i];
        // Only kind 0 events for an output port that exists are posted; events of any other kind
        // are skipped.
        if (event.kind != 0 || event.port < 0 || event.port >= outputs)
            continue;
        auto* node = fieldAs<AAX_IMIDINode>(ctx, field::kFirstMidiOutput + event.port);
        if (node == nullptr)
            continue;
        AAX_CMidiPacket packet;
        // A negative offset is posted at the start of the block.
        packet.mTimestamp = static_cast<std::uint32_t>(std::max(event.sampleOffset, 0));
        packet.mLength = 4;
        std::memcpy(packet.mData, event.data, 4);
        packet.mIsImmediate = 0;
        node->PostMIDIPacket(&packet);
    }
}

void AaxWrapperParameters::render(void* const* ctx)
{
    if (!initialized || plugin == nullptr)
        return;
    // Kept for fillProcessContext, which reads the transport through it.
    context = ctx;
    const auto* length = fieldAs<const std::int32_t>(ctx, field::kBufferLength);
    const int numSamples = length != nullptr ? *length : 0;
    // The core takes blocks of at most kMaxBlock samples; a longer buffer is silenced, not processed.
    if (numSamples <= 0 || numSamples > kMaxBlock) {
        clearOutputs(ctx, numSamples);
        return;
    }
    const auto* sideChainField = fieldAs<const std::int32_t>(ctx, field::kSideChainIn);
    std::int32_t sideChain = sideChainField != nullptr ? *sideChainField : 0;
    // The side-chain field is used as a host input channel index: 0, a negative or out-of-range
    // index, or a core without side-chain inputs leaves the side chain disconnected.
    if (plugin->getNumSideChainInputs() <= 0 || sideChain < 0 || sideChain > hostInputChannels)
        sideChain = 0;

    if (plugin->getNumMidiInputs() > 0)
        readMidiInputs(ctx, numSamples);

    auto* const* hostInputs = fieldAs<float* const>(ctx, field::kAudioIn);
    auto* const* hostOutputs = fieldAs<float* const>(ctx, field::kAudioOut);
    float* zeros = silence;
    float* discard = silence + kMaxBlock;
    const int coreInputs = std::clamp(plugin->getNumInputChannels(), 0, kMaxCoreChannels);
    const int coreOutputs = std::clamp(plugin->getNumOutputChannels(), 0, kMaxCoreChannels);
    const int hostIns = hostInputs != nullptr ? hostInputChannels : 0;
    const int hostOuts = hostOutputs != nullptr ? hostOutputChannels : 0;
    // Host output channels: the main stem, then one stem per further bus.
    const int hostOutsTotal = hostOuts * outputBuses;

    // For a core with two outputs, a mono host input feeds every core input, other inputs follow
    // inputChannelMap, and missing channels read zeros; core outputs beyond the host's go to the
    // discard block.
    if (coreOutputs == 2) {
        for (int j = 0; j < coreInputs; ++j) {
            if (hostIns == 1)
                inputPointers[j] = hostInputs[0];
            else if (j < hostIns && j < kMaxStemChannels)
                inputPointers[j] = hostInputs[inputChannelMap[std::size_t(j)]];
            else
                inputPointers[j] = zeros;
        }
        for (int k = 0; k < coreOutputs; ++k)
            outputPointers[k] = k < hostOuts && k < kMaxStemChannels ? hostOutputs[outputChannelMap[std::size_t(k)]] : discard;
    } else {
        // Otherwise core channels are taken in groups the size of the host stem: core input j uses
        // group j - j % hostIns plus its mapped place within the group, and only host inputs below
        // hostIns are read.
        for (int j = 0; j < coreInputs; ++j) {
            const int group = hostIns > 0 ? j - j % hostIns : 0;
            const int host = hostIns > 0 && hostIns <= kMaxStemChannels ? group + inputChannelMap[std::size_t(j % hostIns)] : -1;
            inputPointers[j] = host >= 0 && host < hostIns ? hostInputs[host] : zeros;
        }
        for (int k = 0; k < coreOutputs; ++k) {
            // With a stereo host stem and 2 buses, core output 3 goes to host output 2 +
            // outputChannelMap[1], a channel of the second bus, since outputs may reach up to
            // hostOutsTotal.
            const int group = hostOuts > 0 ? k - k % hostOuts : 0;
            const int host = hostOuts > 0 && hostOuts <= kMaxStemChannels ? group + outputChannelMap[std::size_t(k % hostOuts)] : -1;
            outputPointers[k] = host >= 0 && host < hostOutsTotal ? hostOutputs[host] : discard;
        }
    }
    plugin->setSideChainConnected(sideChain > 0);
    // The side-chain channel sits just past the core's main inputs.
    inputPointers[coreInputs] = sideChain > 0 ? hostInputs[sideChain] : zeros;

    plugin->process(inputPointers, outputPointers, numSamples);

    if (plugin->getNumMidiOutputs() > 0)
        writeMidiOutputs(ctx);
}

bool AaxWrapperParameters::DisplayDelegate::ValueToString(float value, AAX_CString* valueString) const
{
    return ValueToString(value, -1, valueString);
}

bool AaxWrapperParameters::DisplayDelegate::ValueToString(float value, std::int32_t maxNumChars,
                                                          AAX_CString* valueString) const
{
    if (valueString == nullptr)
        return true;
    char buffer[kParameterTextCapacity] = {};
    plugin->getParameterEditString(index, value, buffer);
    // Termination is forced in case the core filled the whole buffer.
    buffer[sizeof buffer - 1] = '\0';
    // A host limit from 0 to 62 cuts the text there; -1, passed by the one-argument overload,
    // keeps the whole text.
    if (maxNumChars >= 0 && maxNumChars <= 62)
        buffer[maxNumChars] = '\0';
    try {
        valueString->Set(buffer);
    } catch (...) {
        return false;
    }
    return true;
}

bool AaxWrapperParameters::DisplayDelegate::StringToValue(const AAX_CString& valueString, float* value) const
{
    const float result = plugin->getParameterValueFromString(index, valueString.Get());
    // A negative or NaN result means the core could not read the text, and false is returned.
    if (!(result >= 0.0f) || value == nullptr)
        return false;
    *value = result;
    return true;
}

AAX_Result AaxWrapperParameters::PacketHandler::Call(AAX_CParamID identifier, AAX_CPacket&) const
{
    const AAX_IParameter* parameter = manager->GetParameterByID(identifier);
    float value = 0.0f;
    // The current value is read from the manager and applied; a packet for an unknown id, or a
    // value that cannot be read, changes nothing and still reports success.
    if (parameter != nullptr && parameter->GetValueAsFloat(&value))
        apply(value);
    return AAX_SUCCESS;
}

AAX_Result AaxWrapperParameters::BypassPacketHandler::Call(AAX_CParamID identifier, AAX_CPacket&) const
{
    const AAX_IParameter* parameter = manager->GetParameterByID(identifier);
    bool on = false;
    // Bypass on becomes 1.0 and off becomes 0.0 for the core's bypass parameter.
    if (parameter != nullptr && parameter->GetValueAsBool(&on))
        apply(on ? 1.0f : 0.0f);
    return AAX_SUCCESS;
}

void AaxWrapperParameters::PacketHandler::apply(float value) const
{
    // The count marks any kParameterValueChanged raised inside setParameterValue as the host's own
    // change, so handleNotification does not send the value back to the host; a count rather than
    // a flag also covers nested calls.
    ++owner->hostSettingCount;
    owner->plugin->setParameterValue(index, value);
    --owner->hostSettingCount;
}

} // namespace Toolkit::aax
