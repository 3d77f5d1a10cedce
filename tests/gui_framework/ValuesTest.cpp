// Value mapping, notes and file names, colours, collection functions, embedded resources and mip-maps.

#include "tests/gui_framework/FrameworkFixture.h"

namespace gui_framework_test {
namespace {

using nlohmann::json;

// MappingTest runs on the harness shared by the suite, so every case below is one "return
// <expression>" evaluation.
class MappingTest : public FrameworkTest {};

// toDb(0) gives the floor of -140, and toDb(-0.5) gives 20 x log10(0.5) = -6.0206, so the sign is
// ignored. mapLog(0.5, 20, 20000) is the geometric middle, sqrt(20 x 20000) = 632.4555, and
// unmapLog(100) = log(100 / 20) / log(1000) = 0.23299. Values outside the range clamp to 0 and 1.
// When both bounds are equal, unmapLinear and unmapVol return 0. In fmod the result takes the sign
// of the divisor: fmod(-1, 3) is 2 and fmod(1, -3) is -2. noteToFreq(57) is 220 because it lies 12
// below note 69 at 440. Note -1 is named B-1, the same octave label as C-1 for note 0.
TEST_F(MappingTest, NumbersMapAndClampAsControlsNeed)
{
    expectCases({
        {"::toDb(0)", -140.0},
        {"::toDb(-0.5)", -6.0206},
        {"::fromDb(-6)", 0.501187},
        {"::mapLinear(0.25, 10, 20)", 12.5},
        {"::unmapLinear(12.5, 10, 20)", 0.25},
        {"::unmapLinear(7, 5, 5)", 0.0},
        {"::mapLog(0.5, 20, 20000)", 632.4555},
        {"::unmapLog(100, 20, 20000)", 0.23299},
        {"[::unmapLog(10, 20, 20000), ::unmapLog(30000, 20, 20000)]", json::array({0.0, 1.0})},
        {"::mapVol(0.5, 0, 2)", 0.5},
        {"::unmapVol(0.5, 0, 2)", 0.5},
        {"::unmapVol(3, 4, 4)", 0.0},
        {"[::mapBool(0.5), ::mapBool(0.49), ::unmapBool(true), ::unmapBool(false)]", json::array({true, false, 1.0, 0.0})},
        {"[::clamp(5, 0, 3), ::clamp(-1, 0, 3), ::clamp01(0.5), ::clamp01(2)]", json::array({3, 0, 0.5, 1.0})},
        {"[::fmod(-1, 3), ::fmod(5.5, 2), ::fmod(1, -3), ::fmod1(-0.25)]", json::array({2.0, 1.5, -2.0, 0.75})},
        {"[::min(2, 3), ::max(2, 3), ::degreeToRad(180), ::radToDegree(::pi / 2)]", json::array({2, 3, 3.14159, 90.0})},
        {"[::ceilToPowerOf2(1), ::ceilToPowerOf2(5), ::ceilToPowerOf2(8), ::ceilToPowerOf2(1000)]",
         json::array({1, 8, 8, 1024})},
        {"[::freqToNote(440), ::freqToNote(880), ::noteToFreq(57), ::freqToNoteRefFreq(442, 442)]",
         json::array({69.0, 81.0, 220.0, 69.0})},
        {"::noteToFreqRefFreq(81, 432)", 864.0},
        {"[::noteToText(0), ::noteToText(-1), ::noteToText(60), ::noteToText(69), ::noteToText(-13)]",
         json::array({"C-1", "B-1", "C4", "A4", "B-2"})},
    });
}

// A file name is refused for a colon, a tab, a slash or being empty, while spaces, digits,
// parentheses and a dot are accepted. indexOf and lastIndexOf work on both strings and arrays and
// give -1 when nothing is found. encodeUtf8 produces 1 to 4 bytes and returns null for 0x110000,
// which is past the last Unicode code point 0x10FFFF. classOfEx lists Rgb before Argb for an Argb,
// and gives the plain type name for a value that is not an instance.
TEST_F(MappingTest, TextsNamesAndReflection)
{
    expectCases({
        {"[::isValidFileName(\"a:b\"), ::isValidFileName(\"\"), ::isValidFileName(\"tab\\there\"),"
         " ::isValidFileName(\"a/b\"), ::isValidFileName(\"Hall 2 (wide).preset\")]",
         json::array({false, false, false, false, true})},
        {"[::indexOf('b', \"abcb\"), ::lastIndexOf('b', \"abcb\"), ::indexOf(5, [1, 2]), ::lastIndexOf(1, [1, 2, 1])]",
         json::array({1, 3, -1, 2})},
        {"[::encodeUtf8(0x41), ::encodeUtf8(0xE9), ::encodeUtf8(0x20AC), ::encodeUtf8(0x1F600), ::encodeUtf8(0x110000)]",
         json::array({"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", nullptr})},
        {"[::classOf(::Hsv()), ::classOf(3), ::classOfEx(::Argb()), ::classOfEx(\"s\")]",
         json::array({"Hsv", "integer", ":Rgb:Argb", "string"})},
        {"[::nameOf(::Hsv), ::nameOf({})]", json::array({"Hsv", "object"})},
    });
}

// elideText returns the text unchanged when the full width fits. At half the width it returns a
// prefix ending in the U+2026 ellipsis that fits, and keeping one more character would no longer
// fit, so the prefix is the longest that does. At a width of 1 it returns the original text
// unchanged.
TEST_F(MappingTest, ElideTextShortensWithAnEllipsisOnlyWhenItFits)
{
    EXPECT_EQ(run(R"(
        var text = "Reverb Time Control";
        var p = ::Painter();
        p.setFont("Open Sans");
        p.setTextSize(11);
        var full = p.textWidth(text);
        var half = ::elideText(text, "Open Sans", 11, full / 2);
        var ellipsis = ::encodeUtf8(0x2026);
        var endsWithEllipsis = half.slice(half.len() - ellipsis.len()) == ellipsis;
        var longer = text.slice(0, half.len() - ellipsis.len() + 1) + ellipsis;
        return [::elideText(text, "Open Sans", 11, full) == text, endsWithEllipsis, p.textWidth(half) <= full / 2,
                p.textWidth(longer) > full / 2, ::elideText(text, "Open Sans", 11, 1) == text];)"),
              json::array({true, true, true, true, true}));
}

class ColorTest : public FrameworkTest {};

// The expected colours are cast to int32_t because a script integer holding an alpha of 0x80 or
// more comes back negative. For 0xFF336699 the largest channel is 153, giving v = 153 / 255 = 0.6,
// and s = (153 - 51) / 153 = 0.666667. The 0.5 component gives 127.5, which is truncated to 0x7F,
// and alpha 0.25 gives 63.75, truncated to 0x3F. The second group allows a difference of 1.0 so
// that each channel may come back one step off after the round trip.
TEST_F(ColorTest, ComponentClassesConvertBothWays)
{
    expectCases({
        // pure green: h 120, s 1, v 1; converting the same Hsv twice gives the same colour
        {"(function() { var h = ::Hsv.fromColor(0xFF00FF00); return [h.h, h.s, h.v, h.toColor(), h.toColor()]; })()",
         json::array({120.0, 1.0, 1.0, int32_t(0xFF00FF00), int32_t(0xFF00FF00)})},
        // every sector of the hue circle
        {"::map([0, 60, 120, 180, 240, 300], function(h) { return ::colorFromHSV(h, 1.0, 1.0); })",
         json::array({int32_t(0xFFFF0000), int32_t(0xFFFFFF00), int32_t(0xFF00FF00), int32_t(0xFF00FFFF),
                      int32_t(0xFF0000FF), int32_t(0xFFFF00FF)})},
        {"(function() { var h = ::Hsv.fromColor(0xFF336699); return [h.h, h.s, h.v]; })()",
         json::array({210.0, 0.666667, 0.6})},
        {"[::Hsv.fromColor(0xFF808080).h, ::Hsv.fromColor(0xFF808080).s, ::Hsv.white().toColor()]",
         json::array({0.0, 0.0, int32_t(0xFFFFFFFF)})},
        // components are truncated to bytes, not rounded
        {"[::Rgb(1, 0.5, 0).toColor(), ::Rgb(1, 0.5, 0).toColor(0.5), ::Argb(0.25, 0, 0, 1).toColor()]",
         json::array({int32_t(0xFFFF7F00), int32_t(0x7FFF7F00), int32_t(0x3F0000FF)})},
        // components outside 0..1 stay in their own byte
        {"[::Rgb(1.2, -0.1, 0).toColor(), ::Rgb(0, 0, 0).toColor(1.5)]",
         json::array({int32_t(0xFFFF0000), int32_t(0xFF000000)})},
        // alpha below 0x80, at 0x80 and above (negative integers), and colours written without alpha
        {"[::Argb.fromColor(0x40FFFFFF).a, ::Argb.fromColor(0x80FFFFFF).a, ::Argb.fromColor(0xFF000000).a,"
         " ::Argb.fromColor(0xFFFFFF).a]",
         json::array({0.25098, 0.501961, 1.0, 1.0})},
    });
    // Round trips through 0..1 components come back within one step of each channel.
    expectCases({
        {"::channels(::Hsv.fromColor(0xFF336699).toColor())", json::array({255, 0x33, 0x66, 0x99})},
        {"::channels(::Argb.fromColor(0x80123456).toColor())", json::array({0x80, 0x12, 0x34, 0x56})},
    },
                1.0);
}

// brightness scales with alpha, so white at alpha 0x80 gives 128 / 255 = 0.501961, and pure green
// gives 0.587. colorAlpha with 0.5 gives 127.5, truncated to 0x7F. colorGammaComponent clamps -3
// to 0. In colorProc a gamma of 0.8 lifts the grey channel 0x6B to 0x7E.
TEST_F(ColorTest, ColourOperations)
{
    expectCases({
        {"[::brightness(0xFFFFFFFF), ::brightness(0x80FFFFFF), ::brightness(0xFF00FF00), ::brightness(0x00FFFFFF)]",
         json::array({1.0, 0.501961, 0.587, 0.0})},
        {"[::colorAlpha(0xFF123456, 0.5), ::colorAlpha(0x00123456, 1.0), ::colorAlpha(0xFF123456, 0.0)]",
         json::array({int32_t(0x7F123456), int32_t(0xFF123456), int32_t(0x00123456)})},
        {"[::colorGammaComponent(0, 0.5), ::colorGammaComponent(1, 0.5), ::colorGammaComponent(0.5, 1.0),"
         " ::colorGammaComponent(-3, 2.0), ::colorGammaComponent(0.25, 0.5)]",
         json::array({0.0, 1.0, 0.5, 0.0, 0.453125})},
        // saturation 0 turns a colour grey
        {"(function() { var c = ::colorProc(0xFF3366CC, 1.0, 1.0, 0.0); var r = (c >> 16) & 255;"
         " return [r == ((c >> 8) & 255), r == (c & 255)]; })()",
         json::array({true, true})},
        // a grey gets lighter below gamma 1
        {"::channels(::colorProc(0xFF6B6B6B, 0.8))", json::array({255, 0x7E, 0x7E, 0x7E})},
    });
    // Gamma 1 keeps a colour (within the truncation of each channel); the alpha byte always stays.
    expectCases({
        {"::map([0xFF336699, 0x80C0A020, 0xFF000000], function(c) { return ::channels(::colorGamma(c, 1.0)); })",
         json::parse("[[255, 51, 102, 153], [128, 192, 160, 32], [255, 0, 0, 0]]")},
        {"::channels(::colorProc(0x806B6B6B, 1.0))", json::array({0x80, 0x6B, 0x6B, 0x6B})},
        {"::channels(::colorProc(0xFF336699, 1.0, 0.5))", json::array({255, 0x33, 0x66, 0x99})},
    },
                1.0);
}

class CollectionTest : public FrameworkTest {};

// even is spliced into several expressions as predicate source. On a table, find passes the key
// and returns the value, so key "b" gives 2. adjacentFindIndex returns the index of the first
// element of the matching pair, which is 1. makeUnique keeps the first element for each key, so
// "ac" is dropped after "ab" and the two nulls become one. zip stops at the shortest array. iota
// leaves out its end, so iota(3, 3) is empty. enumerate starts at the given index and counts a
// negative one from the end. map returns a new array, while apply changes the array in place.
// push_front_pop_back keeps the length, except that an empty array gets the pushed element.
TEST_F(CollectionTest, ArraysAndTables)
{
    const std::string even = "function(e) { return e % 2 == 0; }";
    expectCases({
        {"[::find([1, 3, 4, 6], " + even + "), ::find([1, 3], " + even + "), ::find({a = 1, b = 2}, function(k) { return k == \"b\"; })]",
         json::array({4, nullptr, 2})},
        {"[::anyOf([1, 4], " + even + "), ::anyOf([null], function(e) { return e == null; }), ::noneOf([1, 3], " + even + ")]",
         json::array({true, true, true})},
        {"[::allOf([2, 4], " + even + "), ::allOf([2, 3], " + even + "), ::allOf({a = 2}, function(k, v) { return v == 2; })]",
         json::array({true, false, true})},
        {"[::adjacentFindIndex([1, 2, 2, 3], function(a, b) { return a == b; }), ::adjacentFind([1, 5, 9], function(a, b) { return b < a; }),"
         " ::adjacentFindIndex([], function(a, b) { return true; })]",
         json::array({1, nullptr, -1})},
        {"::makeUnique([1, 2, 1, 3], function(e) { return e; })", json::array({1, 2, 3})},
        {"::makeUnique([\"ab\", \"ac\", \"b\", null, null], function(e) { return e == null ? null : e.slice(0, 1); })",
         json::array({"ab", "b", nullptr})},
        {"::makeUnique({a = 1, b = 2}, function(k) { return 0; }).len()", 1},
        {"[::zip(), ::zip([1, 2, 3], [\"a\", \"b\"]), ::iota(2, 5), ::iota(3, 3)]",
         json::parse(R"([[], [[1, "a"], [2, "b"]], [2, 3, 4], []])")},
        {"[::enumerate([\"x\", \"y\", \"z\"]), ::enumerate([\"x\", \"y\", \"z\"], 1), ::enumerate([\"x\", \"y\", \"z\"], -1)]",
         json::parse(R"([[[0, "x"], [1, "y"], [2, "z"]], [[1, "y"], [2, "z"]], [[2, "z"]]])")},
        {"(function() { var a = [1, 2]; var m = ::map(a, function(e) { return e * 10; }); ::apply(a, function(e) { return -e; });"
         " return [m, a]; })()",
         json::parse("[[10, 20], [-1, -2]]")},
        {"(function() { var a = [1]; var b = ::extended(a, [2, 3]); return [a, b]; })()", json::parse("[[1], [1, 2, 3]]")},
        {"[::leftFold([1, 2, 3], \"\", function(acc, e) { return acc + e; }), ::sum([1, 2, 3.5]), ::sum([])]",
         json::array({"123", 6.5, 0})},
        {"[::sliced([1, 2, 3, 4], 1), ::sliced([1, 2, 3, 4], -2), ::sliced([1, 2, 3, 4], 1, 3), ::sliced([1, 2, 3, 4], 0, -1)]",
         json::parse("[[2, 3, 4], [3, 4], [2, 3], [1, 2, 3]]")},
        {"[::joined([], \", \"), ::joined([1, \"a\", 2.5], \"-\")]", json::array({"", "1-a-2.5"})},
        {"[::push_front_pop_back([1, 2, 3], 0), ::push_front_pop_back([], 7)]", json::parse("[[0, 1, 2], [7]]")},
        {"[::filter([1, 2, 3, 4], " + even + "), ::filter({a = 1, b = 2}, function(k, v) { return v > 1; }),"
         " ::filter({a = 1}, function(k, v) { return false; }), ::filterNonNull([1, null, 2]), ::filterNonNull({a = null, b = 1})]",
         json::parse(R"([[2, 4], {"b": 2}, {}, [1, 2], {"b": 1}])")},
    });
}

// The errors for allOf, makeUnique, filter and find name the script type of the rejected value,
// while zip only reports that arrays are required.
TEST_F(CollectionTest, OtherTypesAreRefusedWithTheirTypeName)
{
    EXPECT_NE(fails("::allOf(3, function(e) { return true; })")
                  .find("ERROR: can only pass arrays or tables to allOf but passed in integer"),
              std::string::npos);
    EXPECT_NE(fails("::makeUnique(\"text\", function(e) { return e; })")
                  .find("ERROR: can only pass arrays or tables to makeUnique but passed in string"),
              std::string::npos);
    EXPECT_NE(fails("::filter(null, function(e) { return true; })")
                  .find("ERROR: can only pass arrays or tables to filter but passed in null"),
              std::string::npos);
    EXPECT_NE(fails("::zip([1], 2)").find("ERROR: can only pass arrays to zip"), std::string::npos);
    EXPECT_NE(fails("::find(1.5, function(e) { return true; })").find("passed in float"), std::string::npos);
}

class ResourceTest : public FrameworkTest {};

TEST_F(ResourceTest, EmbeddedResourcesAreCachedOnceUnderTheirNames)
{
    // Passing null as the data to embedBitmap still returns the 8 by 4 red bitmap held under
    // "fwRed", and embedSVG does the same for the 12-wide "fwSquare".
    EXPECT_EQ(run(R"(
        var again = ::embedBitmap("fwRed", null);
        return [::FontCache.getInstance().contains("Open Sans Semibold"), ::BitmapCache.contains("fwRed"),
                again.width(), again.height(), again.color(0, 0), ::SVGCache.contains("fwSquare"),
                ::embedSVG("fwSquare", null).width()];)"),
              json::array({true, true, 8.0, 4.0, int32_t(0xFFFF0000), true, 12.0}));
    // The null data calls above must not have produced a script error.
    EXPECT_FALSE(h().hasScriptErrors()) << h().output();
    // Data of the wrong kind makes each embed function report "Invalid syntax" in the output, and
    // nothing is cached under "fwMissing", as the check below confirms.
    run(R"(::embedBitmap("fwMissing", "not an embed literal"); ::embedSVG("fwMissing", 3);
           ::embedFont("fwMissing", null); return null)");
    for (const char* function : {"embedBitmap", "embedSVG", "embedFont"})
        EXPECT_NE(h().output().find(std::string("Script error: Invalid syntax for ") + function + "()!"), std::string::npos)
            << h().output();
    EXPECT_EQ(run("return ::BitmapCache.contains(\"fwMissing\")"), false);
}

TEST_F(ResourceTest, MipMapsChooseBySizeOnScreen)
{
    // The constructor takes bitmaps and cache names in any order and sorts them by width, so the
    // 8-wide "fwRed" comes first. A request below the smallest bitmap gets the smallest one and a
    // request above the largest gets the largest. A height of 4 selects "fwRed", which is 4 high.
    // At ::scaleFactor 2 a request for 20 picks 32 and 64, the same as a request for 40. The old
    // factor is put back because the harness is shared by later tests.
    EXPECT_EQ(run(R"(
        var make = function(w) { var b = ::Bitmap(); b.init(w, w); return b; };
        var m = ::MipMap(make(64), "fwRed", make(16), make(32));
        var widths = ::map(m.bitmaps, function(b) { return b.width(); });
        var old = ::scaleFactor;
        ::scaleFactor = 1.0;
        var at1 = [m.getByWidthFloor(20).width(), m.getByWidthCeil(20).width(), m.getByWidthFloor(4).width(),
                   m.getByWidthCeil(100).width(), m.getByHeightCeil(4).height(), m.getByHeightFloor(40).height()];
        ::scaleFactor = 2.0;
        var at2 = [m.getByWidthFloor(20).width(), m.getByWidthCeil(20).width()];
        ::scaleFactor = old;
        return [widths, at1, at2];)"),
              json::parse("[[8, 16, 32, 64], [16, 32, 8, 64, 4, 32], [32, 64]]"));
    // Both messages must appear in the output: one for a name missing from BitmapCache and one for
    // the integer argument.
    run("::MipMap(\"fwNotThere\", 5); return null");
    EXPECT_NE(h().output().find("Could not find \"fwNotThere\" in BitmapCache!"), std::string::npos) << h().output();
    EXPECT_NE(h().output().find("Invalid arguments to Mipmap constructor (must be Bitmaps or strings)!"), std::string::npos);
}

} // namespace
} // namespace gui_framework_test
