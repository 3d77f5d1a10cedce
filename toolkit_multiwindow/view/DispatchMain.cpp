/*
 * Records which thread is the main thread and implements the dispatcher. A producer on the main
 * thread runs its callable at once unless forceAsync is set. Otherwise it moves the callable and
 * its optional guard into one of two bounded rings and adds to the eventfd counter. pump(), on the
 * main thread, clears the counter and drains both rings. The main thread id is kept in one atomic
 * shared by every function here, filled at load time, lazily on first query, or by
 * setMainThreadId.
 */
#include "toolkit_multiwindow/view/DispatchMain.h"

#include "common/utils/ThreadUtils.h"

#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace hqz::utils {

namespace {

// Ids are stored as uint32_t widened to int64_t, so -1 can never be a real id. It marks "not yet
// detected", which is distinct from 0, the value setMainThreadId uses for "none known".
constexpr int64_t notDetected = -1;
std::atomic<int64_t> mainThread{notDetected};

// The initial thread of the process bears the process id.
uint32_t detectMainThread()
{
    return static_cast<uint32_t>(getpid());
}

// Recorded while the module loads, before any plug-in object exists.
const bool mainThreadRecorded = [] {
    int64_t expected = notDetected;
    // Replaces only the marker, so an id already stored by setMainThreadId is kept.
    mainThread.compare_exchange_strong(expected, detectMainThread());
    return true;
}();

} // namespace

uint32_t mainThreadId()
{
    int64_t id = mainThread.load(std::memory_order_relaxed);
    // Covers callers that run before the load-time initializer. The compare-exchange lets an id
    // stored concurrently by setMainThreadId win over detection.
    if (id == notDetected) {
        int64_t expected = notDetected;
        mainThread.compare_exchange_strong(expected, detectMainThread());
        id = mainThread.load(std::memory_order_relaxed);
    }
    return static_cast<uint32_t>(id);
}

void setMainThreadId(uint32_t id)
{
    mainThread.store(id);
}

bool isMainThread()
{
    const uint32_t id = mainThreadId();
    // With id 0 no thread matches, so every dispatch is queued rather than run inline.
    return id != 0 && id == hqz::currentThreadId();
}

std::shared_ptr<DispatchMain> DispatchMain::getInstance()
{
    static std::mutex mutex;
    // A weak reference, so the dispatcher dies with its last holder and a later call builds a
    // fresh one. The mutex keeps two threads from each creating their own.
    static std::weak_ptr<DispatchMain> instance;
    std::lock_guard guard(mutex);
    if (auto live = instance.lock())
        return live;
    auto created = std::make_shared<DispatchMain>();
    instance = created;
    return created;
}

DispatchMain::DispatchMain() : eventFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    (void)mainThreadRecorded;
}

DispatchMain::~DispatchMain()
{
    if (eventFd >= 0)
        close(eventFd);
}

void DispatchMain::dispatch(InplaceFunction callable, bool forceAsync, DispatchGuard guard)
{
    if (!forceAsync && isMainThread()) {
        callable();
        return;
    }
    enqueue(smallRequests, std::move(callable), std::move(guard));
}

void DispatchMain::dispatchFunction(std::function<void()> callable, bool forceAsync, DispatchGuard guard)
{
    if (!forceAsync && isMainThread()) {
        callable();
        return;
    }
    enqueue(functionRequests, std::move(callable), std::move(guard));
}

template <typename Callable>
void DispatchMain::enqueue(BoundedMpmcQueue<Request<Callable>>& ring, Callable&& callable, DispatchGuard&& guard)
{
    if (eventFd < 0) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Request<Callable> request;
    // hasGuard tells "no guard" apart from a guard whose object has already died; an empty
    // weak_ptr alone would look the same in both cases.
    request.hasGuard = guard.has_value();
    if (guard)
        request.guard = std::move(*guard);
    request.callable = std::move(callable);
    if (!ring.tryEnqueue(std::move(request)))
        dropped.fetch_add(1, std::memory_order_relaxed);
    wake();
}

void DispatchMain::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof(one));
}

template <typename Callable>
std::size_t DispatchMain::drain(BoundedMpmcQueue<Request<Callable>>& ring)
{
    std::size_t ran = 0;
    Request<Callable> request;
    while (ring.tryDequeue(request)) {
        // Hold the guarded object for the whole call, so it cannot die half-way through.
        std::shared_ptr<const void> keepAlive = request.guard.lock();
        // Unguarded requests always run; guarded ones run only when lock() found their object
        // alive.
        if (!request.hasGuard || keepAlive) {
            try {
                request.callable();
                ++ran;
            } catch (...) {
                failed.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // Resetting destroys the callable and the guard here, on the pumping thread, rather than
        // leaving them in the reused local until the next dequeue.
        request = Request<Callable>();
    }
    return ran;
}

std::size_t DispatchMain::pump()
{
    if (eventFd >= 0) {
        uint64_t posted = 0;
        // The counter is cleared before draining. A request queued after this read writes the
        // eventfd again, so the run loop is woken for it rather than missing it. The fd is
        // non-blocking, so a zero counter only makes the read fail.
        [[maybe_unused]] const ssize_t got = read(eventFd, &posted, sizeof(posted));
    }
    const std::size_t ran = drain(smallRequests);
    return ran + drain(functionRequests);
}

} // namespace hqz::utils
