/*
 * Allocates zeroed float storage on 64-byte boundaries and frees it with std::free through the
 * Free deleter; a count of zero allocates nothing.
 */
#include "dsp/AlignedBuffer.h"

#include <cstdlib>
#include <cstring>

namespace hqz::dsp {

AlignedBuffer::AlignedBuffer(std::size_t count) {
    if (count == 0)
        return;
    // std::aligned_alloc needs a size that is a multiple of the alignment, so 10 floats (40 bytes)
    // are rounded up to 64.
    const std::size_t bytes = (count * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
    void* p = std::aligned_alloc(kAlignment, bytes);
    if (p == nullptr)
        throw VConverror(-3);
    std::memset(p, 0, bytes);
    data_.reset(static_cast<float*>(p));
    size_ = count;
}

void AlignedBuffer::zero() {
    if (size_ != 0)
        std::memset(data_.get(), 0, size_ * sizeof(float));
}

void AlignedBuffer::Free::operator()(float* p) const { std::free(p); }

} // namespace hqz::dsp
