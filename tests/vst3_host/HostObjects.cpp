/*
 * Implements the host-side objects of the test host: a growable byte stream, parameter queues and
 * an event list kept in plain containers, a component handler that logs each edit call with the
 * thread it came on, and a host context with an optional run loop and message sink. queryInterface
 * answers through Counted::answers, which adds a reference for each interface it hands out.
 * runOnce is the only code here that calls the plug-in's registered event handler, and the test
 * drives it. processStereo wraps one process() call over a stereo bus pair.
 */
#include "tests/vst3_host/HostObjects.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace host {

// obj is cleared first, so a failed query leaves it null.
tresult MemoryStream::queryInterface(const TUID iid, void** obj)
{
    *obj = nullptr;
    if (answers(iid, obj, FUnknown::iid, this) || answers(iid, obj, IBStream::iid, this))
        return kResultOk;
    return kNoInterface;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    // position may lie past the end after a seek, so available is clamped to 0, and such a read
    // returns 0 bytes with kResultOk.
    const int64 available = std::max<int64>(0, static_cast<int64>(data.size()) - position);
    // For example, with 10 bytes, position 7 and a request for 5, this reads 3.
    const auto n = static_cast<int32>(std::min<int64>(numBytes, available));
    if (n > 0)
        std::memcpy(buffer, data.data() + position, static_cast<std::size_t>(n));
    position += n;
    if (numBytesRead != nullptr)
        *numBytesRead = n;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0 || buffer == nullptr)
        return kInvalidArgument;
    // A write past the end grows the vector, and resize zero-fills any gap left by an earlier seek
    // beyond the end.
    if (static_cast<std::size_t>(position + numBytes) > data.size())
        data.resize(static_cast<std::size_t>(position + numBytes));
    std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = position;
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(data.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // A negative target is refused; a position past the end is allowed.
    if (base + pos < 0)
        return kResultFalse;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kResultFalse;
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

tresult ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // The count before appending is the new point's index; offsets are neither sorted nor checked.
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index)
{
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    index = getParameterCount();
    // A deque keeps earlier queue addresses valid when a new queue is added.
    queues.emplace_back(id);
    return &queues.back();
}

void ParameterChanges::add(ParamID id, std::vector<ParamValue> values)
{
    ValueQueue& queue = queues.emplace_back(id);
    // Points are placed 8 samples apart, so three values land at offsets 0, 8 and 16.
    for (std::size_t i = 0; i < values.size(); ++i)
        queue.points.emplace_back(static_cast<int32>(8 * i), values[i]);
}

tresult EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= getEventCount())
        return kResultFalse;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e)
{
    events.push_back(e);
    return kResultOk;
}

tresult ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    *obj = nullptr;
    // FUnknown goes through the IComponentHandler base to pick one base unambiguously;
    // IComponentHandler2 gets its own subobject pointer.
    if (answers(iid, obj, FUnknown::iid, static_cast<IComponentHandler*>(this))
        || answers(iid, obj, IComponentHandler::iid, static_cast<IComponentHandler*>(this))
        || answers(iid, obj, IComponentHandler2::iid, static_cast<IComponentHandler2*>(this)))
        return kResultOk;
    return kNoInterface;
}

tresult ComponentHandler::record(HandlerCall call)
{
    // On Linux the main thread's tid equals the process id.
    call.onMainThread = syscall(SYS_gettid) == getpid();
    calls.push_back(call);
    return kResultOk;
}

int ComponentHandler::count(HandlerCall::Kind kind) const
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const HandlerCall& c) { return c.kind == kind; }));
}

tresult HostContext::queryInterface(const TUID iid, void** obj)
{
    *obj = nullptr;
    if (answers(iid, obj, FUnknown::iid, static_cast<IHostApplication*>(this))
        || answers(iid, obj, IHostApplication::iid, static_cast<IHostApplication*>(this)))
        return kResultOk;
    // The run loop and the message sink are offered only when their flags are set, so tests can
    // act as hosts that lack them.
    if (offerRunLoop && answers(iid, obj, Linux::IRunLoop::iid, static_cast<Linux::IRunLoop*>(this)))
        return kResultOk;
    if (offerMessages && answers(iid, obj, nks::INKSHostMessages::iid, static_cast<nks::INKSHostMessages*>(this)))
        return kResultOk;
    return kNoInterface;
}

tresult HostContext::getName(String128 name)
{
    const char* text = "Test Host";
    // Widens each ASCII character and copies the terminator too, then stops.
    for (int i = 0;; ++i) {
        name[i] = static_cast<char16>(text[i]);
        if (text[i] == 0)
            break;
    }
    return kResultOk;
}

tresult HostContext::registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor descriptor)
{
    // Only one handler may be registered at a time; a second registration is refused until the
    // first one is unregistered.
    if (h == nullptr || handler != nullptr)
        return kInvalidArgument;
    handler = h;
    fd = descriptor;
    return kResultOk;
}

tresult HostContext::unregisterEventHandler(Linux::IEventHandler* h)
{
    if (h == nullptr || h != handler)
        return kInvalidArgument;
    handler = nullptr;
    fd = -1;
    return kResultOk;
}

std::intptr_t HostContext::sendMessage(int32 messageId, int32 size, const void* payload, float)
{
    const auto* bytes = static_cast<const unsigned char*>(payload);
    messages.push_back({messageId, std::vector<unsigned char>(bytes, bytes + std::max(0, size))});
    // Every message is recorded and answered with 1.
    return 1;
}

bool HostContext::runOnce()
{
    if (handler == nullptr || fd < 0)
        return false;
    // A zero timeout makes poll return at once instead of blocking.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1 || (p.revents & POLLIN) == 0)
        return false;
    handler->onFDIsSet(fd);
    return true;
}

std::vector<std::vector<float>> processStereo(IAudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                              tresult& result)
{
    // input needs two channels; the first sets the frame count, and the second must be at least as
    // long.
    const int32 frames = static_cast<int32>(input[0].size());
    // The inputs are copied, so the plug-in may write to its input buffers without touching the
    // caller's vectors.
    std::vector<std::vector<float>> ins = input;
    // The -9 fill makes any sample the plug-in did not write easy to spot.
    std::vector<std::vector<float>> outs(2, std::vector<float>(static_cast<std::size_t>(frames), -9.0f));
    float* inPointers[2] = {ins[0].data(), ins[1].data()};
    float* outPointers[2] = {outs[0].data(), outs[1].data()};
    AudioBusBuffers inBus{};
    inBus.numChannels = 2;
    inBus.channelBuffers32 = inPointers;
    AudioBusBuffers outBus{};
    outBus.numChannels = 2;
    outBus.channelBuffers32 = outPointers;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    result = processor.process(data);
    return outs;
}

} // namespace host
