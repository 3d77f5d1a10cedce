#pragma once
// Release of process-wide objects when the module unloads.
//
// Objects that the plug-in makes on first use and shares between its instances (engine pools, FFT plans,
// the impulse pack, default models, the log) register here, once per creation, how to release
// themselves. The module's exit (ModuleExit) calls releaseProcessResources: every registered release runs,
// newest first, and is forgotten. An object released this way is made again on its next use and then
// registers again, so a host that keeps the module loaded after ModuleExit, or calls ModuleEntry again,
// loses nothing. A release drops what the object holds (threads joined, memory freed); a caller that
// still holds a shared reference keeps its object until it lets go.
//
// Instances of the plug-in hold a ProcessResources::User for their whole life. While any user is alive,
// releaseProcessResources does nothing and answers false: a host that calls ModuleExit too early never
// pulls an object out from under a live instance.
//
// At process exit and at unload the library's static objects are destroyed, and with them what many
// releases act on. A host may still let its last objects go and call ModuleExit after that (an application
// object made before the library was loaded is destroyed after the library's statics). So the registry
// itself is never destroyed, and it closes before any static object that existed when a release was
// registered is destroyed: from then on releases are dropped without being run, releaseAll answers false,
// and nothing new is registered. Users may come and go at any time. The objects themselves are destroyed
// then only when no user is alive (KeptAtExit): a host that calls exit() while it plays still has threads
// inside the plug-in.
//
// Threads: every function may be called on any thread. Releases run on the caller's thread, one after the
// other, without the registry's lock held (a release may use or register other objects). A release must
// not throw; one that does is skipped. Never called on the audio thread.

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace hqz {

class ProcessResources {
public:
    using Release = std::function<void()>;

    // Registers one release; it runs at most once.
    static void add(Release release);
    // Runs and forgets every registered release, newest first, unless a user is alive or the library's
    // static objects are being or were destroyed. True when it ran.
    static bool releaseAll();
    // Releases registered now.
    static int count();

    // Held by each plug-in instance.
    class User {
    public:
        User();
        ~User();
        User(const User&) = delete;
        User& operator=(const User&) = delete;
    };
    static int liveUsers();
};

// A static object that threads may still use while the process exits.
//
// exit() destroys the static objects on the thread that called it while every other thread of the process
// goes on running: a host's audio thread, our convolution workers, our pools. An object they use must not
// be destroyed under them. KeptAtExit makes its object in place, in its own storage (no allocation), and
// destroys it with the library's static objects (at exit or unload) only when no plug-in instance
// (ProcessResources::User) is alive and, when T has a member `bool inUse() const`, that answers false.
// Otherwise the object stays as it is, reachable, until the process ends; a library unloaded under live
// instances is the host's fault. Declare it static (function-local or at namespace scope).
template <typename T>
class KeptAtExit {
public:
    template <typename... Args>
    explicit KeptAtExit(Args&&... args)
    {
        ::new (static_cast<void*>(storage)) T(std::forward<Args>(args)...);
    }
    KeptAtExit(const KeptAtExit&) = delete;
    KeptAtExit& operator=(const KeptAtExit&) = delete;

    ~KeptAtExit()
    {
        if (ProcessResources::liveUsers() > 0)
            return;
        if constexpr (requires(const T& object) { object.inUse(); }) {
            if (get().inUse())
                return;
        }
        get().~T();
    }

    T& get() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
    const T& get() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage)); }
    T& operator*() noexcept { return get(); }
    const T& operator*() const noexcept { return get(); }
    T* operator->() noexcept { return &get(); }
    const T* operator->() const noexcept { return &get(); }

private:
    alignas(T) unsigned char storage[sizeof(T)];
};

// One process-wide object, made on first use and released with the process resources. Keep it in static
// storage. get() answers the live object, making it (and registering its release) when there is none; a
// failing maker throws through get() and leaves nothing behind. Any thread. Like KeptAtExit, static
// destruction lets go of the object only when no instance is alive (the pools, the pack and the models
// that running threads use stay until the process ends).
template <typename T>
class ProcessWide {
public:
    explicit ProcessWide(std::function<std::shared_ptr<T>()> maker) : state(std::move(maker)) {}
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;

    std::shared_ptr<T> get()
    {
        std::lock_guard hold(state->lock);
        if (!state->object) {
            state->object = state->maker();
            ProcessResources::add([this] { release(); });
        }
        return state->object;
    }

    // Drops this holder's reference, outside the lock (the object's destructor may take a while).
    void release()
    {
        std::shared_ptr<T> old;
        std::lock_guard hold(state->lock);
        old.swap(state->object);
    }

private:
    struct State {
        explicit State(std::function<std::shared_ptr<T>()> maker) : maker(std::move(maker)) {}
        std::mutex lock;
        std::function<std::shared_ptr<T>()> maker;
        std::shared_ptr<T> object;
    };
    KeptAtExit<State> state;
};

} // namespace hqz
