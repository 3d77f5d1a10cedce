/*
 * Keeps a map from listener pointer to a shared Entry. send copies the entries under setMutex,
 * then delivers them under callMutex, skipping any entry whose registered flag remove has cleared.
 * Shared ownership keeps a removed entry alive for a snapshot that still holds it.
 */
#include "products/stage/InterPluginCommunicator.h"

#include <vector>

namespace hqz::common::utils {

std::shared_ptr<InterPluginCommunicator> InterPluginCommunicator::getInstance()
{
    static const std::shared_ptr<InterPluginCommunicator> instance = std::make_shared<InterPluginCommunicator>();
    return instance;
}

InterPluginCommunicator::InterPluginCommunicator()
{
    // Eight buckets at load factor 1 hold eight listeners before the first rehash.
    entries.max_load_factor(1.0f);
    entries.rehash(8);
}

void InterPluginCommunicator::add(InterPluginNotificationListener* listener)
{
    if (!listener)
        return;
    std::lock_guard lock(setMutex);
    entries.try_emplace(listener, std::make_shared<Entry>(listener));
}

void InterPluginCommunicator::remove(InterPluginNotificationListener* listener)
{
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(setMutex);
        const auto it = entries.find(listener);
        if (it == entries.end())
            return;
        entry = std::move(it->second);
        entries.erase(it);
    }
    // Clearing the flag under callMutex blocks until a delivery on another thread ends; inside
    // notify the recursive lock is taken at once, and the running loop then skips this entry.
    std::lock_guard call(callMutex);
    entry->registered = false;
}

void InterPluginCommunicator::send(int kind, InterPluginNotificationListener* sender, void* data)
{
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard lock(setMutex);
        snapshot.reserve(entries.size());
        for (const auto& [listener, entry] : entries)
            snapshot.push_back(entry);
    }
    // Listeners added after the snapshot are not called by this send.
    std::lock_guard call(callMutex);
    for (const auto& entry : snapshot) {
        if (entry->registered)
            entry->listener->notify(kind, sender, data);
    }
}

std::size_t InterPluginCommunicator::size() const
{
    std::lock_guard lock(setMutex);
    return entries.size();
}

} // namespace hqz::common::utils
