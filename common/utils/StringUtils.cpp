/*
 * Implements the string helpers without reference to the process locale: fixed-point double
 * formatting through to_chars, splitting on a delimiter, C-locale parsing through strtod_l, and
 * UTF-8 encoding of one code point.
 */
#include "common/utils/StringUtils.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace hqz {

std::string doubleToString(double x)
{
    if (std::isnan(x))
        return "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";
    // Sign + 309 integer digits + point + 22 decimals fit.
    char buffer[400];
    // to_chars with fixed format and precision 22 ignores the locale; result.ptr marks the end of
    // the written text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 22);
    std::string text(buffer, result.ptr);
    // Zeros are trimmed only after a point, so "100" keeps its zeros, while "2.5000" becomes "2.5"
    // and "3.000" becomes "3".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::vector<std::string> splitString(const std::string& text, char delimiter, bool skipEmpty)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The next piece starts after the delimiter and the loop stops at size, so "a,b," gives {a, b}
    // and no trailing empty piece.
    while (start < text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos)
            end = text.size();
        if (!skipEmpty || end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

bool parseDouble(const std::string& text, double& result)
{
    // The C locale is created once on first use and reused, so a decimal point is always '.'
    // whatever the process locale is.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = ::strtod_l(begin, &end, cLocale);
    // end == begin means no character formed a number, and result is left untouched.
    if (end == begin)
        return false;
    result = value;
    return true;
}

void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace hqz
