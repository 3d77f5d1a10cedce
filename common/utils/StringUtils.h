#pragma once
// String helpers of the settings store. Pure functions; any thread. Independent of the process locale.

#include <cstdint>
#include <string>
#include <vector>

namespace hqz {

// The shortest decimal text of x as printed with 22 decimals: trailing zeros and then a trailing '.'
// removed (0.5 -> "0.5", -1.0 -> "-1", 0.1 -> "0.1000000000000000055511"). Large values keep every
// integer digit. Infinities give "inf" / "-inf", NaN gives "nan".
std::string doubleToString(double x);

// The pieces between delimiters, read like lines: a delimiter at the very end adds no empty last piece,
// and an empty text gives no piece. Empty pieces are dropped when skipEmpty is true.
std::vector<std::string> splitString(const std::string& text, char delimiter, bool skipEmpty);

// Parses a number like "%lf" in the "C" locale: leading blanks skipped, trailing text ignored;
// false (result untouched) when nothing converts.
bool parseDouble(const std::string& text, double& result);

// Appends the UTF-8 encoding of one code point (callers pass valid code points; surrogates and values
// above U+10FFFF are their business).
void appendUtf8(std::string& out, std::uint32_t codePoint);

} // namespace hqz
