/*
 * Registers the graphics classes with the script VM. registerGraphicsApi calls the bind helpers in
 * a fixed order, and each declares a class with its constructor, constants, variables and methods.
 * Script overloads come in two forms: lambdas that take fewer arguments and leave the rest to the
 * native defaults, and static_casts that pick one C++ overload of a member. The lambdas that
 * receive a data pointer and a size check them against handed-out memory before any native
 * reading, and throw a script error otherwise. pushScriptValue hands scripts their own heap copies
 * of Rect and FontMetrics.
 */
#include "toolkit_multiwindow/gui/GraphicsScriptApi.h"

#include "toolkit_multiwindow/OSInterface.h"
#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/BitmapCache.h"
#include "toolkit_multiwindow/gui/FontCache.h"
#include "toolkit_multiwindow/gui/HandedOutMemory.h"
#include "toolkit_multiwindow/gui/Painter.h"
#include "toolkit_multiwindow/gui/Region.h"
#include "toolkit_multiwindow/gui/SVG.h"
#include "toolkit_multiwindow/gui/SVGCache.h"
#include "toolkit_multiwindow/gui/Shader.h"

#include <cstdint>
#include <string>

namespace Toolkit {

namespace {

// Raw memory from the script is read only where it was handed out.
void requireHandedOut(const void* data, int size, const char* what)
{
    // Throws instead of returning, so a script passing memory it was not given gets an error at
    // the call. The native reader is never reached with that pointer.
    if (!HandedOutMemory::contains(data, size))
        throw ScriptError(std::string(what) + ": the data does not lie in memory handed out to the script");
}

// Binds a cache class whose bound members are all static, keyed by name and holding shared T. Each
// cast pins a member to one exact signature, so the binder gets a single function; Cache and T
// must agree, as BitmapCache with Bitmap.
template <typename Cache, typename T>
void bindCache(HSQUIRRELVM vm, const char* name)
{
    // The constructor is bound even though every bound member is static, so scripts can still make
    // an instance.
    ScriptClass<Cache>(vm, name)
        .template constructor<>()
        .staticMethod("add", static_cast<void (*)(const std::string&, const T&)>(&Cache::add))
        .staticMethod("remove", static_cast<bool (*)(const std::string&)>(&Cache::remove))
        .staticMethod("contains", static_cast<bool (*)(const std::string&)>(&Cache::contains))
        .staticMethod("get", static_cast<SharedPtr<T> (*)(const std::string&)>(&Cache::get))
        .bind();
}

// Binds the plain value types; these carry only numbers and need no memory checks.
void bindValueTypes(HSQUIRRELVM vm)
{
    using OSRect = OSInterface::Rect;
    // OSRect keeps four edges, whereas Rect below keeps an origin and a size; both are exposed as
    // variables that scripts can read and write.
    ScriptClass<OSRect>(vm, "OSRect")
        .constructor<>()
        .variable("left", &OSRect::left)
        .variable("top", &OSRect::top)
        .variable("right", &OSRect::right)
        .variable("bottom", &OSRect::bottom)
        .bind();

    using ContainsPoint = bool (Rect::*)(float, float) const;
    using ContainsRect = bool (Rect::*)(float, float, float, float) const;
    // Rect::contains is overloaded. The two aliases pick the point form (two floats) and the
    // rectangle form (four floats), registered under one script name like the other overloads in
    // this file, which differ in argument count.
    ScriptClass<Rect>(vm, "Rect")
        .constructor<>()
        .variable("x", &Rect::x)
        .variable("y", &Rect::y)
        .variable("width", &Rect::width)
        .variable("height", &Rect::height)
        .staticMethod("create", &Rect::create)
        .method("x2", &Rect::x2)
        .method("y2", &Rect::y2)
        .method("contains", static_cast<ContainsPoint>(&Rect::contains))
        .method("contains", static_cast<ContainsRect>(&Rect::contains))
        .method("intersects", &Rect::intersects)
        .method("copy", &Rect::copy)
        .method("move", &Rect::move)
        .method("moved", &Rect::moved)
        .method("scale", &Rect::scale)
        .method("scaled", &Rect::scaled)
        .method("removeFromLeft", &Rect::removeFromLeft)
        .method("removeFromRight", &Rect::removeFromRight)
        .method("removeFromTop", &Rect::removeFromTop)
        .method("removeFromBottom", &Rect::removeFromBottom)
        .method("getUnion", &Rect::getUnion)
        .method("expanded", &Rect::expanded)
        .method("reduced", &Rect::reduced)
        .bind();
}

void bindBitmap(HSQUIRRELVM vm)
{
    // Bitmap's colour and alpha types become static constants so scripts can pass them to init.
    ScriptClass<Bitmap>(vm, "Bitmap")
        .constructor<>()
        .staticValue("ColorType_Unknown", Bitmap::ColorType_Unknown)
        .staticValue("ColorType_Alpha8", Bitmap::ColorType_Alpha8)
        .staticValue("ColorType_ARGB32", Bitmap::ColorType_ARGB32)
        .staticValue("AlphaType_Unknown", Bitmap::AlphaType_Unknown)
        .staticValue("AlphaType_Opaque", Bitmap::AlphaType_Opaque)
        .staticValue("AlphaType_Premul", Bitmap::AlphaType_Premul)
        .staticValue("AlphaType_Unpremul", Bitmap::AlphaType_Unpremul)
        .method("init", +[](Bitmap& b, int w, int h) { return b.init(w, h); })
        .method("init", +[](Bitmap& b, int w, int h, int colorType) { return b.init(w, h, colorType); })
        .method("init", +[](Bitmap& b, int w, int h, int colorType, int alphaType) {
            // The lambdas cover the shorter calls, each forwarding only the arguments it has to
            // Bitmap::init. The member pointer that follows binds the full signature.
            return b.init(w, h, colorType, alphaType);
        })
        .method("init", &Bitmap::init)
        .method("initFromFile", +[](Bitmap& b, const std::string& path) { return b.initFromFile(path); })
        .method("initFromFile", &Bitmap::initFromFile)
        .method("initFromData", +[](Bitmap& b, const void* data, int size) {
            // The check comes first, so on a bad range the bitmap's initFromData is never called
            // and the error reaches the script.
            requireHandedOut(data, size, "Bitmap.initFromData");
            return b.initFromData(data, size);
        })
        .method("initFromData", +[](Bitmap& b, const void* data, int size, float scale) {
            // Only data and size take part in the check; the scale is passed on as given.
            requireHandedOut(data, size, "Bitmap.initFromData");
            return b.initFromData(data, size, scale);
        })
        .method("initFromEmbedded", +[](Bitmap& b, const void* data, int size, float scale) {
            // initFromEmbedded is bound in this one form, so scripts always give a scale.
            requireHandedOut(data, size, "Bitmap.initFromEmbedded");
            return b.initFromEmbedded(data, size, scale);
        })
        .method("saveToFile", +[](const Bitmap& b, const std::string& path) { return b.saveToFile(path); })
        .method("saveToFile", &Bitmap::saveToFile)
        .method("fillColor", &Bitmap::fillColor)
        .method("pixels", &Bitmap::pixels)
        .method("width", &Bitmap::width)
        .method("height", &Bitmap::height)
        .method("colorType", &Bitmap::colorType)
        .method("alphaType", &Bitmap::alphaType)
        .method("bytesPerPixel", &Bitmap::bytesPerPixel)
        .method("rowBytes", &Bitmap::rowBytes)
        .method("color", &Bitmap::color)
        .method("scale", &Bitmap::scale)
        .bind();
}

void bindSvgAndShader(HSQUIRRELVM vm)
{
    // SVG takes files, raw memory or a std::string. Only the raw-memory forms need the handed-out
    // check, since the string form arrives as a std::string.
    ScriptClass<SVG>(vm, "SVG")
        .constructor<>()
        .method("initFromFile", +[](SVG& s, const std::string& path) { return s.initFromFile(path); })
        .method("initFromFile", &SVG::initFromFile)
        .method("initFromData", +[](SVG& s, const void* data, int size) {
            // Same guard as for Bitmap: memory outside the handed-out range throws before the SVG
            // parser reads it.
            requireHandedOut(data, size, "SVG.initFromData");
            return s.initFromData(data, size);
        })
        .method("initFromData", +[](SVG& s, const void* data, int size, float scale) {
            requireHandedOut(data, size, "SVG.initFromData");
            return s.initFromData(data, size, scale);
        })
        .method("initFromString", +[](SVG& s, const std::string& text) { return s.initFromString(text); })
        .method("initFromString", &SVG::initFromString)
        .method("width", &SVG::width)
        .method("height", &SVG::height)
        .bind();

    // The tile mode constants let scripts choose clamp, repeat or mirror. The lambdas with four,
    // three and six floats drop the trailing arguments of the full create functions, and
    // createSweep is bound only in its full form.
    ScriptClass<Shader>(vm, "Shader")
        .constructor<>()
        .staticValue("TILEMODE_Clamp", Shader::TILEMODE_Clamp)
        .staticValue("TILEMODE_Repeat", Shader::TILEMODE_Repeat)
        .staticValue("TILEMODE_Mirror", Shader::TILEMODE_Mirror)
        .method("addColor", &Shader::addColor)
        .method("reset", &Shader::reset)
        .method("createLinear", +[](Shader& s, float x0, float y0, float x1, float y1) { s.createLinear(x0, y0, x1, y1); })
        .method("createLinear", &Shader::createLinear)
        .method("createRadial", +[](Shader& s, float cx, float cy, float r) { s.createRadial(cx, cy, r); })
        .method("createRadial", &Shader::createRadial)
        .method("createTwoPointConical", +[](Shader& s, float x0, float y0, float r0, float x1, float y1, float r1) {
            // The six floats are the two circles, x0 y0 r0 and x1 y1 r1, passed in that order.
            s.createTwoPointConical(x0, y0, r0, x1, y1, r1);
        })
        .method("createTwoPointConical", &Shader::createTwoPointConical)
        .method("createSweep", &Shader::createSweep)
        .bind();
}

void bindCaches(HSQUIRRELVM vm)
{
    // FontCache is bound as an instance class, with getInstance returning the shared one as a
    // static.
    ScriptClass<FontCache>(vm, "FontCache")
        .constructor<>()
        .staticMethod("getInstance", &FontCache::getInstance)
        .method("contains", &FontCache::contains)
        .method("add", +[](FontCache& cache, const std::string& name, const void* data, int size) {
            // The check throws here, whereas FontCache::add on its own would just return false for
            // such memory. Scripts therefore see an error for bad memory, and false only for a
            // name already used or bytes that hold no font.
            requireHandedOut(data, size, "FontCache.add");
            return cache.add(name, data, size);
        })
        .bind();
    // Both caches share the bindCache shape: static add, remove, contains and get keyed by name.
    bindCache<BitmapCache, Bitmap>(vm, "BitmapCache");
    bindCache<SVGCache, SVG>(vm, "SVGCache");
}

void bindRegionAndMetrics(HSQUIRRELVM vm)
{
    // Region's OP_ constants name the combining operations taken by op. The casts pick the form
    // that combines with another Region and the form that takes five ints.
    ScriptClass<Region>(vm, "Region")
        .constructor<>()
        .staticValue("OP_Difference", Region::OP_Difference)
        .staticValue("OP_Intersect", Region::OP_Intersect)
        .staticValue("OP_Union", Region::OP_Union)
        .staticValue("OP_Xor", Region::OP_Xor)
        .staticValue("OP_ReverseDifference", Region::OP_ReverseDifference)
        .staticValue("OP_Replace", Region::OP_Replace)
        .method("reset", &Region::reset)
        .method("op", static_cast<bool (Region::*)(const Region&, int)>(&Region::op))
        .method("op", static_cast<bool (Region::*)(int, int, int, int, int)>(&Region::op))
        .method("addRect", &Region::addRect)
        .method("addRegion", &Region::addRegion)
        .method("translate", &Region::translate)
        .method("intersects", &Region::intersects)
        .method("contains", &Region::contains)
        .method("boundsX", &Region::boundsX)
        .method("boundsY", &Region::boundsY)
        .method("boundsWidth", &Region::boundsWidth)
        .method("boundsHeight", &Region::boundsHeight)
        .bind();

    // The ten metrics are exposed as plain variables so scripts can read what text measuring
    // filled in, with height() computed from them.
    ScriptClass<FontMetrics>(vm, "FontMetrics")
        .constructor<>()
        .variable("top", &FontMetrics::top)
        .variable("ascent", &FontMetrics::ascent)
        .variable("descent", &FontMetrics::descent)
        .variable("bottom", &FontMetrics::bottom)
        .variable("leading", &FontMetrics::leading)
        .variable("avgCharWidth", &FontMetrics::avgCharWidth)
        .variable("maxCharWidth", &FontMetrics::maxCharWidth)
        .variable("xMin", &FontMetrics::xMin)
        .variable("xMax", &FontMetrics::xMax)
        .variable("xHeight", &FontMetrics::xHeight)
        .method("height", &FontMetrics::height)
        .bind();
}

// Registers Painter's enumerations from one name/value table, so adding a constant takes a single
// entry. Each name is exactly the one scripts must write.
void addPainterConstants(ScriptClass<Painter>& c)
{
    using P = Painter;
    // The names are string literals and the values come from Painter. A wrong pairing would give a
    // script a constant meaning something else, so each name must mirror its enumerator.
    const std::pair<const char*, int> constants[] = {
        {"CLIP_Difference", P::CLIP_Difference}, {"CLIP_Intersect", P::CLIP_Intersect},
        {"STYLE_Fill", P::STYLE_Fill}, {"STYLE_Stroke", P::STYLE_Stroke}, {"STYLE_StrokeAndFill", P::STYLE_StrokeAndFill},
        {"CAP_Butt", P::CAP_Butt}, {"CAP_Round", P::CAP_Round}, {"CAP_Square", P::CAP_Square},
        {"JOIN_Miter", P::JOIN_Miter}, {"JOIN_Round", P::JOIN_Round}, {"JOIN_Bevel", P::JOIN_Bevel},
        {"DIRECTION_CW", P::DIRECTION_CW}, {"DIRECTION_CCW", P::DIRECTION_CCW},
        {"FILLTYPE_Winding", P::FILLTYPE_Winding}, {"FILLTYPE_EvenOdd", P::FILLTYPE_EvenOdd},
        {"FILLTYPE_InverseWinding", P::FILLTYPE_InverseWinding}, {"FILLTYPE_InverseEvenOdd", P::FILLTYPE_InverseEvenOdd},
        {"XFERMODE_Clear", P::XFERMODE_Clear}, {"XFERMODE_Src", P::XFERMODE_Src}, {"XFERMODE_Dst", P::XFERMODE_Dst},
        {"XFERMODE_SrcOver", P::XFERMODE_SrcOver}, {"XFERMODE_DstOver", P::XFERMODE_DstOver},
        {"XFERMODE_SrcIn", P::XFERMODE_SrcIn}, {"XFERMODE_DstIn", P::XFERMODE_DstIn},
        {"XFERMODE_SrcOut", P::XFERMODE_SrcOut}, {"XFERMODE_DstOut", P::XFERMODE_DstOut},
        {"XFERMODE_SrcATop", P::XFERMODE_SrcATop}, {"XFERMODE_DstATop", P::XFERMODE_DstATop},
        {"XFERMODE_Xor", P::XFERMODE_Xor}, {"XFERMODE_Plus", P::XFERMODE_Plus},
        {"XFERMODE_Modulate", P::XFERMODE_Modulate}, {"XFERMODE_Screen", P::XFERMODE_Screen},
        {"XFERMODE_Overlay", P::XFERMODE_Overlay}, {"XFERMODE_Darken", P::XFERMODE_Darken},
        {"XFERMODE_Lighten", P::XFERMODE_Lighten}, {"XFERMODE_ColorDodge", P::XFERMODE_ColorDodge},
        {"XFERMODE_ColorBurn", P::XFERMODE_ColorBurn}, {"XFERMODE_HardLight", P::XFERMODE_HardLight},
        {"XFERMODE_SoftLight", P::XFERMODE_SoftLight}, {"XFERMODE_Difference", P::XFERMODE_Difference},
        {"XFERMODE_Exclusion", P::XFERMODE_Exclusion}, {"XFERMODE_Multiply", P::XFERMODE_Multiply},
        {"XFERMODE_Hue", P::XFERMODE_Hue}, {"XFERMODE_Saturation", P::XFERMODE_Saturation},
        {"XFERMODE_Color", P::XFERMODE_Color}, {"XFERMODE_Luminosity", P::XFERMODE_Luminosity},
        {"FONTSTYLE_Normal", P::FONTSTYLE_Normal}, {"FONTSTYLE_Bold", P::FONTSTYLE_Bold},
        {"FONTSTYLE_Italic", P::FONTSTYLE_Italic}, {"FONTSTYLE_BoldItalic", P::FONTSTYLE_BoldItalic},
        {"ALIGN_Left", P::ALIGN_Left}, {"ALIGN_Center", P::ALIGN_Center}, {"ALIGN_Right", P::ALIGN_Right},
        {"SAVE_Canvas", P::SAVE_Canvas}, {"SAVE_Paint", P::SAVE_Paint}, {"SAVE_Path", P::SAVE_Path},
        {"SAVE_All", P::SAVE_All},
        {"FILTERMODE_Nearest", P::FILTERMODE_Nearest}, {"FILTERMODE_Linear", P::FILTERMODE_Linear},
        {"MIPMAPMODE_None", P::MIPMAPMODE_None}, {"MIPMAPMODE_Nearest", P::MIPMAPMODE_Nearest},
        {"MIPMAPMODE_Linear", P::MIPMAPMODE_Linear},
    };
    // Each pair becomes a static value on the class being built, before c.bind() runs in
    // bindPainter.
    for (const auto& [name, value] : constants)
        c.staticValue(name, value);
}

// Bitmaps and SVG documents; the shorter forms pass the defaults on.
void bindPainterPictures(ScriptClass<Painter>& c)
{
    using P = Painter;
    using F = float;
    using B = const Bitmap&;
    using WholeRect = void (P::*)(B, F, F, F, F, int, int);
    using PartRect = void (P::*)(B, int, int, int, int, F, F, F, F, int, int);
    // Each drawing call is bound once per arity. The shorter lambdas stop before the filter mode
    // and leave it to the native default. drawBitmapRect has two families told apart by WholeRect
    // and PartRect: the whole bitmap, or an int source rectangle first.
    c.method("drawBitmap", +[](P& p, B b, F x, F y) { p.drawBitmap(b, x, y); })
        .method("drawBitmap", +[](P& p, B b, F x, F y, int filter) { p.drawBitmap(b, x, y, filter); })
        .method("drawBitmap", &P::drawBitmap)
        .method("drawBitmapRect", +[](P& p, B b, F x, F y, F w, F h) { p.drawBitmapRect(b, x, y, w, h); })
        .method("drawBitmapRect", +[](P& p, B b, F x, F y, F w, F h, int filter) { p.drawBitmapRect(b, x, y, w, h, filter); })
        .method("drawBitmapRect", static_cast<WholeRect>(&P::drawBitmapRect))
        .method("drawBitmapRect", +[](P& p, B b, int sx, int sy, int sw, int sh, F x, F y, F w, F h) {
            // This form sends an int source rectangle sx, sy, sw, sh to a float destination
            // rectangle, with the default filter.
            p.drawBitmapRect(b, sx, sy, sw, sh, x, y, w, h);
        })
        .method("drawBitmapRect", +[](P& p, B b, int sx, int sy, int sw, int sh, F x, F y, F w, F h, int filter) {
            p.drawBitmapRect(b, sx, sy, sw, sh, x, y, w, h, filter);
        })
        .method("drawBitmapRect", static_cast<PartRect>(&P::drawBitmapRect))
        .method("drawBitmapRectToRect", +[](P& p, B b, F sx, F sy, F sw, F sh, F x, F y, F w, F h) {
            // Unlike drawBitmapRect, this call takes its source rectangle in floats.
            p.drawBitmapRectToRect(b, sx, sy, sw, sh, x, y, w, h);
        })
        .method("drawBitmapRectToRect", +[](P& p, B b, F sx, F sy, F sw, F sh, F x, F y, F w, F h, int filter) {
            p.drawBitmapRectToRect(b, sx, sy, sw, sh, x, y, w, h, filter);
        })
        .method("drawBitmapRectToRect", &P::drawBitmapRectToRect)
        .method("drawSprite", &P::drawSprite)
        .method("drawCenteredAndScaledBitmapWithShader", &P::drawCenteredAndScaledBitmapWithShader)
        .method("drawSVG", +[](P& p, const SVG& s, F x, F y) { p.drawSVG(s, x, y); })
        .method("drawSVG", +[](P& p, const SVG& s, F x, F y, F alpha) { p.drawSVG(s, x, y, alpha); })
        .method("drawSVG", &P::drawSVG)
        .method("drawSVGRect", +[](P& p, const SVG& s, F x, F y, F w, F h) { p.drawSVGRect(s, x, y, w, h); })
        .method("drawSVGRect", &P::drawSVGRect);
}

void bindPainterText(ScriptClass<Painter>& c)
{
    using P = Painter;
    // The text calls are bound in one form each, with their full native signatures.
    c.method("setFont", &P::setFont)
        .method("setTextAlign", &P::setTextAlign)
        .method("setTextSize", &P::setTextSize)
        .method("setTextScaleX", &P::setTextScaleX)
        .method("setTextSkewX", &P::setTextSkewX)
        .method("textWidth", &P::textWidth)
        .method("caretOffsets", &P::caretOffsets)
        .method("textHeight", &P::textHeight)
        .method("getTextWidthWithSpacing", &P::getTextWidthWithSpacing)
        .method("fontMetrics", &P::fontMetrics)
        .method("elidedText", &P::elidedText)
        .method("drawText", &P::drawText)
        .method("fillText", &P::fillText)
        .method("strokeText", &P::strokeText)
        .method("drawTextRect", &P::drawTextRect)
        .method("fillTextRect", &P::fillTextRect)
        .method("strokeTextRect", &P::strokeTextRect)
        .method("drawTextWithSpacing", &P::drawTextWithSpacing);
}

// Builds Painter group by group on one ScriptClass object. The picture and text helpers add their
// methods to the same object, and bind is called once after all of them.
void bindPainter(HSQUIRRELVM vm)
{
    using P = Painter;
    using F = float;
    // Every later call in this function, including the two helpers, adds to this single c.
    ScriptClass<Painter> c(vm, "Painter");
    c.constructor<>();
    // Constants go on right after the constructor, before any method.
    addPainterConstants(c);

    // Canvas and transform.
    c.method("init", &P::init)
        .method("flush", &P::flush)
        .method("save", +[](P& p) { p.save(); })
        .method("save", &P::save)
        .method("restore", &P::restore)
        .method("translate", &P::translate)
        .method("scale", &P::scale)
        .method("rotate", &P::rotate)
        .method("skew", &P::skew)
        .method("resetMatrix", &P::resetMatrix);

    // Path building.
    c.method("setFillType", &P::setFillType)
        .method("resetPath", &P::resetPath)
        .method("rewindPath", &P::rewindPath)
        .method("offsetPath", &P::offsetPath)
        .method("closePath", &P::closePath)
        .method("reservePath", &P::reservePath)
        .method("moveTo", &P::moveTo)
        .method("lineTo", &P::lineTo)
        .method("rMoveTo", &P::rMoveTo)
        .method("rLineTo", &P::rLineTo)
        .method("line", &P::line)
        .method("quadTo", &P::quadTo)
        .method("rQuadTo", &P::rQuadTo)
        .method("cubicTo", &P::cubicTo)
        .method("rCubicTo", &P::rCubicTo)
        .method("arcTo", static_cast<void (P::*)(F, F, F, F, F)>(&P::arcTo))
        .method("arcTo", static_cast<void (P::*)(const Rect&, F, F)>(&P::arcTo));

    // Shapes.
    c.method("rect", static_cast<void (P::*)(const Rect&)>(&P::rect))
        .method("rect", +[](P& p, F x, F y, F w, F h) { p.rect(x, y, w, h); })
        .method("rect", static_cast<void (P::*)(F, F, F, F, int)>(&P::rect))
        .method("recti", +[](P& p, F x, F y, F w, F h) { p.recti(x, y, w, h); })
        .method("recti", &P::recti)
        .method("oval", +[](P& p, F x, F y, F w, F h) { p.oval(x, y, w, h); })
        .method("oval", &P::oval)
        .method("circle", +[](P& p, F cx, F cy, F r) { p.circle(cx, cy, r); })
        .method("circle", &P::circle)
        .method("arc", &P::arc)
        .method("roundRect", static_cast<void (P::*)(const Rect&, F, F)>(&P::roundRect))
        .method("roundRect", +[](P& p, F x, F y, F w, F h, F rx, F ry) { p.roundRect(x, y, w, h, rx, ry); })
        .method("roundRect", static_cast<void (P::*)(F, F, F, F, F, F, int)>(&P::roundRect))
        .method("roundRect", static_cast<void (P::*)(F, F, F, F, F, F, F, F)>(&P::roundRect))
        .method("roundRect", static_cast<void (P::*)(F, F, F, F, F, F, F, F, F, F, F, F)>(&P::roundRect))
        .method("roundRect", static_cast<void (P::*)(F, F, F, F, F, F, F, F, F, F, F, F, int)>(&P::roundRect))
        .method("roundRecti", +[](P& p, F x, F y, F w, F h, F rx, F ry) { p.roundRecti(x, y, w, h, rx, ry); })
        .method("roundRecti", static_cast<void (P::*)(F, F, F, F, F, F, int)>(&P::roundRecti))
        .method("roundRecti", +[](P& p, F x, F y, F w, F h, F r1x, F r1y, F r2x, F r2y, F r3x, F r3y, F r4x, F r4y) {
            // The twelve-float lambda drops only the trailing int of the full roundRecti. Its
            // radii come as four corner pairs, r1 to r4.
            p.roundRecti(x, y, w, h, r1x, r1y, r2x, r2y, r3x, r3y, r4x, r4y);
        })
        .method("roundRecti", static_cast<void (P::*)(F, F, F, F, F, F, F, F, F, F, F, F, int)>(&P::roundRecti));

    // Clipping.
    c.method("clipPreserve", +[](P& p) { p.clipPreserve(); })
        .method("clipPreserve", &P::clipPreserve)
        .method("clip", +[](P& p) { p.clip(); })
        .method("clip", &P::clip)
        .method("clipRect", +[](P& p, F x, F y, F w, F h) { p.clipRect(x, y, w, h); })
        .method("clipRect", &P::clipRect)
        .method("clipRecti", +[](P& p, F x, F y, F w, F h) { p.clipRecti(x, y, w, h); })
        .method("clipRecti", &P::clipRecti)
        .method("clipRegion", +[](P& p, const Region& r) { p.clipRegion(r); })
        .method("clipRegion", &P::clipRegion);

    // Paint settings.
    c.method("setStyle", &P::setStyle)
        .method("setColor", static_cast<void (P::*)(std::uint32_t)>(&P::setColor))
        .method("setColor", static_cast<void (P::*)(int, std::uint32_t)>(&P::setColor))
        .method("setColor", static_cast<void (P::*)(int, int, int)>(&P::setColor))
        .method("setColor", static_cast<void (P::*)(int, int, int, int)>(&P::setColor))
        .method("setAlpha", &P::setAlpha)
        .method("alpha", &P::alpha)
        .method("setStrokeWidth", &P::setStrokeWidth)
        .method("setStrokeMiter", &P::setStrokeMiter)
        .method("setStrokeCap", &P::setStrokeCap)
        .method("setStrokeJoin", &P::setStrokeJoin)
        .method("setAntiAlias", &P::setAntiAlias)
        .method("setDither", &P::setDither)
        .method("setShader", &P::setShader)
        .method("xferMode", &P::xferMode)
        .method("setXferMode", &P::setXferMode)
        .method("resetXferMode", &P::resetXferMode);

    // Path effects and image filters.
    c.method("addCornerPathEffect", &P::addCornerPathEffect)
        .method("addDashPathEffect", &P::addDashPathEffect)
        .method("resetPathEffects", &P::resetPathEffects)
        .method("addBlurFilter", &P::addBlurFilter)
        .method("addMagnifierFilter", &P::addMagnifierFilter)
        .method("resetFilters", &P::resetFilters)
        .method("resetShadow", &P::resetShadow)
        .method("setShadow", &P::setShadow);

    // Drawing the path.
    c.method("drawPreserve", &P::drawPreserve)
        .method("draw", &P::draw)
        .method("fillPreserve", &P::fillPreserve)
        .method("fill", &P::fill)
        .method("strokePreserve", &P::strokePreserve)
        .method("stroke", &P::stroke);

    // These helpers take c by reference and add to it, so they must run before c.bind().
    bindPainterPictures(c);
    bindPainterText(c);
    // bind comes last, once all constants and methods are on c.
    c.bind();
}

template <typename T>
void pushOwnedCopy(HSQUIRRELVM vm, const T& value)
{
    // The value is copied onto the heap and ownership moves to pushInstance through the
    // unique_ptr. The script's object is therefore its own copy, independent of the caller's
    // reference.
    pushInstance(vm, std::make_unique<T>(value));
}

} // namespace

// Rect and FontMetrics values returned to scripts pass through these overloads as owned copies.
void pushScriptValue(HSQUIRRELVM vm, const Rect& rect) { pushOwnedCopy(vm, rect); }
void pushScriptValue(HSQUIRRELVM vm, const FontMetrics& metrics) { pushOwnedCopy(vm, metrics); }

// Painter is bound last; its methods take Rect, Bitmap, SVG, Shader and Region, all bound before
// it.
void registerGraphicsApi(HSQUIRRELVM vm)
{
    bindValueTypes(vm);
    bindBitmap(vm);
    bindSvgAndShader(vm);
    bindCaches(vm);
    bindRegionAndMetrics(vm);
    bindPainter(vm);
}

} // namespace Toolkit
