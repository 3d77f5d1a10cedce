// SVG documents: the parser (shapes, units, transforms, colours, gradients, bad input) and drawing
// through the painter, checked by pixel analysis with a tolerance of 2 levels per channel and one pixel
// at anti-aliased edges.

#include "PixelTestUtil.h"

#include "toolkit_multiwindow/gui/Painter.h"

#include <gtest/gtest.h>

using namespace Toolkit;

namespace {

// Wraps a body in an XML declaration, a comment and an svg root with its namespace, so every case
// also passes through the prolog and comment handling. The default root gives a 40x20 document
// with no viewBox, so body coordinates are document pixels.
std::shared_ptr<const SvgDocument> parse(const std::string& body, const std::string& root = R"~(width="40" height="20")~")
{
    return SvgDocument::parse("<?xml version=\"1.0\"?><!-- icon --><svg xmlns=\"http://www.w3.org/2000/svg\" " + root + ">" + body +
                              "</svg>");
}

// Bounds of a shape's outline points (its cubic controls included).
std::array<float, 4> boundsOf(const SvgShape& shape)
{
    // Starts inverted at plus and minus 1e9 so the first point sets every bound. A shape with no
    // points returns these values unchanged.
    std::array<float, 4> b{1e9f, 1e9f, -1e9f, -1e9f};
    // Each path is a flat list of x,y pairs, and the i + 1 test stops before a lone trailing
    // value.
    for (const auto& p : shape.paths)
        for (std::size_t i = 0; i + 1 < p.size(); i += 2)
            b = {std::min(b[0], p[i]), std::min(b[1], p[i + 1]), std::max(b[2], p[i]), std::max(b[3], p[i + 1])};
    return b;
}

} // namespace

