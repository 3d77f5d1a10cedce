// Bitmaps, handed-out memory, gradients, regions, rectangles, caches and typefaces.

#include "PixelTestUtil.h"

#include "common/utils/Embedded.h"
#include "toolkit_multiwindow/gui/BitmapCache.h"
#include "toolkit_multiwindow/gui/FontCache.h"
#include "toolkit_multiwindow/gui/HandedOutMemory.h"
#include "toolkit_multiwindow/gui/Rect.h"
#include "toolkit_multiwindow/gui/Region.h"
#include "toolkit_multiwindow/gui/SVG.h"
#include "toolkit_multiwindow/gui/SVGCache.h"
#include "toolkit_multiwindow/gui/Shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// Declares the embedded font data that HQZ_EMBEDDED(guiTestFont) returns in the tests below.
HQZ_DECLARE_EMBEDDED(guiTestFont);

using namespace Toolkit;

TEST(Bitmap, InitGivesTheLayoutAndLogicalSize)
{
    Bitmap b;
    // 200 x 100 pixels at scale 2 give a logical size of 100 x 50; 4 bytes per pixel make rows of
    // 200 * 4 = 800 bytes.
    ASSERT_TRUE(b.init(200, 100, 6, 2, 2.0f));
    EXPECT_EQ(b.width(), 100.0f);
    EXPECT_EQ(b.height(), 50.0f);
    EXPECT_EQ(b.rowBytes(), 800);
    EXPECT_EQ(b.bytesPerPixel(), 4);
    EXPECT_EQ(b.colorType(), 6);
    EXPECT_EQ(b.alphaType(), 2);
    // New pixels start as 0, checked at both corners.
    EXPECT_EQ(b.color(0, 0), 0u);
    EXPECT_EQ(b.color(199, 99), 0u);
    EXPECT_NE(b.pixels(), nullptr);

    Bitmap d;
    // Without arguments init uses color type 6, alpha type 2 and scale 1.
    ASSERT_TRUE(d.init(3, 2));
    EXPECT_EQ(d.colorType(), 6);
    EXPECT_EQ(d.alphaType(), 2);
    EXPECT_EQ(d.scale(), 1.0f);

    Bitmap empty;
    EXPECT_EQ(empty.width(), 0.0f);
    EXPECT_EQ(empty.pixels(), nullptr);
    // A bitmap with no pixels has nothing to save, so saving fails.
    EXPECT_FALSE(empty.saveToFile("unused.png"));
}

TEST(Bitmap, RefusesWhatItCannotHold)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { int w, h, colorType, alphaType; float scale; };
    // Negative sizes, unknown color or alpha types, a width of 40000, and a scale that is zero,
    // negative, NaN or infinite are each refused.
    for (const Case& c : {Case{-1, 10, 6, 2, 1}, Case{10, -5, 6, 2, 1}, Case{10, 10, 4, 2, 1}, Case{10, 10, 6, 9, 1},
                          Case{40000, 1, 6, 2, 1}, Case{10, 10, 6, 2, 0}, Case{10, 10, 6, 2, -2}, Case{10, 10, 6, 2, nan},
                          Case{10, 10, 6, 2, INFINITY}}) {
        Bitmap b;
        // The bitmap holds pixels before the failing call, so each case shows that a refused init
        // empties it.
        b.init(4, 4);
        EXPECT_FALSE(b.init(c.w, c.h, c.colorType, c.alphaType, c.scale)) << c.w << "x" << c.h << " scale " << c.scale;
        EXPECT_TRUE(b.isEmpty());
        // The logical width stays finite even for a NaN or infinite scale.
        EXPECT_TRUE(std::isfinite(b.width()));
    }
}

