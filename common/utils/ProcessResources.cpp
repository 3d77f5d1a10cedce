#include "common/utils/ProcessResources.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace hqz {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<ProcessResources::Release> releases;
    std::atomic<int> users{0};
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

void ProcessResources::add(Release release)
{
    if (!release)
        return;
    Registry& r = registry();
    std::lock_guard hold(r.lock);
    r.releases.push_back(std::move(release));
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
