#pragma once
// The plug-in object's observer registrations: code -> observers in registration order, no duplicates.
//
// Threads and guarantees:
// - notify() runs on any thread, the audio thread included. It is wait-free: it never takes a lock, never
//   allocates and never waits; it walks an immutable snapshot of the table.
// - add() and remove() run on any non-audio thread, also from inside an observer's own notify (on that
//   thread or another one) without deadlock. They allocate and take a short writer mutex that notify()
//   never touches. A change takes effect for every notification that starts after the call returns; a
//   fan-out already running keeps the snapshot it started with.
// - Once remove() returns, the removed observer is never called again for that code: remove() waits for
//   calls of it still running on other threads. A call running on the removing thread itself (an observer
//   removing itself or another from inside notify) is not waited for; it is the one in progress. An
//   observer's notify must therefore never wait for a thread that may be removing that observer.
// - Snapshots replaced by add()/remove() are freed once no notification can still hold them: at the next
//   change or reclaim() that finds no notification running, and in the destructor.

#include "toolkit_multiwindow/PluginInterface.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace Toolkit {

class ObserverTable {
public:
    ObserverTable();
    ~ObserverTable();
    ObserverTable(const ObserverTable&) = delete;
    ObserverTable& operator=(const ObserverTable&) = delete;

    // Registers observer for code (code >= 0); an observer already registered for code is not added again.
    void add(PluginObserver* observer, int code);
    // Unregisters observer for code, or for every code when code is kObserverAllCodes.
    void remove(PluginObserver* observer, int code);
    // Calls every observer of code in registration order, each even after one has answered false.
    // Returns false when code has no observer, else the logical AND of the answers.
    bool notify(int code, void* data);
    // Frees replaced snapshots when no notification is running; never waits. Call on a non-audio thread.
    void reclaim();

    bool isRegistered(PluginObserver* observer, int code) const;
    std::size_t observerCount(int code) const;

private:
    struct Registration {
        PluginObserver* observer;
        int code;
        std::atomic<bool> live{true};
        std::atomic<int> calls{0};
    };
    struct CodeEntry {
        int code;
        std::vector<Registration*> registrations; // registration order
    };
    struct Snapshot {
        std::vector<CodeEntry> entries; // ascending code
        const CodeEntry* find(int code) const;
    };

    template <typename Visit>
    void withSnapshot(Visit&& visit) const;
    void publish(const Snapshot* next, const std::vector<Registration*>& removed);
    void reclaimLocked();
    static void waitForOtherCalls(const Registration* registration);

    std::atomic<const Snapshot*> current;
    mutable std::atomic<int> activeNotifications{0};
    std::atomic<int> removalsWaiting{0}; // removers still reading their retired registrations
    std::mutex writerMutex; // guards the retired lists and serialises writers
    std::vector<const Snapshot*> retiredSnapshots;
    std::vector<Registration*> retiredRegistrations;
};

} // namespace Toolkit
