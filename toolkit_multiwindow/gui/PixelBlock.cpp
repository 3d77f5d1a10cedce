#include "toolkit_multiwindow/gui/PixelBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Toolkit {

namespace {

cairo_format_t formatOf(int colorType, int alphaType)
{
    if (colorType == PixelBlock::kAlpha8)
        return CAIRO_FORMAT_A8;
    return alphaType == PixelBlock::kOpaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

std::uint32_t mulDiv255(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// Large blocks (the window, its layers, big pictures) are written whole soon after they are made, and
// every new page of memory costs the system a fault: they get memory of their own, in 2 MB pages
// where the system gives them (transparent huge pages), so that writing them takes a few faults
// instead of hundreds. The tail past the last whole 2 MB stays in small pages, so no more memory is
// held than the block needs.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// Zeroed memory of size bytes; `mapped` is the length of a mapping of its own (0: from calloc).
std::uint8_t* zeroedMemory(std::size_t size, std::size_t& mapped)
{
    mapped = 0;
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool checkedByTheSanitizer = true; // its guard zones around heap blocks catch overruns
#else
    constexpr bool checkedByTheSanitizer = false;
#endif
    if (size < kLargePage || checkedByTheSanitizer)
        return static_cast<std::uint8_t*>(std::calloc(size, 1));
    static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t length = (size + pageSize - 1) & ~(pageSize - 1);
    void* const area = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return static_cast<std::uint8_t*>(std::calloc(size, 1));
    // Aligned to a large page; the rest of the area is given back.
    const auto first = reinterpret_cast<std::uintptr_t>(area);
    const std::uintptr_t start = (first + kLargePage - 1) & ~(kLargePage - 1);
    if (start > first)
        munmap(area, start - first);
    const std::uintptr_t end = first + length + kLargePage;
    if (end > start + length)
        munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    madvise(reinterpret_cast<void*>(start), size & ~(kLargePage - 1), MADV_HUGEPAGE); // a hint: failure is fine
    mapped = length;
    return reinterpret_cast<std::uint8_t*>(start);
}

void releaseMemory(std::uint8_t* memory, std::size_t mapped)
{
    if (mapped != 0)
        munmap(memory, mapped);
    else
        std::free(memory);
}

} // namespace

std::uint32_t premultiplyArgb(std::uint32_t argb)
{
    const std::uint32_t a = argb >> 24;
    if (a == 255)
        return argb;
    if (a == 0)
        return 0;
    return (a << 24) | (mulDiv255((argb >> 16) & 255, a) << 16) | (mulDiv255((argb >> 8) & 255, a) << 8) |
           mulDiv255(argb & 255, a);
}

std::uint32_t unpremultiplyArgb(std::uint32_t pm)
{
    const std::uint32_t a = pm >> 24;
    if (a == 255 || a == 0)
        return a == 0 ? 0 : pm;
    auto un = [a](std::uint32_t c) {
        const std::uint32_t v = (c * 255 + a / 2) / a;
        return v > 255 ? 255u : v;
    };
    return (a << 24) | (un((pm >> 16) & 255) << 16) | (un((pm >> 8) & 255) << 8) | un(pm & 255);
}

std::shared_ptr<PixelBlock> PixelBlock::make(int width, int height, int colorType, int alphaType, bool withMemory)
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    if (colorType != kARGB32 && colorType != kAlpha8)
        return nullptr;
    if (alphaType < kOpaque || alphaType > kUnpremul)
        return nullptr;
    const cairo_format_t format = formatOf(colorType, alphaType);
    const int stride = cairo_format_stride_for_width(format, width);
    if (stride <= 0)
        return nullptr;
    std::shared_ptr<PixelBlock> block(new (std::nothrow) PixelBlock());
    if (!block)
        return nullptr;
    block->w = width;
    block->h = height;
    block->type = colorType;
    block->alpha = alphaType;
    block->stride = stride;
    if (withMemory && !block->materialize())
        return nullptr;
    return block;
}

std::shared_ptr<PixelBlock> PixelBlock::allocate(int width, int height, int colorType, int alphaType)
{
    return make(width, height, colorType, alphaType, true);
}

std::shared_ptr<PixelBlock> PixelBlock::deferred(int width, int height, int colorType, int alphaType, Fill fill)
{
    auto block = make(width, height, colorType, alphaType, false);
    if (block) {
        block->pendingFill = std::move(fill);
        block->fromDeferred = true;
    }
    return block;
}

std::uint8_t* PixelBlock::materialize() const
{
    if (bytes)
        return bytes;
    auto* memory = zeroedMemory(byteSize(), mappedBytes);
    if (!memory)
        return nullptr;
    if (pendingFill) {
        // Filled before the pixels are seen by anyone; a failed fill leaves them transparent.
        const Fill fill = std::move(pendingFill);
        pendingFill = nullptr;
        if (!fill(memory, stride))
            std::memset(memory, 0, byteSize());
    }
    bytes = memory;
    registration = HandedOutMemory::Registration(memory, byteSize());
    return bytes;
}

PixelBlock::~PixelBlock()
{
    if (surface)
        cairo_surface_destroy(surface);
    releaseMemory(bytes, mappedBytes);
}

std::uint32_t PixelBlock::colorAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h || !data())
        return 0;
    if (type == kAlpha8)
        return static_cast<std::uint32_t>(bytes[static_cast<std::size_t>(y) * stride + x]) << 24;
    const std::uint32_t pixel = row32(y)[x];
    return alpha == kPremul ? unpremultiplyArgb(pixel) : pixel;
}

void PixelBlock::erase(std::uint32_t argb)
{
    pendingFill = nullptr; // a deferred picture about to be painted over is never decoded
    std::uint8_t* const pixels = data();
    if (!pixels)
        return;
    if (type == kAlpha8) {
        std::memset(pixels, static_cast<int>(argb >> 24), byteSize());
    } else {
        const std::uint32_t value = alpha == kPremul ? premultiplyArgb(argb) : alpha == kOpaque ? (argb | 0xff000000u) : argb;
        const std::uint8_t low = static_cast<std::uint8_t>(value);
        if (value == low * 0x01010101u) {
            std::memset(pixels, low, byteSize());
        } else {
            // One row by hand, then whole rows copied: rows of 32-bit pixels lie back to back.
            std::uint32_t* first = row32(0);
            for (int x = 0; x < w; ++x)
                first[x] = value;
            for (int y = 1; y < h; ++y)
                std::memcpy(row32(y), first, static_cast<std::size_t>(w) * 4);
        }
    }
    contentChanged();
}

void PixelBlock::preparePremultiplied()
{
    if (alpha != kUnpremul || type != kARGB32 || premultiplied || !data())
        return;
    auto copy = allocate(w, h, kARGB32, kPremul);
    if (!copy)
        return;
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* from = row32(y);
        std::uint32_t* to = copy->row32(y);
        for (int x = 0; x < w; ++x)
            to[x] = premultiplyArgb(from[x]);
    }
    premultiplied = std::move(copy);
}

cairo_surface_t* PixelBlock::sourceSurface()
{
    if (alpha == kUnpremul && type == kARGB32) {
        preparePremultiplied();
        return premultiplied ? premultiplied->sourceSurface() : nullptr;
    }
    if (!surface && data()) {
        surface = cairo_image_surface_create_for_data(bytes, formatOf(type, alpha), w, h, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    return surface;
}

void PixelBlock::contentChanged()
{
    if (surface)
        cairo_surface_mark_dirty(surface);
    premultiplied.reset();
    scaled = {};
}

} // namespace Toolkit
