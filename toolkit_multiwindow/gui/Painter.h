#pragma once
// Toolkit::Painter (script class "Painter"): the GUI script's drawing state machine. It holds the paint,
// the current path, the text alignment and their save stacks, and draws through a Canvas over the pixel
// block of the bitmap given to init (shared with copies of the Painter; the canvas keeps the block alive,
// so re-initialising or dropping the Bitmap never pulls the memory from under the painter).
//
// Script members, named as the script sees them (overloads by argument count): init, flush, save,
// restore, translate, scale, rotate, skew, resetMatrix; setFillType, resetPath, rewindPath, offsetPath,
// closePath, reservePath, moveTo, lineTo, rMoveTo, rLineTo, line, quadTo, rQuadTo, cubicTo, rCubicTo,
// arcTo (tangent and oval forms); rect, recti, oval, circle, arc, roundRect, roundRecti; clipPreserve,
// clip, clipRect, clipRecti, clipRegion; setStyle, setColor (1 to 4 arguments), setAlpha, alpha,
// setStrokeWidth, setStrokeMiter, setStrokeCap, setStrokeJoin, setAntiAlias, setDither, setShader,
// xferMode, setXferMode, resetXferMode; addCornerPathEffect, addDashPathEffect, resetPathEffects,
// addBlurFilter, addMagnifierFilter, resetFilters, setShadow, resetShadow; drawPreserve, draw,
// fillPreserve, fill, strokePreserve, stroke; drawBitmap, drawBitmapRect, drawBitmapRectToRect,
// drawSprite, drawCenteredAndScaledBitmapWithShader, drawSVG, drawSVGRect; setFont, setTextAlign,
// setTextSize, setTextScaleX, setTextSkewX, textWidth, caretOffsets, textHeight, getTextWidthWithSpacing,
// fontMetrics, elidedText, drawText, fillText, strokeText, drawTextRect, fillTextRect, strokeTextRect,
// drawTextWithSpacing; and the constant groups below. The font (the embedded Open Sans Regular at size
// 12 in a new painter) is not covered by save and restore.
//
// Without a canvas (before init, or after init with an empty or unpremultiplied bitmap) drawing,
// clipping and transforms do nothing; the paint and path still change. No operation reports failure:
// values the state cannot take are ignored (see Paint, PathRecord and Canvas). Main thread only.

#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/Canvas.h"
#include "toolkit_multiwindow/gui/FontCache.h"
#include "toolkit_multiwindow/gui/Paint.h"
#include "toolkit_multiwindow/gui/PathRecord.h"
#include "toolkit_multiwindow/gui/Rect.h"
#include "toolkit_multiwindow/gui/Region.h"
#include "toolkit_multiwindow/gui/Shader.h"
#include "toolkit_multiwindow/gui/SVG.h"
#include "toolkit_multiwindow/gui/Text.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {

