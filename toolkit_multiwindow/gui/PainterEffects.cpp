// The painter's path effects and image filters (the paint holds them; Effects.cpp applies them).
#include "toolkit_multiwindow/gui/Painter.h"

namespace Toolkit {

// A corner effect is appended only when PathEffect::corner reports success; a refused radius
// leaves the existing path effects as they were.
void Painter::addCornerPathEffect(float radius)
{
    PathEffect made;
    if (PathEffect::corner(radius, made))
        currentPaint.pathEffects.push_back(made);
}

void Painter::addDashPathEffect(float on, float off, float phase)
{
    PathEffect made;
    if (PathEffect::dash(on, off, phase, made))
        currentPaint.pathEffects.push_back(made);
}

void Painter::addBlurFilter(float sigmaX, float sigmaY)
{
    // Zero sigmas pass, so a blur of (0, 0) is still appended; NaN, infinite or negative values
    // add nothing and keep the existing chain.
    if (!std::isfinite(sigmaX) || !std::isfinite(sigmaY) || sigmaX < 0 || sigmaY < 0)
        return;
    ImageFilter blur;
    blur.kind = ImageFilter::kBlur;
    blur.sigmaX = sigmaX;
    blur.sigmaY = sigmaY;
    currentPaint.imageFilters.push_back(blur);
}

void Painter::addMagnifierFilter(float x, float y, float w, float h, float inset)
{
    const bool valid = std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && std::isfinite(inset) &&
                       inset >= 0 && x >= 0 && y >= 0 && w > 0 && h > 0;
    // Unlike the other adders, a refused magnifier clears the whole chain, including blurs and
    // shadows added before it.
    if (!valid) {
        currentPaint.imageFilters.clear();
        return;
    }
    ImageFilter lens;
    lens.kind = ImageFilter::kMagnifier;
    lens.x = x;
    lens.y = y;
    lens.w = w;
    lens.h = h;
    lens.inset = inset;
    currentPaint.imageFilters.push_back(lens);
}

void Painter::setShadow(float sigma, float dx, float dy, std::uint32_t argb)
{
    // Cleared before validation: refused arguments end with no filters at all, and valid ones
    // leave the shadow as the only filter.
    currentPaint.imageFilters.clear();
    if (!std::isfinite(sigma) || !std::isfinite(dx) || !std::isfinite(dy) || sigma < 0)
        return;
    ImageFilter shadow;
    shadow.kind = ImageFilter::kDropShadow;
    // One sigma blurs both axes alike.
    shadow.sigmaX = shadow.sigmaY = sigma;
    shadow.dx = dx;
    shadow.dy = dy;
    shadow.color = argb;
    currentPaint.imageFilters.push_back(shadow);
}

} // namespace Toolkit
