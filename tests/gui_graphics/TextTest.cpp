// Text: elision (fake measurer and the embedded font), UTF-8 decoding, measuring, metrics, placement by
// ink bounds for each alignment, and the text state around save/restore and setFont.

#include "PixelTestUtil.h"

#include "common/utils/Embedded.h"
#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace Toolkit;

HQZ_DECLARE_EMBEDDED(guiTestFont);

namespace {

// Ten units per byte: 'Output Gain' is 110 wide.
float fakeWidth(const std::string& text) { return 10.0f * static_cast<float>(text.size()); }

struct Ink {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
};

Ink inkOf(const Bitmap& bitmap)
{
    Ink ink;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            if ((gui_test::rawPixel(bitmap, x, y) >> 24) > 64) {
                ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
            }
    return ink;
}

} // namespace

TEST(ElidedText, ShortensStepByStepWithAFakeMeasurer)
{
    const struct {
        const char* text;
        int maxWidth;
        const char* expected;
    } cases[] = {
        {"Output Gain", 0, ""},
        {"Output Gain", -5, ""},
        {"  Output Gain  ", 1000, "Output Gain"},
        {"Output Gain", 100, "OutputGain"},
        {"Output Gain", 60, "OtptGn"},
        {"Output Gain", 59, "OtpGn"},
        {"Output Gain", 40, "OtGn"},
        {"Output Gain", 30, "Otn"},
        {"Output Gain", 20, "On"},
        {"Output Gain", 10, "O"},
        {"Output Gain", 9, ""},
        {"ab", 15, ""},          // two units without blanks that do not fit: empty, though one would
        {"Audio", 40, "Ado"},    // vowel-free keeps the first and last unit although they are vowels
        {" \t\n ", 5, ""},
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(elidedText(c.text, c.maxWidth, fakeWidth), c.expected) << c.text << " in " << c.maxWidth;
}

TEST(ElidedText, MatchesOneAtATimeRemovalForLongTexts)
{
    // The bisection must agree with removing the unit at n / 2 one at a time.
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += static_cast<char>('b' + i % 20);
    std::u16string units(text.begin(), text.end());
    for (int width : {10, 70, 330, 1000, 1990}) {
        std::u16string slow(1, units.front());
        for (std::size_t i = 1; i + 1 < units.size(); ++i)
            if (std::string("aeiouy").find(static_cast<char>(units[i])) == std::string::npos)
                slow += units[i];
        slow += units.back();
        while (10.0f * slow.size() > width)
            slow.erase(slow.size() / 2, 1);
        EXPECT_EQ(elidedText(text, width, fakeWidth), std::string(slow.begin(), slow.end())) << width;
    }
}

TEST(Utf8, InvalidBytesBecomeReplacementCharactersWithinTheText)
{
    const struct {
        std::string bytes;
        std::u32string expected;
    } cases[] = {
        {"A\xc3\xa9", U"A\u00e9"},
        {"\xe2\x82", U"\ufffd\ufffd"},          // truncated sequence at the end
        {"\xff" "b", U"\ufffdb"},
        {"\xc0\xaf", U"\ufffd\ufffd"},          // overlong
        {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"}, // surrogate
        {std::string("ab\0cd", 5), U"ab"},      // up to the first NUL
        {"\xf0\x9f\x8e\xb5", U"\U0001f3b5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected);
    EXPECT_EQ(utf16ToUtf8(u"\xd800x"), "\xef\xbf\xbdx");
}

class TextDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        cache = FontCache::getInstance();
        cache->addBytes("Open Sans", HQZ_EMBEDDED(guiTestFont));
    }
    std::shared_ptr<FontCache> cache;
};

TEST_F(TextDrawing, MeasuresWithTheEmbeddedFont)
{
    Painter p;
    ASSERT_TRUE(p.setFont("Open Sans"));
    EXPECT_FALSE(p.setFont("No Such Font"));
    p.setTextSize(20);
    const float width = p.textWidth("Output Gain");
    EXPECT_GT(width, 80.0f);
    EXPECT_LT(width, 140.0f);
    EXPECT_EQ(p.textWidth(""), 0.0f);
    EXPECT_FLOAT_EQ(p.textWidth("Output") + p.textWidth(" Gain"), width); // no kerning: advances add up
    const float a = p.textWidth("a"), b = p.textWidth("b"), c = p.textWidth("c");
    EXPECT_EQ(p.getTextWidthWithSpacing("abc", 2), static_cast<int>(a + b + c + 6));
    // Cap height of Open Sans is 1462 of 2048 units.
    EXPECT_NEAR(p.textHeight(), 20.0f * 1462 / 2048, 0.3f);
    const FontMetrics m = p.fontMetrics();
    EXPECT_LT(m.ascent, 0.0f);
    EXPECT_GT(m.descent, 0.0f);
    EXPECT_LT(m.top, 0.0f);
    EXPECT_GT(m.bottom, 0.0f);
    EXPECT_GT(m.xHeight, 5.0f);
    EXPECT_GT(m.avgCharWidth, 5.0f);
    // Elision with the real font: the result always fits, and a roomy width keeps the text.
    for (int maxWidth : {1, 20, 50, 90, 200}) {
        const std::string shortened = p.elidedText("Output Gain", maxWidth);
        EXPECT_LE(p.textWidth(shortened), static_cast<float>(maxWidth)) << maxWidth;
    }
    EXPECT_EQ(p.elidedText("  Output Gain ", 200), "Output Gain");
    // Each stage with the width the real font gives it: the longest form that fits comes back.
    for (const char* stage : {"Output Gain", "OutputGain", "OtptGn", "OtpGn", "OtGn", "Otn", "On", "O"}) {
        const int width = static_cast<int>(std::ceil(p.textWidth(stage)));
        EXPECT_EQ(p.elidedText("Output Gain", width), stage) << width;
    }
    // Invalid UTF-8 measures as replacement characters and never reads past the text.
    EXPECT_GT(p.textWidth("\xe2\x82"), 0.0f);
}

TEST_F(TextDrawing, BuiltInFamiliesMeasureDifferently)
{
    Font openSans{Typeface::embedded("Open Sans")}, manrope{Typeface::embedded("Manrope")};
    ASSERT_TRUE(openSans.typeface && manrope.typeface);
    EXPECT_FALSE(Typeface::embedded("Comic"));
    EXPECT_STREQ(manrope.typeface->familyName(), "Manrope");
    EXPECT_NE(measureText(openSans, "Output Gain"), measureText(manrope, "Output Gain"));
    EXPECT_GT(measureText(manrope, "Output Gain"), 0.0f);
}

TEST_F(TextDrawing, BuiltInFaceReadInPlaceDrawsLikeACopyOfItsBytes)
{
    // "Open Sans" in the cache is a private copy of the file; the built-in face reads the library's bytes.
    const std::shared_ptr<Typeface> builtIn = Typeface::embedded("Open Sans");
    ASSERT_TRUE(builtIn);
    ASSERT_NE(builtIn.get(), cache->typeface("Open Sans").get());
    Bitmap copied = gui_test::makeBitmap(220, 60), inPlace = gui_test::makeBitmap(220, 60);
    for (Bitmap* b : {&copied, &inPlace}) {
        Painter p;
        p.init(*b);
        if (b == &copied)
            p.setFont("Open Sans"); // a new painter draws with the built-in face
        p.setTextSize(24);
        p.setColor(0xff102030u);
        p.drawText("Output Gain 0.5 dB", 4, 40);
    }
    EXPECT_GT(gui_test::countPixels(inPlace, [](std::uint32_t px) { return (px >> 24) > 128; }), 100);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 220; ++x)
            ASSERT_EQ(gui_test::rawPixel(inPlace, x, y), gui_test::rawPixel(copied, x, y)) << x << "," << y;
}

TEST_F(TextDrawing, PlacesTextInTheBoxByAlignment)
{
    const struct {
        int align;
        int expectedLeft; // -1: check the right edge instead
    } cases[] = {{Painter::ALIGN_Left, 20}, {Painter::ALIGN_Center, -2}, {Painter::ALIGN_Right, -1}, {5, -1}};
    for (const auto& c : cases) {
        Bitmap target = gui_test::makeBitmap(300, 60);
        Painter p;
        p.init(target);
        p.setFont("Open Sans");
        p.setTextSize(20);
        p.setTextAlign(c.align);
        const float width = p.textWidth("HIH");
        p.drawTextRect("HIH", c.align == 5 ? 220 : 20, 10, 200, 40);
        const Ink ink = inkOf(target);
        if (c.align == 5) { // anchored at x, moved left by the whole width: outside the box, clipped away
            EXPECT_EQ(ink.x1, -1);
            continue;
        }
        ASSERT_GE(ink.x1, 0) << c.align;
        // Capital letters sit centred vertically in the box (10..50).
        EXPECT_NEAR((ink.y0 + ink.y1) / 2.0, 30.0, 1.5) << c.align;
        const double left = c.align == 0 ? 20 : c.align == 1 ? 120 - width / 2 : c.align == 2 ? 220 - width : 220 - width;
        // H has side bearings: the ink starts a little right of the pen.
        EXPECT_NEAR(ink.x0, left + 2.5, 2.0) << c.align;
        EXPECT_NEAR(ink.x1, left + width - 2.5, 2.0) << c.align;
    }
}

TEST_F(TextDrawing, StrokedTextAndTheTextStateAroundSaves)
{
    Bitmap target = gui_test::makeBitmap(200, 60);
    Painter p;
    p.init(target);
    p.setFont("Open Sans");
    p.setTextSize(30);
    p.setColor(0xff000000u);
    p.strokeText("O", 10, 40);
    const int stroked = gui_test::countPixels(target, [](std::uint32_t px) { return (px >> 24) > 128; });
    p.fillText("O", 100, 40);
    const int both = gui_test::countPixels(target, [](std::uint32_t px) { return (px >> 24) > 128; });
    EXPECT_GT(stroked, 10);
    EXPECT_GT(both - stroked, stroked); // the filled O covers more than its outline
    EXPECT_EQ(p.paint().style, Paint::kFill);

    p.save(Painter::SAVE_TextAlignment);
    p.setTextAlign(2);
    p.setTextSize(10);
    p.restore();
    EXPECT_EQ(p.textAlignment(), 0);
    EXPECT_EQ(p.font().size, 10.0f);
    // Spacing moves each glyph after the first by its share.
    Bitmap plain = gui_test::makeBitmap(200, 60), spaced = gui_test::makeBitmap(200, 60);
    for (Bitmap* b : {&plain, &spaced}) {
        Painter q;
        q.init(*b);
        q.setFont("Open Sans");
        q.setTextSize(20);
        if (b == &plain)
            q.drawText("HHH", 10, 40);
        else
            q.drawTextWithSpacing("HHH", 10, 40, 10);
    }
    EXPECT_NEAR(inkOf(spaced).x1 - inkOf(plain).x1, 20, 1);
    EXPECT_EQ(inkOf(spaced).x0, inkOf(plain).x0);
    p.drawText("far away", 1e30f, 1e30f);
    p.setTextSize(-3);
    EXPECT_EQ(p.font().size, 0.0f);
    p.drawText("nothing at size 0", 0, 20); // draws nothing, Cairo stays healthy
    EXPECT_EQ(p.canvas()->status(), CAIRO_STATUS_SUCCESS);
}