class Painter {
public:
    static constexpr int CLIP_Difference = 0, CLIP_Intersect = 1;
    static constexpr int STYLE_Fill = 0, STYLE_Stroke = 1, STYLE_StrokeAndFill = 2;
    static constexpr int CAP_Butt = 0, CAP_Round = 1, CAP_Square = 2;
    static constexpr int JOIN_Miter = 0, JOIN_Round = 1, JOIN_Bevel = 2;
    static constexpr int DIRECTION_CW = 0, DIRECTION_CCW = 1;
    static constexpr int FILLTYPE_Winding = 0, FILLTYPE_EvenOdd = 1, FILLTYPE_InverseWinding = 2, FILLTYPE_InverseEvenOdd = 3;
    static constexpr int XFERMODE_Clear = 0, XFERMODE_Src = 1, XFERMODE_Dst = 2, XFERMODE_SrcOver = 3,
                         XFERMODE_DstOver = 4, XFERMODE_SrcIn = 5, XFERMODE_DstIn = 6, XFERMODE_SrcOut = 7,
                         XFERMODE_DstOut = 8, XFERMODE_SrcATop = 9, XFERMODE_DstATop = 10, XFERMODE_Xor = 11,
                         XFERMODE_Plus = 12, XFERMODE_Modulate = 13, XFERMODE_Screen = 14, XFERMODE_Overlay = 15,
                         XFERMODE_Darken = 16, XFERMODE_Lighten = 17, XFERMODE_ColorDodge = 18,
                         XFERMODE_ColorBurn = 19, XFERMODE_HardLight = 20, XFERMODE_SoftLight = 21,
                         XFERMODE_Difference = 22, XFERMODE_Exclusion = 23, XFERMODE_Multiply = 24,
                         XFERMODE_Hue = 25, XFERMODE_Saturation = 26, XFERMODE_Color = 27, XFERMODE_Luminosity = 28;
    static constexpr int FONTSTYLE_Normal = 0, FONTSTYLE_Bold = 1, FONTSTYLE_Italic = 2, FONTSTYLE_BoldItalic = 3;
    static constexpr int ALIGN_Left = 0, ALIGN_Center = 1, ALIGN_Right = 2;
    static constexpr int SAVE_Canvas = 1, SAVE_Paint = 2, SAVE_Path = 4, SAVE_All = 15;
    static constexpr int SAVE_TextAlignment = 8;
    static constexpr int FILTERMODE_Nearest = 0, FILTERMODE_Linear = 1;
    static constexpr int MIPMAPMODE_None = 0, MIPMAPMODE_Nearest = 1, MIPMAPMODE_Linear = 2;

    Painter();
    Painter(const Painter&) = default;
    Painter& operator=(const Painter&) = default;
    virtual ~Painter() = default;

    // Canvas and transform.
    void init(const Bitmap& bitmap);
    void flush();
    void save(int flags = SAVE_All);
    void restore();
    void translate(float dx, float dy);
    void scale(float factorX, float factorY);
    void rotate(float degrees);
    void skew(float kx, float ky);
    void resetMatrix();

    // Path building.
    void setFillType(int type) { currentPath.setFillType(type); }
    void resetPath() { currentPath.reset(); }
    void rewindPath() { currentPath.rewind(); }
    void offsetPath(float dx, float dy) { currentPath.offset(dx, dy); }
    void closePath() { currentPath.close(); }
    void reservePath(int count) { currentPath.reserve(count); }
    void moveTo(float x, float y) { currentPath.moveTo(x, y); }
    void lineTo(float x, float y) { currentPath.lineTo(x, y); }
    void rMoveTo(float dx, float dy) { currentPath.rMoveTo(dx, dy); }
    void rLineTo(float dx, float dy) { currentPath.rLineTo(dx, dy); }
    void line(float x0, float y0, float x1, float y1);
    void quadTo(float x1, float y1, float x2, float y2) { currentPath.quadTo(x1, y1, x2, y2); }
    void rQuadTo(float x1, float y1, float x2, float y2) { currentPath.rQuadTo(x1, y1, x2, y2); }
    void cubicTo(float x1, float y1, float x2, float y2, float x3, float y3) { currentPath.cubicTo(x1, y1, x2, y2, x3, y3); }
    void rCubicTo(float x1, float y1, float x2, float y2, float x3, float y3) { currentPath.rCubicTo(x1, y1, x2, y2, x3, y3); }
    void arcTo(float x1, float y1, float x2, float y2, float radius) { currentPath.arcTo(x1, y1, x2, y2, radius); }
    void arcTo(const Rect& oval, float startAngle, float sweepAngle);

