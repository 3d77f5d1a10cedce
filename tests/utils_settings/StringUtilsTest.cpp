/*
 * Tests three string helpers: doubleToString, splitString and parseDouble. doubleToString is
 * expected to write plain decimals with up to 22 places and no trailing zeros, so 0.1 shows its
 * binary error and 1e-30 rounds to "0"; infinities and NaN are spelt out. Large values keep every
 * integer digit and parse back exactly. splitString behaves like splitting text into lines, and
 * parseDouble reads a leading number and ignores what follows it.
 */
#include "common/utils/StringUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hqz {
namespace {

TEST(DoubleToString, ShortestTextOfTwentyTwoDecimals)
{
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {0.5, "0.5"},
        {-1.0, "-1"},
        {100.0, "100"},
        {2.0, "2"},
        {-0.25, "-0.25"},
        {1.25, "1.25"},
        {0.0, "0"},
        {1e-30, "0"},
        {0.1, "0.1000000000000000055511"},
        {123456789012.5, "123456789012.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleToString(c.x), c.text) << c.x;
}

TEST(DoubleToString, LargeValuesKeepEveryDigit)
{
    // 1e300 has 301 integer digits, and the first five read "10000".
    const std::string big = doubleToString(1e300);
    EXPECT_EQ(big.size(), 301u);
    EXPECT_EQ(big.substr(0, 5), "10000");
    // The largest double has 309 integer digits, plus the minus sign, for 310 characters; parsing
    // that text gives back the same double.
    const std::string biggest = doubleToString(-std::numeric_limits<double>::max());
    EXPECT_EQ(biggest.size(), 310u);
    double back = 0;
    ASSERT_TRUE(parseDouble(biggest, back));
    EXPECT_EQ(back, -std::numeric_limits<double>::max());
}

TEST(SplitString, PiecesLikeLines)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        std::string text;
        bool skipEmpty;
        Pieces expected;
    };
    // A trailing separator adds no empty piece, as with a last line ending in a newline, so "//"
    // gives two empty pieces, not three; skipEmpty drops all of them.
    const Case cases[] = {
        {"", false, {}},
        {"a", false, {"a"}},
        {"a/b", false, {"a", "b"}},
        {"a/b/", false, {"a", "b"}},
        {"a//b", false, {"a", "", "b"}},
        {"a//b", true, {"a", "b"}},
        {"/a", false, {"", "a"}},
        {"/a", true, {"a"}},
        {"//", false, {"", ""}},
        {"//", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitString(c.text, '/', c.skipEmpty), c.expected) << c.text << " " << c.skipEmpty;
}

TEST(ParseDouble, LikeScanfInTheCLocale)
{
    struct Case {
        const char* text;
        bool converts;
        double value;
    };
    // Leading spaces and a sign are accepted, and reading stops at the first character that cannot
    // continue the number, so "3,5" gives 3.0.
    const Case cases[] = {
        {"3.5", true, 3.5}, {"  -2.25xyz", true, -2.25}, {"1e3", true, 1000.0}, {"+7", true, 7.0},
        {"abc", false, 0}, {"", false, 0}, {"3,5", true, 3.0},
    };
    for (const auto& c : cases) {
        double value = 42;
        EXPECT_EQ(parseDouble(c.text, value), c.converts) << c.text;
        // On failure the output keeps its earlier value, 42.
        EXPECT_EQ(value, c.converts ? c.value : 42.0) << c.text;
    }
}

} // namespace
} // namespace hqz
