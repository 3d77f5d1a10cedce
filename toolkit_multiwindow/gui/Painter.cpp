/*
 * Builds drawings in steps. Shape calls only add to the current path. draw, fill and stroke then
 * hand that path and the current paint to the canvas, which init creates over a bitmap's block.
 * The non-Preserve variants clear the path afterwards, and the Preserve variants keep it. save
 * pushes one entry, and the path, paint and alignment stacks grow only for the flags it names.
 * restore pops one entry and undoes exactly those parts. Every call that needs the canvas does
 * nothing until init has run.
 */
#include "toolkit_multiwindow/gui/Painter.h"

#include <algorithm>

namespace Toolkit {

// Shares the process-wide font cache from construction on. No canvas exists yet, so matrix, clip
// and draw calls do nothing until init.
Painter::Painter() : fonts(FontCache::getInstance()) {}

void Painter::init(const Bitmap& bitmap)
{
    // Replaces the canvas. Canvas saves taken earlier stay on savedFlags, but restore skips them
    // because they belong to another canvas.
    currentCanvas = Canvas::create(bitmap.block(), bitmap.scale());
}

void Painter::flush()
{
    if (currentCanvas)
        currentCanvas->flush();
}

void Painter::save(int flags)
{
    // Every save pushes exactly one entry, even with no flags, so each restore undoes exactly one
    // save.
    SaveEntry entry{flags, {}};
    // The entry keeps only a weak reference to the canvas that took this save, and only when
    // SAVE_Canvas is set and a canvas exists.
    if ((flags & SAVE_Canvas) && currentCanvas) {
        currentCanvas->save();
        entry.canvas = currentCanvas;
    }
    savedFlags.push_back(std::move(entry));
    if (flags & SAVE_Paint)
        savedPaints.push_back(currentPaint);
    if (flags & SAVE_Path)
        savedPaths.push_back(currentPath);
    if (flags & SAVE_TextAlignment)
        savedAlignments.push_back(alignment);
}

void Painter::restore()
{
    // A restore with no matching save does nothing.
    if (savedFlags.empty())
        return;
    SaveEntry entry = std::move(savedFlags.back());
    savedFlags.pop_back();
    // Only the canvas that took the save undoes it (init may have changed canvases since).
    if (auto saved = entry.canvas.lock(); saved && saved == currentCanvas)
        currentCanvas->restore();
    if ((entry.flags & SAVE_Paint) && !savedPaints.empty()) {
        currentPaint = std::move(savedPaints.back());
        savedPaints.pop_back();
    }
    if ((entry.flags & SAVE_Path) && !savedPaths.empty()) {
        currentPath = std::move(savedPaths.back());
        savedPaths.pop_back();
    }
    if ((entry.flags & SAVE_TextAlignment) && !savedAlignments.empty()) {
        alignment = savedAlignments.back();
        savedAlignments.pop_back();
    }
}

void Painter::translate(float dx, float dy)
{
    if (currentCanvas)
        currentCanvas->translate(dx, dy);
}

void Painter::scale(float factorX, float factorY)
{
    if (currentCanvas)
        currentCanvas->scale(factorX, factorY);
}

void Painter::rotate(float degrees)
{
    if (currentCanvas)
        currentCanvas->rotate(degrees);
}

void Painter::skew(float kx, float ky)
{
    if (currentCanvas)
        currentCanvas->skew(kx, ky);
}

void Painter::resetMatrix()
{
    if (currentCanvas)
        currentCanvas->resetMatrix();
}

void Painter::line(float x0, float y0, float x1, float y1)
{
    currentPath.moveTo(x0, y0);
    currentPath.lineTo(x1, y1);
}

void Painter::arcTo(const Rect& oval, float startAngle, float sweepAngle)
{
    currentPath.arcTo(oval.x, oval.y, oval.width, oval.height, startAngle, sweepAngle);
}

void Painter::rect(const Rect& r) { rect(r.x, r.y, r.width, r.height); }

void Painter::rect(float x, float y, float w, float h, int direction)
{
    // The far edges are computed in double. A negative width or height is passed on unchanged,
    // unlike clipRect, which orders the edges.
    currentPath.addRect(x, y, double{x} + w, double{y} + h, direction);
}

void Painter::recti(float x, float y, float w, float h, int direction)
{
    // Insets each edge by halfStroke() so that a stroked outline stays within the given box. With
    // halfStroke() of 1, the box (0,0,10,10) adds the rect from 1,1 to 9,9.
    const double w2 = halfStroke();
    currentPath.addRect(x + w2, y + w2, double{x} + w - w2, double{y} + h - w2, direction);
}

void Painter::oval(float x, float y, float w, float h, int direction)
{
    currentPath.addOval(x, y, double{x} + w, double{y} + h, direction);
}

void Painter::circle(float cx, float cy, float radius, int direction) { currentPath.addCircle(cx, cy, radius, direction); }

void Painter::arc(float x, float y, float w, float h, float startAngle, float sweepAngle)
{
    currentPath.addArc(x, y, w, h, startAngle, sweepAngle);
}

void Painter::roundRect(const Rect& r, float rx, float ry) { roundRect(r.x, r.y, r.width, r.height, rx, ry); }

void Painter::roundRect(float x, float y, float w, float h, float rx, float ry, int direction)
{
    // The single radius pair is repeated for all four corners.
    currentPath.addRoundRect(x, y, double{x} + w, double{y} + h, {rx, ry, rx, ry, rx, ry, rx, ry}, direction);
}

void Painter::roundRect(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x,
                        float r3y, float r4x, float r4y, int direction)
{
    // The third pair is the bottom-left corner, the fourth the bottom-right.
    currentPath.addRoundRect(x, y, double{x} + w, double{y} + h, {r1x, r1y, r2x, r2y, r4x, r4y, r3x, r3y}, direction);
}

// This undirected form, and the four-radius form below, both go through roundRecti. They are
// therefore inset by half the stroke, and their corners are passed in argument order, unlike the
// directed form above.
void Painter::roundRect(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x,
                        float r3y, float r4x, float r4y)
{
    roundRecti(x, y, w, h, r1x, r1y, r2x, r2y, r3x, r3y, r4x, r4y, DIRECTION_CW);
}

void Painter::roundRect(float x, float y, float w, float h, float r1, float r2, float r3, float r4)
{
    roundRecti(x, y, w, h, r1, r1, r2, r2, r3, r3, r4, r4, DIRECTION_CW);
}

void Painter::roundRecti(float x, float y, float w, float h, float rx, float ry, int direction)
{
    roundRecti(x, y, w, h, rx, ry, rx, ry, rx, ry, rx, ry, direction);
}

void Painter::roundRecti(float x, float y, float w, float h, float r1x, float r1y, float r2x, float r2y, float r3x,
                         float r3y, float r4x, float r4y, int direction)
{
    const double w2 = halfStroke();
    currentPath.addRoundRect(x + w2, y + w2, double{x} + w - w2, double{y} + h - w2, {r1x, r1y, r2x, r2y, r3x, r3y, r4x, r4y},
                             direction);
}

void Painter::clipPreserve(int op)
{
    if (currentCanvas)
        currentCanvas->clipPath(currentPath, op, currentPaint.antiAlias);
}

void Painter::clip(int op)
{
    // Clips with the current path and then clears it. clipPreserve keeps the path so it can still
    // be drawn.
    clipPreserve(op);
    resetPath();
}

void Painter::clipRect(float x, float y, float w, float h, int op)
{
    if (!currentCanvas)
        return;
    PathRecord r;
    // The edges are ordered with min and max, so a negative size clips its mirror: x 10 with w -4
    // clips 6..10.
    r.addRect(std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h));
    currentCanvas->clipPath(r, op, currentPaint.antiAlias);
}

