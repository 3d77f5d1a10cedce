#pragma once
// Descriptors of the process watched by the hosts' run loops on behalf of several objects.
//
// Every editor of the process reads the same X connection, so all views want the same descriptor watched;
// the effects likewise share the main-thread dispatcher's wake-up descriptor. Hosts' run loops differ in
// what they do with a descriptor they already watch: most refuse a second registration, some replace the
// first handler with the second (and an unregister then leaves the descriptor unwatched for both), some
// accept both. A host may also hand every instance the same run loop object or one object each.
//
// So a descriptor is registered once per run loop object, by a handler of its own that wakes every watcher
// of that descriptor (whichever loop saw it ready: the descriptor's events belong to all of them). The
// registration lives while any watcher of that loop and descriptor does. When one is taken away, the
// registrations of the same descriptor on other loop objects are made again (refused ones retried, held
// ones renewed), so that a loop that refused the descriptor, or whose handler was replaced, watches it from
// then on. A watcher whose descriptor no loop accepts is still added: it is then woken only by its own
// means (a view's timer).
//
// Handlers are reference-counted on their own; a host may keep one and call it after it was unregistered:
// it then does nothing.
//
// Threads: main thread only (the host's UI thread). Nothing is locked.

#include "platform/vst3/PlugView.h"

#include <atomic>
#include <cstddef>

namespace Toolkit::vst3 {

// A handler object that a host's run loop holds (Linux::IEventHandler or Linux::ITimerHandler):
// reference-counted on its own, since a host may keep it past its registration, and deleted with its last
// reference.
template <typename Interface> class RunLoopHandler : public Interface
{
  public:
    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return Steinberg::kInvalidArgument;
        *obj = nullptr;
        if (!Steinberg::sameUid(iid, Steinberg::FUnknown::iid) && !Steinberg::sameUid(iid, Interface::iid))
            return Steinberg::kNoInterface;
        addRef();
        *obj = static_cast<Interface*>(this);
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 addRef() override { return ++refs; }
    Steinberg::uint32 release() override
    {
        const Steinberg::uint32 left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

  protected:
    virtual ~RunLoopHandler() = default;

  private:
    std::atomic<Steinberg::uint32> refs{1};
};

class DescriptorWatcher
{
  public:
    // The descriptor is readable. The watcher may stop watching (and others may) from inside.
    virtual void descriptorReady() = 0;

  protected:
    ~DescriptorWatcher() = default;
};

// Starts watching fd through loop for watcher (a watcher watches one descriptor at a time: a second call
// moves it). The loop is kept referenced while registered. Null loops and negative descriptors are ignored.
void watchDescriptor(DescriptorWatcher* watcher, Steinberg::Linux::IRunLoop* loop, int fd);
// Stops watching; registrations nobody needs any more are taken back from their loops. No effect for a
// watcher that watches nothing.
void stopWatchingDescriptor(DescriptorWatcher* watcher);
// How many run loop objects hold a registration of fd made here (for tests and diagnostics).
std::size_t descriptorRegistrations(int fd);

} // namespace Toolkit::vst3
