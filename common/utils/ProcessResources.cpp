#include "common/utils/ProcessResources.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// The C++ runtime's registration of exit handlers that belong to one shared object (the one whose
// handle is given): they run at exit or when that object is unloaded, whichever comes first.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dsoHandle);
extern "C" void* __dso_handle;

namespace hqz {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<ProcessResources::Release> releases;
    std::atomic<int> users{0};
    bool closed = false; // the library's static objects are going: nothing is run or registered any more
};

// Never destroyed (and never freed: it lives in the library's own storage), so that instances and
// ModuleExit that come after the library's static destructors still find it.
Registry& registry()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* const instance = new (storage) Registry();
    return *instance;
}

// Runs with the library's static destructors, before those of every static object made before it was
// registered (at process exit, or when the library is unloaded).
void closeRegistry()
{
    Registry& r = registry();
    std::vector<ProcessResources::Release> dropped;
    std::lock_guard hold(r.lock);
    r.closed = true;
    dropped.swap(r.releases); // destroyed without being run, after the lock is let go
}

void closeRegistryAtExit(void*) { closeRegistry(); }

} // namespace

void ProcessResources::add(Release release)
{
    if (!release)
        return;
    Registry& r = registry();
    {
        std::lock_guard hold(r.lock);
        if (r.closed)
            return;
        r.releases.push_back(std::move(release));
    }
    // What this release acts on exists already, so it is destroyed after the registry closes. Registered
    // as this library's own exit handler (its static destructors' list), so that it runs when the library
    // is unloaded too and never after its code is gone; a plain atexit may land in the process's list
    // (a sanitizer's runtime puts it there).
    __cxa_atexit(&closeRegistryAtExit, nullptr, &__dso_handle);
}

bool ProcessResources::releaseAll()
{
    Registry& r = registry();
    if (r.users.load() > 0)
        return false;
    // Releases registered while these run (an object made again meanwhile) stay for the next call.
    std::vector<Release> taken;
    {
        std::lock_guard hold(r.lock);
        if (r.closed)
            return false;
        taken.swap(r.releases);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
        }
    }
    return true;
}

int ProcessResources::count()
{
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    return static_cast<int>(r.releases.size());
}

ProcessResources::User::User() { registry().users.fetch_add(1); }
ProcessResources::User::~User() { registry().users.fetch_sub(1); }

int ProcessResources::liveUsers() { return registry().users.load(); }

} // namespace hqz
