/*
 * Keeps observer registrations in immutable snapshots that writers replace copy-on-write: add and
 * remove copy the current Snapshot under writerMutex, edit the copy and publish it with one atomic
 * exchange, while notify and the queries only load the pointer inside withSnapshot. Replaced
 * snapshots and removed Registration objects wait in the retired lists until reclaimLocked finds
 * both activeNotifications and removalsWaiting at zero. Each Registration counts its running
 * calls, and a thread-local stack records which registrations the current thread is inside, so
 * remove can wait for other threads' calls without waiting for its own.
 */
#include "toolkit_multiwindow/ObserverTable.h"

#include <algorithm>
#include <thread>

namespace Toolkit {

namespace {

// Registrations whose observer the current thread is calling right now, innermost last. Deeper nesting
// than the array holds is counted but not recorded (no observer chain of this program comes near it).
constexpr int kMaxTrackedDepth = 32;
// Slots at kMaxTrackedDepth and above are never written or read; waitForOtherCalls scans only the
// first min(tlsDepth, kMaxTrackedDepth) entries.
thread_local const void* tlsCalling[kMaxTrackedDepth];
thread_local int tlsDepth = 0;

// Depth rises even when the array is full, so each destructor's decrement pairs with its
// constructor's increment.
struct CallingScope {
    explicit CallingScope(const void* registration)
    {
        if (tlsDepth < kMaxTrackedDepth)
            tlsCalling[tlsDepth] = registration;
        ++tlsDepth;
    }
    ~CallingScope() { --tlsDepth; }
    CallingScope(const CallingScope&) = delete;
    CallingScope& operator=(const CallingScope&) = delete;
};

struct CountScope {
    explicit CountScope(std::atomic<int>& counter) : counter(counter) { counter.fetch_add(1); }
    ~CountScope() { counter.fetch_sub(1); }
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;
    std::atomic<int>& counter;
};

} // namespace

// Binary search over entries, which every writer keeps in ascending code; with codes 2, 5, 9 a
// search for 4 lands on 5 and yields nullptr.
const ObserverTable::CodeEntry* ObserverTable::Snapshot::find(int code) const
{
    const auto it = std::lower_bound(entries.begin(), entries.end(), code,
                                     [](const CodeEntry& e, int c) { return e.code < c; });
    return (it != entries.end() && it->code == code) ? &*it : nullptr;
}

ObserverTable::ObserverTable() : current(new Snapshot) {}

// Snapshots copy only Registration pointers, so each registration is deleted once: through the
// final snapshot while still registered, otherwise through retiredRegistrations.
ObserverTable::~ObserverTable()
{
    const Snapshot* last = current.load();
    for (const auto& entry : last->entries) {
        for (Registration* r : entry.registrations)
            delete r;
    }
    delete last;
    for (const Snapshot* s : retiredSnapshots)
        delete s;
    for (Registration* r : retiredRegistrations)
        delete r;
}

template <typename Visit>
void ObserverTable::withSnapshot(Visit&& visit) const
{
    // Announce the reader before loading the snapshot: a writer that sees no reader after replacing
    // the snapshot knows that every later reader loads the new one.
    CountScope reading(activeNotifications);
    visit(*current.load());
}

// A duplicate add returns before allocating anything, so it publishes nothing.
void ObserverTable::add(PluginObserver* observer, int code)
{
    if (observer == nullptr || code < 0)
        return;
    std::lock_guard lock(writerMutex);
    const Snapshot* now = current.load();
    if (const CodeEntry* entry = now->find(code)) {
        for (const Registration* r : entry->registrations) {
            if (r->observer == observer)
                return;
        }
    }
    auto* next = new Snapshot(*now);
    auto it = std::lower_bound(next->entries.begin(), next->entries.end(), code,
                               [](const CodeEntry& e, int c) { return e.code < c; });
    // Inserting at the lower_bound position keeps entries ascending, which find relies on.
    if (it == next->entries.end() || it->code != code)
        it = next->entries.insert(it, CodeEntry{code, {}});
    auto* registration = new Registration;
    registration->observer = observer;
    registration->code = code;
    it->registrations.push_back(registration);
    publish(next, {});
}

void ObserverTable::remove(PluginObserver* observer, int code)
{
    if (observer == nullptr)
        return;
    std::vector<Registration*> removed;
    {
        std::lock_guard lock(writerMutex);
        auto* next = new Snapshot(*current.load());
        for (auto& entry : next->entries) {
            if (code != kObserverAllCodes && entry.code != code)
                continue;
            auto& regs = entry.registrations;
            for (auto it = regs.begin(); it != regs.end();) {
                if ((*it)->observer == observer) {
                    removed.push_back(*it);
                    it = regs.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Nothing matched: the copy is discarded and readers keep the current snapshot unchanged.
        if (removed.empty()) {
            delete next;
            return;
        }
        // Dropping emptied codes makes notify answer false for them again, as for a code never
        // registered.
        std::erase_if(next->entries, [](const CodeEntry& e) { return e.registrations.empty(); });
        // Cleared before publishing, so a fan-out still walking the old snapshot skips these
        // observers from now on.
        for (Registration* r : removed)
            r->live.store(false);
        removalsWaiting.fetch_add(1); // keeps the removed registrations alive while we wait below
        publish(next, removed);
    }
    // The wait runs after the mutex is released, so an observer that calls add or remove from its
    // notify on another thread cannot deadlock against this remover.
    for (const Registration* r : removed)
        waitForOtherCalls(r);
    removalsWaiting.fetch_sub(1);
}

bool ObserverTable::notify(int code, void* data)
{
    bool result = false;
    withSnapshot([&](const Snapshot& snapshot) {
        const CodeEntry* entry = snapshot.find(code);
        if (entry == nullptr)
            return;
        result = true;
        for (Registration* r : entry->registrations) {
            // calls is raised before live is read: a remover that cleared live and then sees calls
            // at its own count knows every later call here reads live as false and skips.
            CountScope calling(r->calls);
            if (!r->live.load())
                continue; // removed since this snapshot was published
            CallingScope scope(r);
            // The observer is called before the AND, so every observer runs even after one
            // answered false; answers true, false, true give false.
            result = r->observer->notify(code, data) && result;
        }
    });
    return result;
}

void ObserverTable::reclaim()
{
    // try_to_lock keeps reclaim from blocking behind a writer; when the mutex is busy nothing is
    // freed this time.
    std::unique_lock lock(writerMutex, std::try_to_lock);
    if (lock.owns_lock())
        reclaimLocked();
}

bool ObserverTable::isRegistered(PluginObserver* observer, int code) const
{
    bool found = false;
    withSnapshot([&](const Snapshot& snapshot) {
        if (const CodeEntry* entry = snapshot.find(code))
            found = std::any_of(entry->registrations.begin(), entry->registrations.end(),
                                [&](const Registration* r) { return r->observer == observer; });
    });
    return found;
}

std::size_t ObserverTable::observerCount(int code) const
{
    std::size_t count = 0;
    withSnapshot([&](const Snapshot& snapshot) {
        if (const CodeEntry* entry = snapshot.find(code))
            count = entry->registrations.size();
    });
    return count;
}

void ObserverTable::publish(const Snapshot* next, const std::vector<Registration*>& removed)
{
    // exchange returns the replaced snapshot, which readers that loaded it earlier may still walk,
    // so it is retired rather than deleted.
    retiredSnapshots.push_back(current.exchange(next));
    retiredRegistrations.insert(retiredRegistrations.end(), removed.begin(), removed.end());
    reclaimLocked();
}

void ObserverTable::reclaimLocked()
{
    // A running notification may hold any retired snapshot and a waiting remover still reads its
    // removed registrations, so either postpones all freeing to a later change, reclaim or the
    // destructor.
    if (activeNotifications.load() != 0 || removalsWaiting.load() != 0)
        return;
    for (const Snapshot* s : retiredSnapshots)
        delete s;
    retiredSnapshots.clear();
    for (Registration* r : retiredRegistrations)
        delete r;
    retiredRegistrations.clear();
}

void ObserverTable::waitForOtherCalls(const Registration* registration)
{
    int own = 0;
    // own counts how often this thread is inside this registration's observer, e.g. 1 when an
    // observer removes itself from its notify; those calls cannot finish while it waits, so only
    // calls above that count are awaited.
    for (int i = 0; i < std::min(tlsDepth, kMaxTrackedDepth); ++i)
        own += tlsCalling[i] == registration ? 1 : 0;
    while (registration->calls.load() > own)
        std::this_thread::yield();
}

} // namespace Toolkit