    // Shapes. "i" forms use the rectangle inset by half the stroke width.
    void rect(const Rect& r);
    void rect(float x, float y, float w, float h, int direction = DIRECTION_CW);
    void recti(float x, float y, float w, float h, int direction = DIRECTION_CW);
    void oval(float x, float y, float w, float h, int direction = DIRECTION_CW);
    void circle(float cx, float cy, float radius, int direction = DIRECTION_CW);
    void arc(float x, float y, float w, float h, float startAngle, float sweepAngle);
    void roundRect(const Rect& r, float rx, float ry);
    void roundRect(float x, float y, float w, float h, float rx, float ry, int direction = DIRECTION_CW);
    // Plain rectangle; pairs top-left, top-right, bottom-left, bottom-right.
    void roundRect(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x, float r3y,
                   float r4x, float r4y, int direction);
    // Same as the twelve-argument roundRecti.
    void roundRect(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x, float r3y,
                   float r4x, float r4y);
    // Inset rectangle, circular corners top-left, top-right, bottom-right, bottom-left.
    void roundRect(float x, float y, float w, float h, float r1, float r2, float r3, float r4);
    void roundRecti(float x, float y, float w, float h, float rx, float ry, int direction = DIRECTION_CW);
    // Inset rectangle; pairs top-left, top-right, bottom-right, bottom-left.
    void roundRecti(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x, float r3y,
                    float r4x, float r4y, int direction = DIRECTION_CW);

    // Clipping (anti-aliased exactly when the paint is).
    void clipPreserve(int op = CLIP_Intersect);
    void clip(int op = CLIP_Intersect);
    void clipRect(float x, float y, float w, float h, int op = CLIP_Intersect);
    void clipRecti(float x, float y, float w, float h, int op = CLIP_Intersect);
    // The region in device pixels, whatever the matrix.
    void clipRegion(const Region& region, int op = CLIP_Intersect);

    // Paint settings.
    void setStyle(int style) { currentPaint.setStyle(style); }
    void setColor(std::uint32_t argb) { currentPaint.setColor(argb); }
    void setColor(int r, int g, int b) { setColor(255, r, g, b); }
    void setColor(int a, int r, int g, int b);
    void setColor(int alpha, std::uint32_t argb);
    void setAlpha(int alpha);
    int alpha() const { return currentPaint.alphaByte(); }
    void setStrokeWidth(float width) { currentPaint.setStrokeWidth(width); }
    void setStrokeMiter(float limit) { currentPaint.setStrokeMiter(limit); }
    void setStrokeCap(int cap) { currentPaint.setStrokeCap(cap); }
    void setStrokeJoin(int join) { currentPaint.setStrokeJoin(join); }
    void setAntiAlias(bool on) { currentPaint.antiAlias = on; }
    void setDither(bool on) { currentPaint.dither = on; }
    // The shader's built gradient (none for null or a shader without one); a later setColor removes it.
    void setShader(const Shader* shader);
    int xferMode() const { return currentPaint.blendMode; }
    void setXferMode(int mode) { currentPaint.setBlendMode(mode); }
    void resetXferMode() { currentPaint.blendMode = Paint::kSrcOver; }

    // Effects (PainterEffects.cpp). Path effects compose: a new one works on the result of the others.
    // Filters chain; setShadow replaces the chain; refused arguments leave the effects as the comments say.
    void addCornerPathEffect(float radius);              // nothing new for a radius not positive and finite
    void addDashPathEffect(float on, float off, float phase); // nothing new for invalid intervals
    void resetPathEffects() { currentPaint.pathEffects.clear(); }
    void addBlurFilter(float sigmaX, float sigmaY);
    void addMagnifierFilter(float x, float y, float w, float h, float inset); // invalid: no filter at all
    void resetFilters() { currentPaint.imageFilters.clear(); }
    void resetShadow() { currentPaint.imageFilters.clear(); }
    void setShadow(float sigma, float dx, float dy, std::uint32_t argb);

    // Drawing the path.
    void drawPreserve();
    void draw();
    void fillPreserve();
    void fill();
    void strokePreserve();
    void stroke();

    // The whole picture into (x, y, w, h) with the paint's alpha and blend mode. Mipmaps are not made.
    void drawBitmapRect(const Bitmap& bitmap, float x, float y, float w, float h, int filter = FILTERMODE_Nearest,
                        int mipmap = MIPMAPMODE_None);