void Painter::clipRecti(float x, float y, float w, float h, int op)
{
    const float w2 = static_cast<float>(halfStroke());
    // Shrinks the box by halfStroke() on every side. With halfStroke() of 1, the box (0,0,10,10)
    // clips (1,1,8,8).
    clipRect(x + w2, y + w2, w - 2 * w2, h - 2 * w2, op);
}

void Painter::clipRegion(const Region& region, int op)
{
    if (currentCanvas)
        currentCanvas->clipRegion(region, op);
}

void Painter::setColor(int a, int r, int g, int b)
{
    // Each component is cut to its low byte (256 becomes 0, -1 becomes 255) and packed as
    // 0xAARRGGBB. Setting a colour also drops any gradient.
    currentPaint.setColor((std::uint32_t(a & 255) << 24) | (std::uint32_t(r & 255) << 16) | (std::uint32_t(g & 255) << 8) |
                          std::uint32_t(b & 255));
}

void Painter::setColor(int alphaValue, std::uint32_t argb)
{
    currentPaint.setColor(argb);
    // The separate alpha then overrides the top byte of argb.
    setAlpha(alphaValue);
}

void Painter::setAlpha(int alphaValue)
{
    // Read as unsigned, then clamped: a negative alpha is opaque.
    currentPaint.setAlpha(std::min(1.0f, static_cast<float>(static_cast<std::uint32_t>(alphaValue)) / 255.0f));
}

// A null shader removes the gradient, so the plain colour is used again.
void Painter::setShader(const Shader* shader) { currentPaint.gradient = shader ? shader->built() : nullptr; }

void Painter::drawInStyle(int style) { drawPathInStyle(currentPath, style); }

void Painter::drawPathInStyle(const PathRecord& path, int style)
{
    if (!currentCanvas)
        return;
    // The requested style is swapped in only for this one draw and then put back, so fill and
    // stroke do not change the style that draw uses later.
    const int kept = currentPaint.style;
    currentPaint.style = style;
    // With path effects, the effects' result is drawn while the current path itself stays
    // unchanged.
    if (currentPaint.pathEffects.empty())
        currentCanvas->drawPath(path, currentPaint);
    else
        currentCanvas->drawPath(applyPathEffects(path, currentPaint.pathEffects), currentPaint);
    currentPaint.style = kept;
}

void Painter::drawPreserve() { drawInStyle(currentPaint.style); }

void Painter::draw()
{
    drawPreserve();
    resetPath();
}

void Painter::fillPreserve() { drawInStyle(Paint::kFill); }

void Painter::fill()
{
    fillPreserve();
    resetPath();
}

void Painter::strokePreserve() { drawInStyle(Paint::kStroke); }

void Painter::stroke()
{
    strokePreserve();
    resetPath();
}

// Draws the whole bitmap scaled into x, y, w, h with the current paint. The last argument is not
// used. With no canvas, or with an empty bitmap, nothing is drawn.
void Painter::drawBitmapRect(const Bitmap& bitmap, float x, float y, float w, float h, int filter, int)
{
    if (!currentCanvas || bitmap.isEmpty())
        return;
    currentCanvas->drawImage(*bitmap.block(), 0, 0, bitmap.pixelWidth(), bitmap.pixelHeight(), x, y, w, h, filter,
                             currentPaint);
}

} // namespace Toolkit
