// Text filled through kept coverage masks: byte for byte the pixels of filling the glyph outlines, when
// the mask is made (a run's second draw) and when it is found (later draws), over a table of sizes, scales, sub-pixel positions,
// clips, alignments, spacings, colours and fonts; the cache's bound under texts that keep changing.

#include "PixelTestUtil.h"

#include "common/utils/Embedded.h"
#include "toolkit_multiwindow/gui/Painter.h"
#include "toolkit_multiwindow/gui/TextMaskCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Toolkit;

HQZ_DECLARE_EMBEDDED(guiTestFont);
HQZ_DECLARE_EMBEDDED(guiTestManrope);

namespace {

struct TextCase {
    const char* name;
    float scale;
    const char* font;
    float size;
    const char* text;
    float x, y;
    std::uint32_t argb;
    int kind; // 0 drawText, 1 drawTextRect (x, y, 70, 18), 2 drawTextWithSpacing (1.5), 3 fillText
    int align = Painter::ALIGN_Left;
    bool antiAlias = true;
    float translateX = 0, translateY = 0;
    std::uint32_t background = 0; // over the whole block when not 0
};

void drawCase(Bitmap& target, const TextCase& c)
{
    Painter p;
    p.init(target);
    // A background that is neither empty nor opaque everywhere, so the blend with it counts.
    p.setColor(0x80306090u);
    p.rect(0, 0, 40, 30);
    p.fill();
    p.setColor(0xffe0e0e0u);
    p.rect(40, 0, 60, 30);
    p.fill();
    if (c.background) {
        p.setColor(c.background);
        p.rect(0, 0, 100, 30);
        p.fill();
    }
    p.translate(c.translateX, c.translateY);
    p.setFont(c.font);
    p.setTextSize(c.size);
    p.setTextAlign(c.align);
    p.setAntiAlias(c.antiAlias);
    p.setColor(c.argb);
    switch (c.kind) {
    case 0: p.drawText(c.text, c.x, c.y); break;
    case 1: p.drawTextRect(c.text, c.x, c.y, 70, 18); break;
    case 2: p.drawTextWithSpacing(c.text, c.x, c.y, 1.5f); break;
    default: p.fillText(c.text, c.x, c.y); break;
    }
}

// Drawn once to have the cache note the run (a mask is made the second time a run is drawn), then into
// the target.
void drawNotedCase(Bitmap& target, const TextCase& c)
{
    Bitmap scratch = gui_test::makeBitmap(target.pixelWidth(), target.pixelHeight(), c.scale);
    drawCase(scratch, c);
    drawCase(target, c);
}

bool sameBytes(const Bitmap& a, const Bitmap& b)
{
    for (int y = 0; y < a.pixelHeight(); ++y)
        if (std::memcmp(a.block()->row32(y), b.block()->row32(y), 4u * static_cast<unsigned>(a.pixelWidth())) != 0)
            return false;
    return true;
}

class TextMasks : public ::testing::Test {
protected:
    void SetUp() override
    {
        fonts = FontCache::getInstance();
        fonts->addBytes("Open Sans", HQZ_EMBEDDED(guiTestFont));
        fonts->addBytes("Manrope", HQZ_EMBEDDED(guiTestManrope));
        TextMaskCache::shared().setEnabled(true);
        TextMaskCache::shared().clear();
    }
    void TearDown() override
    {
        TextMaskCache::shared().setEnabled(true);
        TextMaskCache::shared().clear();
    }
    std::shared_ptr<FontCache> fonts;
};

} // namespace

