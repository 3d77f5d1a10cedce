/*
 * Tests for the VST3 string helpers: widening bytes into a fixed UTF-16 field, converting UTF-16
 * to UTF-8, and narrowing UTF-16 by keeping the low byte of each unit.
 */
#include "platform/vst3/Strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Steinberg;

TEST(Vst3Strings, WideningStopsAtTheFieldEnd)
{
    char16 field[8];
    // The field holds 8 units, so 7 characters fit before the terminator and the rest of the 10
    // are dropped.
    widenBytes("abcdefghij", field, 8);
    EXPECT_EQ(std::u16string(field), u"abcdefg");
    // A null source leaves an empty, terminated field.
    widenBytes(nullptr, field, 8);
    EXPECT_EQ(field[0], 0);
    widenBytes("\xE9", field, 8);
    EXPECT_EQ(field[0], 0xE9) << "each byte is one unit";
}

TEST(Vst3Strings, Utf16ToUtf8)
{
    const char16 text[] = {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xD800, u'z', 0};
    EXPECT_EQ(utf16ToUtf8(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBDz");
    // The second argument caps the units read, so only the first is converted.
    EXPECT_EQ(utf16ToUtf8(text, 1), "A");
    EXPECT_EQ(narrowLowBytes(u"Host\u0141", 127), std::string("Host\x41"));
    EXPECT_EQ(narrowLowBytes(u"abcdef", 3), "abc");
}

} // namespace
