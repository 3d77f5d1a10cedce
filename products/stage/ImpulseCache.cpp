/*
 * Keeps decoded impulses in a vector under one mutex, each known by its pack's identity, entry,
 * cut and rate. find stamps a hit as most recent, takes a shared_ptr to it and copies it only
 * after the lock is released. keep copies the impulse before taking the lock, adds it, then drops
 * entries of expired packs and the least recently used ones until the byte count fits. Buffers
 * taken out are gathered in a list and handed to release after the lock is let go.
 */
#include "products/stage/ImpulseCache.h"

#include "common/dsp/FloatBufferPool.h"
#include "common/utils/ProcessResources.h"

#include <algorithm>
#include <cstring>

namespace hqz::stage::audioprocessor {

using hqz::common::dsp::FloatBufferPool;

namespace {

// Counts capacity, not size: a buffer from the pool may hold more than it uses, and the bound is
// on memory actually held.
size_t bytesOf(const std::vector<float>& impulse)
{
    return impulse.capacity() * sizeof(float);
}

} // namespace

ImpulseCache::ImpulseCache(size_t maxBytes) : maxBytes(maxBytes)
{
}

ImpulseCache& ImpulseCache::shared()
{
    // Chain builds may still look up and keep impulses while the process exits.
    static KeptAtExit<ImpulseCache> cache(kSharedBytes);
    return *cache;
}

// Two owner_before checks that both return false mean one shared control block, so a new pack at
// an old address never matches. Rate is compared bit for bit, so 0.0f and -0.0f are different
// keys.
bool ImpulseCache::matches(const Kept& k, const Key& key) const
{
    // The same pack object: sharing its owner (an expired pointer shares none with a live one).
    return k.entry == key.entry && k.cut == key.cut && std::memcmp(&k.rate, &key.rate, sizeof k.rate) == 0 &&
           !k.pack.owner_before(key.pack) && !key.pack.owner_before(k.pack) && !k.pack.expired();
}

std::optional<std::vector<float>> ImpulseCache::find(const Key& key)
{
    std::shared_ptr<std::vector<float>> found;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (Kept& k : kept)
            if (matches(k, key)) {
                // The clock only grows, so the smallest used value is always the entry touched
                // longest ago.
                k.used = ++clock;
                // Holding a reference keeps the buffer alive after the lock is released, even if a
                // concurrent keep drops this entry meanwhile.
                found = k.impulse;
                break;
            }
    }
    if (!found)
        return std::nullopt;
    std::vector<float> copy = FloatBufferPool::shared().takeEmpty(found->size());
    copy.assign(found->begin(), found->end());
    return copy;
}

void ImpulseCache::keep(const Key& key, const std::vector<float>& impulse)
{
    // The bound check uses size, while the byte count uses capacity. With the shared 32 MiB bound,
    // an impulse of more than 8,388,608 floats is never kept.
    if (!key.pack || impulse.size() * sizeof(float) > maxBytes)
        return;
    auto copy = std::make_shared<std::vector<float>>(FloatBufferPool::shared().takeEmpty(impulse.size()));
    copy->assign(impulse.begin(), impulse.end());
    std::vector<std::shared_ptr<std::vector<float>>> freed;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (Kept& k : kept)
            if (matches(k, key)) {
                k.used = ++clock; // kept meanwhile by another build
                // The entry already kept stays; the new copy is only given back to the pool.
                freed.push_back(std::move(copy));
                break;
            }
        if (copy) {
            bytes += bytesOf(*copy);
            kept.push_back({key.pack, key.entry, key.cut, key.rate, std::move(copy), ++clock});
            dropExpiredAndOldest(freed);
        }
    }
    release(freed);
}

void ImpulseCache::dropExpiredAndOldest(std::vector<std::shared_ptr<std::vector<float>>>& freed)
{
    auto drop = [&](std::vector<Kept>::iterator it) {
        bytes -= bytesOf(*it->impulse);
        freed.push_back(std::move(it->impulse));
        *it = std::move(kept.back());
        kept.pop_back();
    };
    // Walking down from the end means the entry moved into slot i comes from a slot already
    // checked, so none is skipped.
    for (size_t i = kept.size(); i-- > 0;)
        if (kept[i].pack.expired())
            drop(kept.begin() + static_cast<std::ptrdiff_t>(i));
    while (bytes > maxBytes && !kept.empty())
        drop(std::min_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; }));
}

void ImpulseCache::release(std::vector<std::shared_ptr<std::vector<float>>>& freed)
{
    // Memory no find is still copying from goes to the buffer pool; the rest is freed by its last user.
    for (auto& impulse : freed)
        if (impulse && impulse.use_count() == 1)
            FloatBufferPool::shared().give(std::move(*impulse));
    freed.clear();
}

size_t ImpulseCache::keptBytes() const
{
    std::lock_guard<std::mutex> hold(lock);
    return bytes;
}

size_t ImpulseCache::keptImpulses() const
{
    std::lock_guard<std::mutex> hold(lock);
    return kept.size();
}

void ImpulseCache::clear()
{
    std::vector<std::shared_ptr<std::vector<float>>> freed;
    {
        std::lock_guard<std::mutex> hold(lock);
        for (Kept& k : kept)
            freed.push_back(std::move(k.impulse));
        kept.clear();
        bytes = 0;
    }
    release(freed);
}

} // namespace hqz::stage::audioprocessor
