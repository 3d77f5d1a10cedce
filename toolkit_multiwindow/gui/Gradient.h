#pragma once
// Toolkit::Gradient: a built gradient as the painter draws it: its kind and geometry in the user space
// of the drawing, its stops and its tile mode. Immutable once built and shared between a Shader and
// the paints that use it.
//
// Stops follow the raster rules scripts were written against: positions are clamped to 0..1 and made
// non-decreasing in the order given (a NaN position takes the previous one), and the first and last
// colours extend to 0 and 1 when the positions do not reach them. Colours interpolate unpremultiplied.

#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

struct GradientStop {
    float position;
    std::uint32_t color; // unpremultiplied ARGB
};

class Gradient {
public:
    enum class Kind { Linear, Radial, TwoPointConical, Sweep };
    enum TileMode : int { kClamp = 0, kRepeat = 1, kMirror = 2 };

    // Null when there are no stops, the list lengths differ, or the geometry is not finite or cannot
    // describe a gradient (negative or zero radius, identical conical circles).
    static std::shared_ptr<const Gradient> make(Kind kind, const double (&geometry)[6], int tileMode,
                                                const std::vector<std::uint32_t>& colors,
                                                const std::vector<float>& positions);

    Kind kind() const { return gradientKind; }
    // Linear: x0 y0 x1 y1; Radial: cx cy r; TwoPointConical: x0 y0 r0 x1 y1 r1; Sweep: cx cy.
    const double* geometry() const { return coordinates; }
    int tileMode() const { return tile; }
    // Sorted, clamped stops, starting at position 0 and ending at 1.
    const std::vector<GradientStop>& stops() const { return stopList; }
    // Whether both draw the same: same kind, geometry, tile mode and stops.
    bool sameAs(const Gradient& other) const;

    // The colour at parameter t (tile mode applied) as premultiplied ARGB, its alpha scaled by alpha.
    std::uint32_t colorAt(double t, float alpha) const;
    // t brought into 0..1 by the tile mode (0 for NaN).
    double tiled(double t) const;

    // The colours at size evenly spaced t from 0 to 1 (size 2 .. kMaxTableSize), premultiplied with the
    // alpha, for drawing pixel by pixel. Kept for the last size and alpha asked for; main thread only
    // (painters use gradients there).
    static constexpr int kMaxTableSize = 1024;
    const std::uint32_t* colorTable(float alpha, int size) const;

private:
    Gradient() = default;
    // The colour at t (0..1) from the stop segment at or after segment, which is moved to t's segment.
    std::uint32_t interpolate(std::size_t& segment, float t, float alpha) const;

    Kind gradientKind = Kind::Linear;
    double coordinates[6] = {};
    int tile = kClamp;
    std::vector<GradientStop> stopList;
    mutable std::vector<std::uint32_t> table;
    mutable float tableAlpha = -1.0f;
};

} // namespace Toolkit
