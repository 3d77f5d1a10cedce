// Fills drawn through kept coverage masks. A fill drawn straight to Cairo and the same fill rendered into
// an 8-bit mask and then painted through it give the same bytes when the source is a plain colour drawn
// source-over and the clip is made of whole device pixels that hold the whole shape: the mask holds the
// very coverage the fill's scan conversion gives (the path reaches both with the same matrix, tolerance,
// fill rule and anti-aliasing, and moving it by whole device pixels moves its coverage exactly), and such
// a clip only keeps or drops pixels. A clip that cuts the shape changes the coverage of the pixels along
// the cut (the outline is clipped before it is scan converted), and other clips weigh coverage
// differently: those are left to drawPath.
#include "toolkit_multiwindow/gui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Toolkit {

namespace {

bool wholePixel(double v) { return std::floor(v) == v; }

// Two channels at once (bytes 0 and 2 of each word): a * b / 255 each, rounded as Cairo's span filling
// rounds it (no lane reaches the next).
std::uint32_t scalePairs(std::uint32_t pairs, std::uint32_t b)
{
    const std::uint32_t t = pairs * b + 0x007f007fu;
    return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}

// Two channels at once, each sum held at 255.
std::uint32_t addPairs(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t t = a + b;
    t |= 0x01000100u - ((t >> 8) & 0x00ff00ffu);
    return t & 0x00ff00ffu;
}

// From dst towards src by weight / 255, each channel on its own.
std::uint32_t interpolate(std::uint32_t src, std::uint32_t weight, std::uint32_t dst)
{
    const std::uint32_t rest = 255 - weight;
    const std::uint32_t low = addPairs(scalePairs(src & 0x00ff00ffu, weight), scalePairs(dst & 0x00ff00ffu, rest));
    const std::uint32_t high =
        addPairs(scalePairs((src >> 8) & 0x00ff00ffu, weight), scalePairs((dst >> 8) & 0x00ff00ffu, rest));
    return low | (high << 8);
}

int clampedPixel(double v)
{
    constexpr double kLimit = 1 << 20;
    return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

} // namespace

bool Canvas::canFillThroughMask(const Paint& paint) const
{
    // Alphas just short of opaque are filled by Cairo as opaque ones with a colour of its own rounding.
    const bool alphaKnown = paint.alpha == 1.0f || paint.alpha < 0.996f;
    return !state.singular && !state.clipMask && !paint.gradient && paint.imageFilters.empty() &&
           paint.blendMode == Paint::kSrcOver && alphaKnown &&
           cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32;
}

Canvas::MaskResult Canvas::fillCoverage(const PathRecord& path, bool antiAlias, std::size_t maxBytes, CoverageMask& mask)
{
    mask = {};
    if (path.isInverse() || state.singular)
        return MaskResult::kNotMade;
    if (path.isEmpty())
        return MaskResult::kMade;
    double x0, y0, x1, y1;
    pathExtents(path, x0, y0, x1, y1);
    // What the outline reaches, with a margin for the rounding of its points to Cairo's fixed point; the
    // mask is a pixel larger all round.
    constexpr double kMargin = 1.0 / 64;
    mask.reachX0 = clampedPixel(std::floor(x0 - kMargin));
    mask.reachY0 = clampedPixel(std::floor(y0 - kMargin));
    mask.reachX1 = clampedPixel(std::ceil(x1 + kMargin));
    mask.reachY1 = clampedPixel(std::ceil(y1 + kMargin));
    mask.x = mask.reachX0 - 1;
    mask.y = mask.reachY0 - 1;
    const int width = mask.reachX1 + 1 - mask.x, height = mask.reachY1 + 1 - mask.y;
    if (static_cast<double>(width) * height > static_cast<double>(maxBytes))
        return MaskResult::kNotMade;
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(made);
        return MaskResult::kNotMade;
    }
    // The device offset moves the path by whole pixels after the matrix, which moves the fixed-point
    // outline the fill scan converts by whole pixels exactly.
    cairo_surface_set_device_offset(made, -mask.x, -mask.y);
    cairo_t* m = cairo_create(made);
    cairo_set_tolerance(m, cairo_get_tolerance(cr));
    cairo_set_antialias(m, antiAlias ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_NONE);
    cairo_set_matrix(m, &state.matrix);
    cairo_set_source_rgba(m, 0, 0, 0, 1);
    path.replay(m);
    cairo_set_fill_rule(m, (path.fillType() & 1) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_surface_set_device_offset(made, 0, 0);
    cairo_surface_flush(made);
    mask.coverage.reset(made, cairo_surface_destroy);
    return MaskResult::kMade;
}

Canvas::MaskFit Canvas::fitOfMask(const CoverageMask& mask)
{
    if (!mask.coverage)
        return MaskFit::kOutside;
    const Box clip = clipBox();
    if (mask.reachX1 <= clip.x0 || mask.reachX0 >= clip.x1 || mask.reachY1 <= clip.y0 || mask.reachY0 >= clip.y1)
        return MaskFit::kOutside;
    cairo_rectangle_list_t* rectangles = cairo_copy_clip_rectangle_list(cr); // device pixels (clipBox set identity)
    MaskFit fit = MaskFit::kCrossing;
    const bool onBlock =
        mask.reachX0 >= 0 && mask.reachY0 >= 0 && mask.reachX1 <= block->width() && mask.reachY1 <= block->height();
    if (onBlock && rectangles->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < rectangles->num_rectangles; ++i) {
            const cairo_rectangle_t& r = rectangles->rectangles[i];
            if (!wholePixel(r.x) || !wholePixel(r.y) || !wholePixel(r.width) || !wholePixel(r.height)) {
                fit = MaskFit::kCrossing;
                break;
            }
            if (mask.reachX0 >= r.x && mask.reachY0 >= r.y && mask.reachX1 <= r.x + r.width &&
                mask.reachY1 <= r.y + r.height)
                fit = MaskFit::kInside;
        }
    }
    cairo_rectangle_list_destroy(rectangles);
    return fit;
}

