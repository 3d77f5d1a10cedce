#pragma once
// Linking of the plug-in instances of one process.
//
// hqz::common::utils::InterPluginCommunicator is the process-wide registry of linked listeners; every
// listener in it receives each notification that any of them sends, the sender included, on the sending
// thread and within the sending call. Order among listeners carries no meaning.
//
// Threads: add, remove and send may be called from any thread at the same time. The set is guarded by a
// mutex that is never held while a listener runs. Deliveries are serialised by one recursive call mutex
// for the whole communicator (one lock, so re-entrant sends from several threads can never wait on each
// other in a cycle), and remove() waits for a delivery running on another thread: once remove returns
// the listener is never called again, so it may be destroyed. A listener may send, add or remove from
// within its notify (the call mutex is re-entrant on one thread).

#include <memory>
#include <mutex>
#include <unordered_map>

namespace hqz::common::utils {

class InterPluginNotificationListener {
public:
    virtual ~InterPluginNotificationListener() = default;
    virtual void notify(int kind, InterPluginNotificationListener* sender, void* data) = 0;
};

class InterPluginCommunicator {
public:
    // The process's communicator, created on first use (thread-safe) and kept until the process ends.
    static std::shared_ptr<InterPluginCommunicator> getInstance();

    InterPluginCommunicator();
    InterPluginCommunicator(const InterPluginCommunicator&) = delete;
    InterPluginCommunicator& operator=(const InterPluginCommunicator&) = delete;

    // Null is ignored; adding twice keeps one entry.
    void add(InterPluginNotificationListener* listener);
    // Forgets the listener, waiting for a call to it on another thread to finish.
    void remove(InterPluginNotificationListener* listener);
    // Calls notify on every listener registered when the call starts and still registered when its turn
    // comes.
    void send(int kind, InterPluginNotificationListener* sender, void* data);
    std::size_t size() const;

private:
    struct Entry {
        explicit Entry(InterPluginNotificationListener* l) : listener(l) {}
        InterPluginNotificationListener* listener;
        bool registered = true; // guarded by callMutex
    };

    // Never held while callMutex is being acquired.
    mutable std::mutex setMutex;
    std::recursive_mutex callMutex;
    std::unordered_map<InterPluginNotificationListener*, std::shared_ptr<Entry>> entries;
};

} // namespace hqz::common::utils