TEST(Bitmap, ColorReadsOnlyInsideThePixels)
{
    Bitmap b;
    ASSERT_TRUE(b.init(4, 3));
    b.fillColor(0x80ff0000u);
    EXPECT_TRUE(gui_test::near(b.color(3, 2), 0x80ff0000u, 1));
    // 0x80FF0000 is stored premultiplied: red 255 * 128 / 255 = 128 gives 0x80800000, and color()
    // converts it back within 1.
    EXPECT_EQ(gui_test::rawPixel(b, 0, 0), 0x80800000u); // stored premultiplied
    // Coordinates out of range, including 1 << 30 and the lowest int, read as 0 instead of
    // reaching outside the pixels.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {1 << 30, 1 << 30}, {-2147483647 - 1, 0}})
        EXPECT_EQ(b.color(x, y), 0u) << x << "," << y;

    Bitmap mask;
    ASSERT_TRUE(mask.init(5, 2, Bitmap::ColorType_Alpha8, Bitmap::AlphaType_Premul));
    EXPECT_EQ(mask.bytesPerPixel(), 1);
    mask.fillColor(0x7f123456u);
    // An Alpha8 bitmap keeps one byte per pixel, so filling keeps only the alpha 0x7F and color()
    // returns no colour channels.
    EXPECT_EQ(mask.color(4, 1), 0x7f000000u);
}

TEST(Bitmap, CopiesSharePixels)
{
    Bitmap a;
    ASSERT_TRUE(a.init(2, 2));
    Bitmap b = a;
    EXPECT_EQ(b.referenceCount(), 0);
    a.fillColor(0xff00ff00u);
    // The copy shares the pixel buffer, so a fill through one bitmap shows through the other.
    EXPECT_EQ(b.color(1, 1), 0xff00ff00u);
    EXPECT_EQ(a.pixels(), b.pixels());
}

TEST(HandedOutMemory, OnlyRegisteredRangesAreReadable)
{
    std::vector<std::uint8_t> payload(100);
    HandedOutMemory::Registration registration(payload.data(), payload.size());
    EXPECT_TRUE(HandedOutMemory::contains(payload.data(), 100));
    EXPECT_TRUE(HandedOutMemory::contains(payload.data() + 40, 60));
    // A range is readable only if it lies wholly inside one registration: 40 + 60 reaches the end
    // of the 100 bytes, 40 + 61 goes one past it.
    EXPECT_FALSE(HandedOutMemory::contains(payload.data() + 40, 61));
    // Zero or negative lengths and a null pointer are never contained.
    EXPECT_FALSE(HandedOutMemory::contains(payload.data(), 0));
    EXPECT_FALSE(HandedOutMemory::contains(payload.data(), -5));
    EXPECT_FALSE(HandedOutMemory::contains(nullptr, 10));
    std::uint8_t stranger[16] = {};
    EXPECT_FALSE(HandedOutMemory::contains(stranger, 16));

    // A bitmap's pixels are handed out while the pixels live.
    void* pixels = nullptr;
    {
        Bitmap b;
        ASSERT_TRUE(b.init(8, 8));
        pixels = b.pixels();
        // A bitmap's pixel buffer is registered for exactly its rowBytes * height bytes.
        EXPECT_TRUE(HandedOutMemory::contains(pixels, b.rowBytes() * 8));
        EXPECT_FALSE(HandedOutMemory::contains(pixels, b.rowBytes() * 8 + 1));
    }
    // Once the bitmap is destroyed its pixels are no longer registered.
    EXPECT_FALSE(HandedOutMemory::contains(pixels, 4));

    {
        // Moving a registration keeps the range registered until the object moved to is destroyed,
        // and the moved-from one no longer unregisters it.
        HandedOutMemory::Registration moved = std::move(registration);
        EXPECT_TRUE(HandedOutMemory::contains(payload.data(), 1));
    }
    EXPECT_FALSE(HandedOutMemory::contains(payload.data(), 1));
}

TEST(HandedOutMemory, ScriptEntryPointsRefuseOtherMemory)
{
    std::vector<std::uint8_t> bytes(64, 0x55);
    Bitmap b;
    // Bytes outside any registration are refused before any decoding, and the bitmap is left
    // empty.
    EXPECT_FALSE(b.initFromData(bytes.data(), 64, 2.0f));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_FALSE(b.initFromData(nullptr, 64));

    SVG svg;
    EXPECT_FALSE(svg.initFromData(bytes.data(), 64));
    // An SVG that never loaded reports a width of -1.
    EXPECT_EQ(svg.width(), -1.0f);

    FontCache fonts;
    const auto font = HQZ_EMBEDDED(guiTestFont);
    // The font bytes are not registered yet, so adding them is refused.
    EXPECT_FALSE(fonts.add("Open Sans", font.data(), static_cast<int>(font.size()))); // not handed out
    HandedOutMemory::Registration literal(font.data(), font.size());
    // A length one byte past the registered range is refused even though the start is registered.
    EXPECT_FALSE(fonts.add("Open Sans", font.data(), static_cast<int>(font.size()) + 1)); // past its end
    EXPECT_TRUE(fonts.add("Open Sans", font.data(), static_cast<int>(font.size())));
    // The typeface is stored under the name it was added with, so a related family name is not
    // found.
    EXPECT_FALSE(fonts.contains("Open Sans Bold"));
}

