#pragma once
// Text helpers for VST 3 strings (UTF-16 units, fixed-size fields). Pure functions; no allocation except
// where a std::string is returned.

#include "platform/vst3/Base.h"

#include <cstddef>
#include <string>

namespace Steinberg {

// Each byte of text becomes one unit, up to the terminating zero; at most capacity - 1 units are
// written and the result is always terminated. A null text gives the empty string.
void widenBytes(const char* text, char16* out, std::size_t capacity = 128);

// Copies text into a fixed char field, truncated and always terminated (capacity >= 1).
void copyBytes(const char* text, char* out, std::size_t capacity);

// Each unit's low byte, up to the terminating zero or maxLength characters.
std::string narrowLowBytes(const char16* text, std::size_t maxLength);

// Standard UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. Reads at most maxUnits units.
std::string utf16ToUtf8(const char16* text, std::size_t maxUnits = static_cast<std::size_t>(-1));

// Number of units before the terminating zero, at most maxUnits.
std::size_t unitLength(const char16* text, std::size_t maxUnits);

} // namespace Steinberg