void Canvas::drawCoverageMask(const CoverageMask& mask, const Paint& paint)
{
    if (!mask.coverage)
        return;
    if (paint.alpha == 1.0f) {
        // An opaque colour: Cairo fills each pixel the shape reaches by interpolating from the pixel to the
        // colour by the coverage, each channel rounded on its own; the same here, over the pixels the
        // shape reaches (all inside the clip, see fitOfMask).
        const std::uint32_t colour = 0xff000000u | (paint.rgb & 0xffffffu);
        cairo_surface_flush(surface);
        cairo_surface_flush(mask.coverage.get());
        const std::uint8_t* coverage = cairo_image_surface_get_data(mask.coverage.get());
        const int coverageStride = cairo_image_surface_get_stride(mask.coverage.get());
        for (int y = mask.reachY0; y < mask.reachY1; ++y) {
            const std::uint8_t* weights = coverage + static_cast<std::size_t>(y - mask.y) * coverageStride + (mask.reachX0 - mask.x);
            std::uint32_t* pixels = block->row32(y) + mask.reachX0;
            for (int x = 0; x < mask.reachX1 - mask.reachX0; ++x) {
                const std::uint32_t weight = weights[x];
                if (weight == 255)
                    pixels[x] = colour;
                else if (weight != 0)
                    pixels[x] = interpolate(colour, weight, pixels[x]);
            }
        }
        cairo_surface_mark_dirty_rectangle(surface, mask.reachX0, mask.reachY0, mask.reachX1 - mask.reachX0,
                                           mask.reachY1 - mask.reachY0);
        return;
    }
    // Otherwise Cairo composites the colour through the coverage as it does through a mask.
    cairo_identity_matrix(cr);
    setPaintSource(cr, paint, {});
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_mask_surface(cr, mask.coverage.get(), mask.x, mask.y);
}

} // namespace Toolkit
