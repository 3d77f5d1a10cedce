/*
 * Loads pictures on a shared thread pool and hands them back on the main thread, with one
 * process-wide state for every loader. loadBitMapAsync answers from a weak cache when it can,
 * records the callback under the id, and starts a load unless one is already pending. The worker
 * decodes the picture, parks it in finished and dispatches deliverLoadedBitmap, which caches it
 * and runs the waiting callbacks. The pool is made on first use and stopped by releasePictures at
 * module exit.
 */
#include "products/stage/BitMapLoader.h"

#include "common/utils/ProcessResources.h"
#include "common/utils/ThreadPool.h"
#include "common/utils/SpecialFolders.h"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace hqz::stage {

namespace {

struct PictureState {
    std::mutex mutex;
    // Entries are weak, so a picture stays cached only while some caller still holds it; after
    // that, the next request reloads it.
    std::map<std::uint64_t, Toolkit::WeakPtr<Toolkit::Bitmap>> cache;
    // An id with an entry here already has a load queued, so further requests only append their
    // callback.
    std::map<std::uint64_t, std::vector<BitMapLoader::Callback>> pending;
    // Loads that finished and whose delivery has not run yet.
    std::map<std::uint64_t, Toolkit::SharedPtr<Toolkit::Bitmap>> finished;
    BitMapLoader::Decoder decoder = [](Toolkit::Bitmap& bitmap, const std::string& path, float scale) {
        return bitmap.initFromFile(path, scale);
    };
    // Last member: destroyed (joining its threads) before the maps its tasks write.
    std::unique_ptr<hqz::ThreadPool<int>> pool;
};

PictureState& state()
{
    // Its pool's tasks use it until they are joined, which exit() does not wait for.
    static KeptAtExit<PictureState> instance;
    return *instance;
}

// At module exit: the pool stops (its tasks take the lock, so it is joined outside it), then the maps empty.
void releasePictures()
{
    PictureState& s = state();
    std::unique_ptr<hqz::ThreadPool<int>> stopped;
    {
        std::lock_guard lock(s.mutex);
        stopped = std::move(s.pool);
    }
    stopped.reset();
    std::lock_guard lock(s.mutex);
    s.cache.clear();
    s.pending.clear();
    s.finished.clear();
}

} // namespace

// A null dispatcher falls back to the shared instance.
BitMapLoader::BitMapLoader(std::shared_ptr<hqz::utils::DispatchMain> dispatcher)
    : dispatcher(dispatcher ? std::move(dispatcher) : hqz::utils::DispatchMain::getInstance())
{
}

void BitMapLoader::setDecoder(Decoder decoder)
{
    std::lock_guard lock(state().mutex);
    state().decoder = std::move(decoder);
}

std::string BitMapLoader::picturePath(const std::string& productText, const std::string& fileName)
{
    // For product "X" and file "a.png", this gives the common app data folder followed by
    // /HQZ/X/PZQ_Pictures/a.png.
    return hqz::utils::getCommonAppDataFolder() + "/HQZ/" + productText + "/PZQ_Pictures/" + fileName;
}

void BitMapLoader::loadBitMapAsync(const std::string& path, std::uint64_t id, Callback callback, float scale)
{
    // Handing over finished loads first lets a result whose dispatched delivery has not run yet
    // reach the cache before the cache is checked.
    deliverFinishedLoads();
    PictureState& s = state();
    Toolkit::SharedPtr<Toolkit::Bitmap> cached;
    {
        std::lock_guard lock(s.mutex);
        if (const auto it = s.cache.find(id); it != s.cache.end())
            cached = it->second.lock();
    }
    if (cached && callback)
        callback(id, cached);

    Decoder decoder;
    hqz::ThreadPool<int>* pool = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (const auto it = s.pending.find(id); it != s.pending.end()) {
            it->second.push_back(std::move(callback));
            return;
        }
        s.pending[id].push_back(std::move(callback));
        // The decoder is copied under the lock, so a later setDecoder does not change a load that
        // is already queued.
        decoder = s.decoder;
        // If the pool cannot be made, the new pending entry is removed, so a later request for
        // this id starts a load instead of waiting on none.
        try {
            if (!s.pool) {
                s.pool = std::make_unique<hqz::ThreadPool<int>>(std::thread::hardware_concurrency(), 3, nullptr);
                hqz::ProcessResources::add(releasePictures);
            }
        } catch (...) {
            s.pending.erase(id);
            throw;
        }
        pool = s.pool.get();
    }
    pool->enqueue([path, id, scale, decoder = std::move(decoder), target = dispatcher](const std::atomic<bool>&) {
        auto bitmap = Toolkit::makeShared<Toolkit::Bitmap>();
        try {
            // A failed or throwing decode still delivers an empty bitmap, so the waiting callbacks
            // run.
            if (decoder && !decoder(*bitmap, path, scale))
                *bitmap = Toolkit::Bitmap();
        } catch (...) {
            *bitmap = Toolkit::Bitmap();
        }
        {
            std::lock_guard lock(state().mutex);
            // The result is stored before dispatching, so the delivery finds it.
            state().finished[id] = bitmap;
        }
        target->dispatch([id] { deliverLoadedBitmap(id); });
        return 0;
    });
}

void BitMapLoader::deliverLoadedBitmap(std::uint64_t id)
{
    PictureState& s = state();
    Toolkit::SharedPtr<Toolkit::Bitmap> bitmap;
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(s.mutex);
        const auto it = s.finished.find(id);
        if (it == s.finished.end())
            return; // already delivered by a later request
        bitmap = std::move(it->second);
        s.finished.erase(it);
        s.cache[id] = bitmap;
        if (const auto p = s.pending.find(id); p != s.pending.end()) {
            callbacks = std::move(p->second);
            s.pending.erase(p);
        }
    }
    // Callbacks run after the lock is released, so they can call back into the loader without
    // deadlocking on the mutex.
    for (const auto& callback : callbacks)
        if (callback)
            callback(id, bitmap);
}

void BitMapLoader::deliverFinishedLoads()
{
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard lock(state().mutex);
        for (const auto& [id, bitmap] : state().finished)
            ids.push_back(id);
    }
    for (std::uint64_t id : ids)
        deliverLoadedBitmap(id);
}

} // namespace hqz::stage
