/*
 * Checks conversions between UTF-8 and wide or UTF-16 strings. Valid text, including an embedded
 * NUL and characters outside the basic plane, survives a round trip. Malformed input in either
 * direction gives an empty string rather than partial output, and makeValidUtf8 mends bad UTF-8 so
 * that it then converts.
 */
#include "toolkit_multiwindow/view/TextConversion.h"

#include <gtest/gtest.h>

namespace hqz::utils {
namespace {

TEST(TextConversion, ValidTextRoundTrips)
{
    // The last text is built with an explicit length of 10, so the NUL inside is part of the
    // string and has to survive both round trips.
    const std::string texts[] = {"", "plain ASCII", "Caf\xC3\xA9 \xE2\x82\xAC", "clef \xF0\x9D\x84\x9E end",
                                 std::string("nul\0inside", 10)};
    for (const std::string& text : texts) {
        EXPECT_EQ(wideToUtf8(utf8ToWide(text)), text);
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
    }
    EXPECT_EQ(utf8ToWide("\xF0\x9D\x84\x9E"), std::wstring(1, static_cast<wchar_t>(0x1D11E)));
    // The same character is a single wchar_t, as the previous check expects, but a surrogate pair
    // of two units in UTF-16.
    EXPECT_EQ(utf8ToUtf16("\xF0\x9D\x84\x9E"), (std::u16string{0xD834, 0xDD1E}));
    EXPECT_EQ(utf8ToWide("\xC3\xA9"), L"\u00E9");
}

TEST(TextConversion, MalformedInputGivesEmptyText)
{
    const std::string badUtf8[] = {
        "\x80",             // continuation without lead
        "ok\xC3",           // truncated
        "\xE2\x82",         // truncated three-byte sequence
        "\xC0\x80",         // overlong NUL
        "\xE0\x80\xAF",     // overlong '/'
        "\xED\xA0\x80",     // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",             // never valid
        "\xC3\x28",         // bad continuation
    };
    for (const std::string& text : badUtf8) {
        EXPECT_TRUE(utf8ToWide(text).empty()) << testing::PrintToString(text);
        EXPECT_TRUE(utf8ToUtf16(text).empty()) << testing::PrintToString(text);
        // Mended, the same text always converts: each bad byte became U+FFFD.
        EXPECT_FALSE(utf8ToWide(makeValidUtf8(text)).empty()) << testing::PrintToString(text);
    }
    EXPECT_EQ(makeValidUtf8("ok\xC3"), "ok\xEF\xBF\xBD");
    // Only the lead byte of a sequence with a bad continuation is replaced; the ASCII byte that
    // follows it is kept as it is.
    EXPECT_EQ(makeValidUtf8("\xC3\x28"), "\xEF\xBF\xBD(");
    EXPECT_EQ(makeValidUtf8("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(makeValidUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // In the other direction, a lone surrogate or a value above the Unicode range in a wide
    // string, and an unpaired high or low surrogate in UTF-16, also give empty text.
    EXPECT_TRUE(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))).empty());
    EXPECT_TRUE(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))).empty());
    EXPECT_TRUE(utf16ToUtf8(std::u16string{u'a', 0xD834}).empty());
    EXPECT_TRUE(utf16ToUtf8(std::u16string{0xDD1E, u'a'}).empty());
}

} // namespace
} // namespace hqz::utils
