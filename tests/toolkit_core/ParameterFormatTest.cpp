/*
 * Tests the number texts and the parameter formats, which map a normalized value in 0..1 to a
 * plain value and to display and edit texts. numberToText and textToNumber are checked on their
 * own first, then each format's mapping, clamping and texts. Last, every format from everyFormat
 * is checked together: each text it writes must read back to a value that writes the same text,
 * and any text it would never write must answer kUnreadable.
 */
#include "toolkit_multiwindow/ParameterFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using Toolkit::PluginUtility;

namespace {

// One table row: value, decimals, whether to trim trailing zeros, whether to show thousands with a
// k, and the expected text.
struct NumberCase {
    double value;
    int decimals;
    bool trimZeros;
    bool thousands;
    const char* text;
};

TEST(NumberText, MatchesTable)
{
    // Rows worth noting: -5e-7 gives 0.00 and -0.3 gives 0, so the minus of a result that rounds
    // to zero is dropped. 2.5 and -2.5 give 3 and -3, so halves round away from zero. -3 decimals
    // acts as 0, so 12.5 gives 13. With thousands on, 1234 gives 1.23k and 123456 gives 123k,
    // while 999.6 rounds to 1000 without becoming a k text.
    const NumberCase cases[] = {
        {1.5, 2, true, false, "1.5"},
        {2.0, 2, true, false, "2"},
        {2.0, 2, false, false, "2.00"},
        {0.70710677, 2, false, false, "0.71"},
        {-6.0206, 1, true, false, "-6"},
        {-0.25, 2, false, false, "-0.25"},
        {1234.0, 2, true, true, "1.23k"},
        {12000.0, 2, true, true, "12k"},
        {20000.0, 2, true, true, "20k"},
        {440.0, 2, true, true, "440"},
        {31.0, 2, true, true, "31"},
        {999.6, 2, true, true, "1000"},
        {123456.0, 2, true, true, "123k"},
        {-5e-7, 2, false, false, "0.00"},
        {-5e-7, 0, false, false, "0"},
        {-0.3, 0, false, false, "0"},
        {2.5, 0, false, false, "3"},
        {-2.5, 0, false, false, "-3"},
        {12.5, -3, false, false, "13"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginUtility::numberToText(c.value, c.decimals, c.trimZeros, c.thousands), c.text)
            << c.value << " with " << c.decimals << " decimals";
}

TEST(NumberText, StaysBoundedWhateverTheDecimals)
{
    // A million decimals are asked for. 1e30 prints 31 integer digits, so the point sits at index
    // 31, and the decimals after it are capped at kMaxDecimals with one character of slack.
    const std::string text = PluginUtility::numberToText(1.0e30, 1000000, false, false);
    EXPECT_LE(text.size(), 31u + 1u + PluginUtility::kMaxDecimals + 1u);
    EXPECT_EQ(text.find('.'), 31u);
    // Even the most negative double, with trimming and thousands on, must give a short text.
    EXPECT_LT(PluginUtility::numberToText(-1.0e308, 1000000, true, true).size(), 400u);
}

TEST(NumberText, IgnoresTheProcessLocale)
{
    // A locale with a decimal comma, if the machine has one; the texts must not change.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // previous was copied into a string because the pointer setlocale returns may be overwritten
    // by these later setlocale calls.
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    // A failed setlocale leaves the locale as it was, so skipping here needs no restore.
    if (!switched)
        GTEST_SKIP() << "no decimal-comma locale installed";
    // The output keeps a point, and a point is still read, under a locale that uses a comma.
    EXPECT_EQ(PluginUtility::numberToText(1.25, 2, false, false), "1.25");
    EXPECT_FLOAT_EQ(PluginUtility::textToNumber("1.5"), 1.5f);
    // A failing EXPECT does not return early, so the locale is restored even when a check fails.
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(TextToNumber, ReadsLeadingNumberOrMinusOne)
{
    // A comma reads as a decimal point, and leading spaces and a plus are skipped. Text after the
    // number is ignored. Text with no number, nan and inf all give -1.
    const std::pair<const char*, float> cases[] = {
        {"1,5", 1.5f}, {"  -2.25 dB", -2.25f}, {"+3", 3.0f}, {"7abc", 7.0f},
        {"abc", -1.0f}, {"", -1.0f}, {"nan", -1.0f}, {"inf", -1.0f},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_FLOAT_EQ(PluginUtility::textToNumber(text), expected) << text;
}

TEST(LinearFormat, MapsClampsAndWritesText)
{
    PluginUtility::LinearParameterFormat f(-10.0f, 30.0f, 1, true, false, " ms");
    // The range -10 to 30 is 40 wide: 0.25 maps to -10 + 10 = 0, and the edit text 20 reads back
    // as 30 / 40 = 0.75.
    EXPECT_FLOAT_EQ(f.mapValue(0.25f), 0.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(30.0f), 1.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(100.0f), 1.0f);
    // Plain values outside the range unmap to the nearer end and NaN unmaps to 0, so the result
    // never leaves 0..1.
    EXPECT_FLOAT_EQ(f.unmapValue(-100.0f), 0.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(NAN), 0.0f);
    EXPECT_FLOAT_EQ(f.clampMappedValue(31.0f), 30.0f);
    // 0.5 maps to 10, and trimming drops the single decimal, giving 10 rather than 10.0.
    EXPECT_EQ(f.toDisplayString(0.5f), "10");
    EXPECT_EQ(f.toEditString(0.3f), "2");
    EXPECT_STREQ(f.displaySuffix(), " ms");
    EXPECT_FLOAT_EQ(f.fromEditString("20"), 0.75f);

    PluginUtility::LinearParameterFormat flat(5.0f, 5.0f, 2, false, false, "");
    // A zero-width range unmaps to 0.
    EXPECT_FLOAT_EQ(flat.unmapValue(5.0f), 0.0f);
}

TEST(LogarithmicFormat, MapsBothForms)
{
    PluginUtility::LogarithmicParameterFormat log(10.0f, 1000.0f);
    // With a positive minimum the mapping is geometric: halfway between 10 and 1000 is their
    // geometric mean, 100.
    EXPECT_NEAR(log.mapValue(0.5f), 100.0f, 1e-3);
    EXPECT_NEAR(log.unmapValue(100.0f), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(log.unmapValue(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(log.unmapValue(-5.0f), 0.0f);

    // With a zero minimum the expected values follow a square law: 4 × 0.5² = 1, and 1 unmaps to
    // the square root of 1/4, which is 0.5.
    PluginUtility::LogarithmicParameterFormat square(0.0f, 4.0f);
    EXPECT_FLOAT_EQ(square.mapValue(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(square.unmapValue(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(square.unmapValue(-1.0f), 0.0f);
}

TEST(FrequencyFormat, ShowsThousandsWithoutUnit)
{
    PluginUtility::FrequencyParameterFormat f;
    // The ends show 20 and 20k, with the k standing for thousands; the unit appears only in the
    // suffix.
    EXPECT_EQ(f.toDisplayString(0.0f), "20");
    EXPECT_EQ(f.toDisplayString(1.0f), "20k");
    EXPECT_STREQ(f.displaySuffix(), " Hz");
}

TEST(VolumeFormat, ShowsDecibelsAndMinusInfinity)
{
    PluginUtility::LogarithmicVolumeParameterFormat f(0.001f, 3.98f, 1);
    // Position 0 is the minimum gain 0.001, shown as 20 × log10(0.001) = -60 dB. The edit text
    // -INF reads as 0 whatever its case.
    EXPECT_EQ(f.toDisplayString(0.0f), "-60");
    EXPECT_STREQ(f.displaySuffix(), " dB");
    EXPECT_FLOAT_EQ(f.fromEditString("-INF"), 0.0f);
    EXPECT_NEAR(f.fromEditString("0"), f.unmapValue(1.0f), 1e-6);

    // A zero minimum has no finite decibel value at position 0, so it shows -inf, and positions
    // close to 0 show -inf as well.
    PluginUtility::LogarithmicVolumeParameterFormat zeroBased(0.0f, 4.0f);
    EXPECT_EQ(zeroBased.toDisplayString(0.0f), "-inf");
    EXPECT_EQ(zeroBased.toDisplayString(0.004f), "-inf"); // gain 6.4e-5
    EXPECT_FLOAT_EQ(zeroBased.fromEditString("-inf"), 0.0f);
}

TEST(PercentFormat, ScalesByHundred)
{
    PluginUtility::PercentParameterFormat f(0, 1, 0);
    EXPECT_EQ(f.toDisplayString(0.5f), "50");
    // The edit text keeps 12.5 even though the display rounds to 0 decimals.
    EXPECT_EQ(f.toEditString(0.125f), "12.5");
    EXPECT_FLOAT_EQ(f.fromEditString("25"), 0.25f);
    EXPECT_STREQ(f.displaySuffix(), "%");
}

TEST(OnOffFormat, ParsesAndShows)
{
    PluginUtility::OnOffParameterFormat f;
    EXPECT_FLOAT_EQ(f.fromEditString("ON"), 1.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("off"), 0.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("maybe"), -1.0f);
    // 0.5 and above is on and anything below is off; parsing ignores case, and any other word
    // gives -1.
    EXPECT_FLOAT_EQ(f.mapValue(0.5f), 1.0f);
    EXPECT_EQ(f.toDisplayString(0.5f), "On");
    EXPECT_FLOAT_EQ(f.mapValue(0.49f), 0.0f);
    EXPECT_EQ(f.toDisplayString(0.49f), "Off");
}

TEST(EnumFormat, NamesPositionsAndStaysInsideItsNames)
{
    PluginUtility::EnumParameterFormat f({"Peak", "Lowshelf", "Highshelf"});
    // The three names sit at positions 0, 0.5 and 1. 0.5 maps to index 1, and the text 2 is read
    // as index 2 of 0..2, which is position 1.
    EXPECT_FLOAT_EQ(f.mapValue(0.5f), 1.0f);
    EXPECT_EQ(f.toEditString(0.5f), "Lowshelf");
    EXPECT_FLOAT_EQ(f.fromEditString("hIgHsHeLf"), 1.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("2"), 1.0f);
    EXPECT_EQ(f.fromEditString("nothing"), PluginUtility::kUnreadable);
    // Values out of range clamp to the first or last name, and NaN gives the first; with no names
    // at all the text is empty.
    EXPECT_EQ(f.toEditString(7.0f), "Highshelf");
    EXPECT_EQ(f.toEditString(-3.0f), "Peak");
    EXPECT_EQ(f.toEditString(NAN), "Peak");

    PluginUtility::EnumParameterFormat empty({});
    EXPECT_EQ(empty.toEditString(0.5f), "");
}

TEST(PanFormat, ShowsSides)
{
    PluginUtility::PanParameterFormat f;
    // The percentage is the distance from the centre times 200, so 0.25 gives L 50%. 0.499 rounds
    // to L 0% but keeps its side, and only exactly 0.5 gives C.
    const std::pair<float, const char*> cases[] = {{0.25f, "L 50%"}, {0.5f, "C"}, {0.499f, "L 0%"}, {1.0f, "R 100%"}, {0.0f, "L 100%"}};
    for (const auto& [x, text] : cases)
        EXPECT_EQ(f.toDisplayString(x), text) << x;
    // The mapping is the identity.
    EXPECT_FLOAT_EQ(f.mapValue(0.3f), 0.3f);
}

// Every kind of format, as the plug-in makes them.
std::vector<std::shared_ptr<PluginUtility::ParameterFormat>> everyFormat()
{
    // The plain base format comes first, then at least one of each kind, including log and volume
    // formats whose minimum is zero.
    return {
        std::make_shared<PluginUtility::ParameterFormat>(),
        std::make_shared<PluginUtility::LinearParameterFormat>(-12.0f, 12.0f, 1, true, false, " dB"),
        std::make_shared<PluginUtility::LinearParameterFormat>(0.0f, 250.0f, 0, false, false, " ms"),
        std::make_shared<PluginUtility::PercentParameterFormat>(0, 1, 1),
        std::make_shared<PluginUtility::PercentParameterFormat>(0, 2, 1),
        std::make_shared<PluginUtility::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s"),
        std::make_shared<PluginUtility::LogarithmicParameterFormat>(0.1f, 10.0f, 2, true, false, ""),
        std::make_shared<PluginUtility::LogarithmicParameterFormat>(0.0f, 4.0f),
        std::make_shared<PluginUtility::FrequencyParameterFormat>(),
        std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.001f, 3.9810719f, 1),
        std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.35481337f, 2.818383f, 0),
        std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.12589253f, 7.943283f, 2),
        std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.0f, 4.0f, 2),
        std::make_shared<PluginUtility::EnumParameterFormat>(std::vector<std::string>{"Peak", "Lowshelf", "Highshelf"}),
        std::make_shared<PluginUtility::OnOffParameterFormat>(),
        std::make_shared<PluginUtility::PanParameterFormat>(),
    };
}

// value -> text -> value gives the value back within the text's precision: the value read writes the same
// text again. Display and edit texts, bare and with the unit as hosts show it ("20k Hz", "-6 dB").
TEST(Formats, EveryTextReadsBackWithinItsPrecision)
{
    const auto formats = everyFormat();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto& f = *formats[i];
        // 41 evenly spaced positions from 0 to 1, both ends included.
        for (int step = 0; step <= 40; ++step) {
            const float x = static_cast<float>(step) / 40.0f;
            const std::pair<std::string, std::string> texts[] = {
                {f.toDisplayString(x), "display"}, {f.toEditString(x), "edit"}};
            for (const auto& [text, kind] : texts) {
                // Each text is tried bare, with the suffix attached directly, and with a space
                // before the suffix.
                for (const std::string& shown : {text, text + f.displaySuffix(), text + " " + f.displaySuffix()}) {
                    const float back = f.fromEditString(shown);
                    // ASSERT stops at the first text that cannot be read, so the failures that
                    // follow do not bury it.
                    ASSERT_GE(back, 0.0f) << "format " << i << " cannot read its " << kind << " text \"" << shown << '"';
                    ASSERT_LE(back, 1.0f);
                    // The check compares texts, since the value read back matches the original
                    // only within the text's precision.
                    const std::string again = kind == "display" ? f.toDisplayString(back) : f.toEditString(back);
                    EXPECT_EQ(again, text) << "format " << i << ", x " << x << ", read \"" << shown << '"';
                }
            }
        }
    }
}

TEST(Formats, FrequencyReadsThousandsAndUnits)
{
    PluginUtility::FrequencyParameterFormat f;
    // A plus sign, a k with or without a space, kHz or Hz in any case, and a comma as decimal
    // point all read as 3560.
    for (const char* text : {"3.56k", "3.56 k", "3.56kHz", "3.56 kHz", "3,56 KHZ", "3560", "3560 Hz", "3560hz", " +3.56k "})
        EXPECT_NEAR(f.mapValue(f.fromEditString(text)), 3560.0f, 0.5f) << text;
    // Clamped to the range.
    EXPECT_FLOAT_EQ(f.fromEditString("50k"), 1.0f);
    // Below 20 Hz gives 0, and a negative number is read and clamped rather than answered with
    // kUnreadable.
    EXPECT_FLOAT_EQ(f.fromEditString("3 Hz"), 0.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("-5"), 0.0f);
}

TEST(Formats, TextsOfOtherFormatsAreRead)
{
    PluginUtility::LogarithmicVolumeParameterFormat gain(0.001f, 3.9810719f, 1);
    // The gain read from -6 dB is checked by converting it back to decibels.
    EXPECT_NEAR(20.0f * std::log10(gain.mapValue(gain.fromEditString("-6 dB"))), -6.0f, 1e-3);
    EXPECT_FLOAT_EQ(gain.fromEditString("-inf dB"), 0.0f);
    // +40 dB lies above the range and clamps to 1.
    EXPECT_FLOAT_EQ(gain.fromEditString("+40 dB"), 1.0f);
    PluginUtility::PercentParameterFormat percent(0, 2, 1);
    // The percentage is read against the 0 to 2 range, so 1.5 of 2 gives 0.75.
    EXPECT_FLOAT_EQ(percent.fromEditString("150%"), 0.75f);
    PluginUtility::PanParameterFormat pan;
    EXPECT_FLOAT_EQ(pan.fromEditString("L 50%"), 0.25f);
    EXPECT_FLOAT_EQ(pan.fromEditString("c"), 0.5f);
    EXPECT_FLOAT_EQ(pan.fromEditString("R100%"), 1.0f);
    // A bare number reads as the normalized value itself, and 7 clamps to 1. The side letter
    // ignores case and needs no space before the percentage.
    EXPECT_FLOAT_EQ(pan.fromEditString("0.3"), 0.3f);
    EXPECT_FLOAT_EQ(pan.fromEditString("7"), 1.0f);
}

// A text that is not one the format writes answers kUnreadable, never a value to set.
TEST(Formats, UnreadableTextsAnswerFailure)
{
    const auto formats = everyFormat();
    // Unlike textToNumber, which reads 7abc as 7, a format rejects trailing text, units alone or
    // doubled, nan and inf, an overflowing 1e999, two numbers, a side without a percentage, and a
    // doubled minus.
    for (std::size_t i = 0; i < formats.size(); ++i)
        for (const char* text : {"", "   ", "abc", "12abc", "k", "dB", "Hz", "nan", "inf", "-inf Hz", "1e999", "3.5 Hz dB",
                                 "5 5", "L", "Left", "R -5%", "--3"})
            EXPECT_EQ(formats[i]->fromEditString(text), PluginUtility::kUnreadable) << "format " << i << ": \"" << text << '"';
}

} // namespace