TEST(SvgParser, ShapesUnitsAndTransformsLandInDocumentPixels)
{
    // Each case holds one element and the expected bounds of its points as minX, minY, maxX, maxY.
    // Control points are included, so curves can reach past their drawn outline.
    const struct {
        // In the cubic case, S reflects the previous control (10,10) about the end (10,0) to
        // (10,-10), which makes minY -10. rotate(90) maps (x,y) to (-y,x), turning the 4x2 rect
        // into x from -2 to 0 and y from 0 to 4. Both 1in and 72pt come to 96 pixels.
        const char* body;
        std::array<float, 4> bounds;
    } cases[] = {
        {R"~(<rect x="2" y="3" width="10" height="5"/>)~", {2, 3, 12, 8}},
        {R"~(<rect x="2" y="3" width="10" height="6" rx="2"/>)~", {2, 3, 12, 9}},
        {R"~(<circle cx="10" cy="10" r="5"/>)~", {5, 5, 15, 15}},
        {R"~(<ellipse cx="10" cy="10" rx="6" ry="3"/>)~", {4, 7, 16, 13}},
        {R"~(<line x1="1" y1="2" x2="9" y2="4" stroke="black"/>)~", {1, 2, 9, 4}},
        {R"~(<polygon points="0,0 10,0 5,8"/>)~", {0, 0, 10, 8}},
        {R"~(<polyline points="1 1,4 1 4 4"/>)~", {1, 1, 4, 4}},
        {R"~(<path d="M1 1h4v3H1z"/>)~", {1, 1, 5, 4}},
        {R"~(<path d="m2 2 l3 0 l0 3 z"/>)~", {2, 2, 5, 5}},
        {R"~(<path d="M0 0C0 10 10 10 10 0S20 -10 20 0"/>)~", {0, -10, 20, 10}},
        {R"~(<path d="M0 0Q5 10 10 0T20 0"/>)~", {0, -6.67f, 20, 6.67f}},
        {R"~(<path d="M0 5A5 5 0 0 1 10 5"/>)~", {0, 0, 10, 5}},
        {R"~(<path d="M0 5a5 5 0 1010 0"/>)~", {0, 5, 10, 10}}, // flags without separators, the lower half
        {R"~(<rect width="1in" height="72pt"/>)~", {0, 0, 96, 96}},
        {R"~(<g transform="translate(10 2) scale(2)"><rect width="3" height="4"/></g>)~", {10, 2, 16, 10}},
        {R"~(<rect transform="rotate(90)" width="4" height="2"/>)~", {-2, 0, 0, 4}},
        {R"~(<rect transform="matrix(1 0 0 1 5 5)" width="1" height="1"/>)~", {5, 5, 6, 6}},
    };
    // Every case must give exactly one shape. Bounds are compared within 0.05 so the quadratic
    // case passes: Q5 10 from (0,0) to (10,0) has cubic controls two thirds of the way to (5,10),
    // at y 6.67, and T reflects the control to (15,-10), giving -6.67.
    for (const auto& c : cases) {
        const auto doc = parse(c.body);
        ASSERT_TRUE(doc) << c.body;
        ASSERT_EQ(doc->shapes.size(), 1u) << c.body;
        const auto b = boundsOf(doc->shapes[0]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(b[i], c.bounds[i], 0.05f) << c.body << " bound " << i;
    }
}

TEST(SvgParser, ViewBoxStylesColoursAndGradients)
{
    // The 24x12 viewBox shown at 48x24 makes each user unit 2 pixels. So the 10-wide rect ends at
    // x 20 and its stroke-width of 2 becomes 4.
    auto doc = parse(R"~(<rect width="10" height="5" style="fill:#0f0;stroke:rgb(255,0,0);stroke-width:2" fill="blue"/>)~"
                     R"~(<circle r="3" fill="red" fill-opacity="0.5" opacity="0.5"/>)~"
                     R"~(<rect width="1" height="1" fill="none" stroke="none"/>)~",
                     R"~(width="48" height="24" viewBox="0 0 24 12")~");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->width, 48.0f);
    EXPECT_EQ(doc->height, 24.0f);
    ASSERT_EQ(doc->shapes.size(), 3u);
    EXPECT_EQ(doc->shapes[0].fill.color, 0xff00ff00u); // style wins over the attribute
    EXPECT_EQ(doc->shapes[0].stroke.color, 0xffff0000u);
    EXPECT_FLOAT_EQ(doc->shapes[0].strokeWidth, 4.0f); // scaled by the viewBox
    EXPECT_NEAR(boundsOf(doc->shapes[0])[2], 20.0f, 0.01f);
    // fill-opacity 0.5 goes into the fill colour's alpha as 128, while opacity 0.5 is kept apart
    // in the shape's opacity field. Multiplying them into the colour would have given 64.
    EXPECT_EQ(doc->shapes[1].fill.color >> 24, 128u);
    EXPECT_FLOAT_EQ(doc->shapes[1].opacity, 0.5f);
    EXPECT_EQ(doc->shapes[2].fill.kind, SvgPaint::kNone);

    // The rect refers to g before the defs appear, so references are resolved only after the whole
    // document is read. The radial gradient r has no stops of its own and takes them from g
    // through href.
    doc = parse(R"~(<rect width="10" height="10" fill="url(#g)"/><defs><linearGradient id="g" x1="0" x2="1">)~"
                R"~(<stop offset="0" stop-color="red"/><stop offset="100%" stop-color="blue" stop-opacity="0.5"/>)~"
                R"~(</linearGradient><radialGradient id="r" href="#g"/></defs><circle cx="5" cy="5" r="4" fill="url(#r)"/>)~");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->shapes.size(), 2u);
    const SvgPaint& linear = doc->shapes[0].fill;
    ASSERT_EQ(linear.kind, SvgPaint::kLinear);
    ASSERT_EQ(linear.stops.size(), 2u);
    // The stop at 100% with stop-opacity 0.5 gives blue with alpha 0x80.
    EXPECT_EQ(linear.stops[1].color, 0x800000ffu);
    // Gradient coordinates default to bounding-box units, so x2="1" on the 10-wide rect puts the
    // gradient's end at x 10, which the paint holds as x1.
    EXPECT_NEAR(linear.x1, 10.0, 0.01); // bounding-box units across the shape
    const SvgPaint& radial = doc->shapes[1].fill;
    ASSERT_EQ(radial.kind, SvgPaint::kRadial);
    EXPECT_EQ(radial.stops.size(), 2u); // stops from the referenced gradient
    // With no attributes, the radial gradient is centred on the circle's box, 1 to 9, giving 5.
    // Its radius is half of that box's size of 8, giving 4.
    EXPECT_NEAR(radial.x0, 5.0, 0.01);
    EXPECT_NEAR(radial.r, 4.0, 0.01);
}

TEST(SvgParser, SkipsUnknownElementsAndRefusesMalformedInput)
{
    // The rect inside the unknown text element is skipped along with it, and foo is skipped too,
    // so only the last rect becomes a shape.
    auto doc = parse(R"~(<text x="1">hi<rect width="5" height="5"/></text><foo/><rect width="2" height="2"/>)~");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->shapes.size(), 1u);
    // Each input must be refused: an empty one, an unterminated tag, an unclosed rect, a root that
    // is not svg, an unterminated attribute quote, a line command with one coordinate, an unknown
    // path command, and plain text.
    for (const char* bad : {"", "<svg", "<svg><rect width=\"1\" height=\"1\"></svg>", "<rect/>", "<svg width=\"1></svg>",
                            "<svg><path d=\"M 0 0 L 1\"/></svg>", "<svg><path d=\"X 1 1\"/></svg>", "plain text"})
        EXPECT_FALSE(SvgDocument::parse(bad)) << bad;
    // Deep nesting and huge inputs end cleanly.
    std::string deep = "<svg>";
    for (int i = 0; i < 1000; ++i)
        deep += "<g>";
    EXPECT_FALSE(SvgDocument::parse(deep));
    // kMaxBytes spaces plus the svg tags is just over the size limit, so the input must fail at
    // the size check.
    EXPECT_FALSE(SvgDocument::parse("<svg>" + std::string(SvgDocument::kMaxBytes, ' ') + "</svg>"));
    // Many shapes sharing a long gradient: the copied stops are bounded like the points.
    std::string shared = "<svg><linearGradient id=\"g\">";
    for (int i = 0; i < 256; ++i)
        shared += "<stop offset=\"0.5\"/>";
    shared += "</linearGradient>";
    // Each path has only four points, but kMaxPoints/256 + 1 paths each copying the 256 stops add
    // up to more than kMaxPoints stops, so the document is refused.
    for (std::size_t i = 0; i <= SvgDocument::kMaxPoints / 256; ++i)
        shared += "<path d=\"M0 0H1V1z\" fill=\"url(#g)\"/>";
    EXPECT_FALSE(SvgDocument::parse(shared + "</svg>"));
    SVG svg;
    // A failed init leaves width at -1.
    EXPECT_FALSE(svg.initFromString("<svg"));
    EXPECT_EQ(svg.width(), -1.0f);
}

TEST(SvgParser, EntitiesAreShortAndTextOfManyAmpersandsStaysLinear)
{
    struct Case {
        const char* fill;
        bool red;
    };
    // Decimal and hex character references decode to the letter of red. Zero padding is accepted
    // up to seven hex digits after x but not eight. &amp; yields a literal '&', so the name is no
    // longer red, and a bare & without ';' stays as it is.
    for (const Case& c : {Case{"red", true}, Case{"&#114;ed", true}, Case{"&#x72;ed", true}, Case{"&#x0000072;ed", true},
                          Case{"&#x00000072;ed", false}, Case{"&amp;red", false}, Case{"&red", false}}) {
        const auto doc = parse(std::string("<rect width=\"1\" height=\"1\" fill=\"") + c.fill + "\"/>");
        ASSERT_TRUE(doc) << c.fill;
        ASSERT_EQ(doc->shapes.size(), 1u) << c.fill;
        EXPECT_EQ(doc->shapes[0].fill.color == 0xffff0000u, c.red) << c.fill;
    }
    // Almost the largest document, one attribute of '&' after '&': each is a lone '&', found in one pass
    // (a search for ';' to the attribute's end from every '&' took minutes here).
    const std::string ampersands(SvgDocument::kMaxBytes - 200, '&');
    const auto doc = parse("<rect width=\"1\" height=\"1\" fill=\"red\" id=\"" + ampersands + "\"/>");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->shapes.size(), 1u);
    EXPECT_EQ(doc->shapes[0].fill.color, 0xffff0000u);
}

