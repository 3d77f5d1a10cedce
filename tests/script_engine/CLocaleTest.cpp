/*
 * Checks that scsprintf and scstrtod always use a decimal point, whatever the process locale, and
 * that scsprintf bounds its writes like snprintf while returning the full length. A fixture
 * switches the process to a decimal-comma locale, skips when none is installed or it formats
 * without a comma, and restores the previous locale afterwards.
 */
#include "script_engine/SqCLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Switches the process to a locale with a decimal comma for one test, restoring the previous one.
class CommaLocaleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The string setlocale returns may be overwritten by the next setlocale call, so it is
        // copied before switching.
        previous_ = std::setlocale(LC_ALL, nullptr);
        // LOCPATH must be set before setlocale so the C library looks for locale data in the
        // test's own folder.
        setenv("LOCPATH", HQZ_COMMA_LOCALE_DIR, 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no decimal-comma locale on this machine";
        char probe[16];
        // A locale can be accepted and still not format with a comma, so the probe checks the real
        // output.
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        if (std::strcmp(probe, "1,5") != 0) GTEST_SKIP() << "locale without a decimal comma";
    }
    void TearDown() override
    {
        std::setlocale(LC_ALL, previous_.c_str());
        unsetenv("LOCPATH");
    }
    std::string previous_;
};

TEST_F(CommaLocaleTest, NumbersPrintAndParseWithAPoint)
{
    char buf[32];
    // Returns 4, the length of "3.14".
    EXPECT_EQ(scsprintf(buf, sizeof buf, "%.2f", 3.14159), 4);
    EXPECT_STREQ(buf, "3.14");
    // "0.5|1.25" is 8 characters.
    EXPECT_EQ(scsprintf(buf, sizeof buf, "%g|%.14g", 0.5, 1.25), 8);
    EXPECT_STREQ(buf, "0.5|1.25");

    const char* text = "1.5,7";
    char* end = nullptr;
    // Parsing stops at the comma after "1.5", so end points 3 characters in.
    EXPECT_DOUBLE_EQ(scstrtod(text, &end), 1.5);
    EXPECT_EQ(end, text + 3);

    // The process locale itself is untouched.
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    // The process locale still formats with a comma, so the calls above left the global locale as
    // it was.
    EXPECT_STREQ(buf, "2,5");
}

} // namespace

TEST(CLocale, FormattingIsBoundedAndReportsTheFullLength)
{
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // With size 4, only "123" and the terminator fit, but the return is 7, the length of
    // "1234567"; buf[4] keeps its 'x'.
    EXPECT_EQ(scsprintf(buf, 4, "%d", 1234567), 7);
    EXPECT_STREQ(buf, "123");
    EXPECT_EQ(buf[4], 'x') << "wrote past the given size";

    EXPECT_EQ(scsprintf(buf, sizeof buf, "%s", ""), 0);
    EXPECT_STREQ(buf, "");
    // A null buffer of size 0 only measures: "-42" is 3 characters.
    EXPECT_EQ(scsprintf(nullptr, 0, "%d", -42), 3) << "measuring without a buffer";
}

TEST(CLocale, ParsesWhatStrtodParsesInC)
{
    struct Case {
        const char* text;
        double value;
        // Consumed counts from the start of the text, leading spaces included: "  -2.5e3x" gives 2
        // spaces plus 6 characters, 8.
        size_t consumed;
    } cases[] = {
        {"  -2.5e3x", -2500.0, 8},
        {"0x10", 16.0, 4},
        {".5", 0.5, 2},
        {"abc", 0.0, 0},
        {"1,5", 1.0, 1},
    };
    for (const Case& c : cases) {
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(scstrtod(c.text, &end), c.value) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.consumed) << c.text;
    }
}
