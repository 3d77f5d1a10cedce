// The graphics classes registered into the editor's machine, driven by script text: drawing into a
// bitmap, the value types and regions, raw memory handed back, and the caches' lifetimes.

#include "GuiHostFixture.h"

#include "common/utils/Embedded.h"
#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/BitmapCache.h"
#include "toolkit_multiwindow/gui/FontCache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// Declares the embedded font whose bytes HQZ_EMBEDDED(guiTestFont) hands to the font cache test.
HQZ_DECLARE_EMBEDDED(guiTestFont);

namespace gui_test {
namespace {

using ::testing::HasSubstr;

// The script each test passes to start: a Parameter class and empty setScaleFactor and init
// functions, so the tests' own code runs through run.
const std::string kScript = "class Parameter { constructor(i) {} }\n"
                            "function setScaleFactor(f) {}\nfunction init() {}\n";

// The folder for the PNG files the tests write: under HQZ_TEST_TMP when that is set, otherwise
// under the system temp folder. It is created on each call so it exists before any save.
std::filesystem::path testFolder()
{
    const char* base = std::getenv("HQZ_TEST_TMP");
    auto folder = (base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "gui_script_graphics";
    std::filesystem::create_directories(folder);
    return folder;
}

struct ScriptGraphics : GuiFixture {
    // The native object behind the root slot name, when it is an instance of T's class.
    template <typename T>
    T* rootObject(const char* name)
    {
        HSQUIRRELVM vm = gui->getVm();
        // The stack top is saved and restored, so the lookup leaves the stack as it found it
        // whether or not sq_get succeeds.
        const SQInteger top = sq_gettop(vm);
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        // If the slot is missing, nothing is converted and nullptr is returned.
        T* object = sq_get(vm, -2) == SQ_OK ? Toolkit::instanceOf<T>(vm, -1) : nullptr;
        sq_settop(vm, top);
        return object;
    }

    // Root slot name := a userdata value holding the bytes (what the compiler makes of embedded files).
    void setUserData(const char* name, std::span<const std::uint8_t> bytes)
    {
        HSQUIRRELVM vm = gui->getVm();
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        // sq_newuserdata allocates the payload inside the machine, and the bytes are copied into
        // it, so the script holds its own copy.
        auto* payload = static_cast<std::uint8_t*>(sq_newuserdata(vm, static_cast<SQInteger>(bytes.size())));
        std::copy(bytes.begin(), bytes.end(), payload);
        // The stack holds the root table, the name and the userdata; newslot at -3 stores into the
        // root table and pops the name and value, so the pop that follows removes the root table.
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
    }

    // Root slot name := a user pointer to memory nobody handed out.
    void setStrangerPointer(const char* name)
    {
        HSQUIRRELVM vm = gui->getVm();
        sq_pushroottable(vm);
        sq_pushstring(vm, name, -1);
        // stranger points into the fixture's own array, which the script was never handed; the
        // refusal tests rely on this.
        sq_pushuserpointer(vm, stranger);
        sq_newslot(vm, -3, SQFalse);
        sq_pop(vm, 1);
    }

    std::uint8_t stranger[256] = {};
};

// Takes one 8-bit channel of an ARGB colour: shift 16 gives red, 8 green and 0 blue.
std::uint8_t channel(std::uint32_t argb, int shift) { return static_cast<std::uint8_t>(argb >> shift); }

// A script draws a gradient rounded rectangle and a stroked line; the pixels land where it said.
TEST_F(ScriptGraphics, PainterDrawsIntoAScriptBitmap)
{
    start(kScript);
    run("bmp := Bitmap();\n"
        "bmp.init(120, 80);\n"
        "bmp.fillColor(0xff202428);\n"
        "var sh = Shader();\n"
        "sh.addColor(0.0, 0xffff0000); sh.addColor(1.0, 0xff0000ff);\n"
        "sh.createLinear(10, 0, 110, 0);\n"
        "var p = Painter();\n"
        "p.init(bmp);\n"
        "p.setShader(sh);\n"
        "p.roundRect(10, 10, 100, 50, 12, 12);\n"
        "p.fill();\n"
        "p.setColor(0xff00ff00); p.setStrokeWidth(4); p.setStrokeCap(Painter.CAP_Butt);\n"
        "p.line(10, 70, 110, 70); p.stroke();\n");
    const Toolkit::Bitmap* bmp = rootObject<Toolkit::Bitmap>("bmp");
    ASSERT_NE(bmp, nullptr);
    ASSERT_EQ(bmp->pixelWidth(), 120);
    EXPECT_TRUE(bmp->saveToFile((testFolder() / "script_drawn.png").string()));

    // The fill colour; pixels that nothing else covers keep it.
    const std::uint32_t background = 0xff202428u;
    EXPECT_EQ(bmp->color(5, 5), background);
    EXPECT_EQ(bmp->color(11, 11), background); // cut off by the rounded corner
    // The gradient runs along x from red at 10 to blue at 110. x 20 lies near the red end and x
    // 100 near the blue end, so each pixel is checked for one strong channel and one weak one.
    const std::uint32_t left = bmp->color(20, 35), right = bmp->color(100, 35);
    EXPECT_GT(channel(left, 16), 200);  // red end of the gradient
    EXPECT_LT(channel(left, 0), 55);
    EXPECT_GT(channel(right, 0), 200);  // blue end
    EXPECT_LT(channel(right, 16), 55);
    // The stroke is centred on y 70 with width 4 and spans about 68 to 72, so y 68 lies inside it
    // and y 65 outside.
    EXPECT_EQ(bmp->color(60, 70), 0xff00ff00u);  // the line, 4 pixels wide
    EXPECT_EQ(bmp->color(60, 68), 0xff00ff00u);
    EXPECT_EQ(bmp->color(60, 65), background);
    EXPECT_EQ(bmp->color(115, 70), background); // butt cap ends at x 110
    // The script reads the same pixels.
    EXPECT_EQ(run("return bmp.color(60, 70)"), static_cast<std::int32_t>(0xff00ff00u));
}

// Text, an SVG document with a drop shadow and a bitmap part, all drawn from script; the measuring members
// answer the script.
TEST_F(ScriptGraphics, PainterDrawsTextSvgAndPicturesFromScript)
{
    start(kScript);
    const nlohmann::json answers =
        run("pic := Bitmap(); pic.init(200, 80); pic.fillColor(0xff000000);\n"
            "var p = Painter(); p.init(pic);\n"
            "p.setColor(0xffffffff); p.setTextSize(28);\n"
            "p.fillText(\"Hall\", 4, 40);\n"
            "var s = SVG();\n"
            "var parsed = s.initFromString(\"<svg width='20' height='20'><rect width='20' height='20' fill='#ff0000'/></svg>\");\n"
            "p.setShadow(0.5, 6, 6, 0xff0000ff);\n"
            "p.drawSVG(s, 100, 10);\n"
            "p.resetShadow();\n"
            "var dot = Bitmap(); dot.init(4, 4); dot.fillColor(0xff00ff00);\n"
            "p.drawBitmapRect(dot, 0, 0, 2, 2, 150.0, 50.0, 20.0, 20.0);\n"
            "return [parsed, p.setFont(\"No Such Family\"), p.textWidth(\"Hall\") > 30, p.textHeight() > 10,\n"
            "        p.fontMetrics().height() > 20, p.elidedText(\"  Output Gain  \", 1000), p.elidedText(\"Gain\", 0),\n"
            "        p.getTextWidthWithSpacing(\"\", 2)]");
    // The SVG string parses, an unknown family is refused, elidedText trims surrounding spaces
    // when the width is ample and returns "" for zero width, and empty text measures 0 even with
    // spacing.
    EXPECT_EQ(answers, nlohmann::json::array({true, false, true, true, true, "Output Gain", "", 0}));
    const Toolkit::Bitmap* pic = rootObject<Toolkit::Bitmap>("pic");
    ASSERT_NE(pic, nullptr);
    EXPECT_TRUE(pic->saveToFile((testFolder() / "script_text_svg.png").string()));

    // Counts pixels with a strong green channel left of x 90. The black background and the red
    // square fail this test, so only the white text counts.
    int inked = 0; // white text pixels left of the document
    for (int y = 10; y < 45; ++y)
        for (int x = 0; x < 90; ++x)
            inked += channel(pic->color(x, y), 8) > 200 ? 1 : 0;
    EXPECT_GT(inked, 50);
    // The 20x20 document is drawn at (100, 10) and covers x 100..119 and y 10..29.
    EXPECT_EQ(pic->color(110, 20), 0xffff0000u);     // the document's red square
    // The shadow is the same square shifted by 6 both ways, covering about 106..125 and 16..35;
    // (124, 33) lies in the shadow but not in the square.
    EXPECT_GT(channel(pic->color(124, 33), 0), 200); // its blue shadow, 6 pixels down and right
    // The 2x2 source is drawn into 20x20 at (150, 50), covering 150..169 and 50..69; (160, 60)
    // lies inside, and (190, 75) stays black.
    EXPECT_EQ(pic->color(160, 60), 0xff00ff00u);     // the bitmap part, scaled up
    EXPECT_EQ(pic->color(190, 75), 0xff000000u);

    // Every registered form answers to its argument count.
    EXPECT_EQ(run("var p = Painter(); p.init(pic); var dot = Bitmap(); dot.init(4, 4); var s = SVG();\n"
                  "p.addCornerPathEffect(2); p.addDashPathEffect(2, 2, 0); p.resetPathEffects();\n"
                  "p.addBlurFilter(1, 1); p.addMagnifierFilter(0, 0, 4, 4, 1); p.resetFilters();\n"
                  "p.setTextAlign(Painter.ALIGN_Center); p.setTextScaleX(1); p.setTextSkewX(0);\n"
                  "p.drawText(\"a\", 0, 9); p.strokeText(\"a\", 0, 9); p.drawTextRect(\"a\", 0, 0, 9, 9);\n"
                  "p.fillTextRect(\"a\", 0, 0, 9, 9); p.strokeTextRect(\"a\", 0, 0, 9, 9);\n"
                  "p.drawTextWithSpacing(\"ab\", 0, 9, 1);\n"
                  "p.drawBitmap(dot, 0, 0); p.drawBitmap(dot, 0, 0, 1); p.drawBitmap(dot, 0, 0, 1, 0);\n"
                  "p.drawBitmapRect(dot, 0, 0, 2, 2, 1); p.drawBitmapRect(dot, 0, 0, 2, 2, 1, 0);\n"
                  "p.drawBitmapRect(dot, 0, 0, 2, 2, 0.0, 0.0, 2.0, 2.0, 1);\n"
                  "p.drawBitmapRect(dot, 0, 0, 2, 2, 0.0, 0.0, 2.0, 2.0, 1, 0);\n"
                  "p.drawBitmapRectToRect(dot, 0, 0, 2, 2, 0, 0, 2, 2);\n"
                  "p.drawBitmapRectToRect(dot, 0, 0, 2, 2, 0, 0, 2, 2, 1);\n"
                  "p.drawBitmapRectToRect(dot, 0, 0, 2, 2, 0, 0, 2, 2, 1, 0);\n"
                  "p.drawSprite(dot, 0, 0); p.drawCenteredAndScaledBitmapWithShader(dot, 0, 0, 8, 8, null);\n"
                  "p.drawSVG(s, 0, 0, 0.5); p.drawSVG(s, 0, 0, 0.5, 2); p.drawSVGRect(s, 0, 0, 9, 9);\n"
                  "p.drawSVGRect(s, 0, 0, 9, 9, 0.5); return p.getTextWidthWithSpacing(\"ab\", 2) > 4"),
              true);
}

TEST_F(ScriptGraphics, ValueTypesRegionsAndResourcesAnswerFromScript)
{
    start(kScript);
    struct Case {
        const char* code;
        nlohmann::json result;
    };
    // removeFromLeft(15) on width 10 takes all 10 and leaves width 0 at x 10. A width of -5 from x
    // 10 gives x2 5 and still contains x 7. scale(2, 3) turns width 4 into 8 while x stays 2.5, so
    // x2 is 10.5; expanded(1) gives 10 and reduced(5) stops at 0. FontMetrics height is 4 - (-12)
    // = 16. A 200x100 bitmap at scale 2 reports 100x50 and 200 * 4 = 800 row bytes.
    const Case cases[] = {
        {"var r = Rect.create(0, 0, 10, 10); var a = r.removeFromLeft(15); return [a.x, a.width, r.x, r.width]",
         {0, 10, 10, 0}},
        {"var r = Rect.create(10, 10, -5, 5); return [r.contains(7, 12), r.x2(), r.y2()]", {true, 5, 15}},
        {"var a = Rect.create(0, 0, 10, 10); "
         "return [a.intersects(10, 0, 5, 5), a.contains(1, 1, 2, 2), a.getUnion(Rect.create(20, 20, 5, 5)).width]",
         {false, true, 25}},
        {"var r = Rect(); r.x = 2.5; r.width = 4; var m = r.moved(1, 2); r.scale(2, 3); "
         "return [m.x, m.y, m.width, r.width, r.copy().x2(), r.expanded(1).width, r.reduced(5).width]",
         {3.5, 2, 4, 8, 10.5, 10, 0}},
        {"var g = Region(); g.addRect(0, 0, 10, 10); var h = Region(); h.addRect(5, 5, 10, 10); "
         "var some = g.op(h, Region.OP_Intersect); "
         "return [some, g.boundsX(), g.boundsY(), g.boundsWidth(), g.boundsHeight(), g.contains(6, 6), g.contains(4, 4)]",
         {true, 5, 5, 5, 5, true, false}},
        {"var g = Region(); g.addRect(0, 0, 2147483647, 10); return [g.boundsX(), g.boundsWidth(), g.intersects(100, 5, 1, 1)]",
         {0, 2147483647, true}},
        {"var g = Region(); g.addRect(0, 0, 4, 4); g.translate(3, 1); g.addRegion(Region()); "
         "return [g.boundsX(), g.boundsY(), g.op(0, 0, 1, 1, Region.OP_Intersect), g.boundsWidth()]",
         {3, 1, false, 0}},
        {"var f = FontMetrics(); f.top = -12; f.bottom = 4; f.xHeight = 5.5; return [f.height(), f.xHeight, f.ascent]",
         {16, 5.5, 0}},
        {"var o = OSRect(); o.left = 1; o.bottom = -4; return [o.left, o.top, o.right, o.bottom]", {1, 0, 0, -4}},
        {"var b = Bitmap(); return [b.init(200, 100, Bitmap.ColorType_ARGB32, Bitmap.AlphaType_Premul, 2.0), "
         "b.width(), b.height(), b.rowBytes(), b.bytesPerPixel(), b.colorType(), b.alphaType(), b.color(5, 5), b.scale()]",
         {true, 100, 50, 800, 4, 6, 2, 0, 2.0}},
        {"var b = Bitmap(); return [b.width(), b.pixels(), b.saveToFile(\"/nonexistent/x.png\")]", {0, nullptr, false}},
        {"var s = SVG(); return [s.width(), s.height(), s.initFromString(\"<svg\")]", {-1, -1, false}},
        {"return [Painter.XFERMODE_Luminosity, Painter.SAVE_All, Painter.MIPMAPMODE_Linear, Shader.TILEMODE_Mirror, "
         "Region.OP_Replace, Bitmap.AlphaType_Unpremul]",
         {28, 15, 2, 2, 5, 3}},
        {"var p = Painter(); var a = [p.alpha(), p.xferMode()]; p.setColor(128, 0xff0000ff); "
         "p.setXferMode(Painter.XFERMODE_Multiply); p.save(Painter.SAVE_Paint); p.setColor(0, 255, 0); "
         "a.extend([p.alpha(), p.xferMode()]); p.restore(); p.restore(); a.append(p.alpha()); return a",
         {255, 3, 255, 24, 128}},
    };
    // For regions, 0..10 intersected with 5..15 leaves bounds 5, 5, 5, 5; a width of 2147483647
    // comes back unchanged; a 4x4 region moved by (3, 1) misses the unit rect at the origin, so op
    // returns false and leaves it empty. In the Painter case, after save, setColor(0, 255, 0)
    // gives alpha 255; the first restore brings back 128 and the second one leaves it there.
    for (const Case& c : cases)
        EXPECT_EQ(run(c.code), c.result) << c.code;
}

// Pointers that come back from the script are read only inside memory handed out to it: userdata
// payloads, state blocks and bitmap pixels while they live. Anything else is a script error and leaves
// the object as it was.
TEST_F(ScriptGraphics, RawMemoryMustHaveBeenHandedOut)
{
    start(kScript);
    // A real bitmap saved as PNG gives bytes the script can decode. They reach the script as a
    // userdata payload, which is memory it was handed.
    Toolkit::Bitmap picture;
    ASSERT_TRUE(picture.init(3, 2));
    picture.fillColor(0xff336699u);
    const auto pngPath = testFolder() / "handed_out.png";
    ASSERT_TRUE(picture.saveToFile(pngPath.string()));
    std::ifstream file(pngPath, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    setUserData("png", png);
    setUserData("font", HQZ_EMBEDDED(guiTestFont));
    setStrangerPointer("stranger");

    // The script passes the payload's pointer and size; decoding gives the 3-pixel-wide image with
    // its fill colour.
    EXPECT_EQ(run("b := Bitmap(); return [b.initFromData(userDataPointer(png), userDataSize(png)), b.width(), b.color(1, 1)]"),
              nlohmann::json::array({true, 3, static_cast<std::int32_t>(0xff336699u)}));
    // Adding the same family name a second time fails. The font lands in the shared instance that
    // native code also sees.
    EXPECT_EQ(run("var c = FontCache.getInstance(); var p = userDataPointer(font); var n = userDataSize(font); "
                  "return [c.add(\"Script Sans\", p, n), c.add(\"Script Sans\", p, n), c.contains(\"Script Sans\")]"),
              nlohmann::json::array({true, false, true}));
    EXPECT_TRUE(Toolkit::FontCache::getInstance()->contains("Script Sans")); // the editor's shared instance

    // Each call passes memory the script was not handed, or a range beyond it: the stranger array,
    // one byte past the payload, a plain integer, and pixels taken before their bitmap was reset
    // to 0x0.
    const char* refused[] = {
        "b.initFromData(stranger, 16)",
        "b.initFromData(stranger, 16, 2.0)",
        "b.initFromData(userDataPointer(png), userDataSize(png) + 1)", // past the payload's end
        "b.initFromData(12345, 16)",                                  // not a pointer at all
        "SVG().initFromData(stranger, 16)",
        "FontCache.getInstance().add(\"Stranger\", stranger, 16)",
        "var d = Bitmap(); d.init(4, 4); var p = d.pixels(); d.init(0, 0); b.initFromData(p, 16)", // freed pixels
    };
    // With true as its second argument, run expects an error and returns the message, which must
    // name the pointer problem.
    for (const char* code : refused)
        EXPECT_THAT(run(code, true).get<std::string>(), ::testing::AnyOf(HasSubstr("handed out"), HasSubstr("user pointer")))
            << code;
    // The refused initFromData calls left b with its earlier 3-pixel image and colour.
    EXPECT_EQ(run("return [b.width(), b.color(1, 1)]"), nlohmann::json::array({3, static_cast<std::int32_t>(0xff336699u)}));

    // Bitmap pixels serve as cursor images while they live.
    log().clear();
    // The pixels of a live 2x2 bitmap are accepted as a cursor image, and the host logs the size
    // and hotspot.
    run("cursor := Bitmap(); cursor.init(2, 2); cursor.fillColor(0xffffffff); setCursorImage(0, cursor.pixels(), 2, 2, 0, 0)");
    EXPECT_EQ(log().back(), "os:setCursorImage 2x2 0 0 sum 4080");
    // A height of 3 asks for more rows than the 2x2 pixels hold, so this call must fail.
    run("setCursorImage(0, cursor.pixels(), 2, 3, 0, 0)", true);

    // Each of these calls passes null or an object of the wrong class and must raise a script
    // error.
    const char* wrongObjects[] = {"BitmapCache.add(\"a\", null)", "Painter().clipRegion(null)", "Painter().init(Region())",
                                  "Region().op(null, 1)"};
    for (const char* code : wrongObjects)
        run(code, true);
}

// A script reference to a cached object keeps it alive when the entry is replaced or removed; the maps
// live as long as an editor and start empty for the next one.
TEST_F(ScriptGraphics, CachedObjectsStayAliveWhileTheScriptHoldsThem)
{
    start(kScript);
    // kept holds the first bitmap. Replacing its entry, removing it (true, then false the second
    // time) and collecting garbage after b is cleared must not free it.
    EXPECT_EQ(run("var b = Bitmap(); b.init(3, 3); b.fillColor(0xff112233); BitmapCache.add(\"logo\", b);\n"
                  "kept := BitmapCache.get(\"logo\");\n"
                  "BitmapCache.add(\"logo\", Bitmap());\n"
                  "var r = [BitmapCache.remove(\"logo\"), BitmapCache.remove(\"logo\"), BitmapCache.contains(\"logo\"), "
                  "BitmapCache.get(\"logo\")];\n"
                  "b = null; collectgarbage(); return r"),
              nlohmann::json::array({true, false, false, nullptr}));
    // The kept bitmap still reports width 3 and its fill colour.
    EXPECT_EQ(run("return [kept.width(), kept.color(1, 1)]"),
              nlohmann::json::array({3, static_cast<std::int32_t>(0xff112233u)}));
    // An SVG that was never parsed reports width -1, as in the value-type cases.
    EXPECT_EQ(run("SVGCache.add(\"icon\", SVG()); return [SVGCache.contains(\"icon\"), SVGCache.get(\"icon\").width()]"),
              nlohmann::json::array({true, -1}));
    // A bitmap added by the script is visible to native code through the static contains.
    run("BitmapCache.add(\"next\", kept)");
    EXPECT_TRUE(Toolkit::BitmapCache::contains("next"));

    // Releasing the editor empties the caches; a new editor is then built from the same script
    // text and initialised again.
    gui->release();
    gui = nullptr;
    EXPECT_FALSE(Toolkit::BitmapCache::contains("next"));
    gui = new Toolkit::PluginGuiSquirrel(text.data(), static_cast<int>(text.size()), false);
    ASSERT_TRUE(gui->init(core, &os));
    // The new editor's script finds neither entry.
    EXPECT_EQ(run("return [BitmapCache.contains(\"next\"), SVGCache.contains(\"icon\")]"),
              nlohmann::json::array({false, false}));
}

} // namespace
} // namespace gui_test