TEST(FontCache, FirstTypefaceStaysAndTheInstanceIsShared)
{
    const auto font = HQZ_EMBEDDED(guiTestFont);
    auto cache = FontCache::getInstance();
    // getInstance returns the same instance as long as someone holds it.
    EXPECT_EQ(FontCache::getInstance(), cache);
    EXPECT_TRUE(cache->addBytes("Body", font));
    // A second typeface under a name already taken is refused and the first one stays.
    EXPECT_FALSE(cache->addBytes("Body", font));
    EXPECT_TRUE(cache->contains("Body"));
    EXPECT_STREQ(cache->typeface("Body")->familyName(), "Open Sans");
    const std::vector<std::uint8_t> notAFont(1000, 7);
    EXPECT_FALSE(cache->addBytes("Junk", notAFont));
    EXPECT_FALSE(cache->contains("Junk"));

    // A weak pointer that expires after reset shows that the callers alone keep the instance
    // alive.
    std::weak_ptr<FontCache> watch = cache;
    cache.reset();
    EXPECT_TRUE(watch.expired());
    // The next getInstance makes a fresh instance without the earlier typeface.
    EXPECT_FALSE(FontCache::getInstance()->contains("Body")); // a new, empty instance
}

TEST(BitmapCache, GetSharesOwnershipSoReplaceAndRemoveNeverPullTheObject)
{
    // The cache's static functions work on a map that lives only while at least one instance
    // exists.
    BitmapCache holder; // an editor's instance keeps the map
    Bitmap b1, b2;
    ASSERT_TRUE(b1.init(2, 2));
    ASSERT_TRUE(b2.init(3, 3));
    BitmapCache::add("knob", b1);
    // get hands out shared ownership, so the bitmap outlives its entry.
    SharedPtr<Bitmap> held = BitmapCache::get("knob");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->pixels(), b1.pixels());

    BitmapCache::add("knob", b2);
    EXPECT_EQ(BitmapCache::get("knob")->pixels(), b2.pixels());
    // Replacing the entry leaves the bitmap held here alive and usable.
    EXPECT_EQ(held->pixelWidth(), 2); // the replaced entry lives on with its holder
    held->fillColor(0xff0000ffu);

    EXPECT_TRUE(BitmapCache::remove("knob"));
    // remove reports true only for the first removal of a name.
    EXPECT_FALSE(BitmapCache::remove("knob"));
    EXPECT_FALSE(BitmapCache::get("knob"));
    EXPECT_FALSE(BitmapCache::contains("knob"));
}

TEST(BitmapCache, TheMapEmptiesWithItsLastInstance)
{
    {
        BitmapCache first;
        BitmapCache::add("a", Bitmap());
        {
            BitmapCache second;
        }
        // Destroying the inner instance leaves the map alone while the outer instance still
        // exists.
        EXPECT_TRUE(BitmapCache::contains("a"));
    }
    BitmapCache next;
    // After the last instance is gone, a new one starts with an empty map.
    EXPECT_FALSE(BitmapCache::contains("a"));

    SVGCache svgs;
    SVGCache::add("icon", SVG());
    EXPECT_TRUE(SVGCache::contains("icon"));
    // A default SVG is stored as given, with the width -1 of an unloaded SVG.
    EXPECT_EQ(SVGCache::get("icon")->width(), -1.0f);
}

