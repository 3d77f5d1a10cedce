#pragma once
// A bounded store of float vectors whose memory has already been written, shared by the chain builds of
// the process. A build takes its large working buffers (decoded, resampled and mixed impulses) from here
// and gives them back when done, so that the next build writes into memory the system has already mapped
// instead of faulting in fresh pages for every buffer.
//
// Threads: any number of set-up threads at once (one lock, held only for the bookkeeping, never while a
// buffer is zeroed or freed). Never used on the audio thread: taking may allocate.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hqz::common::dsp {

class FloatBufferPool {
public:
    // Buffers with less room than this are not kept: the allocator serves them without fresh pages.
    static constexpr size_t kMinimumKept = 4096;
    // Bound of the process-wide pool.
    static constexpr size_t kSharedBytes = size_t(48) << 20;

    // Keeps at most `maxBytes` of buffer capacity and `maxBuffers` buffers.
    explicit FloatBufferPool(size_t maxBytes, size_t maxBuffers = 256);
    FloatBufferPool(const FloatBufferPool&) = delete;
    FloatBufferPool& operator=(const FloatBufferPool&) = delete;

    // The pool every chain build of the process shares.
    static FloatBufferPool& shared();

    // `size` zeros, in the smallest kept buffer that holds them without wasting more than its size again
    // (the most recently given among equals), else in a new one.
    std::vector<float> take(size_t size);
    // An empty vector with room for at least `capacity` floats, chosen as by take.
    std::vector<float> takeEmpty(size_t capacity);

    // Keeps the buffer's memory for a later take. While the kept total is above the bounds, the buffers
    // given longest ago are freed; a buffer alone above the bound is freed at once. `buffer` is left empty.
    void give(std::vector<float>&& buffer);
    void give(std::vector<std::vector<float>>&& buffers);

    size_t keptBytes() const;
    size_t keptBuffers() const;
    // Frees every kept buffer.
    void clear();

private:
    struct Kept {
        std::vector<float> buffer;
        uint64_t age = 0; // order of giving
    };

    const size_t maxBytes;
    const size_t maxBuffers;
    mutable std::mutex lock;
    std::vector<Kept> kept;
    size_t bytes = 0;
    uint64_t clock = 0;
};

} // namespace hqz::common::dsp
