#pragma once
// Running work on the main thread.
//
// The main thread is the process's initial thread (its kernel id equals the process id). It owns the
// editor's windows; code on other threads (audio thread, pools, timers, host threads) hands work to it
// through the process-wide hqz::utils::DispatchMain.
//
// hqz::utils::DispatchMain keeps two lock-free rings of 4096 requests each: one of hqz::InplaceFunction
// (filled by dispatch(), never allocates) and one of std::function (filled by dispatchFunction(), which
// allocates for large callables). Every deferred request writes to an eventfd (wakeFd()); whoever runs the
// main thread's loop — the host's run loop, the editor's timer, every adapter entry made on the main
// thread — calls pump(), which runs the queued requests on the calling thread. Tests call pump() directly.
//
// A request may carry a guard (a weak reference to any object): it then runs only while the guard's object
// lives, and the object is kept alive for the duration of the call. A request taken from a ring is moved
// out of its cell and destroyed on the thread that pumps, never later by a producer. A full ring, or a
// dispatcher without an eventfd, drops the request (counted in droppedRequests(), not reported to the
// caller). Requests still queued when the dispatcher is destroyed are destroyed unrun.

#include "common/utils/BoundedMpmcQueue.h"
#include "common/utils/InplaceFunction.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace hqz::utils {

using DispatchGuard = std::optional<std::weak_ptr<const void>>;

// True on the main thread (see above). False on every thread while no main thread is known.
bool isMainThread();

// The main thread's kernel id, 0 when none is known.
uint32_t mainThreadId();

// Replaces the main thread's id; 0 means "no main thread known", so that every dispatch is deferred.
// For tests (and embedders whose main thread is not the initial one).
void setMainThreadId(uint32_t id);

class DispatchMain
{
public:
    static constexpr std::size_t ringCapacity = 4096;

    // The live process-wide dispatcher, or a new one when none is alive. Holders keep the returned pointer
    // for as long as they need the dispatcher; it dies with its last holder.
    static std::shared_ptr<DispatchMain> getInstance();

    DispatchMain();
    DispatchMain(const DispatchMain&) = delete;
    DispatchMain& operator=(const DispatchMain&) = delete;
    ~DispatchMain();

    // Any thread. On the main thread without forceAsync the callable runs at once (the guard is not
    // consulted). Otherwise it is queued and the call returns; it never blocks and never allocates.
    void dispatch(InplaceFunction callable, bool forceAsync = false, DispatchGuard guard = std::nullopt);

    // The same for callables too large for the in-place buffer; may allocate (never on the audio thread).
    void dispatchFunction(std::function<void()> callable, bool forceAsync = false,
                          DispatchGuard guard = std::nullopt);

    // Main thread. Runs every request queued so far, oldest first (the in-place ring before the other),
    // and returns how many ran. A request that throws is counted in failedRequests(); pumping goes on.
    std::size_t pump();

    // Readable while requests may be waiting; for the host's run loop. -1 when it could not be created.
    int wakeFd() const { return eventFd; }

    uint64_t droppedRequests() const { return dropped.load(std::memory_order_relaxed); }
    uint64_t failedRequests() const { return failed.load(std::memory_order_relaxed); }

private:
    template <typename Callable>
    struct Request
    {
        bool hasGuard = false;
        std::weak_ptr<const void> guard;
        Callable callable;
    };

    template <typename Callable>
    void enqueue(BoundedMpmcQueue<Request<Callable>>& ring, Callable&& callable, DispatchGuard&& guard);
    template <typename Callable>
    std::size_t drain(BoundedMpmcQueue<Request<Callable>>& ring);
    void wake();

    BoundedMpmcQueue<Request<InplaceFunction>> smallRequests{ringCapacity};
    BoundedMpmcQueue<Request<std::function<void()>>> functionRequests{ringCapacity};
    int eventFd = -1;
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> failed{0};
};

} // namespace hqz::utils
