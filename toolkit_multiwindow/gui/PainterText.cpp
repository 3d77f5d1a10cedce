// The painter's text members: font selection, measuring, elision and drawing of glyph outlines through
// the painter's paint (so blend modes, gradients, path effects and filters apply to text as to paths).
// Filled text in a plain colour goes through the coverage masks kept between frames (TextMaskCache) where
// the canvas says that gives the same pixels.
#include "toolkit_multiwindow/gui/Painter.h"
#include "toolkit_multiwindow/gui/TextMaskCache.h"

#include <cmath>

namespace Toolkit {

namespace {

// Fills the run through its kept coverage mask (made and kept on first use) when that gives the pixels
// filling its outline gives; false when the outline must be drawn instead.
bool fillThroughKeptMask(Canvas& canvas, const Paint& paint, const Font& font, const GlyphRun& run, double y)
{
    TextMaskCache& cache = TextMaskCache::shared();
    if (!cache.isEnabled() || !canvas.canFillThroughMask(paint))
        return false;
    std::string key = TextMaskCache::keyOf(font, run, y, canvas.matrix(), paint.antiAlias);
    const TextMaskCache::Mask* mask = cache.find(key);
    TextMaskCache::Mask made;
    PathRecord outline;
    if (!mask) {
        if (!cache.seenBefore(key))
            return false;
        appendTextOutline(font, run, y, outline);
        // A mask the cache would hardly keep is not made: the outline is drawn as it is.
        if (canvas.fillCoverage(outline, paint.antiAlias, cache.limitBytes() / 4, made) != Canvas::MaskResult::kMade) {
            canvas.drawPath(outline, paint);
            return true;
        }
        mask = cache.insert(std::move(key), made);
        if (!mask)
            mask = &made;
    }
    switch (canvas.fitOfMask(*mask)) {
    case Canvas::MaskFit::kInside:
        canvas.drawCoverageMask(*mask, paint);
        return true;
    case Canvas::MaskFit::kOutside:
        return true;
    case Canvas::MaskFit::kCrossing:
        break;
    }
    if (outline.isEmpty()) // found: the outline is made now
        appendTextOutline(font, run, y, outline);
    canvas.drawPath(outline, paint);
    return true;
}

} // namespace

bool Painter::setFont(const std::string& name)
{
    std::shared_ptr<Typeface> found = fonts ? fonts->typeface(name) : nullptr;
    if (!found)
        return false;
    textFont.typeface = std::move(found);
    return true;
}

int Painter::getTextWidthWithSpacing(const std::string& text, float spacing) const
{
    const double width = layoutText(textFont, text, 0.0, spacing).end;
    if (!std::isfinite(width))
        return 0;
    return static_cast<int>(std::clamp(width, -2147483520.0, 2147483520.0));
}

std::string Painter::elidedText(const std::string& text, int maxWidth) const
{
    return Toolkit::elidedText(text, maxWidth, [this](const std::string& candidate) { return textWidth(candidate); });
}

void Painter::drawGlyphs(const GlyphRun& run, float y, int style)
{
    if (!currentCanvas || run.glyphs.empty())
        return;
    if (style == Paint::kFill && currentPaint.pathEffects.empty() && currentPaint.style == Paint::kFill &&
        fillThroughKeptMask(*currentCanvas, currentPaint, textFont, run, y))
        return;
    PathRecord outline;
    appendTextOutline(textFont, run, y, outline);
    drawPathInStyle(outline, style);
}

void Painter::drawText(const std::string& text, float x, float y)
{
    drawGlyphs(layoutText(textFont, text, x), y, currentPaint.style);
}

void Painter::fillText(const std::string& text, float x, float y)
{
    drawGlyphs(layoutText(textFont, text, x), y, Paint::kFill);
}

void Painter::strokeText(const std::string& text, float x, float y)
{
    drawGlyphs(layoutText(textFont, text, x), y, Paint::kStroke);
}

void Painter::drawTextWithSpacing(const std::string& text, float x, float y, float spacing)
{
    if (std::isfinite(spacing))
        drawGlyphs(layoutText(textFont, text, x, spacing), y, currentPaint.style);
}

void Painter::drawTextRect(const std::string& text, float x, float y, float w, float h)
{
    if (!currentCanvas)
        return;
    currentCanvas->save();
    PathRecord box;
    box.addRect(x, y, x + w, y + h);
    currentCanvas->clipPath(box, Canvas::kIntersect, false);
    const float anchor = alignment == ALIGN_Center ? x + w / 2 : alignment == ALIGN_Right ? x + w : x;
    const float baseline = y + (h + textHeight()) / 2;
    GlyphRun run = layoutText(textFont, text, anchor);
    if (alignment != ALIGN_Left) {
        const double width = run.end - anchor;
        const double shift = alignment == ALIGN_Center ? width / 2 : width;
        for (double& glyphX : run.x)
            glyphX -= shift;
    }
    drawGlyphs(run, baseline, currentPaint.style);
    currentCanvas->restore();
}

void Painter::fillTextRect(const std::string& text, float x, float y, float w, float h)
{
    const int kept = currentPaint.style;
    currentPaint.style = Paint::kFill;
    drawTextRect(text, x, y, w, h);
    currentPaint.style = kept;
}

void Painter::strokeTextRect(const std::string& text, float x, float y, float w, float h)
{
    const int kept = currentPaint.style;
    currentPaint.style = Paint::kStroke;
    drawTextRect(text, x, y, w, h);
    currentPaint.style = kept;
}

} // namespace Toolkit
