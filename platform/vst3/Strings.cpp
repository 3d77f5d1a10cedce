/*
 * Converts between byte strings, fixed UTF-16 fields and UTF-8. Each conversion is bounded by a
 * capacity or unit limit, so an unterminated fixed field is never read past that limit.
 */
#include "platform/vst3/Strings.h"

#include "common/utils/StringUtils.h"

namespace Steinberg {

void widenBytes(const char* text, char16* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    std::size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < capacity && text[i] != 0; ++i)
            out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    // The loop stops at capacity - 1 at most, so the terminator always fits.
    out[i] = 0;
}

void copyBytes(const char* text, char* out, std::size_t capacity)
{
    if (capacity == 0)
        return;
    std::size_t i = 0;
    if (text != nullptr)
        for (; i + 1 < capacity && text[i] != 0; ++i)
            out[i] = text[i];
    out[i] = 0;
}

std::string narrowLowBytes(const char16* text, std::size_t maxLength)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
        out.push_back(static_cast<char>(text[i] & 0xFF));
    return out;
}

std::size_t unitLength(const char16* text, std::size_t maxUnits)
{
    std::size_t n = 0;
    if (text != nullptr)
        while (n < maxUnits && text[n] != 0)
            ++n;
    return n;
}

std::string utf16ToUtf8(const char16* text, std::size_t maxUnits)
{
    std::string out;
    const std::size_t n = unitLength(text, maxUnits);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // A high unit followed by a low unit forms one code point, and both units are
            // consumed. For example, 0xD83D then 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        hqz::appendUtf8(out, static_cast<std::uint32_t>(c));
    }
    return out;
}

} // namespace Steinberg