TEST_F(TextMasks, KeptMasksDrawTheOutlinesPixelsExactly)
{
    const TextCase cases[] = {
        {"plain", 1, "Open Sans", 12, "Output Gain", 3, 20, 0xff000000u, 0},
        {"fractional position", 1, "Open Sans", 12, "Output Gain", 3.37f, 20.71f, 0xff202020u, 0},
        {"alpha colour", 1, "Open Sans", 13, "-12.5 dB", 2.5f, 18.25f, 0x80ff4010u, 0},
        {"faint colour", 1, "Open Sans", 11, "Wet/Dry", 1.1f, 15.9f, 0x10ffffffu, 0},
        {"scale 1.25", 1.25f, "Open Sans", 12, "Pre-delay 35 ms", 1.3f, 17.4f, 0xffffffffu, 0},
        {"scale 1.5", 1.5f, "Open Sans", 10, "Decay", 4.2f, 14.6f, 0xc0102030u, 0},
        {"scale 2", 2, "Open Sans", 9, "Stage: Hall A", 0.6f, 12.3f, 0xff00ff80u, 0},
        {"scale 2 odd size", 2, "Open Sans", 7.3f, "Ilil|-_.", 0.25f, 10.5f, 0xff000000u, 0},
        {"large", 1, "Open Sans", 28, "Ag", 5.5f, 27.5f, 0xff335577u, 0},
        {"tiny", 2, "Open Sans", 3, "tiny text", 1.7f, 5.2f, 0xff000000u, 0},
        {"second family", 1.25f, "Manrope", 12, "Output Gain", 2.2f, 19.8f, 0xe0404040u, 0},
        {"rects only", 1, "Open Sans", 14, "-- __ ||", 3.5f, 20.5f, 0xff000000u, 0},
        {"spacing", 1.5f, "Open Sans", 10, "REVERB", 2.3f, 15.1f, 0xff204060u, 2},
        {"fill style", 1, "Open Sans", 12, "Filled", 3.9f, 19.1f, 0x90000000u, 3},
        {"no anti-aliasing", 1.25f, "Open Sans", 12, "Aliased", 2.6f, 18.3f, 0xff000000u, 0, Painter::ALIGN_Left, false},
        {"translated", 2, "Open Sans", 9, "Moved", 0.3f, 9.3f, 0xff000000u, 0, Painter::ALIGN_Left, true, 3.3f, 1.6f},
        {"rect left", 1, "Open Sans", 12, "Left aligned label", 2, 4, 0xff000000u, 1, Painter::ALIGN_Left},
        {"rect centre clipped", 1, "Open Sans", 12, "Centred and much too long", 15, 5, 0xff000000u, 1,
         Painter::ALIGN_Center},
        {"rect right", 2, "Open Sans", 10, "Right", 10, 3, 0xa0ff0000u, 1, Painter::ALIGN_Right},
        {"rect fractional at 1.25", 1.25f, "Open Sans", 11, "Clipped mid-pixel", 3.3f, 4.7f, 0xff000000u, 1,
         Painter::ALIGN_Center},
        {"rect fractional at 1.5", 1.5f, "Open Sans", 11, "Half pixels", 2.5f, 2.5f, 0xff101010u, 1,
         Painter::ALIGN_Right},
        // Half-covered pixels where rounding each product up or down differs.
        {"opaque over light", 1, "Manrope", 18, "General", 2, 22, 0xff010d21u, 3, Painter::ALIGN_Left, true, 0, 0,
         0xffbbdaffu},
        {"opaque over light at 2", 2, "Manrope", 9, "Purpose", 2.5f, 12.5f, 0xff010d21u, 0, Painter::ALIGN_Left, true, 0, 0,
         0xffbbdaffu},
        {"blank", 1, "Open Sans", 12, "   ", 3, 20, 0xff000000u, 0},
        {"outside the block", 1, "Open Sans", 12, "Away", 500, 20, 0xff000000u, 0},
        {"partly outside", 2, "Open Sans", 14, "Cut at the edge", 30.5f, 8.2f, 0xff000000u, 0},
    };
    TextMaskCache& cache = TextMaskCache::shared();
    int keptCases = 0;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap outline = gui_test::makeBitmap(100, 30, c.scale), made = gui_test::makeBitmap(100, 30, c.scale),
               found = gui_test::makeBitmap(100, 30, c.scale);
        cache.setEnabled(false);
        drawCase(outline, c);
        cache.setEnabled(true);
        drawNotedCase(made, c);
        const std::size_t kept = cache.size();
        keptCases += kept > 0 ? 1 : 0;
        drawCase(found, c);
        EXPECT_EQ(cache.size(), kept); // found, not made again
        EXPECT_TRUE(sameBytes(outline, made));
        EXPECT_TRUE(sameBytes(outline, found));
    }
    // Drawing through a mask for all but the paths Canvas refuses at once (clips of part pixels).
    EXPECT_GE(keptCases, 20);
}

