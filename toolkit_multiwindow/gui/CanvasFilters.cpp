// Drawing through image filters: a layer with a margin, the filter chain, and the composite back.
#include "toolkit_multiwindow/gui/Canvas.h"

#include <algorithm>
#include <cmath>

namespace Toolkit {

namespace {

// The same cap bounds the margin and the filter pass, so the layer is always wide enough for the
// blur actually run.
constexpr double kMaxDeviceSigma = 200.0; // blurs wider than this are drawn at this width
constexpr int kMaxLayerPixels = 1 << 24;

} // namespace

void Canvas::drawPathFiltered(const PathRecord& path, const Paint& paint)
{
    // An empty inverse path still draws its outside, so only an empty plain path returns early.
    if (state.singular || (path.isEmpty() && !path.isInverse()))
        return;
    // An inverse path covers everything outside its shape, so the clip box stands in for its shape
    // box.
    drawFiltered(path.isInverse() ? clipBox() : pathBox(path, paint), paint,
                 [&](Canvas& layer, const Paint& plain) { layer.drawPath(path, plain); });
}

void Canvas::drawFiltered(const Box& shape, const Paint& paint, const std::function<void(Canvas&, const Paint&)>& drawInto)
{
    if (state.singular)
        return;
    const cairo_matrix_t& m = state.matrix;
    // Device lengths of one canvas unit along each axis; a sigma in canvas units times these gives
    // device pixels.
    const double scaleX = std::hypot(m.xx, m.yx), scaleY = std::hypot(m.xy, m.yy);
    // The filters' reach in device pixels: how far a pixel can move or spread.
    double marginX = 0, marginY = 0;
    for (const ImageFilter& f : paint.imageFilters) {
        // The magnifier only reworks pixels inside the shape box, so it adds no margin.
        if (f.kind == ImageFilter::kMagnifier)
            continue;
        // About three sigmas plus one pixel per filter, summed over the chain; e.g. sigma 2 at
        // scale 2 gives 3*4+1 = 13 pixels.
        marginX += 3 * std::min(f.sigmaX * scaleX, kMaxDeviceSigma) + 1;
        marginY += 3 * std::min(f.sigmaY * scaleY, kMaxDeviceSigma) + 1;
        if (f.kind == ImageFilter::kDropShadow) {
            double dx = f.dx, dy = f.dy;
            cairo_matrix_transform_distance(&m, &dx, &dy);
            marginX += std::min(std::abs(dx), 4096.0);
            marginY += std::min(std::abs(dy), 4096.0);
        }
    }
    const int mx = static_cast<int>(std::ceil(marginX)), my = static_cast<int>(std::ceil(marginY));
    const Box clip = clipBox();
    // The layer is the clip grown by the margin, since pixels outside the clip can spread into it,
    // cut to the shape grown by the margin, beyond which everything stays transparent.
    Box area{clip.x0 - mx, clip.y0 - my, clip.x1 + mx, clip.y1 + my};
    area = {std::max(area.x0, shape.x0 - mx), std::max(area.y0, shape.y0 - my), std::min(area.x1, shape.x1 + mx),
            std::min(area.y1, shape.y1 + my)};
    // The product is taken in long long so a wide box cannot overflow int before the limit check.
    if (area.isEmpty() || static_cast<long long>(area.width()) * area.height() > kMaxLayerPixels)
        return;

    auto layerBlock = PixelBlock::allocate(area.width(), area.height(), PixelBlock::kARGB32, PixelBlock::kPremul);
    if (!layerBlock)
        return;
    {
        std::shared_ptr<Canvas> layer = Canvas::create(layerBlock, 1.0f);
        if (!layer)
            return;
        cairo_matrix_t toLayer;
        cairo_matrix_init_translate(&toLayer, -area.x0, -area.y0);
        // The device matrix followed by a shift, so layer pixel (0,0) is device pixel (area.x0,
        // area.y0).
        cairo_matrix_multiply(&layer->state.matrix, &m, &toLayer);
        // Stripped of filters so drawing into the layer does not come back here; source-over
        // because the real blend mode is applied when the layer is composited.
        Paint plain = paint;
        plain.imageFilters.clear();
        plain.blendMode = Paint::kSrcOver;
        drawInto(*layer, plain);
        layer->flush();
    }
    // rowBytes / 4 is the row stride in 32-bit pixels.
    LayerPixels pixels{layerBlock->row32(0), area.width(), area.height(), layerBlock->rowBytes() / 4};
    for (const ImageFilter& f : paint.imageFilters) {
        const double sx = std::min(f.sigmaX * scaleX, kMaxDeviceSigma), sy = std::min(f.sigmaY * scaleY, kMaxDeviceSigma);
        if (f.kind == ImageFilter::kBlur) {
            gaussianBlur(pixels, sx, sy);
        } else if (f.kind == ImageFilter::kDropShadow) {
            double dx = f.dx, dy = f.dy;
            cairo_matrix_transform_distance(&m, &dx, &dy);
            dropShadow(pixels, sx, sy, dx, dy, f.color);
        } else {
            // The lens covers the drawn shape; the source rectangle is taken to layer pixels.
            double x0 = f.x, y0 = f.y, x1 = f.x + f.w, y1 = f.y + f.h;
            cairo_matrix_transform_point(&m, &x0, &y0);
            cairo_matrix_transform_point(&m, &x1, &y1);
            const double source[4] = {std::min(x0, x1) - area.x0, std::min(y0, y1) - area.y0, std::max(x0, x1) - area.x0,
                                      std::max(y0, y1) - area.y0};
            const double bounds[4] = {static_cast<double>(shape.x0 - area.x0), static_cast<double>(shape.y0 - area.y0),
                                      static_cast<double>(shape.x1 - area.x0), static_cast<double>(shape.y1 - area.y0)};
            magnify(pixels, bounds, source, f.inset * std::max(scaleX, scaleY));
        }
    }
    // Tells the block its pixels were written outside Cairo before it is taken as a source.
    layerBlock->contentChanged();
    cairo_surface_t* result = layerBlock->sourceSurface();
    if (!result)
        return;

    // The layer goes back in device pixels, through the clip, with the paint's blend mode.
    const cairo_matrix_t kept = state.matrix;
    // With the identity matrix the rectangle and the source offset are in device pixels; restored
    // afterwards.
    cairo_matrix_init_identity(&state.matrix);
    DrawOptions options;
    options.blendMode = paint.blendMode;
    // The area is whole device pixels, so no edge needs smoothing.
    options.antiAlias = false;
    draw([area](cairo_t* c) {
        cairo_rectangle(c, area.x0, area.y0, area.width(), area.height());
        cairo_fill(c);
    }, [area] { return area; }, options, [&](cairo_t* c, const Box&) { cairo_set_source_surface(c, result, area.x0, area.y0); });
    state.matrix = kept;
}

} // namespace Toolkit
