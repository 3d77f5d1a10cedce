#pragma once
// Toolkit::HandedOutMemory: the byte ranges that native code has handed to the GUI script as raw
// pointers (the payloads behind userDataPointer, the pixels of bitmaps). A pointer and a size that come
// back from the script (Bitmap::initFromData, FontCache::add) are only read when they lie inside one such
// range; anything else is refused, so a script can never make native code read memory it was not given.
//
// Ranges are registered for as long as the memory lives: a Registration removes its range when it is
// destroyed. Any thread (pictures are decoded on the picture pool); one mutex guards the table.

#include <cstddef>
#include <cstdint>

namespace Toolkit {

class HandedOutMemory {
public:
    // Keeps [begin, begin + size) registered while it lives. Movable, not copyable.
    class Registration {
    public:
        Registration() = default;
        Registration(const void* begin, std::size_t size);
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration();

    private:
        void release() noexcept;
        std::uintptr_t begin = 0;
        std::size_t size = 0;
        std::uint64_t serial = 0;
    };

    // True when size bytes at data lie inside one registered range. A size of 0 or below, or a null
    // pointer, is never valid.
    static bool contains(const void* data, std::int64_t size);
};

} // namespace Toolkit
