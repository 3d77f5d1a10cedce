#include "toolkit_multiwindow/ParameterFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>

using Toolkit::PluginUtility;

namespace {

struct NumberCase {
    double value;
    int decimals;
    bool trimZeros;
    bool thousands;
    const char* text;
};

TEST(NumberText, MatchesTable)
{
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
    const std::string text = PluginUtility::numberToText(1.0e30, 1000000, false, false);
    EXPECT_LE(text.size(), 31u + 1u + PluginUtility::kMaxDecimals + 1u);
    EXPECT_EQ(text.find('.'), 31u);
    EXPECT_LT(PluginUtility::numberToText(-1.0e308, 1000000, true, true).size(), 400u);
}

TEST(NumberText, IgnoresTheProcessLocale)
{
    // A locale with a decimal comma, if the machine has one; the texts must not change.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr ||
                          std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr;
    if (!switched)
        GTEST_SKIP() << "no decimal-comma locale installed";
    EXPECT_EQ(PluginUtility::numberToText(1.25, 2, false, false), "1.25");
    EXPECT_FLOAT_EQ(PluginUtility::textToNumber("1.5"), 1.5f);
    std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(TextToNumber, ReadsLeadingNumberOrMinusOne)
{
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
    EXPECT_FLOAT_EQ(f.mapValue(0.25f), 0.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(30.0f), 1.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(-100.0f), 0.0f);
    EXPECT_FLOAT_EQ(f.unmapValue(NAN), 0.0f);
    EXPECT_FLOAT_EQ(f.clampMappedValue(31.0f), 30.0f);
    EXPECT_EQ(f.toDisplayString(0.5f), "10");
    EXPECT_EQ(f.toEditString(0.3f), "2");
    EXPECT_STREQ(f.displaySuffix(), " ms");
    EXPECT_FLOAT_EQ(f.fromEditString("20"), 0.75f);

    PluginUtility::LinearParameterFormat flat(5.0f, 5.0f, 2, false, false, "");
    EXPECT_FLOAT_EQ(flat.unmapValue(5.0f), 0.0f);
}

TEST(LogarithmicFormat, MapsBothForms)
{
    PluginUtility::LogarithmicParameterFormat log(10.0f, 1000.0f);
    EXPECT_NEAR(log.mapValue(0.5f), 100.0f, 1e-3);
    EXPECT_NEAR(log.unmapValue(100.0f), 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(log.unmapValue(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(log.unmapValue(-5.0f), 0.0f);

    PluginUtility::LogarithmicParameterFormat square(0.0f, 4.0f);
    EXPECT_FLOAT_EQ(square.mapValue(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(square.unmapValue(1.0f), 0.5f);
    EXPECT_FLOAT_EQ(square.unmapValue(-1.0f), 0.0f);
}

TEST(FrequencyFormat, ShowsThousandsWithoutUnit)
{
    PluginUtility::FrequencyParameterFormat f;
    EXPECT_EQ(f.toDisplayString(0.0f), "20");
    EXPECT_EQ(f.toDisplayString(1.0f), "20k");
    EXPECT_STREQ(f.displaySuffix(), " Hz");
}

TEST(VolumeFormat, ShowsDecibelsAndMinusInfinity)
{
    PluginUtility::LogarithmicVolumeParameterFormat f(0.001f, 3.98f, 1);
    EXPECT_EQ(f.toDisplayString(0.0f), "-60");
    EXPECT_STREQ(f.displaySuffix(), " dB");
    EXPECT_FLOAT_EQ(f.fromEditString("-INF"), 0.0f);
    EXPECT_NEAR(f.fromEditString("0"), f.unmapValue(1.0f), 1e-6);

    PluginUtility::LogarithmicVolumeParameterFormat zeroBased(0.0f, 4.0f);
    EXPECT_EQ(zeroBased.toDisplayString(0.0f), "-inf");
    EXPECT_EQ(zeroBased.toDisplayString(0.004f), "-inf"); // gain 6.4e-5
    EXPECT_FLOAT_EQ(zeroBased.fromEditString("-inf"), 0.0f);
}

TEST(PercentFormat, ScalesByHundred)
{
    PluginUtility::PercentParameterFormat f(0, 1, 0);
    EXPECT_EQ(f.toDisplayString(0.5f), "50");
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
    EXPECT_FLOAT_EQ(f.mapValue(0.5f), 1.0f);
    EXPECT_EQ(f.toDisplayString(0.5f), "On");
    EXPECT_FLOAT_EQ(f.mapValue(0.49f), 0.0f);
    EXPECT_EQ(f.toDisplayString(0.49f), "Off");
}

TEST(EnumFormat, NamesPositionsAndStaysInsideItsNames)
{
    PluginUtility::EnumParameterFormat f({"Peak", "Lowshelf", "Highshelf"});
    EXPECT_FLOAT_EQ(f.mapValue(0.5f), 1.0f);
    EXPECT_EQ(f.toEditString(0.5f), "Lowshelf");
    EXPECT_FLOAT_EQ(f.fromEditString("hIgHsHeLf"), 1.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("2"), 1.0f);
    EXPECT_FLOAT_EQ(f.fromEditString("nothing"), 0.0f);
    EXPECT_EQ(f.toEditString(7.0f), "Highshelf");
    EXPECT_EQ(f.toEditString(-3.0f), "Peak");
    EXPECT_EQ(f.toEditString(NAN), "Peak");

    PluginUtility::EnumParameterFormat empty({});
    EXPECT_EQ(empty.toEditString(0.5f), "");
}

TEST(PanFormat, ShowsSides)
{
    PluginUtility::PanParameterFormat f;
    const std::pair<float, const char*> cases[] = {{0.25f, "L 50%"}, {0.5f, "C"}, {0.499f, "L 0%"}, {1.0f, "R 100%"}, {0.0f, "L 100%"}};
    for (const auto& [x, text] : cases)
        EXPECT_EQ(f.toDisplayString(x), text) << x;
    EXPECT_FLOAT_EQ(f.mapValue(0.3f), 0.3f);
}

// text -> value -> text gives the same text for every format.
TEST(Formats, TextRoundTrip)
{
    const std::vector<std::pair<std::shared_ptr<PluginUtility::ParameterFormat>, float>> formats = {
        {std::make_shared<PluginUtility::ParameterFormat>(), 0.3f},
        {std::make_shared<PluginUtility::LinearParameterFormat>(-12.0f, 12.0f, 1, true, false, " dB"), 0.7f},
        {std::make_shared<PluginUtility::PercentParameterFormat>(0, 1, 0), 0.42f},
        {std::make_shared<PluginUtility::LogarithmicParameterFormat>(0.9f, 3.6f, 2, true, false, " s"), 0.6f},
        {std::make_shared<PluginUtility::FrequencyParameterFormat>(), 0.5f},
        {std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.001f, 3.98f, 1), 0.8f},
        {std::make_shared<PluginUtility::LogarithmicVolumeParameterFormat>(0.0f, 4.0f, 2), 0.0f},
        {std::make_shared<PluginUtility::EnumParameterFormat>(std::vector<std::string>{"A", "B", "C", "D"}), 0.66f},
        {std::make_shared<PluginUtility::OnOffParameterFormat>(), 1.0f},
        {std::make_shared<PluginUtility::PanParameterFormat>(), 0.2f},
    };
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const auto& [format, x] = formats[i];
        const std::string text = format->toEditString(x);
        const float back = format->fromEditString(text);
        EXPECT_EQ(format->toEditString(back), text) << "format " << i;
    }
}

} // namespace