TEST(Shader, BuildsFromStopsAndResetKeepsTheBuiltGradient)
{
    Shader s;
    EXPECT_FALSE(s.built());
    s.createLinear(0, 0, 10, 0);
    // createLinear with no stops leaves no built gradient.
    EXPECT_FALSE(s.built()); // no stops, no gradient
    s.addColor(0.25f, 0xffff0000u);
    s.addColor(0.75f, 0xff0000ffu);
    s.createLinear(0, 0, 10, 0);
    ASSERT_TRUE(s.built());
    const auto first = s.built();
    // Stops at 0.25 and 0.75 are extended with stops at 0 and 1 that repeat the end colours,
    // giving 4.
    ASSERT_EQ(first->stops().size(), 4u); // extended to 0 and 1
    EXPECT_EQ(first->stops().front().color, 0xffff0000u);
    EXPECT_EQ(first->stops().back().color, 0xff0000ffu);

    s.reset();
    // reset clears the stops but keeps the last built gradient until a new one is created.
    EXPECT_EQ(s.built(), first);
    s.addColor(0, 0xff00ff00u);
    s.createRadial(5, 5, 3);
    ASSERT_TRUE(s.built());
    EXPECT_EQ(s.built()->stops().front().color, 0xff00ff00u);
    // A stop already at 0 needs only the stop at 1 added, giving 2.
    EXPECT_EQ(s.built()->stops().size(), 2u);

    for (auto make : std::vector<std::function<void(Shader&)>>{
             [](Shader& x) { x.createRadial(0, 0, 0); }, [](Shader& x) { x.createRadial(0, 0, -3); },
             [](Shader& x) { x.createLinear(NAN, 0, 1, 1); }, [](Shader& x) { x.createTwoPointConical(0, 0, -1, 5, 5, 2); },
             [](Shader& x) { x.createSweep(INFINITY, 0); }}) {
        // A zero or negative radius, a NaN or infinite coordinate, or a negative conical radius
        // each leave no built gradient.
        make(s);
        EXPECT_FALSE(s.built());
    }
}

TEST(Shader, StopsAreClampedAndOrderedAsGiven)
{
    Shader s;
    s.addColor(0.6f, 0xff000001u);
    s.addColor(0.2f, 0xff000002u); // behind the previous one: pulled up to it
    s.addColor(NAN, 0xff000003u);
    s.addColor(7.0f, 0xff000004u);
    s.createSweep(0, 0);
    ASSERT_TRUE(s.built());
    std::vector<float> positions;
    for (const auto& stop : s.built()->stops())
        positions.push_back(stop.position);
    // 0.2 is raised to the previous 0.6, NaN also becomes 0.6 and 7 is clamped to 1; a stop at 0
    // is added in front, and none at the end because the last stop is already at 1.
    EXPECT_EQ(positions, (std::vector<float>{0.0f, 0.6f, 0.6f, 0.6f, 1.0f}));
}