TEST(SvgDrawing, FillsStrokesAndScalesThroughThePainter)
{
    SVG svg;
    // The 24x12 document is drawn into a 48x48 rectangle at scale 2, filling only the top 48x24
    // and leaving the lower part empty.
    ASSERT_TRUE(svg.initFromString(R"~(<svg width="24" height="12"><rect x="0" y="0" width="24" height="12" fill="#ff0000"/>)~"
                                   R"~(<rect x="4" y="4" width="4" height="4" fill="none" stroke="#0000ff" stroke-width="1"/></svg>)~"));
    Bitmap target = gui_test::makeBitmap(60, 60);
    Painter p;
    p.init(target);
    p.moveTo(50, 50); // a path under construction is filled with the first shape
    p.lineTo(59, 50);
    p.lineTo(59, 59);
    p.drawSVGRect(svg, 0, 0, 48, 48, 0.5f);
    EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 2, 2), 0x7f7f0000u, 2));  // red at alpha 0.5, scale 2
    EXPECT_TRUE(gui_test::near(gui_test::rawPixel(target, 46, 22), 0x7f7f0000u, 2));
    EXPECT_EQ(gui_test::rawPixel(target, 20, 30), 0u);                               // lower part of the box empty
    EXPECT_NE(gui_test::rawPixel(target, 57, 53), 0u);                               // the earlier path
    // The stroked square at x 4 lands at pixel 8 at scale 2. Its row 12 lies between the square's
    // top at 8 and bottom at 16.
    EXPECT_EQ(gui_test::channel(gui_test::rawPixel(target, 8, 12), 3) > 0, true);   // the stroke, 1 unit wide
    // The shapes' stroke, scaled to 2 pixels, does not stay in the painter's paint, whose width
    // still reads 1 afterwards, and the path is left empty.
    EXPECT_TRUE(p.path().isEmpty());
    EXPECT_EQ(p.paint().strokeWidth, 1.0f);

    // Scale 0.005: the stroke is not drawn; nothing fails for an empty SVG or a document of size 0.
    Bitmap small = gui_test::makeBitmap(10, 10);
    Painter q;
    q.init(small);
    // Scale 0.005 shrinks the 24x12 document to 0.12x0.06 pixels.
    q.drawSVG(svg, 0, 0, 1.0f, 0.005f);
    SVG empty;
    q.drawSVG(empty, 0, 0);
    q.drawSVGRect(empty, 0, 0, 10, 10);
    SVG zero;
    ASSERT_TRUE(zero.initFromString(R"~(<svg width="0" height="0"><rect width="5" height="5"/></svg>)~"));
    // A 0x0 document, an empty SVG and a tiny scale are only required to leave Cairo reporting no
    // error.
    q.drawSVGRect(zero, 0, 0, 10, 10);
    EXPECT_EQ(q.canvas()->status(), CAIRO_STATUS_SUCCESS);
}

