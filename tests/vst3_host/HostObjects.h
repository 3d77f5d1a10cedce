#pragma once
// Host-side objects of the test host: an in-memory stream, parameter-change queues, an event list, a
// component handler that records what reaches it (and on which thread), and a host context offering the
// application name and a run loop. Objects are owned by the test; their reference counts are only
// watched, never used to delete.

#include "platform/vst3/Controller.h"
#include "toolkit_multiwindow/wrappers/HostExtensions.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Counts references so that tests can check that the plug-in gives back what it took.
template <typename Interface>
class Counted : public Interface {
public:
    uint32 addRef() override { return ++refs; }
    uint32 release() override { return --refs; }
    int references() const { return refs; }

protected:
    bool answers(const TUID iid, void** obj, const Uid& id, void* face)
    {
        if (!sameUid(iid, id))
            return false;
        addRef();
        *obj = face;
        return true;
    }
    std::atomic<int> refs{1};
};

class MemoryStream final : public Counted<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> bytes) : data(std::move(bytes)) {}
    tresult queryInterface(const TUID iid, void** obj) override;
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    std::vector<unsigned char> data;
    int64 position = 0;
};

class ValueQueue final : public Counted<IParamValueQueue> {
public:
    explicit ValueQueue(ParamID id) : id(id) {}
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return static_cast<int32>(points.size()); }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChanges final : public Counted<IParameterChanges> {
public:
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    int32 getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* getParameterData(int32 index) override;
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override;
    // A queue for id with the given points, each at sample offset 8 x its position.
    void add(ParamID id, std::vector<ParamValue> values);

    std::deque<ValueQueue> queues; // stable addresses
};

class EventList final : public Counted<IEventList> {
public:
    tresult queryInterface(const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    int32 getEventCount() override { return static_cast<int32>(events.size()); }
    tresult getEvent(int32 index, Event& e) override;
    tresult addEvent(Event& e) override;

    std::vector<Event> events;
};

struct HandlerCall {
    enum Kind { Begin, Perform, End, Restart, Dirty } kind; // Dirty: setDirty, its state in flags
    ParamID id;
    double value;
    int32 flags;
    bool onMainThread;
};

class ComponentHandler final : public Counted<IComponentHandler>, public IComponentHandler2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return Counted<IComponentHandler>::addRef(); }
    uint32 release() override { return Counted<IComponentHandler>::release(); }
    tresult setDirty(TBool state) override { return record({HandlerCall::Dirty, 0, 0.0, state, false}); }
    tresult requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult startGroupEdit() override { return kResultFalse; }
    tresult finishGroupEdit() override { return kResultFalse; }
    tresult beginEdit(ParamID id) override { return record({HandlerCall::Begin, id, 0.0, 0, false}); }
    tresult performEdit(ParamID id, ParamValue v) override { return record({HandlerCall::Perform, id, v, 0, false}); }
    tresult endEdit(ParamID id) override { return record({HandlerCall::End, id, 0.0, 0, false}); }
    tresult restartComponent(int32 flags) override { return record({HandlerCall::Restart, 0, 0.0, flags, false}); }

    int count(HandlerCall::Kind kind) const;
    std::vector<HandlerCall> calls;

private:
    tresult record(HandlerCall call);
};

struct HostMessage {
    int32 id;
    std::vector<unsigned char> payload;
};

class HostContext final : public Counted<IHostApplication>, public Linux::IRunLoop, public nks::INKSHostMessages {
public:
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return Counted<IHostApplication>::addRef(); }
    uint32 release() override { return Counted<IHostApplication>::release(); }
    tresult getName(String128 name) override;
    tresult createInstance(TUID, TUID, void** obj) override { *obj = nullptr; return kResultFalse; }
    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultFalse; }
    tresult unregisterTimer(Linux::ITimerHandler*) override { return kResultFalse; }

    std::intptr_t sendMessage(int32 messageId, int32 size, const void* payload, float value) override;

    // One turn of the run loop: calls the handler when its descriptor is readable. True when it was.
    bool runOnce();

    bool offerRunLoop = true;
    bool offerMessages = false;
    std::vector<HostMessage> messages;
    Linux::IEventHandler* handler = nullptr;
    int fd = -1;
};

// One block of a stereo input bus to a stereo output bus through process(); the outputs start at -9.
// result receives process()'s answer.
std::vector<std::vector<float>> processStereo(IAudioProcessor& processor, const std::vector<std::vector<float>>& input,
                                              tresult& result);

} // namespace host
