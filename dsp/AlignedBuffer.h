#pragma once

#include <cstddef>
#include <memory>

namespace hqz::dsp {

// Exception of the convolution engine's allocators; carries one engine result code (-3: out of memory).
class VConverror {
public:
    explicit VConverror(int code) : code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// Zeroed float storage aligned to 64 bytes, the alignment every FFT buffer of the engine has
// (the transforms are planned for it). Allocation failure throws VConverror(-3).
class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 64;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t count);

    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void zero();

private:
    struct Free {
        void operator()(float* p) const;
    };
    std::unique_ptr<float, Free> data_;
    std::size_t size_ = 0;
};

} // namespace hqz::dsp
