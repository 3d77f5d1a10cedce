/*
 * Keeps given float vectors under one mutex and hands their memory back out to later takes.
 * takeEmpty picks the smallest kept buffer whose capacity lies between the request and about twice
 * it. give appends buffers with an increasing age and evicts the oldest while a bound is exceeded.
 * Each buffer the pool frees is destroyed after the lock is released, and sizes are counted by
 * capacity, not by element count.
 */
#include "common/dsp/FloatBufferPool.h"

#include "common/utils/ProcessResources.h"

#include <algorithm>
#include <utility>

namespace hqz::common::dsp {

namespace {

size_t bytesOf(const std::vector<float>& buffer)
{
    return buffer.capacity() * sizeof(float);
}

} // namespace

FloatBufferPool::FloatBufferPool(size_t maxBytes, size_t maxBuffers) : maxBytes(maxBytes), maxBuffers(maxBuffers)
{
}

FloatBufferPool& FloatBufferPool::shared()
{
    // Chain builds may still take and give buffers while the process exits.
    static KeptAtExit<FloatBufferPool> pool(kSharedBytes);
    return *pool;
}

std::vector<float> FloatBufferPool::takeEmpty(size_t capacity)
{
    std::vector<float> buffer;
    if (capacity >= kMinimumKept) {
        std::lock_guard<std::mutex> hold(lock);
        size_t best = kept.size();
        for (size_t i = 0; i < kept.size(); ++i) {
            const size_t room = kept[i].buffer.capacity();
            // This accepts room in [capacity, 2 capacity + 1]: for capacity 5000, room 10001
            // passes (10001 / 2 = 5000) and 10002 is skipped. Among matches the smallest room
            // wins, with ties going to the higher age.
            if (room < capacity || room / 2 > capacity)
                continue;
            if (best == kept.size() || room < kept[best].buffer.capacity() ||
                (room == kept[best].buffer.capacity() && kept[i].age > kept[best].age))
                best = i;
        }
        if (best != kept.size()) {
            buffer = std::move(kept[best].buffer);
            bytes -= bytesOf(buffer);
            // Removal swaps in the last entry; order in `kept` does not matter because each entry
            // stores its own age.
            kept[best] = std::move(kept.back());
            kept.pop_back();
        }
    }
    // A reused buffer keeps its capacity here; with no match, reserve makes the one fresh
    // allocation, outside the lock.
    buffer.clear();
    buffer.reserve(capacity);
    return buffer;
}

std::vector<float> FloatBufferPool::take(size_t size)
{
    std::vector<float> buffer = takeEmpty(size);
    buffer.resize(size, 0.0f);
    return buffer;
}

void FloatBufferPool::give(std::vector<float>&& buffer)
{
    std::vector<float> taken = std::move(buffer);
    buffer.clear();
    if (taken.capacity() < kMinimumKept || bytesOf(taken) > maxBytes || maxBuffers == 0)
        return; // freed here, outside the lock
    // Evicted buffers collect here and are destroyed at function end, after the lock guard's block
    // has closed.
    std::vector<std::vector<float>> freed;
    {
        std::lock_guard<std::mutex> hold(lock);
        bytes += bytesOf(taken);
        kept.push_back({std::move(taken), ++clock});
        // The new entry has the highest age, so it is evicted only after every older buffer is
        // gone.
        while (bytes > maxBytes || kept.size() > maxBuffers) {
            const auto oldest = std::min_element(kept.begin(), kept.end(),
                                                 [](const Kept& a, const Kept& b) { return a.age < b.age; });
            bytes -= bytesOf(oldest->buffer);
            freed.push_back(std::move(oldest->buffer));
            *oldest = std::move(kept.back());
            kept.pop_back();
        }
    }
}

void FloatBufferPool::give(std::vector<std::vector<float>>&& buffers)
{
    for (auto& buffer : buffers)
        give(std::move(buffer));
    // The outer vector is left empty as well.
    buffers.clear();
}

size_t FloatBufferPool::keptBytes() const
{
    std::lock_guard<std::mutex> hold(lock);
    return bytes;
}

size_t FloatBufferPool::keptBuffers() const
{
    std::lock_guard<std::mutex> hold(lock);
    return kept.size();
}

void FloatBufferPool::clear()
{
    std::vector<Kept> freed;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Swapping under the lock lets `freed` release the buffers after the lock is dropped.
        freed.swap(kept);
        bytes = 0;
    }
}

} // namespace hqz::common::dsp
