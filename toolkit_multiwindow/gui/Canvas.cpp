/*
 * Draws into a PixelBlock's memory through a Cairo context. It keeps its own transform
 * (state.matrix with a singular flag) and an optional full-size A8 clip mask beside Cairo's own
 * clip. Each drawing call builds a Shape, a callback that builds and fills or strokes a path on a
 * given context, and a Source, a callback that sets the paint for a device box. draw then chooses
 * one of three routes. One goes straight to Cairo. One does the same with a source sized to the
 * drawn area. The third is blendByCoverage: it renders the shape's coverage to an A8 mask, blends
 * into a copy of the destination and writes the copy back through the mask. save and restore move
 * the canvas state and Cairo's state together. Gradients are rasterised into box-sized images
 * cached by paint, matrix and box, and drawImage may reuse a resampled copy kept on the picture.
 */
#include "toolkit_multiwindow/gui/Canvas.h"

#include "toolkit_multiwindow/gui/GradientRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Toolkit {

namespace {

// Blend mode numbers (the script's XFERMODE_ constants) as Cairo operators.
constexpr cairo_operator_t kOperators[Paint::kLastBlendMode + 1] = {
    CAIRO_OPERATOR_CLEAR,      CAIRO_OPERATOR_SOURCE,      CAIRO_OPERATOR_DEST,           CAIRO_OPERATOR_OVER,
    CAIRO_OPERATOR_DEST_OVER,  CAIRO_OPERATOR_IN,          CAIRO_OPERATOR_DEST_IN,        CAIRO_OPERATOR_OUT,
    CAIRO_OPERATOR_DEST_OUT,   CAIRO_OPERATOR_ATOP,        CAIRO_OPERATOR_DEST_ATOP,      CAIRO_OPERATOR_XOR,
    CAIRO_OPERATOR_ADD,        CAIRO_OPERATOR_MULTIPLY /* modulate: ours */,               CAIRO_OPERATOR_SCREEN,
    CAIRO_OPERATOR_OVERLAY,    CAIRO_OPERATOR_DARKEN,      CAIRO_OPERATOR_LIGHTEN,        CAIRO_OPERATOR_COLOR_DODGE,
    CAIRO_OPERATOR_COLOR_BURN, CAIRO_OPERATOR_HARD_LIGHT,  CAIRO_OPERATOR_SOFT_LIGHT,     CAIRO_OPERATOR_DIFFERENCE,
    CAIRO_OPERATOR_EXCLUSION,  CAIRO_OPERATOR_MULTIPLY,    CAIRO_OPERATOR_HSL_HUE,        CAIRO_OPERATOR_HSL_SATURATION,
    CAIRO_OPERATOR_HSL_COLOR,  CAIRO_OPERATOR_HSL_LUMINOSITY};

// Entry 13 of kOperators is never used as an operator: needsCoverage sends this mode to
// blendByCoverage, which multiplies bytes itself.
constexpr int kModulate = 13;

// Anti-aliasing by 4 x 4 supersampling (Cairo's fast mode): the quality usual in 2D raster drawing, at
// a fraction of the cost of Cairo's exact-area mode on long strokes.
cairo_antialias_t antialiasOf(bool on) { return on ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_NONE; }

// How far flattened curves may stray from the true curve, in device pixels (Cairo: 0.1).
constexpr double kTolerance = 0.25;

// Modes that must go through blend by coverage: Cairo lets these reach pixels outside the shape, or
// has no such operator.
bool needsCoverage(int mode) { return mode == 5 || mode == 6 || mode == 7 || mode == 10 || mode == kModulate; }

// Used to refuse transforms whose input or product would put an infinity or NaN into the canvas
// matrix.
bool allFinite(const cairo_matrix_t& m)
{
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
           std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Nearly flat matrices count as singular. For example, scale(1e-10, 1e-10) gives a determinant of
// 1e-20, so later fills are skipped. A matrix whose inverse comes out non-finite counts as
// singular too.
bool isSingular(const cairo_matrix_t& m)
{
    const double det = m.xx * m.yy - m.yx * m.xy;
    if (!std::isfinite(det) || std::fabs(det) < 1e-18)
        return true;
    cairo_matrix_t inverse = m;
    return cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS || !allFinite(inverse);
}

// Takes ownership either way: an errored surface is destroyed here, so callers test only for null.
std::shared_ptr<cairo_surface_t> ownSurface(cairo_surface_t* s)
{
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// Every tile mode other than repeat and mirror pads with the edge colour.
cairo_extend_t extendOf(int tileMode)
{
    switch (tileMode) {
    case Gradient::kRepeat: return CAIRO_EXTEND_REPEAT;
    case Gradient::kMirror: return CAIRO_EXTEND_REFLECT;
    default: return CAIRO_EXTEND_PAD;
    }
}

// Rounded a*b/255 without a division. For 255*255: t=65153, (65153+254)>>8=255; for 128*128:
// t=16512, (16512+64)>>8=64, the rounding of 64.25.
void multiplyBytes(std::uint8_t* into, const std::uint8_t* by, int count)
{
    for (int i = 0; i < count; ++i) {
        const unsigned t = unsigned{into[i]} * by[i] + 128;
        into[i] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    }
}

} // namespace

std::shared_ptr<Canvas> Canvas::create(std::shared_ptr<PixelBlock> target, float scale)
{
    // Cairo image surfaces hold premultiplied pixels, so unpremultiplied blocks are refused, as is
    // a scale that is not finite and positive.
    if (!target || target->alphaType() == PixelBlock::kUnpremul || !std::isfinite(scale) || scale <= 0.0f)
        return nullptr;
    // An Alpha8 block becomes an A8 surface; every other colour type is treated as ARGB32.
    const cairo_format_t format = target->colorType() == PixelBlock::kAlpha8 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(target->data(), format, target->width(), target->height(), target->rowBytes());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* context = cairo_create(surface);
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    target->markDrawnInto();
    // The canvas holds the block so the memory the surface wraps outlives the surface.
    std::shared_ptr<Canvas> canvas(new Canvas());
    canvas->block = std::move(target);
    canvas->surface = surface;
    canvas->cr = context;
    cairo_set_tolerance(context, kTolerance);
    // The starting transform maps logical units to device pixels by the block's scale.
    cairo_matrix_init_scale(&canvas->state.matrix, scale, scale);
    return canvas;
}

Canvas::~Canvas()
{
    // The context references the surface, so it is destroyed first.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void Canvas::save()
{
    // The canvas state and Cairo's state are pushed together so the two stacks stay in step.
    saved.push_back(state);
    cairo_save(cr);
}

void Canvas::restore()
{
    // Restore without a matching save does nothing, so cairo_restore is never called on an empty
    // stack.
    if (saved.empty())
        return;
    state = std::move(saved.back());
    saved.pop_back();
    cairo_restore(cr);
}

void Canvas::concat(const cairo_matrix_t& m)
{
    // A non-finite input, or a product that overflows, leaves the matrix unchanged.
    if (!allFinite(m))
        return;
    cairo_matrix_t result;
    // Cairo applies the first matrix first, so m acts in the current user space: translate, scale
    // and the others are relative to earlier transforms.
    cairo_matrix_multiply(&result, &m, &state.matrix);
    if (!allFinite(result))
        return;
    state.matrix = result;
    // Recomputed on every change so drawing calls can skip a degenerate transform by reading one
    // flag.
    state.singular = isSingular(result);
}

void Canvas::translate(double dx, double dy)
{
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, dx, dy);
    concat(m);
}

void Canvas::scale(double sx, double sy)
{
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    concat(m);
}

void Canvas::rotate(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    // fmod keeps the sign. For 450 degrees the turn is 90: sin is 1 and cos about 6e-17, rounded
    // to 0 below, so quarter turns map pixels exactly.
    double turn = std::fmod(degrees, 360.0);
    double s = std::sin(turn * std::numbers::pi / 180.0), c = std::cos(turn * std::numbers::pi / 180.0);
    if (std::fmod(turn, 90.0) == 0.0) { // exact quarter turns
        s = std::round(s);
        c = std::round(c);
    }
    cairo_matrix_t m;
    // x' = c x - s y and y' = s x + c y: with y pointing down, positive degrees turn clockwise on
    // screen.
    cairo_matrix_init(&m, c, s, -s, c, 0, 0);
    concat(m);
}

void Canvas::skew(double kx, double ky)
{
    cairo_matrix_t m;
    // x' = x + kx y and y' = ky x + y.
    cairo_matrix_init(&m, 1, ky, kx, 1, 0, 0);
    concat(m);
}

void Canvas::resetMatrix()
{
    // Identity, not the starting scale: afterwards one user unit is one device pixel.
    cairo_matrix_init_identity(&state.matrix);
    state.singular = false;
}

Canvas::Box Canvas::clipBox()
{
    // Extents are taken under the identity so they are in device pixels; each drawing route sets
    // the matrix again before use.
    cairo_identity_matrix(cr);
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    // Rounded outward to whole pixels and clamped to the block, so the box can serve directly as a
    // pixel area.
    Box box{static_cast<int>(std::max(0.0, std::floor(x0))), static_cast<int>(std::max(0.0, std::floor(y0))),
            static_cast<int>(std::min<double>(block->width(), std::ceil(x1))),
            static_cast<int>(std::min<double>(block->height(), std::ceil(y1)))};
    return box;
}

void Canvas::pathExtents(const PathRecord& path, double& x0, double& y0, double& x1, double& y1)
{
    // Built under the canvas matrix and measured under the identity, so the extents come out in
    // device pixels; new_path leaves no path behind.
    cairo_set_matrix(cr, &state.matrix);
    path.replay(cr);
    cairo_identity_matrix(cr);
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    cairo_new_path(cr);
}

Canvas::Box Canvas::pathBox(const PathRecord& path, const Paint& paint)
{
    if (state.singular)
        return {};
    double x0, y0, x1, y1;
    pathExtents(path, x0, y0, x1, y1);
    // One pixel covers antialiased edges.
    double pad = 1.0;
    if (paint.style != Paint::kFill) {
        const cairo_matrix_t& m = state.matrix;
        // The Frobenius norm of the linear part bounds how far the matrix stretches a unit length.
        const double norm = std::sqrt(m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy);
        const double reach = paint.join == Paint::kMiter ? std::max(1.5, double{paint.strokeMiter}) : 1.5;
        // For width 2, miter limit 4 and a scale of 2: norm = sqrt(8) = 2.83, pad = 1 + 2*4*2.83 =
        // 23.6 pixels. A hairline adds one pixel.
        pad += paint.strokeWidth == 0.0f ? 1.0 : paint.strokeWidth * reach * norm;
    }
    // The clamp to 2^20 keeps the casts to int defined for huge or infinite extents.
    const double limit = 1 << 20;
    auto clampInt = [limit](double v) { return static_cast<int>(std::clamp(v, -limit, limit)); };
    return {clampInt(std::floor(x0 - pad)), clampInt(std::floor(y0 - pad)), clampInt(std::ceil(x1 + pad)),
            clampInt(std::ceil(y1 + pad))};
}

void Canvas::setPaintSource(cairo_t* context, const Paint& paint, const Box& box)
{
    const Gradient* gradient = paint.gradient.get();
    if (!gradient) {
        cairo_set_source_rgba(context, ((paint.rgb >> 16) & 255) / 255.0, ((paint.rgb >> 8) & 255) / 255.0,
                              (paint.rgb & 255) / 255.0, paint.alpha);
        return;
    }
    const double* g = gradient->geometry();
    const Gradient::Kind kind = gradient->kind();
    const bool linear = kind == Gradient::Kind::Linear;
    const double dx = g[2] - g[0], dy = g[3] - g[1], length2 = dx * dx + dy * dy;
    // Every gradient except a linear one with coincident points is rasterised here.
    if (!linear || length2 > 0) {
        // Ours, pixel by pixel over the drawn area through the gradient's colour table: the sweep (Cairo
        // has none), and the others many times faster than Cairo's own for the small shapes of an editor,
        // with one rule for the stops.
        if (box.isEmpty()) {
            cairo_set_source_rgba(context, 0, 0, 0, 0);
            return;
        }
        // The key's matrix is whatever the caller set on the context: the canvas matrix when
        // drawing directly, the translated one inside blendByCoverage.
        GradientImageCache::Key key{paint.gradient, paint.alpha, {}, box.x0, box.y0, box.width(), box.height()};
        cairo_get_matrix(context, &key.matrix);
        std::shared_ptr<cairo_surface_t> image = gradientImages.find(key);
        if (!image) {
            image = gradientImage(*gradient, paint.alpha, key.matrix, box.x0, box.y0, box.width(), box.height());
            gradientImages.insert(key, image);
        }
        // Failed rasterisation paints nothing rather than leaving the previous source in place.
        if (!image) {
            cairo_set_source_rgba(context, 0, 0, 0, 0);
            return;
        }
        // The pattern is fixed to the user space current at set_source, so the identity places the
        // image at the box corner in device pixels; restoring the matrix afterwards does not move
        // it.
        cairo_identity_matrix(context);
        cairo_set_source_surface(context, image.get(), box.x0, box.y0);
        cairo_set_matrix(context, &key.matrix);
        // Recorded so the modulate path can read the gradient's pixels without painting them
        // again.
        gradientPictureSet = image.get();
        return;
    }
    // A linear gradient whose two points coincide: Cairo's rule for it.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(g[0], g[1], g[2], g[3]);
    for (const GradientStop& stop : gradient->stops()) {
        // Each stop's own alpha is scaled by the paint's alpha.
        cairo_pattern_add_color_stop_rgba(pattern, stop.position, ((stop.color >> 16) & 255) / 255.0,
                                          ((stop.color >> 8) & 255) / 255.0, (stop.color & 255) / 255.0,
                                          (stop.color >> 24) / 255.0 * paint.alpha);
    }
    cairo_pattern_set_extend(pattern, extendOf(gradient->tileMode()));
    cairo_set_source(context, pattern);
    cairo_pattern_destroy(pattern);
}

std::shared_ptr<cairo_surface_t> Canvas::renderCoverage(const Shape& shape, const Box& area, bool inverse, bool antiAlias)
{
    // The mask covers only the area, one byte of coverage per device pixel.
    auto mask = ownSurface(cairo_image_surface_create(CAIRO_FORMAT_A8, area.width(), area.height()));
    if (!mask)
        return nullptr;
    cairo_t* m = cairo_create(mask.get());
    cairo_set_antialias(m, antialiasOf(antiAlias));
    // Device pixel (area.x0, area.y0) lands on mask pixel (0, 0).
    cairo_translate(m, -area.x0, -area.y0);
    cairo_transform(m, &state.matrix);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    // The shape fills or strokes itself in opaque black, so the mask's bytes are its coverage.
    shape(m);
    cairo_destroy(m);
    // Pending drawing is flushed before the bytes are read and changed directly.
    cairo_surface_flush(mask.get());
    std::uint8_t* bytes = cairo_image_surface_get_data(mask.get());
    const int stride = cairo_image_surface_get_stride(mask.get());
    for (int y = 0; y < area.height(); ++y) {
        std::uint8_t* row = bytes + static_cast<std::size_t>(y) * stride;
        if (inverse)
            for (int x = 0; x < area.width(); ++x)
                row[x] = static_cast<std::uint8_t>(255 - row[x]);
        // The clip mask spans the whole block, so its row is offset by the area's corner.
        if (state.clipMask) {
            const std::uint8_t* clip = cairo_image_surface_get_data(state.clipMask.get()) +
                                       static_cast<std::size_t>(y + area.y0) * cairo_image_surface_get_stride(state.clipMask.get()) +
                                       area.x0;
            multiplyBytes(row, clip, area.width());
        }
    }
    // Tells Cairo the bytes were changed behind its back.
    cairo_surface_mark_dirty(mask.get());
    return mask;
}

void Canvas::blendByCoverage(const Shape& shape, const Box& area, bool inverse, bool antiAlias, int blendMode,
                             double alpha, const Source& source)
{
    auto mask = renderCoverage(shape, area, inverse, antiAlias);
    if (!mask)
        return;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    auto result = ownSurface(cairo_image_surface_create(format, area.width(), area.height()));
    if (!result)
        return;
    cairo_t* r = cairo_create(result.get());
    // The result starts as a copy of the destination's area.
    cairo_set_source_surface(r, surface, -area.x0, -area.y0);
    cairo_set_operator(r, CAIRO_OPERATOR_SOURCE);
    cairo_paint(r);
    // Same mapping as the mask, so source and coverage line up pixel for pixel.
    cairo_translate(r, -area.x0, -area.y0);
    cairo_transform(r, &state.matrix);
    const Box local{0, 0, area.width(), area.height()}; // the area in the pixels of the copies
    if (blendMode == kModulate) {
        // Each channel, alpha included, times the destination's: by the source's pixels, taken straight
        // from the picture a gradient was made into for this area, else painted into a copy.
        gradientPictureSet = nullptr;
        source(r, local);
        // The gradient image is used directly only at full alpha on an ARGB32 target; otherwise
        // the source is painted into a copy.
        cairo_surface_t* by = alpha == 1.0 && format == CAIRO_FORMAT_ARGB32 ? gradientPictureSet : nullptr;
        gradientPictureSet = nullptr;
        std::shared_ptr<cairo_surface_t> src;
        if (!by) {
            src = ownSurface(cairo_image_surface_create(format, area.width(), area.height()));
            if (!src) {
                cairo_destroy(r);
                return;
            }
            cairo_t* s = cairo_create(src.get());
            cairo_translate(s, -area.x0, -area.y0);
            cairo_transform(s, &state.matrix);
            source(s, local);
            cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
            // SOURCE into a fresh transparent surface gives the source's pixels scaled by alpha.
            cairo_paint_with_alpha(s, alpha);
            cairo_destroy(s);
            by = src.get();
        }
        cairo_surface_flush(by);
        cairo_surface_flush(result.get());
        const int stride = cairo_image_surface_get_stride(result.get());
        const int byStride = cairo_image_surface_get_stride(by);
        // A8 rows hold one byte per pixel, ARGB32 rows four, and each byte is multiplied alike.
        const int rowBytes = format == CAIRO_FORMAT_A8 ? area.width() : 4 * area.width();
        for (int y = 0; y < area.height(); ++y)
            multiplyBytes(cairo_image_surface_get_data(result.get()) + static_cast<std::size_t>(y) * stride,
                          cairo_image_surface_get_data(by) + static_cast<std::size_t>(y) * byStride, rowBytes);
        cairo_surface_mark_dirty(result.get());
    } else {
        // The operator works over the whole copy, so operators that reach outside the shape change
        // only the copy; the mask limits what is written back.
        source(r, local);
        cairo_set_operator(r, kOperators[blendMode]);
        cairo_paint_with_alpha(r, alpha);
    }
    cairo_destroy(r);

    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, result.get(), area.x0, area.y0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // SOURCE through the mask mixes result and destination by coverage: full coverage replaces,
    // zero coverage leaves the destination as it was.
    cairo_mask_surface(cr, mask.get(), area.x0, area.y0);
    // The later direct draws and image paints all expect OVER as their starting point.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Canvas::draw(const Shape& shape, const ShapeBox& shapeBox, const DrawOptions& options, const Source& source)
{
    // Inverse fills, single coverage, the coverage-only modes, a clip mask and partial alpha all
    // need the mask route.
    const bool viaCoverage = options.inverse || options.oneCoverage || needsCoverage(options.blendMode) || state.clipMask ||
                             options.alpha < 1.0;
    if (state.singular) {
        if (!options.inverse)
            return;
        // A degenerate matrix covers nothing, so an inverse fill covers everything: the whole clip, drawn
        // without the matrix.
        const Box area = clipBox();
        if (area.isEmpty())
            return;
        // The recursive call sees an identity matrix and singular false, so it cannot come back
        // here; matrix and flag are restored afterwards.
        const cairo_matrix_t kept = state.matrix;
        cairo_matrix_init_identity(&state.matrix);
        state.singular = false;
        DrawOptions everything = options;
        everything.inverse = false;
        draw([area](cairo_t* c) {
            cairo_rectangle(c, area.x0, area.y0, area.width(), area.height());
            cairo_fill(c);
        }, [area] { return area; }, everything, source);
        state.matrix = kept;
        state.singular = true;
        return;
    }
    if (!viaCoverage && !options.sourceNeedsArea) {
        // The common case, straight to Cairo (which skips what lies outside the clip by itself).
        cairo_set_matrix(cr, &state.matrix);
        // An empty box is enough here, because gradients always set sourceNeedsArea.
        source(cr, {});
        cairo_set_operator(cr, kOperators[options.blendMode]);
        cairo_set_antialias(cr, antialiasOf(options.antiAlias));
        shape(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        return;
    }
    // An inverse shape may cover the whole clip, so only a normal one is narrowed to its box.
    Box area = clipBox();
    if (!options.inverse) {
        const Box box = shapeBox();
        area = {std::max(area.x0, box.x0), std::max(area.y0, box.y0), std::min(area.x1, box.x1), std::min(area.y1, box.y1)};
    }
    if (area.isEmpty())
        return;
    if (viaCoverage) {
        blendByCoverage(shape, area, options.inverse, options.antiAlias, options.blendMode, options.alpha, source);
        return;
    }
    // A gradient without any coverage need: its image is rasterised for the area only, then the
    // shape is drawn straight.
    cairo_set_matrix(cr, &state.matrix);
    source(cr, area);
    cairo_set_operator(cr, kOperators[options.blendMode]);
    cairo_set_antialias(cr, antialiasOf(options.antiAlias));
    shape(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void Canvas::drawPath(const PathRecord& path, const Paint& paint)
{
    // With image filters the whole draw goes through a layer instead.
    if (!paint.imageFilters.empty()) {
        drawPathFiltered(path, paint);
        return;
    }
    // An empty inverse path still covers everything, so only an empty normal path is skipped.
    if (path.isEmpty() && !path.isInverse())
        return;
    // An odd fill type selects even-odd filling, an even one winding.
    const cairo_fill_rule_t rule = (path.fillType() & 1) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    const bool fill = paint.style != Paint::kStroke;
    const bool stroke = paint.style != Paint::kFill;
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    const Shape shape = [&](cairo_t* c) {
        path.replay(c);
        if (fill) {
            cairo_set_fill_rule(c, rule);
            // fill_preserve keeps the path on the context for the stroke that follows.
            if (stroke)
                cairo_fill_preserve(c);
            else
                cairo_fill(c);
        }
        if (stroke) {
            cairo_set_line_cap(c, caps[paint.cap]);
            cairo_set_line_join(c, joins[paint.join]);
            cairo_set_miter_limit(c, std::max(1.0f, paint.strokeMiter));
            if (paint.strokeWidth == 0.0f) { // hairline: one device pixel
                // The path is already held in device space, so resetting the matrix keeps the
                // shape and makes the width exactly one device pixel.
                cairo_identity_matrix(c);
                cairo_set_line_width(c, 1.0);
            } else {
                cairo_set_line_width(c, paint.strokeWidth);
            }
            cairo_stroke(c);
        }
    };
    DrawOptions options;
    options.inverse = path.isInverse();
    options.oneCoverage = fill && stroke; // overlapping fill and stroke are blended once
    options.antiAlias = paint.antiAlias;
    options.blendMode = paint.blendMode;
    // Gradients are drawn by us over the drawn area.
    options.sourceNeedsArea = paint.gradient != nullptr;
    draw(shape, [&] { return pathBox(path, paint); }, options,
         [&](cairo_t* c, const Box& b) { setPaintSource(c, paint, b); });
}

void Canvas::drawImage(PixelBlock& picture, double srcX, double srcY, double srcW, double srcH, double dstX, double dstY,
                       double dstW, double dstH, int filter, const Paint& paint)
{
    // A non-finite coordinate draws nothing.
    for (double v : {srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH})
        if (!std::isfinite(v))
            return;
    // A negative destination size is allowed and flips the picture; zero or negative source sizes
    // draw nothing.
    if (srcW <= 0 || srcH <= 0 || dstW == 0 || dstH == 0)
        return;
    if (!paint.imageFilters.empty()) {
        PathRecord area;
        area.addRect(dstX, dstY, dstX + dstW, dstY + dstH);
        // The filter layer covers the destination rectangle, drawn with a plain paint.
        drawFiltered(pathBox(area, Paint()), paint, [&](Canvas& layer, const Paint& plain) {
            layer.drawImage(picture, srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, filter, plain);
        });
        return;
    }
    cairo_surface_t* image = picture.sourceSurface();
    if (!image)
        return;
    // The picture in user space: its source rectangle stretched over the destination rectangle.
    auto picturePattern = [=] {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        cairo_matrix_t toImage;
        // Destination (10,10,100x50) from source (0,0,200x100) maps user point (60,35) to
        // (100,50), the picture's centre.
        cairo_matrix_init_translate(&toImage, srcX, srcY);
        cairo_matrix_scale(&toImage, srcW / dstW, srcH / dstH);
        cairo_matrix_translate(&toImage, -dstX, -dstY);
        cairo_pattern_set_matrix(pattern, &toImage);
        cairo_pattern_set_filter(pattern, filter == kNearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        // PAD repeats edge pixels, so bilinear sampling does not fade the picture's border.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        return pattern;
    };
    PathRecord outline;
    outline.addRect(dstX, dstY, dstX + dstW, dstY + dstH);
    DrawOptions options;
    options.antiAlias = paint.antiAlias;
    options.blendMode = paint.blendMode;

    if (picture.colorType() == PixelBlock::kAlpha8) {
        // An alpha mask draws the paint (colour or gradient) through its alpha.
        const Shape masked = [=](cairo_t* c) {
            // The clip is kept inside save and restore so it limits only this mask.
            cairo_save(c);
            cairo_rectangle(c, dstX, dstY, dstW, dstH);
            cairo_clip(c);
            cairo_pattern_t* pattern = picturePattern();
            cairo_mask(c, pattern);
            cairo_pattern_destroy(pattern);
            cairo_restore(c);
        };
        options.sourceNeedsArea = paint.gradient != nullptr;
        draw(masked, [&] { return pathBox(outline, Paint()); }, options,
             [&](cairo_t* c, const Box& b) { setPaintSource(c, paint, b); });
        return;
    }

    const Shape shape = [=](cairo_t* c) {
        cairo_rectangle(c, dstX, dstY, dstW, dstH);
        cairo_fill(c);
    };
    const Source source = [=](cairo_t* c, const Box&) {
        cairo_pattern_t* pattern = picturePattern();
        cairo_set_source(c, pattern);
        cairo_pattern_destroy(pattern);
    };
    // Only a plain transform, no clip mask and a mode Cairo handles within the shape allow
    // painting straight through a clip.
    if (!state.singular && !state.clipMask && !needsCoverage(paint.blendMode)) {
        // Straight to Cairo: the picture painted through a clip to its rectangle, with the paint's alpha.
        cairo_save(cr);
        cairo_set_matrix(cr, &state.matrix);
        cairo_set_antialias(cr, antialiasOf(paint.antiAlias));
        cairo_rectangle(cr, dstX, dstY, dstW, dstH);
        cairo_clip(cr);
        // The resampled copy is tried first; otherwise the picture itself is sampled.
        if (!setResampledSource(picture, srcX, srcY, srcW, srcH, dstX, dstY, dstW, dstH, filter))
            source(cr, {});
        cairo_set_operator(cr, kOperators[paint.blendMode]);
        cairo_paint_with_alpha(cr, paint.alpha);
        cairo_restore(cr);
        return;
    }
    // Partial alpha sends the draw through blendByCoverage.
    options.alpha = paint.alpha;
    draw(shape, [&] { return pathBox(outline, Paint()); }, options, source);
}

namespace {

// The value when it is a whole number of 1/65536ths (what the compositor's fixed point holds exactly).
bool exactInFixedPoint(double v)
{
    // 0.5 gives 32768 and passes; 1/3 does not.
    const double f = v * 65536.0;
    return std::abs(f) < 1e9 && f == std::floor(f);
}

// The value when it lies within a hair of a whole number, else NaN.
double wholeOrNan(double v)
{
    const double r = std::round(v);
    return std::abs(v - r) < 1e-9 ? r : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

bool Canvas::setResampledSource(PixelBlock& picture, double srcX, double srcY, double srcW, double srcH, double dstX,
                                double dstY, double dstW, double dstH, int filter)
{
    // A picture drawn resampled (stretched or shrunk) onto whole device pixels, with every number of the
    // device-to-picture mapping exact in the compositor's fixed point: each device pixel then samples the
    // picture at the same point wherever the rectangle lies, so a resampled copy made once is laid down
    // pixel for pixel with the same result. The copy is made the second time in a row the same resampling
    // is asked for, so pictures drawn once or at changing sizes never get one.
    const cairo_matrix_t& m = state.matrix;
    // Only an axis-aligned, positively scaled ARGB32 picture drawn into a positive rectangle
    // qualifies.
    if (!picture.keepsResampledCopies() || picture.colorType() != PixelBlock::kARGB32 || m.xy != 0.0 ||
        m.yx != 0.0 || !(m.xx > 0.0) || !(m.yy > 0.0) || !(dstW > 0.0) || !(dstH > 0.0))
        return false;
    // The rectangle's edges must land on whole device pixels.
    const double left = wholeOrNan(m.xx * dstX + m.x0), right = wholeOrNan(m.xx * (dstX + dstW) + m.x0);
    const double top = wholeOrNan(m.yy * dstY + m.y0), bottom = wholeOrNan(m.yy * (dstY + dstH) + m.y0);
    if (!(left < right) || !(top < bottom))
        return false;
    const double width = right - left, height = bottom - top;
    // Picture units per device pixel, and where the device rectangle's corner falls in the picture.
    const double ax = srcW / (dstW * m.xx), ay = srcH / (dstH * m.yy);
    // With scale 2, dst x 10 and width 100, and src x 0 and width 100: left 20, right 220, ax 0.5
    // and srcX - ax*left = -10, all exact. An unscaled draw (ax = ay = 1) has nothing to resample.
    if ((ax == 1.0 && ay == 1.0) || width * height > 4096.0 * 4096.0 || !exactInFixedPoint(ax) ||
        !exactInFixedPoint(ay) || !exactInFixedPoint(srcX) || !exactInFixedPoint(srcY) ||
        !exactInFixedPoint(srcX - ax * left) || !exactInFixedPoint(srcY - ay * top))
        return false;
    PixelBlock::Resampled& kept = picture.resampled();
    const std::array<double, 7> key{ax, ay, srcX, srcY, width, height, double(filter)};
    // A different request replaces the record and starts counting again, so only repeats of one
    // resampling build a copy.
    if (kept.key != key) {
        kept = {key, 1, nullptr};
        return false;
    }
    if (!kept.copy) {
        // The first repeat builds the copy; the first request only recorded the key.
        if (++kept.asked < 2)
            return false;
        cairo_surface_t* image = picture.sourceSurface();
        // An opaque picture resamples to opaque pixels: an opaque copy is laid down as a plain copy of
        // rows instead of a blend.
        const int alphaType = picture.alphaType() == PixelBlock::kOpaque ? PixelBlock::kOpaque : PixelBlock::kPremul;
        // The copy is the device rectangle's size, one pixel per device pixel.
        auto copy = PixelBlock::allocate(int(width), int(height), PixelBlock::kARGB32, alphaType);
        if (!image || !copy)
            return false;
        cairo_surface_t* target = copy->sourceSurface();
        cairo_t* c = target ? cairo_create(target) : nullptr;
        if (!c)
            return false;
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
        cairo_matrix_t toImage;
        // Copy pixel (i, j) samples the picture at (srcX + ax i, srcY + ay j), the same point the
        // device pixel samples.
        cairo_matrix_init(&toImage, ax, 0, 0, ay, srcX, srcY);
        cairo_pattern_set_matrix(pattern, &toImage);
        cairo_pattern_set_filter(pattern, filter == kNearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(c, pattern);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c);
        const bool drawn = cairo_status(c) == CAIRO_STATUS_SUCCESS;
        cairo_pattern_destroy(pattern);
        cairo_destroy(c);
        cairo_surface_flush(target);
        // A failed paint keeps no copy, so the next request tries again.
        if (!drawn)
            return false;
        kept.copy = std::move(copy);
    }
    cairo_surface_t* copySurface = kept.copy->sourceSurface();
    if (!copySurface)
        return false;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(copySurface);
    cairo_matrix_t toCopy = m;
    // The device corner (left, top) becomes copy pixel (0, 0).
    toCopy.x0 -= left;
    toCopy.y0 -= top;
    cairo_pattern_set_matrix(pattern, &toCopy);
    // Copy pixels line up one to one with device pixels, so nearest sampling copies them
    // unchanged.
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    return true;
}

void Canvas::restrictClipMask(const Shape& shape, bool antiAlias)
{
    // The mask spans the whole block, matching the layout renderCoverage reads the old mask in.
    const Box whole{0, 0, block->width(), block->height()};
    // The new clip mask: the old one (renderCoverage multiplies it in) times the shape's complement.
    auto mask = renderCoverage(shape, whole, true, antiAlias);
    // If the mask cannot be made, the clip stays as it was.
    if (mask)
        state.clipMask = std::move(mask);
}

void Canvas::clipPath(const PathRecord& path, int op, bool antiAlias)
{
    // Any other op leaves the clip unchanged.
    if (op != kDifference && op != kIntersect)
        return;
    // Keeping the inside of a normal path, or the outside of an inverse one, is a plain Cairo clip.
    const bool keepInside = (op == kIntersect) != path.isInverse();
    const cairo_fill_rule_t rule = (path.fillType() & 1) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
    if (state.singular) {
        // The shape covers nothing: keeping its inside keeps nothing, cutting it out changes nothing.
        if (keepInside) {
            // Clipping to an empty path leaves nothing drawable.
            cairo_identity_matrix(cr);
            cairo_new_path(cr);
            cairo_clip(cr);
        }
        return;
    }
    if (keepInside) {
        cairo_set_matrix(cr, &state.matrix);
        path.replay(cr);
        cairo_set_fill_rule(cr, rule);
        cairo_set_antialias(cr, antialiasOf(antiAlias));
        cairo_clip(cr);
        return;
    }
    // The plain path is filled, and renderCoverage's inverse turns that into its complement.
    restrictClipMask([&path, rule](cairo_t* c) {
        path.replay(c);
        cairo_set_fill_rule(c, rule);
        cairo_fill(c);
    }, antiAlias);
}

void Canvas::clipRegion(const Region& region, int op)
{
    if (op != kDifference && op != kIntersect)
        return;
    // Region rectangles are device pixels, so the matrix is reset before they are added.
    auto addRectangles = [&region](cairo_t* c) {
        cairo_identity_matrix(c);
        cairo_new_path(c);
        const int count = cairo_region_num_rectangles(region.native());
        for (int i = 0; i < count; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region.native(), i, &r);
            cairo_rectangle(c, r.x, r.y, r.width, r.height);
        }
    };
    if (op == kIntersect) {
        addRectangles(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
        return;
    }
    // Device pixels: the shape ignores the matrix (renderCoverage's context is reset by addRectangles).
    restrictClipMask([&addRectangles](cairo_t* c) {
        addRectangles(c);
        cairo_fill(c);
    }, false);
}

// Pending Cairo drawing is written out to the block's memory.
void Canvas::flush() { cairo_surface_flush(surface); }

} // namespace Toolkit
