#include "toolkit_multiwindow/gui/GradientRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace Toolkit {

namespace {

std::shared_ptr<cairo_surface_t> ownSurface(cairo_surface_t* s)
{
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// An image of the device area (x0, y0, width, height), filled row by row by writeRow(row pixels, row
// centre y, colour table, last table index); null when Cairo has no memory for it. tableSize: entries of
// the gradient's colour table, enough for the gradient's length in device pixels.
template <typename RowWriter>
std::shared_ptr<cairo_surface_t> tableImage(const Gradient& gradient, float alpha, int tableSize, int y0, int width,
                                            int height, RowWriter writeRow)
{
    auto image = ownSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (!image)
        return nullptr;
    tableSize = std::clamp(tableSize, 2, Gradient::kMaxTableSize);
    const std::uint32_t* table = gradient.colorTable(alpha, tableSize);
    cairo_surface_flush(image.get());
    auto* data = cairo_image_surface_get_data(image.get());
    const int stride = cairo_image_surface_get_stride(image.get());
    for (int y = 0; y < height; ++y)
        writeRow(reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride), y0 + y + 0.5, table,
                 tableSize - 1);
    cairo_surface_mark_dirty(image.get());
    return image;
}

// A row writer taking each pixel's colour at parameterAt(pixel centre); a NaN parameter leaves it clear.
template <typename ParameterAt>
auto eachPixel(const Gradient& gradient, int x0, int width, ParameterAt parameterAt)
{
    return [&gradient, x0, width, parameterAt](std::uint32_t* row, double py, const std::uint32_t* table, int last) {
        for (int x = 0; x < width; ++x) {
            const double t = parameterAt(x0 + x + 0.5, py);
            row[x] = std::isnan(t) ? 0u : table[static_cast<int>(gradient.tiled(t) * last + 0.5)];
        }
    };
}

} // namespace