TEST(Region, OperationsAndSaturatedRectangles)
{
    Region r;
    EXPECT_TRUE(r.addRect(0, 0, 10, 10));
    EXPECT_TRUE(r.op(5, 5, 10, 10, Region::OP_Union));
    // The union of 0..10 and 5..15 spans 15 units across.
    EXPECT_EQ(r.boundsWidth(), 15);
    EXPECT_TRUE(r.contains(12, 12));
    EXPECT_FALSE(r.contains(12, 2));
    EXPECT_TRUE(r.intersects(14, 14, 5, 5));
    // Rectangles include their left and top edges and exclude their right and bottom ones, so one
    // starting at 15 misses a region that ends at 15.
    EXPECT_FALSE(r.intersects(15, 15, 5, 5));

    Region other;
    other.addRect(0, 0, 4, 4);
    Region copy = r;
    EXPECT_TRUE(copy.op(other, Region::OP_Difference));
    EXPECT_FALSE(copy.contains(1, 1));
    EXPECT_TRUE(r.contains(1, 1));
    Region reverse = other;
    // ReverseDifference removes this region from the one passed in: r without 0..4, so (12, 12)
    // stays and (1, 1) is gone.
    EXPECT_TRUE(reverse.op(r, Region::OP_ReverseDifference));
    EXPECT_FALSE(reverse.contains(1, 1));
    EXPECT_TRUE(reverse.contains(12, 12));
    EXPECT_TRUE(copy.op(other, Region::OP_Replace));
    EXPECT_EQ(copy.boundsWidth(), 4);
    EXPECT_TRUE(copy.op(2, 2, 4, 4, Region::OP_Xor));
    // XOR of 0..4 with 2..6 removes the overlap, which includes (3, 3).
    EXPECT_FALSE(copy.contains(3, 3));
    // Intersecting with a disjoint rectangle leaves the region empty and returns false, and its
    // bounds read 0.
    EXPECT_FALSE(copy.op(100, 100, 1, 1, Region::OP_Intersect));
    EXPECT_EQ(copy.boundsX(), 0);

    Region big;
    EXPECT_TRUE(big.addRect(0, 0, 2147483647, 10));
    EXPECT_EQ(big.boundsX() + big.boundsWidth(), 2147483647);
    // 5 + 2147483647 would overflow, so the right edge is held at 2147483647.
    EXPECT_TRUE(big.addRect(5, 20, 2147483647, 10)); // right edge saturates
    EXPECT_EQ(big.boundsX() + big.boundsWidth(), 2147483647);

    Region negative;
    EXPECT_FALSE(negative.addRect(10, 10, -5, 5)); // empty rectangles add nothing
    EXPECT_FALSE(negative.addRect(10, 10, 5, -5));
    EXPECT_EQ(negative.boundsWidth(), 0);
    // From the lowest int, a width of 2147483647 ends at -1 without overflow.
    EXPECT_TRUE(negative.addRect(-2147483647 - 1, 0, 2147483647, 1)); // the widest rectangle there is
    EXPECT_EQ(negative.boundsWidth(), 2147483647);
    r.translate(100, 0);
    EXPECT_EQ(r.boundsX(), 100);
    r.reset();
    EXPECT_FALSE(r.contains(100, 0));
}

TEST(Rect, OrderingRemovalAndUnion)
{
    Rect r = Rect::create(0, 0, 10, 10);
    // Removing more than the width removes only the width: 10, leaving a zero-width rectangle at x
    // 10.
    const Rect removed = r.removeFromLeft(15);
    EXPECT_EQ(removed.width, 10.0f);
    EXPECT_EQ(r.x, 10.0f);
    EXPECT_EQ(r.width, 0.0f);

    const Rect flipped = Rect::create(10, 10, -5, 5);
    // A negative width spans leftward from x, here 5..10, with 10 excluded.
    EXPECT_TRUE(flipped.contains(7, 12));
    EXPECT_FALSE(flipped.contains(10, 12)); // right edge excluded
    // Touching along an edge does not count as intersecting.
    EXPECT_FALSE(Rect::create(0, 0, 10, 10).intersects(10, 0, 5, 5)); // shares an edge only
    EXPECT_TRUE(Rect::create(0, 0, 10, 10).intersects(9, 9, 5, 5));
    EXPECT_TRUE(Rect::create(0, 0, 10, 10).contains(0, 0, 10, 10));
    // A zero-width rectangle is not contained even when its position lies inside.
    EXPECT_FALSE(Rect::create(0, 0, 10, 10).contains(2, 2, 0, 5));

    const Rect u = flipped.getUnion(Rect::create(0, 0, 1, 1)); // not ordered first
    EXPECT_EQ(u.x, 0.0f);
    EXPECT_EQ(u.width, 5.0f);
    // Reducing a 4-wide rectangle by 3 on each side would give -2; the width is held at 0.
    EXPECT_EQ(Rect::create(0, 0, 4, 4).reduced(3).width, 0.0f);
    EXPECT_EQ(Rect::create(0, 0, 4, 4).expanded(1).x, -1.0f);
    Rect bottom = Rect::create(0, 0, 10, 10);
    EXPECT_EQ(bottom.removeFromBottom(3).y, 7.0f);
    EXPECT_EQ(bottom.height, 7.0f);
    // Removing -2 from the right yields a slice starting at 10 + 2 = 12 and widens the rest from
    // 10 to 12.
    EXPECT_EQ(bottom.removeFromRight(-2).x, 12.0f); // a negative amount grows the rectangle
    EXPECT_EQ(bottom.width, 12.0f);
}
