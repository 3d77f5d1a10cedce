// The painter's picture members: bitmaps whole or in parts, fitted and masked, and SVG documents drawn
// shape by shape through the painter's own path and paint.
#include "toolkit_multiwindow/gui/Painter.h"

#include <algorithm>
#include <cmath>

namespace Toolkit {

namespace {

// True when every value is finite; an empty list counts as all finite.
bool allFinite(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

void Painter::drawBitmap(const Bitmap& bitmap, float x, float y, int, int)
{
    if (!currentCanvas || bitmap.isEmpty() || !allFinite({x, y}))
        return;
    const float s = bitmap.scale();
    const int pw = bitmap.pixelWidth(), ph = bitmap.pixelHeight();
    // At scale 1 pixels land one to one, unfiltered; at any other scale the picture covers its
    // logical size with linear filtering, e.g. 200x100 pixels at scale 2 cover 100x50 units. The
    // filter and mipmap arguments are not read.
    if (s == 1.0f)
        currentCanvas->drawImage(*bitmap.block(), 0, 0, pw, ph, x, y, pw, ph, Canvas::kNearest, currentPaint);
    else // its logical size, filtered
        currentCanvas->drawImage(*bitmap.block(), 0, 0, pw, ph, x, y, pw / s, ph / s, Canvas::kLinear, currentPaint);
}

void Painter::drawBitmapRect(const Bitmap& bitmap, int srcX, int srcY, int srcW, int srcH, float dstX, float dstY,
                             float dstW, float dstH, int filter, int mipmap)
{
    // Logical units times the scale give pixels: at scale 2, (10, 10, 20, 20) becomes (20, 20, 40,
    // 40). The empty and finite checks happen in drawBitmapRectToRect.
    const float s = bitmap.scale();
    drawBitmapRectToRect(bitmap, srcX * s, srcY * s, srcW * s, srcH * s, dstX, dstY, dstW, dstH, filter, mipmap);
}

void Painter::drawBitmapRectToRect(const Bitmap& bitmap, float srcX, float srcY, float srcW, float srcH, float dstX,
                                   float dstY, float dstW, float dstH, int filter, int)
{
    if (!currentCanvas || bitmap.isEmpty() || !allFinite({srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH}))
        return;
    // Any filter value other than FILTERMODE_Linear draws nearest; the mipmap argument is not
    // read.
    currentCanvas->drawImage(*bitmap.block(), srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH,
                             filter == FILTERMODE_Linear ? Canvas::kLinear : Canvas::kNearest, currentPaint);
}

void Painter::drawSprite(const Bitmap& bitmap, float x, float y)
{
    if (!currentCanvas || bitmap.isEmpty() || !allFinite({x, y}))
        return;
    const int pw = bitmap.pixelWidth(), ph = bitmap.pixelHeight();
    // A default Paint, so the painter's alpha, blend mode and filters do not apply, and the
    // picture is drawn at pixel size whatever its scale.
    currentCanvas->drawImage(*bitmap.block(), 0, 0, pw, ph, x, y, pw, ph, Canvas::kNearest, Paint());
}

void Painter::drawCenteredAndScaledBitmapWithShader(const Bitmap& bitmap, float x, float y, float w, float h,
                                                    const Shader* shader)
{
    if (!currentCanvas || bitmap.isEmpty() || !allFinite({x, y, w, h}) || w <= 0 || h <= 0)
        return;
    const float pw = static_cast<float>(bitmap.pixelWidth()), ph = static_cast<float>(bitmap.pixelHeight());
    // The smaller ratio fits the whole picture: 200x100 pixels in a 100x100 box give g = 0.5,
    // drawn 100x50.
    const float g = w / pw <= h / ph ? w / pw : h / ph;
    // The spare space is split evenly: in that example ox = x and oy = y + 25.
    const float ox = x + (w - pw * g) / 2, oy = y + (h - ph * g) / 2;
    Paint plain;
    // This paint replaces the painter's, so its alpha, blend mode and effects do not reach the
    // picture.
    plain.antiAlias = false;
    if (!shader || !shader->built()) {
        currentCanvas->drawImage(*bitmap.block(), 0, 0, pw, ph, ox, oy, pw * g, ph * g, Canvas::kNearest, plain);
        return;
    }
    // The picture weighted by the gradient's alpha: the gradient's coverage drawn into an alpha layer
    // of the picture's size, multiplied into a copy of the picture.
    auto masked = PixelBlock::allocate(bitmap.pixelWidth(), bitmap.pixelHeight(), PixelBlock::kARGB32, PixelBlock::kPremul);
    auto weights = PixelBlock::allocate(bitmap.pixelWidth(), bitmap.pixelHeight(), PixelBlock::kAlpha8, PixelBlock::kPremul);
    if (!masked || !weights)
        return;
    {
        auto copy = Canvas::create(masked, 1.0f);
        auto mask = Canvas::create(weights, 1.0f);
        if (!copy || !mask)
            return;
        Paint source;
        // Mode 1 is XFERMODE_Src: the copy replaces the new block's contents instead of blending
        // over them.
        source.blendMode = 1; // src
        copy->drawImage(*bitmap.block(), 0, 0, pw, ph, 0, 0, pw, ph, Canvas::kNearest, source);
        // Flushed so the pixels are in the block before the loop below reads them.
        copy->flush();
        // Gradient in painter coordinates: undo the placement of the picture.
        mask->scale(1.0 / g, 1.0 / g);
        mask->translate(-ox, -oy);
        Paint gradientPaint;
        gradientPaint.gradient = shader->built();
        PathRecord everything;
        // This rectangle is exactly the placed picture, so after the transform it covers every
        // mask pixel.
        everything.addRect(ox, oy, ox + pw * g, oy + ph * g);
        mask->drawPath(everything, gradientPaint);
        mask->flush();
    }
    for (int row = 0; row < masked->height(); ++row) {
        std::uint32_t* px = masked->row32(row);
        // Alpha8 rows are stepped by rowBytes, which may exceed the width.
        const std::uint8_t* a = weights->data() + static_cast<std::size_t>(row) * weights->rowBytes();
        for (int col = 0; col < masked->width(); ++col) {
            std::uint32_t out = 0;
            for (int c = 0; c < 32; c += 8)
                out |= ((((px[col] >> c) & 255u) * a[col] + 127) / 255) << c;
            px[col] = out;
        }
    }
    // Reported after the direct writes, before the block is drawn.
    masked->contentChanged();
    currentCanvas->drawImage(*masked, 0, 0, pw, ph, ox, oy, pw * g, ph * g, Canvas::kNearest, plain);
}

void Painter::drawSVG(const SVG& svg, float x, float y, float alpha, float scale)
{
    const std::shared_ptr<const SvgDocument>& doc = svg.parsed();
    if (!doc || !allFinite({x, y, alpha, scale}))
        return;
    // Without a canvas the shapes still pass through the path and paint, changing them.
    if (currentCanvas) {
        currentCanvas->save();
        currentCanvas->translate(x, y);
    }
    auto convert = [&](std::uint32_t argb, float opacity) {
        // Colour alpha times opacity times the call's alpha, truncated: byte 255, opacity 0.5 and
        // alpha 0.5 give 63.75, so 63; RGB is kept.
        const float a = static_cast<float>(argb >> 24) * (1.0f / 255.0f) * alpha * opacity * 255.0f;
        const auto byte = static_cast<std::uint32_t>(std::clamp(a, 0.0f, 255.0f));
        return (byte << 24) | (argb & 0xffffffu);
    };
    for (const SvgShape& shape : doc->shapes) {
        for (const std::vector<float>& p : shape.paths) {
            // A path is a start point followed by groups of six floats, one cubic each; a trailing
            // group shorter than six is skipped.
            currentPath.moveTo(scale * p[0], scale * p[1]);
            for (std::size_t k = 2; k + 5 < p.size(); k += 6)
                currentPath.cubicTo(scale * p[k], scale * p[k + 1], scale * p[k + 2], scale * p[k + 3], scale * p[k + 4],
                                    scale * p[k + 5]);
            currentPath.close();
        }
        const SvgPaint& fill = shape.fill;
        if (fill.kind == SvgPaint::kColor) {
            setColor(convert(fill.color, shape.opacity));
            fillPreserve();
        } else if (fill.kind == SvgPaint::kLinear || fill.kind == SvgPaint::kRadial) {
            Shader gradient;
            for (const SvgPaint::Stop& stop : fill.stops)
                gradient.addColor(stop.offset, convert(stop.color, shape.opacity));
            if (fill.kind == SvgPaint::kLinear)
                gradient.createLinear(scale * fill.x0, scale * fill.y0, scale * fill.x1, scale * fill.y1);
            else
                gradient.createRadial(scale * fill.x0, scale * fill.y0, scale * fill.r);
            setShader(&gradient);
            // The Preserve forms keep the path, so the stroke below follows the same outline.
            fillPreserve();
        }
        if (shape.stroke.kind == SvgPaint::kColor && scale * shape.strokeWidth > 0.01f) {
            setColor(convert(shape.stroke.color, shape.opacity));
            setStrokeWidth(shape.strokeWidth);
            // Caps and joins outside 0 to 2 fall back to 0 (butt, miter).
            setStrokeCap(shape.cap >= 0 && shape.cap <= 2 ? shape.cap : 0);
            setStrokeJoin(shape.join >= 0 && shape.join <= 2 ? shape.join : 0);
            strokePreserve();
        }
        // Each shape starts from an empty path; the colour or shader, stroke width, cap and join
        // it set stay in the paint after the call.
        resetPath();
    }
    // Pairs with the save above, undoing the translation.
    if (currentCanvas)
        currentCanvas->restore();
}

void Painter::drawSVGRect(const SVG& svg, float x, float y, float w, float h, float alpha)
{
    const std::shared_ptr<const SvgDocument>& doc = svg.parsed();
    // NaN sizes fail these tests too.
    if (!doc || !(doc->width > 0) || !(doc->height > 0))
        return; // a document of size 0 has no scale to fit
    // The smaller ratio fits the whole document at (x, y), not centred: 100x50 in a 300x300 box
    // gives scale 3, drawn 300x150.
    drawSVG(svg, x, y, alpha, std::min(h / doc->height, w / doc->width));
}

} // namespace Toolkit
