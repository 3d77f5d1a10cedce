/*
 * Converts text between UTF-8, UTF-32 wide strings and UTF-16 around one strict decoder.
 * decodeSequence reads a single UTF-8 sequence, and decodeUtf8 runs it over a whole string,
 * failing at the first malformed one; utf8ToWide and utf8ToUtf16 therefore answer an empty string
 * for any bad input. makeValidUtf8 applies the same per-sequence check but replaces bad bytes
 * instead. The encoders going the other way give an empty result for invalid code points or
 * unpaired surrogates, and build their UTF-8 with appendUtf8.
 */
#include "toolkit_multiwindow/view/TextConversion.h"

#include "common/utils/StringUtils.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace hqz::utils {

namespace {

bool isValidCodePoint(std::uint32_t c)
{
    // The surrogate halves U+D800 to U+DFFF are not valid code points on their own, so they fail
    // together with anything above U+10FFFF.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// One UTF-8 sequence at text[i]: its length, with the code point in c; 0 when it is malformed (bad lead
// or continuation byte, cut short, overlong, surrogate or above U+10FFFF).
std::size_t decodeSequence(std::string_view text, std::size_t i, std::uint32_t& c)
{
    // Requires i < text.size(). The lead byte's high bits give the number of continuation bytes
    // and the smallest code point that length may encode.
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
        c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // The bytes after the lead must cover `extra`; e.g. a three-byte lead at the last but one byte
    // leaves 1 < 2 and fails.
    if (text.size() - i - 1 < static_cast<std::size_t>(extra))
        return 0;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC, with
        // length 3.
        c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms fail the minimum: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum || !isValidCodePoint(c))
        return 0;
    return static_cast<std::size_t>(extra) + 1;
}

// Strict UTF-8 decoding; nullopt on any malformed sequence.
std::optional<std::vector<std::uint32_t>> decodeUtf8(const std::string& text)
{
    std::vector<std::uint32_t> out;
    // Each code point takes at least one byte, so the byte count bounds the result's size.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = decodeSequence(text, i, c);
        if (length == 0)
            return std::nullopt;
        out.push_back(c);
        i += length;
    }
    return out;
}

} // namespace

std::wstring utf8ToWide(const std::string& text)
{
    const auto codePoints = decodeUtf8(text);
    if (!codePoints)
        return {};
    std::wstring out;
    out.reserve(codePoints->size());
    for (std::uint32_t c : *codePoints)
        out.push_back(static_cast<wchar_t>(c));
    return out;
}

std::string wideToUtf8(const std::wstring& text)
{
    static_assert(sizeof(wchar_t) == 4, "wide text holds UTF-32 code points");
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<std::uint32_t>(w);
        if (!isValidCodePoint(c))
            return {};
        hqz::appendUtf8(out, c);
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text)
{
    const auto codePoints = decodeUtf8(text);
    if (!codePoints)
        return {};
    std::u16string out;
    out.reserve(codePoints->size());
    for (std::uint32_t c : *codePoints) {
        // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        }
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        // A high surrogate must be followed by a low one, and the pair rebuilds the code point by
        // reversing the split; a lone low surrogate empties the result.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                return {};
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return {};
        }
        hqz::appendUtf8(out, c);
    }
    return out;
}

std::string makeValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = decodeSequence(text, i, c);
        // A bad byte becomes U+FFFD and the scan restarts at the next byte; e.g. a cut-off E2 82
        // at the end gives two U+FFFD.
        if (length == 0) {
            appendUtf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace hqz::utils
