#include "toolkit_multiwindow/wrappers/RunLoopDescriptors.h"

#include <algorithm>
#include <vector>

namespace Toolkit::vst3 {

using namespace Steinberg;

namespace {

void wakeWatchers(int fd);

// The handler a run loop holds for one descriptor. `live` is cleared when the registration goes, so that a
// host calling it late reaches nothing.
class DescriptorHandler final : public RunLoopHandler<Linux::IEventHandler>
{
  public:
    explicit DescriptorHandler(int fd) : fd(fd) {}
    void onFDIsSet(Linux::FileDescriptor) override
    {
        if (!live)
            return;
        addRef(); // a watcher may take the registration away from inside
        wakeWatchers(fd);
        release();
    }

    const int fd;
    bool live = true;
};

struct Registration
{
    Linux::IRunLoop* loop;
    int fd;
    DescriptorHandler* handler;
    bool registered; // the loop accepted the handler (as far as we know)
};

struct Watch
{
    DescriptorWatcher* watcher;
    Linux::IRunLoop* loop;
    int fd;
};

struct State
{
    std::vector<Registration> registrations;
    std::vector<Watch> watches;
};

// Made with the first watch and deleted with the last, so that nothing is left behind when the last editor
// and effect have gone (the library may be unloaded then).
State* state = nullptr;

bool watching(DescriptorWatcher* watcher, int fd)
{
    return state != nullptr &&
           std::any_of(state->watches.begin(), state->watches.end(),
                       [&](const Watch& w) { return w.watcher == watcher && w.fd == fd; });
}

void wakeWatchers(int fd)
{
    if (state == nullptr)
        return;
    std::vector<DescriptorWatcher*> toWake;
    for (const Watch& w : state->watches)
        if (w.fd == fd && std::find(toWake.begin(), toWake.end(), w.watcher) == toWake.end())
            toWake.push_back(w.watcher);
    for (DescriptorWatcher* watcher : toWake)
        if (watching(watcher, fd)) // an earlier one may have let it go
            watcher->descriptorReady();
}

bool tryRegister(Registration& r)
{
    r.registered = r.loop->registerEventHandler(r.handler, r.fd) == kResultOk;
    return r.registered;
}

// A registration of fd went away from its loop. A host whose loops share one table of descriptors may have
// refused the others' handlers or let this one replace them, and the unregister may have taken the
// descriptor from all of them: every other loop's registration of fd is made again.
void renewRegistrations(int fd)
{
    if (state == nullptr)
        return;
    for (std::size_t i = 0; i < state->registrations.size(); ++i) {
        Registration& r = state->registrations[i];
        if (r.fd != fd)
            continue;
        if (r.registered)
            r.loop->unregisterEventHandler(r.handler);
        tryRegister(state->registrations[i]);
    }
}

void dropRegistrationIfUnused(Linux::IRunLoop* loop, int fd)
{
    if (state == nullptr)
        return;
    const bool used = std::any_of(state->watches.begin(), state->watches.end(),
                                  [&](const Watch& w) { return w.loop == loop && w.fd == fd; });
    if (used)
        return;
    auto found = std::find_if(state->registrations.begin(), state->registrations.end(),
                              [&](const Registration& r) { return r.loop == loop && r.fd == fd; });
    if (found == state->registrations.end())
        return;
    const Registration gone = *found;
    state->registrations.erase(found);
    gone.handler->live = false;
    if (gone.registered)
        gone.loop->unregisterEventHandler(gone.handler);
    gone.handler->release();
    gone.loop->release();
    if (gone.registered)
        renewRegistrations(fd);
}

void deleteStateWhenEmpty()
{
    if (state != nullptr && state->watches.empty() && state->registrations.empty()) {
        delete state;
        state = nullptr;
    }
}

} // namespace

void watchDescriptor(DescriptorWatcher* watcher, Linux::IRunLoop* loop, int fd)
{
    if (watcher == nullptr || loop == nullptr || fd < 0)
        return;
    stopWatchingDescriptor(watcher);
    if (state == nullptr)
        state = new State;
    state->watches.push_back({watcher, loop, fd});
    const bool registered =
        std::any_of(state->registrations.begin(), state->registrations.end(),
                    [&](const Registration& r) { return r.loop == loop && r.fd == fd; });
    if (registered)
        return;
    loop->addRef();
    Registration r{loop, fd, new DescriptorHandler(fd), false};
    tryRegister(r);
    state->registrations.push_back(r);
}

void stopWatchingDescriptor(DescriptorWatcher* watcher)
{
    if (state == nullptr)
        return;
    auto found = std::find_if(state->watches.begin(), state->watches.end(),
                              [&](const Watch& w) { return w.watcher == watcher; });
    if (found == state->watches.end())
        return;
    const Watch gone = *found;
    state->watches.erase(found);
    dropRegistrationIfUnused(gone.loop, gone.fd);
    deleteStateWhenEmpty();
}

std::size_t descriptorRegistrations(int fd)
{
    if (state == nullptr)
        return 0;
    return static_cast<std::size_t>(
        std::count_if(state->registrations.begin(), state->registrations.end(),
                      [&](const Registration& r) { return r.fd == fd && r.registered; }));
}

} // namespace Toolkit::vst3
