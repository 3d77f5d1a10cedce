// The painter's text members: font selection, measuring, elision and drawing of glyph outlines through
// the painter's paint (so blend modes, gradients, path effects and filters apply to text as to paths).
#include "toolkit_multiwindow/gui/Painter.h"

#include <cmath>

namespace Toolkit {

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
