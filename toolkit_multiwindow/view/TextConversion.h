#pragma once
// Text conversion between UTF-8 and the wide forms. On Linux a wchar_t holds one UTF-32 code point;
// UTF-16 (char16_t) serves the interfaces that demand it. Malformed input (bad or overlong UTF-8
// sequences, unpaired surrogates, code points above U+10FFFF) makes the whole result empty, as does an
// empty input. Pure functions; any thread.

#include <string>
#include <string_view>

namespace hqz::utils {

std::wstring utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::wstring& text);

std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const std::u16string& text);

// The text with every byte that does not start a well-formed UTF-8 sequence replaced by U+FFFD; valid
// text comes back unchanged.
std::string makeValidUtf8(std::string_view text);

} // namespace hqz::utils