std::shared_ptr<cairo_surface_t> gradientImage(const Gradient& gradient, float alpha, const cairo_matrix_t& userToPixels,
                                               int x0, int y0, int width, int height, RadialDistance distance)
{
    const double* g = gradient.geometry();
    const Gradient::Kind kind = gradient.kind();
    const double dx = g[2] - g[0], dy = g[3] - g[1], length2 = dx * dx + dy * dy;
    cairo_matrix_t toUser = userToPixels;
    cairo_matrix_invert(&toUser); // never singular here
    if (kind == Gradient::Kind::Linear) {
        // t is affine in device pixels: t = a x + b y + c.
        const double a = (toUser.xx * dx + toUser.yx * dy) / length2;
        const double b = (toUser.xy * dx + toUser.yy * dy) / length2;
        const double c = ((toUser.x0 - g[0]) * dx + (toUser.y0 - g[1]) * dy) / length2;
        // Four entries per device pixel of the gradient's length (t changes by hypot(a, b) per pixel),
        // so no pixel is off by more than an eighth of a pixel's step.
        const double pixels = 1.0 / std::max(1e-9, std::hypot(a, b));
        const int entries = static_cast<int>(std::min<double>(Gradient::kMaxTableSize, std::ceil(4 * pixels) + 1));
        // Along a row t grows by a per pixel: one table index per pixel, or one colour per row.
        const bool clamp = gradient.tileMode() == Gradient::kClamp;
        return tableImage(gradient, alpha, entries, y0, width, height,
                          [&gradient, x0, width, a, b, c, clamp](std::uint32_t* row, double py, const std::uint32_t* table, int last) {
            double t = a * (x0 + 0.5) + b * py + c;
            if (a == 0.0) {
                std::fill(row, row + width, table[static_cast<int>(gradient.tiled(t) * last + 0.5)]);
                return;
            }
            for (int x = 0; x < width; ++x, t += a) {
                const double position = (clamp ? t : gradient.tiled(t)) * last;
                row[x] = table[position <= 0.0 ? 0 : position >= last ? last : static_cast<int>(position + 0.5)];
            }
        });
    }
    if (kind == Gradient::Kind::Radial) {
        const double radius = g[2];
        // Four entries per device pixel of the radius (user units per device pixel: sqrt |det|).
        const double unitsPerPixel = std::sqrt(std::fabs(toUser.xx * toUser.yy - toUser.xy * toUser.yx));
        const double pixels = radius / std::max(1e-9, unitsPerPixel);
        const int entries = static_cast<int>(std::min<double>(Gradient::kMaxTableSize, std::ceil(4 * pixels) + 1));
        auto exactAt = [&toUser, g, radius](double x, double y) {
            cairo_matrix_transform_point(&toUser, &x, &y);
            return std::hypot(x - g[0], y - g[1]) / radius;
        };
        if (distance == RadialDistance::kExact)
            return tableImage(gradient, alpha, entries, y0, width, height, eachPixel(gradient, x0, width, exactAt));
        const bool clamp = gradient.tileMode() == Gradient::kClamp;
        return tableImage(gradient, alpha, entries, y0, width, height,
                          [&gradient, &toUser, g, radius, x0, width, clamp](std::uint32_t* row, double py,
                                                                            const std::uint32_t* table, int last) {
            auto indexOf = [&gradient, clamp, last](double t) {
                return static_cast<int>((clamp ? std::clamp(t, 0.0, 1.0) : gradient.tiled(t)) * last + 0.5);
            };
            const double inverseRadius = 1.0 / radius;
            for (int x = 0; x < width; ++x) {
                double ux = x0 + x + 0.5, uy = py;
                cairo_matrix_transform_point(&toUser, &ux, &uy);
                const double dx = ux - g[0], dy = uy - g[1];
                const double squared = dx * dx + dy * dy;
                // The square root (times the inverse) is within a few units in the last place of the exact
                // t = hypot / radius, so the entry it picks is the exact one unless t lies within a hair
                // of where the entry changes.
                if (squared > 1e-280 && squared < 1e280) {
                    const double t = std::sqrt(squared) * inverseRadius;
                    if (clamp) {
                        // The entry changes where t last + 0.5 (at most last + 0.5) crosses a whole number.
                        const double v = std::min(t, 1.0) * last + 0.5;
                        const int entry = static_cast<int>(v + 1e-9);
                        if (entry == static_cast<int>(v - 1e-9)) {
                            row[x] = table[entry];
                            continue;
                        }
                    } else {
                        // Repeated or mirrored: when t a hair below and a hair above it pick the same entry,
                        // the exact t (in between) picks it too.
                        const int low = indexOf(t * (1.0 - 1e-12));
                        if (low == indexOf(t * (1.0 + 1e-12))) {
                            row[x] = table[low];
                            continue;
                        }
                    }
                }
                const double t = std::hypot(dx, dy) / radius; // as exactAt
                row[x] = std::isnan(t) ? 0u : table[static_cast<int>(gradient.tiled(t) * last + 0.5)];
            }
        });
    }
    if (kind == Gradient::Kind::TwoPointConical) {
        // The largest t whose circle (centre c0 + t (c1 - c0), radius r0 + t (r1 - r0) >= 0) passes
        // through the point; none (NaN: the pixel stays clear) when no circle does.
        const double cdx = g[3] - g[0], cdy = g[4] - g[1], dr = g[5] - g[2], r0 = g[2];
        const double a = cdx * cdx + cdy * cdy - dr * dr;
        return tableImage(gradient, alpha, Gradient::kMaxTableSize, y0, width, height,
                          eachPixel(gradient, x0, width, [&toUser, g, cdx, cdy, dr, r0, a](double x, double y) {
            cairo_matrix_transform_point(&toUser, &x, &y);
            const double px = x - g[0], py = y - g[1];
            const double b = px * cdx + py * cdy + r0 * dr;
            const double c = px * px + py * py - r0 * r0;
            const double none = std::numeric_limits<double>::quiet_NaN();
            if (std::fabs(a) < 1e-12) {
                if (b == 0)
                    return none;
                const double t = c / (2 * b);
                return r0 + t * dr >= 0 ? t : none;
            }
            const double discriminant = b * b - a * c;
            if (discriminant < 0)
                return none;
            const double root = std::sqrt(discriminant);
            const double t1 = (b + root) / a, t2 = (b - root) / a;
            const double high = std::max(t1, t2), low = std::min(t1, t2);
            if (r0 + high * dr >= 0)
                return high;
            return r0 + low * dr >= 0 ? low : none;
        }));
    }
    return tableImage(gradient, alpha, Gradient::kMaxTableSize, y0, width, height,
                      eachPixel(gradient, x0, width, [&toUser, g](double x, double y) {
        cairo_matrix_transform_point(&toUser, &x, &y);
        const double t = std::atan2(y - g[1], x - g[0]) / (2 * std::numbers::pi);
        return t < 0 ? t + 1.0 : t;
    }));
}


} // namespace Toolkit
