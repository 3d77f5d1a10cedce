/*
 * Every initialiser first drops the current pixel block and checks the scale through
 * setScaleAndRelease, so any failure leaves the bitmap empty. It then either allocates fresh
 * pixels or hands bytes to PictureCodec. initFromData first checks that the bytes lie in
 * handed-out memory, then decodes a private copy; initFromEmbedded decodes straight from the
 * caller's bytes. saveToFile encodes the current block as PNG and writes it, creating the file
 * exclusively when asked.
 */
#include "toolkit_multiwindow/gui/Bitmap.h"

#include "toolkit_multiwindow/gui/PictureCodec.h"

#include "common/utils/FileReading.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Toolkit {

bool Bitmap::setScaleAndRelease(float scale)
{
    // The block is released before the scale is checked, so a refused scale still empties the
    // bitmap but keeps the old scale.
    pixelBlock.reset();
    if (!isValidScale(scale))
        return false;
    bitmapScale = scale;
    return true;
}

bool Bitmap::init(int width, int height, int colorType, int alphaType, float scale)
{
    if (!setScaleAndRelease(scale) || width < 0 || height < 0)
        return false;
    // A zero dimension succeeds without any block, and only for the two supported colour types;
    // other types give false.
    if (width == 0 || height == 0)
        return colorType == ColorType_ARGB32 || colorType == ColorType_Alpha8;
    pixelBlock = PixelBlock::allocate(width, height, colorType, alphaType);
    return pixelBlock != nullptr;
}

bool Bitmap::initFromBytes(std::span<const std::uint8_t> bytes, float scale)
{
    if (!setScaleAndRelease(scale))
        return false;
    pixelBlock = PictureCodec::decode(bytes);
    return pixelBlock != nullptr;
}

bool Bitmap::initFromData(const void* data, int size, float scale)
{
    // A refused range still empties the bitmap; the scale check's result does not matter because
    // false is returned anyway.
    if (!HandedOutMemory::contains(data, size)) {
        setScaleAndRelease(scale);
        return false;
    }
    // The private copy: the script may release or reuse its bytes while we decode.
    const auto* begin = static_cast<const std::uint8_t*>(data);
    const std::vector<std::uint8_t> copy(begin, begin + size);
    return initFromBytes(copy, scale);
}

bool Bitmap::initFromEmbedded(const void* data, int size, float scale)
{
    if (!setScaleAndRelease(scale) || !HandedOutMemory::contains(data, size))
        return false;
    // The span points at the caller's bytes directly, unlike initFromData, which decodes a copy.
    pixelBlock = PictureCodec::decodeWhenDrawn({static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)});
    return pixelBlock != nullptr;
}

bool Bitmap::initFromFile(const std::string& path, float scale)
{
    if (!setScaleAndRelease(scale))
        return false;
    std::vector<char> bytes;
    std::string why;
    // Any status other than read fails; a refusal is reported only when it came with a reason.
    if (hqz::utils::readRegularFile(path, bytes, why) != hqz::utils::FileReadStatus::read) {
        if (!why.empty())
            hqz::utils::reportRefusedFile("the picture is not loaded: " + why);
        return false;
    }
    return initFromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, scale);
}

bool Bitmap::saveToFile(const std::string& path, bool exclusive) const
{
    if (!pixelBlock)
        return false;
    const std::vector<std::uint8_t> encoded = PictureCodec::encodePng(*pixelBlock);
    // An empty encoding counts as failure, so no empty file is created.
    if (encoded.empty())
        return false;
    std::FILE* file = nullptr;
    if (exclusive) {
        // O_EXCL fails on any existing name, a dangling link included; O_NOFOLLOW is a second guard.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            return false;
        }
    } else {
        // Without exclusive, fopen "wb" follows links and truncates an existing file.
        file = std::fopen(path.c_str(), "wb");
    }
    if (!file)
        return false;
    // fclose runs even after a short write, and success needs both, since buffered bytes can still
    // fail at close.
    const bool written = std::fwrite(encoded.data(), 1, encoded.size(), file) == encoded.size();
    return (std::fclose(file) == 0) && written;
}

void Bitmap::fillColor(std::uint32_t argb)
{
    // On an empty bitmap this does nothing.
    if (pixelBlock)
        pixelBlock->erase(argb);
}

} // namespace Toolkit
