// Every blend mode against its per-pixel formula (premultiplied colours, W3C compositing and blending),
// on a few colour pairs, with the pixels outside the shape left exactly as they were.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Toolkit;

namespace {

struct Rgba {
    double r, g, b, a; // premultiplied, 0..1
};

// Unpacks an ARGB32 word (alpha in the top byte) into 0..1 channels without dividing by alpha, so
// a stored premultiplied pixel stays premultiplied; for example 0x80804000 gives a and r about
// 0.502, g about 0.251 and b 0.
Rgba fromPixel(std::uint32_t p)
{
    return {((p >> 16) & 255) / 255.0, ((p >> 8) & 255) / 255.0, (p & 255) / 255.0, (p >> 24) / 255.0};
}

std::uint32_t toPixel(const Rgba& c)
{
    // Clamps before rounding, so formula results just outside 0..1 (such as 1.02 or -0.01) become
    // 255 or 0 instead of wrapping round in the byte.
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

using Triple = std::array<double, 3>;

// Weighted luminosity of an unpremultiplied colour; pure red (1, 0, 0) gives 0.3.
double lum(const Triple& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls every channel toward the luminosity until all lie in 0..1 while keeping that luminosity; n
// and x are taken before the loop, so each channel uses the same bounds. For (1.2, 0.5, 0.5), l is
// 0.71 and x is 1.2, so 1.2 becomes 1.0 and each 0.5 becomes about 0.586.
Triple clipColor(Triple c)
{
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double& v : c) {
        if (n < 0)
            v = l + (v - l) * l / (l - n);
        if (x > 1)
            v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

// Shifts all three channels by the same amount so the luminosity becomes l, then clips back into
// range.
Triple setLum(Triple c, double l)
{
    const double d = l - lum(c);
    for (double& v : c)
        v += d;
    return clipColor(c);
}

double sat(const Triple& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Sorting indices by value lets mn, md and mx alias the smallest, middle and largest channels in
// place. The largest becomes s, the smallest 0 and the middle keeps its relative position; (0.2,
// 0.6, 0.4) with s 0.5 gives (0, 0.5, 0.25). A grey input (all equal) becomes all zero.
Triple setSat(Triple c, double s)
{
    std::array<int, 3> order = {0, 1, 2};
    std::sort(order.begin(), order.end(), [&c](int i, int j) { return c[i] < c[j]; });
    double& mn = c[order[0]];
    double& md = c[order[1]];
    double& mx = c[order[2]];
    if (mx > mn) {
        md = (md - mn) * s / (mx - mn);
        mx = s;
    } else {
        md = mx = 0;
    }
    mn = 0;
    return c;
}

// The separable blend function B(cs, cb) on one unpremultiplied channel. Overlay is hard light
// with its arguments swapped. Dodge and burn test their ends before dividing, so cs of 1 or 0
// never divides by zero. Codes not listed give 0.
double separable(int mode, double cs, double cb)
{
    switch (mode) {
    case Painter::XFERMODE_Multiply: return cs * cb;
    case Painter::XFERMODE_Screen: return cs + cb - cs * cb;
    case Painter::XFERMODE_Overlay: return separable(Painter::XFERMODE_HardLight, cb, cs);
    case Painter::XFERMODE_Darken: return std::min(cs, cb);
    case Painter::XFERMODE_Lighten: return std::max(cs, cb);
    // For example cs 0.5 and cb 0.3 give min(1, 0.3 / 0.5) = 0.6.
    case Painter::XFERMODE_ColorDodge: return cb == 0 ? 0 : cs >= 1 ? 1 : std::min(1.0, cb / (1 - cs));
    case Painter::XFERMODE_ColorBurn: return cb >= 1 ? 1 : cs == 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    case Painter::XFERMODE_HardLight: return cs <= 0.5 ? cb * 2 * cs : separable(Painter::XFERMODE_Screen, 2 * cs - 1, cb);
    case Painter::XFERMODE_SoftLight: {
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The cubic and the square root meet at cb 0.25: ((4 - 12) * 0.25 + 4) * 0.25 = 0.5 =
        // sqrt(0.25).
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    case Painter::XFERMODE_Difference: return std::fabs(cs - cb);
    case Painter::XFERMODE_Exclusion: return cs + cb - 2 * cs * cb;
    default: return 0;
    }
}

// The expected premultiplied result of source s over destination d in the mode.
Rgba blend(int mode, const Rgba& s, const Rgba& d)
{
    // Applies one formula to each premultiplied channel and to alpha alike, which is why the
    // Porter-Duff cases below each need only a single lambda.
    auto each = [&](auto f) { return Rgba{f(s.r, d.r), f(s.g, d.g), f(s.b, d.b), f(s.a, d.a)}; };
    const double sa = s.a, da = d.a;
    switch (mode) {
    case Painter::XFERMODE_Clear: return {0, 0, 0, 0};
    case Painter::XFERMODE_Src: return s;
    case Painter::XFERMODE_Dst: return d;
    case Painter::XFERMODE_SrcOver: return each([&](double x, double y) { return x + y * (1 - sa); });
    case Painter::XFERMODE_DstOver: return each([&](double x, double y) { return y + x * (1 - da); });
    case Painter::XFERMODE_SrcIn: return each([&](double x, double) { return x * da; });
    case Painter::XFERMODE_DstIn: return each([&](double, double y) { return y * sa; });
    case Painter::XFERMODE_SrcOut: return each([&](double x, double) { return x * (1 - da); });
    case Painter::XFERMODE_DstOut: return each([&](double, double y) { return y * (1 - sa); });
    case Painter::XFERMODE_SrcATop: return each([&](double x, double y) { return x * da + y * (1 - sa); });
    case Painter::XFERMODE_DstATop: return each([&](double x, double y) { return y * sa + x * (1 - da); });
    case Painter::XFERMODE_Xor: return each([&](double x, double y) { return x * (1 - da) + y * (1 - sa); });
    // Plus saturates each channel at 1 rather than overflowing.
    case Painter::XFERMODE_Plus: return each([&](double x, double y) { return std::min(1.0, x + y); });
    case Painter::XFERMODE_Modulate: return each([&](double x, double y) { return x * y; });
    default: break;
    }
    // The blending modes: (1 - da) s + (1 - sa) d + sa da B(cs, cb), alpha sa + da - sa da.
    const Triple cs = {sa > 0 ? s.r / sa : 0, sa > 0 ? s.g / sa : 0, sa > 0 ? s.b / sa : 0};
    const Triple cb = {da > 0 ? d.r / da : 0, da > 0 ? d.g / da : 0, da > 0 ? d.b / da : 0};
    Triple mixed;
    switch (mode) {
    case Painter::XFERMODE_Hue: mixed = setLum(setSat(cs, sat(cb)), lum(cb)); break;
    case Painter::XFERMODE_Saturation: mixed = setLum(setSat(cb, sat(cs)), lum(cb)); break;
    case Painter::XFERMODE_Color: mixed = setLum(cs, lum(cb)); break;
    case Painter::XFERMODE_Luminosity: mixed = setLum(cb, lum(cs)); break;
    default:
        for (int i = 0; i < 3; ++i)
            mixed[i] = separable(mode, cs[i], cb[i]);
    }
    auto out = [&](double x, double y, double m) { return (1 - da) * x + (1 - sa) * y + sa * da * m; };
    return {out(s.r, d.r, mixed[0]), out(s.g, d.g, mixed[1]), out(s.b, d.b, mixed[2]), sa + da - sa * da};
}

struct ColourPair {
    std::uint32_t source;      // unpremultiplied, as set on the paint
    std::uint32_t destination; // unpremultiplied, as filled
};

constexpr ColourPair kPairs[] = {
    {0xff2080e0u, 0xff808020u}, // opaque over opaque
    {0x80ff4000u, 0xc000a0ffu}, // translucent over translucent
    {0xb0c0c0c0u, 0x60302010u}, // light over dark
    {0x40ffffffu, 0x00000000u}, // over transparent
};

} // namespace

TEST(BlendModes, EveryModeFollowsItsFormulaInsideAndLeavesTheOutsideAlone)
{
    // Tries every integer from 0 up to XFERMODE_Luminosity as a mode, in four colour pairs, each
    // with and without a clip.
    for (int mode = 0; mode <= Painter::XFERMODE_Luminosity; ++mode) {
        for (const ColourPair& pair : kPairs) {
            for (bool viaCoverage : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " source " << std::hex << pair.source << " destination "
                                                << pair.destination << (viaCoverage ? " with a cut-out clip" : ""));
                // The shape covers x 0 to 3 of this 8 x 4 target, so (1, 1) is inside, (5, 1) lies
                // outside it and (7, 3) lies both outside it and in the clip's hole.
                Bitmap target = gui_test::makeBitmap(8, 4);
                target.fillColor(pair.destination);
                // The stored, premultiplied and rounded bytes are read back, so the expected value
                // starts from what the painter actually blends onto, not from the unpremultiplied
                // pair value.
                const std::uint32_t before = gui_test::rawPixel(target, 0, 0);
                Painter painter;
                painter.init(target);
                if (viaCoverage) { // a difference clip sends every mode through blend by coverage
                    painter.clipRect(7, 3, 1, 1, Painter::CLIP_Difference);
                }
                painter.setColor(pair.source);
                painter.setXferMode(mode);
                painter.rect(0, 0, 4, 4);
                painter.fill();

                // Filling a 1 x 1 bitmap gives the source in the same premultiplied, rounded bytes
                // that the painter uses.
                Bitmap sourceOnly = gui_test::makeBitmap(1, 1);
                sourceOnly.fillColor(pair.source);
                const Rgba expected = blend(mode, fromPixel(gui_test::rawPixel(sourceOnly, 0, 0)), fromPixel(before));
                // The non-separable modes clip and rescale colour, so they get one step more
                // rounding slack.
                const int tolerance = (mode >= Painter::XFERMODE_Hue) ? 4 : 3;
                EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 1, 1), toPixel(expected), tolerance))
                    << std::hex << "got " << gui_test::rawPixel(target, 1, 1) << " expected " << toPixel(expected);
                EXPECT_EQ(gui_test::rawPixel(target, 5, 1), before) << "outside the shape";
                EXPECT_EQ(gui_test::rawPixel(target, 7, 3), before) << "outside the shape and the clip";
            }
        }
    }
}

TEST(BlendModes, AntiAliasedEdgesBlendByCoverage)
{
    // Half-covered pixels of the modes Cairo does not bound: halfway between the destination and the
    // full blend, as for every other mode.
    for (int mode : {Painter::XFERMODE_SrcIn, Painter::XFERMODE_DstIn, Painter::XFERMODE_SrcOut, Painter::XFERMODE_DstATop,
                     Painter::XFERMODE_Modulate, Painter::XFERMODE_SrcOver}) {
        // The rectangle is 2.5 wide, so columns 0 and 1 are fully covered and column 2 is half
        // covered.
        Bitmap target = gui_test::makeBitmap(8, 2);
        target.fillColor(0xff4080c0u);
        const Rgba d = fromPixel(gui_test::rawPixel(target, 0, 0));
        Painter painter;
        painter.init(target);
        painter.setColor(0x80ff0000u);
        painter.setXferMode(mode);
        painter.rect(0, 0, 2.5f, 2);
        painter.fill();
        Bitmap sourceOnly = gui_test::makeBitmap(1, 1);
        sourceOnly.fillColor(0x80ff0000u);
        const Rgba full = blend(mode, fromPixel(gui_test::rawPixel(sourceOnly, 0, 0)), d);
        // At coverage 0.5 the result must be the plain average of the destination and the full
        // blend, channel by channel.
        const Rgba half{(full.r + d.r) / 2, (full.g + d.g) / 2, (full.b + d.b) / 2, (full.a + d.a) / 2};
        EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 2, 0), toPixel(half), 3)) << "mode " << mode;
        // Pixels outside the shape must all come out the same, whatever the mode.
        EXPECT_EQ(gui_test::rawPixel(target, 4, 0), gui_test::rawPixel(target, 7, 1)) << "mode " << mode;
    }
}