TEST_F(TextMasks, SubPixelPositionsAtEveryScale)
{
    // A sweep of sub-pixel pen positions and baselines: each run through its own mask, exactly.
    TextMaskCache& cache = TextMaskCache::shared();
    for (float scale : {1.0f, 1.25f, 1.5f, 2.0f})
        for (float size : {7.0f, 9.5f, 12.0f, 15.0f})
            for (int step = 0; step < 8; ++step) {
                const TextCase c{"sweep", scale, step % 2 ? "Manrope" : "Open Sans", size, "Room 2.4s -6dB",
                                 1.0f + step * 0.1377f, 14.0f + step * 0.2113f, step % 3 ? 0xff000000u : 0x9933cc66u, 0};
                Bitmap outline = gui_test::makeBitmap(100, 30, scale), viaCache = gui_test::makeBitmap(100, 30, scale);
                cache.setEnabled(false);
                drawCase(outline, c);
                cache.setEnabled(true);
                drawNotedCase(viaCache, c);
                EXPECT_TRUE(sameBytes(outline, viaCache)) << scale << " " << size << " " << step;
            }
}

TEST_F(TextMasks, KeyedByEverythingTheCoverageDependsOn)
{
    // Drawn one after the other through the cache, each variation must still give its own pixels.
    TextCase base{"base", 1.25f, "Open Sans", 12, "Gain", 3.25f, 20.5f, 0xff000000u, 0};
    TextCase variations[] = {base, base, base, base, base, base, base}; // the last stays the base
    variations[1].x += 1.0f / 64;
    variations[2].size += 0.01f;
    variations[3].font = "Manrope";
    variations[4].translateY = 0.5f;
    variations[5].antiAlias = false;
    TextMaskCache& cache = TextMaskCache::shared();
    std::vector<Bitmap> outlines;
    cache.setEnabled(false);
    for (const TextCase& c : variations) {
        outlines.push_back(gui_test::makeBitmap(100, 30, c.scale));
        drawCase(outlines.back(), c);
    }
    cache.setEnabled(true);
    for (const TextCase& c : variations) {
        Bitmap viaCache = gui_test::makeBitmap(100, 30, c.scale);
        drawNotedCase(viaCache, c);
        EXPECT_TRUE(sameBytes(outlines[&c - variations], viaCache)) << &c - variations;
    }
    EXPECT_EQ(cache.size(), 6u); // the repeated base found its mask
}

TEST_F(TextMasks, StaysWithinItsBoundWhenTextsKeepChanging)
{
    TextMaskCache& cache = TextMaskCache::shared();
    Bitmap target = gui_test::makeBitmap(200, 60, 2);
    Painter p;
    p.init(target);
    p.setTextSize(20);
    // Texts drawn once (a meter's number each frame) make no masks.
    for (int i = 0; i < 300; ++i)
        p.drawText(std::to_string(i * 7) + ".5 dB", 10, 40);
    EXPECT_EQ(cache.size(), 0u);
    // Texts that stay for a few frames do, within the bound.
    std::size_t highest = 0;
    for (int i = 0; i < 6000; ++i) {
        for (int frame = 0; frame < 2; ++frame)
            p.drawText(std::to_string(i * 13) + " ms", 10, 40);
        highest = std::max(highest, cache.bytes());
    }
    EXPECT_LE(highest, cache.limitBytes());
    EXPECT_GT(cache.size(), 100u);
    EXPECT_LT(cache.size(), 6000u);

    // Least recently used go first; finding a mask makes it recent.
    TextMaskCache small(3000);
    auto mask = [](int height) {
        TextMaskCache::Mask m;
        m.coverage.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, 100, height), cairo_surface_destroy);
        return m;
    };
    ASSERT_TRUE(small.insert("a", mask(10)));
    ASSERT_TRUE(small.insert("b", mask(10)));
    ASSERT_TRUE(small.find("a"));
    ASSERT_TRUE(small.insert("c", mask(10))); // over the bound: b, the least recently used, goes
    EXPECT_TRUE(small.find("a"));
    EXPECT_FALSE(small.find("b"));
    EXPECT_TRUE(small.find("c"));
    EXPECT_LE(small.bytes(), 3000u);
    EXPECT_FALSE(small.insert("huge", mask(40))); // larger than the whole bound: not kept
    EXPECT_TRUE(small.find("c"));
    EXPECT_TRUE(small.insert("empty", {}));       // a run that covers nothing is kept too
}