    // Pictures (PainterPictures.cpp). Source rectangles of the int form are in the bitmap's logical units,
    // of the float form in pixels. Empty bitmaps and empty rectangles draw nothing.
    void drawBitmap(const Bitmap& bitmap, float x, float y, int filter = FILTERMODE_Nearest, int mipmap = MIPMAPMODE_None);
    void drawBitmapRect(const Bitmap& bitmap, int srcX, int srcY, int srcW, int srcH, float dstX, float dstY, float dstW,
                        float dstH, int filter = FILTERMODE_Nearest, int mipmap = MIPMAPMODE_None);
    void drawBitmapRectToRect(const Bitmap& bitmap, float srcX, float srcY, float srcW, float srcH, float dstX, float dstY,
                              float dstW, float dstH, int filter = FILTERMODE_Nearest, int mipmap = MIPMAPMODE_None);
    void drawSprite(const Bitmap& bitmap, float x, float y);
    // Centred in the box, aspect kept; masked by the shader's alpha when it has a built gradient.
    void drawCenteredAndScaledBitmapWithShader(const Bitmap& bitmap, float x, float y, float w, float h,
                                               const Shader* shader);
    // The document's shapes through the path and paint (drawing nothing without a document).
    void drawSVG(const SVG& svg, float x, float y, float alpha = 1.0f, float scale = 1.0f);
    void drawSVGRect(const SVG& svg, float x, float y, float w, float h, float alpha = 1.0f);

    // Text (PainterText.cpp). y is the baseline; text is UTF-8 up to its first NUL.
    bool setFont(const std::string& name);
    void setTextAlign(int align) { alignment = align; }
    void setTextSize(float size) { textFont.size = std::isfinite(size) && size > 0.0f ? size : 0.0f; }
    void setTextScaleX(float scaleX) { if (std::isfinite(scaleX)) textFont.scaleX = scaleX; }
    void setTextSkewX(float skewX) { if (std::isfinite(skewX)) textFont.skewX = skewX; }
    float textWidth(const std::string& text) const { return measureText(textFont, text); }
    // The caret x of every byte position of the text, from one layout (see Toolkit::caretOffsets).
    std::vector<float> caretOffsets(const std::string& text) const { return Toolkit::caretOffsets(textFont, text); }
    float textHeight() const { return capHeight(textFont); }
    int getTextWidthWithSpacing(const std::string& text, float spacing) const;
    FontMetrics fontMetrics() const { return Toolkit::fontMetrics(textFont); }
    std::string elidedText(const std::string& text, int maxWidth) const;
    void drawText(const std::string& text, float x, float y);
    void fillText(const std::string& text, float x, float y);
    void strokeText(const std::string& text, float x, float y);
    void drawTextRect(const std::string& text, float x, float y, float w, float h);
    void fillTextRect(const std::string& text, float x, float y, float w, float h);
    void strokeTextRect(const std::string& text, float x, float y, float w, float h);
    void drawTextWithSpacing(const std::string& text, float x, float y, float spacing);
    const Font& font() const { return textFont; }

    // Native access for the text and picture drawing built on this state.
    const Paint& paint() const { return currentPaint; }
    const PathRecord& path() const { return currentPath; }
    int textAlignment() const { return alignment; }
    void setTextAlignment(int value) { alignment = value; }
    const std::shared_ptr<Canvas>& canvas() const { return currentCanvas; }
    const std::shared_ptr<FontCache>& fontCache() const { return fonts; }

private:
    void drawInStyle(int style);
    void drawPathInStyle(const PathRecord& path, int style);
    void drawGlyphs(const GlyphRun& run, float y, int style);
    double halfStroke() const { return currentPaint.strokeWidth / 2.0; }

    struct SaveEntry {
        int flags;
        std::weak_ptr<Canvas> canvas; // the canvas this save saved (bit 1), if any
    };

    std::shared_ptr<Canvas> currentCanvas;
    std::shared_ptr<FontCache> fonts;
    Paint currentPaint;
    PathRecord currentPath;
    int alignment = ALIGN_Left;
    Font textFont;
    std::vector<Paint> savedPaints;
    std::vector<PathRecord> savedPaths;
    std::vector<SaveEntry> savedFlags;
    std::vector<int> savedAlignments;
};

} // namespace Toolkit