TEST(SvgDrawing, GradientFillFollowsTheDocument)
{
    SVG svg;
    ASSERT_TRUE(svg.initFromString(R"~(<svg width="20" height="10"><defs><linearGradient id="g"><stop offset="0" stop-color="#000"/>)~"
                                   R"~(<stop offset="1" stop-color="#fff"/></linearGradient></defs>)~"
                                   R"~(<rect width="20" height="10" fill="url(#g)"/></svg>)~"));
    Bitmap target = gui_test::makeBitmap(40, 20);
    Painter p;
    p.init(target);
    // At scale 2 the 20x10 document fills the 40x20 bitmap, so x 20 is the gradient's middle, with
    // green near 128 there and the ends near black and white.
    p.drawSVG(svg, 0, 0, 1.0f, 2.0f);
    const int left = gui_test::channel(gui_test::rawPixel(target, 1, 10), 1);
    const int middle = gui_test::channel(gui_test::rawPixel(target, 20, 10), 1);
    const int right = gui_test::channel(gui_test::rawPixel(target, 38, 10), 1);
    EXPECT_LT(left, 20);
    EXPECT_NEAR(middle, 128, 8);
    EXPECT_GT(right, 235);
}

TEST(SvgParser, TheFuzzSeedParsesWithEveryShape)
{
    SVG svg;
    ASSERT_TRUE(svg.initFromFile(std::string(HQZ_SVG_SEEDS) + "/shapes.svg"));
    const auto& doc = *svg.parsed();
    EXPECT_EQ(doc.width, 24.0f);
    ASSERT_EQ(doc.shapes.size(), 7u); // path, rect, circle, ellipse, line, polyline, polygon; the text is skipped
    EXPECT_EQ(doc.shapes[0].fill.kind, SvgPaint::kLinear);
    EXPECT_EQ(doc.shapes[1].fill.kind, SvgPaint::kRadial);
    EXPECT_EQ(doc.shapes[1].join, 1);
    EXPECT_EQ(doc.shapes[4].cap, 2);
    // The alpha is masked off, so only the RGB that currentColor resolved to is compared.
    EXPECT_EQ(doc.shapes[6].fill.color & 0xffffffu, 0xffa500u); // currentColor
    EXPECT_EQ(doc.shapes[3].fill.kind, SvgPaint::kNone);
}
