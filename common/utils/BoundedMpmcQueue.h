#pragma once
// hqz::BoundedMpmcQueue<T>: a fixed-capacity lock-free ring that any number of threads may push to and pop
// from. After construction no operation allocates, locks or makes a system call, so both ends may be on the
// audio thread. One compare-exchange per successful operation.
//
// Each cell carries a sequence number: equal to position p, the cell is free for the producer of p; p + 1,
// it holds the value of p for its consumer; p + capacity, it was consumed and is free for the producer of
// p + capacity. Values live in a cell only between their push and their pop: tryDequeue moves the value
// out and destroys what is left in the cell on the consumer's thread, so a value's resources are never
// released later by a producer. Values still queued when the ring is destroyed are destroyed undelivered.
//
// A consumer may see a cell that a producer has claimed but not yet published as empty; it must be ready
// to try again later. Values come out in the order of the positions their producers claimed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace hqz {

template <typename T>
class BoundedMpmcQueue
{
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>,
                  "queued values must move without throwing");

public:
    static constexpr std::size_t cacheLine = 64;

    // capacity: a power of two, at least 2. Throws std::invalid_argument otherwise, std::bad_alloc when the
    // cells cannot be allocated.
    explicit BoundedMpmcQueue(std::size_t capacity) : mask(validCapacity(capacity) - 1)
    {
        cells = std::allocator<Cell>().allocate(capacity);
        for (std::size_t i = 0; i < capacity; ++i)
            ::new (static_cast<void*>(&cells[i])) Cell(i);
    }

    BoundedMpmcQueue(const BoundedMpmcQueue&) = delete;
    BoundedMpmcQueue& operator=(const BoundedMpmcQueue&) = delete;

    ~BoundedMpmcQueue()
    {
        const uint64_t end = enqueuePosition.load();
        for (uint64_t p = dequeuePosition.load(); p != end; ++p) {
            Cell& cell = cells[p & mask];
            if (cell.sequence.load() == p + 1)
                cell.value()->~T();
        }
        for (std::size_t i = 0; i <= mask; ++i)
            cells[i].~Cell();
        std::allocator<Cell>().deallocate(cells, mask + 1);
    }

    std::size_t capacity() const { return mask + 1; }

    // False when the ring is full; never blocks.
    // The copy is made before a cell is claimed, so a throwing copy leaves the ring untouched.
    bool tryEnqueue(const T& value)
    {
        T copy(value);
        return emplace(std::move(copy));
    }
    bool tryEnqueue(T&& value) { return emplace(std::move(value)); }

    // False when the ring is empty (or the next value is not yet published); never blocks.
    bool tryDequeue(T& out)
    {
        uint64_t p = dequeuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[p & mask];
            const uint64_t s = cell.sequence.load(std::memory_order_acquire);
            const int64_t d = static_cast<int64_t>(s - (p + 1));
            if (d == 0) {
                if (dequeuePosition.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                    T* value = cell.value();
                    out = std::move(*value);
                    value->~T();
                    cell.sequence.store(p + mask + 1, std::memory_order_release);
                    return true;
                }
            } else if (d < 0) {
                return false;
            } else {
                p = dequeuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // Positions claimed so far; for diagnostics and tests (racy while other threads work).
    uint64_t enqueuedCount() const { return enqueuePosition.load(); }
    uint64_t dequeuedCount() const { return dequeuePosition.load(); }

private:
    struct Cell
    {
        explicit Cell(uint64_t index) : sequence(index) {}
        T* value() { return std::launder(reinterpret_cast<T*>(storage)); }

        std::atomic<uint64_t> sequence;
        alignas(T) unsigned char storage[sizeof(T)];
    };

    static std::size_t validCapacity(std::size_t capacity)
    {
        if (capacity < 2 || (capacity & (capacity - 1)) != 0)
            throw std::invalid_argument("BoundedMpmcQueue capacity must be a power of two, at least 2");
        return capacity;
    }

    template <typename V>
    bool emplace(V&& value)
    {
        uint64_t p = enqueuePosition.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells[p & mask];
            const uint64_t s = cell.sequence.load(std::memory_order_acquire);
            const int64_t d = static_cast<int64_t>(s - p);
            if (d == 0) {
                if (enqueuePosition.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                    ::new (static_cast<void*>(cell.storage)) T(std::forward<V>(value));
                    cell.sequence.store(p + 1, std::memory_order_release);
                    return true;
                }
            } else if (d < 0) {
                return false;
            } else {
                p = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    alignas(cacheLine) char leadingPad[cacheLine];
    alignas(cacheLine) Cell* cells = nullptr;
    const std::size_t mask;
    alignas(cacheLine) std::atomic<uint64_t> enqueuePosition{0};
    alignas(cacheLine) std::atomic<uint64_t> dequeuePosition{0};
    alignas(cacheLine) char trailingPad[cacheLine];
};

} // namespace hqz
