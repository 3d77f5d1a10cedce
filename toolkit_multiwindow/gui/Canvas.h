#pragma once
// Toolkit::Canvas: drawing into one pixel block with Cairo: the matrix and clip with their save stack,
// and the drawing of paths and pictures with a Paint. Shared by the painters that point at the block
// (copies of a Painter share one canvas); holds the pixel block, so the memory it draws into lives as
// long as the canvas does. Main thread only.
//
// Cairo's errors are sticky (a context in error draws nothing ever again), so nothing doubtful reaches
// the context: transforms with arguments that are not finite are ignored; a transform that makes the
// matrix singular is kept, and while it stands drawing draws nothing and clips clip to nothing (what a
// degenerate transform means), until resetMatrix or the restore of an earlier save; paths hold only
// finite points (PathRecord).
//
// Most drawing goes straight to Cairo. The rest goes through one step, blend by coverage: the shape's
// coverage is rendered into an 8-bit mask, the blend is applied to a copy of the destination, and the
// copy is written back through the mask (inside the clip). It serves the blend modes Cairo does not bound
// by the shape (src-in, dst-in, src-out, dst-atop) or lacks (modulate), inverse fill types, stroke-and-
// fill (one coverage for both), difference clips (kept as a clip mask) and partly transparent pictures.
//
// Gradients are drawn by us, pixel by pixel over the drawn area through the gradient's colour table (Cairo
// has no sweep, and its gradients are slow for the many small shapes of an editor); the pictures made are
// kept a while (GradientImageCache) for the same gradient drawn again over the same area.

#include "toolkit_multiwindow/gui/GradientImageCache.h"
#include "toolkit_multiwindow/gui/Paint.h"
#include "toolkit_multiwindow/gui/PathRecord.h"
#include "toolkit_multiwindow/gui/PixelBlock.h"
#include "toolkit_multiwindow/gui/Region.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <vector>

namespace Toolkit {

class Canvas {
public:
    enum ClipOp : int { kDifference = 0, kIntersect = 1 };
    enum Filter : int { kNearest = 0, kLinear = 1 };

    // A canvas over the block (32-bit premultiplied or opaque, or 8-bit alpha) with the matrix scaled by
    // scale; null for an unpremultiplied block or when Cairo refuses the memory.
    static std::shared_ptr<Canvas> create(std::shared_ptr<PixelBlock> target, float scale);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore(); // nothing when no save is open
    int saveDepth() const { return static_cast<int>(saved.size()); }

    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double degrees);
    void skew(double kx, double ky);
    void resetMatrix();
    const cairo_matrix_t& matrix() const { return state.matrix; }
    bool isMatrixSingular() const { return state.singular; }

    void clipPath(const PathRecord& path, int op, bool antiAlias);
    void clipRegion(const Region& region, int op);

    // Draws the path in the paint's style; with image filters, through a layer (CanvasFilters.cpp): the
    // shape is drawn into transparent pixels with a margin for the filters' reach, the filters run over
    // them, and the result is composited with the paint's blend mode through the clip.
    void drawPath(const PathRecord& path, const Paint& paint);
    // Draws the source rectangle of the picture (pixels) into the destination rectangle (canvas units)
    // with the paint's alpha, blend mode and image filters; an 8-bit alpha picture draws the paint through
    // its alpha.
    void drawImage(PixelBlock& picture, double srcX, double srcY, double srcW, double srcH, double dstX, double dstY,
                   double dstW, double dstH, int filter, const Paint& paint);
    void flush();

    // Fills kept as coverage (CanvasText.cpp), for shapes drawn unchanged again and again (text). A fill
    // drawn through its coverage mask gives the pixels drawPath gives when the paint is a plain colour
    // drawn source-over without filters onto a 32-bit block, the matrix is the one the mask was made
    // under, and the clip is made of whole device pixels and holds every pixel the shape reaches.
    struct CoverageMask {
        std::shared_ptr<cairo_surface_t> coverage; // A8; null: the shape covers nothing
        int x = 0, y = 0;                          // device position of its top-left pixel
        int reachX0 = 0, reachY0 = 0, reachX1 = 0, reachY1 = 0; // device pixels the shape's outline reaches
    };
    // The paint and the canvas allow it (the matrix is not singular, no difference clip).
    bool canFillThroughMask(const Paint& paint) const;
    enum class MaskResult { kMade, kNotMade };
    // The coverage drawPath's fill of the path gives under the current matrix. Not made for an inverse
    // fill, a singular matrix, or beyond maxBytes of mask.
    MaskResult fillCoverage(const PathRecord& path, bool antiAlias, std::size_t maxBytes, CoverageMask& mask);
    enum class MaskFit { kInside, kOutside, kCrossing };
    // Where the mask's reach lies against the clip: inside one rectangle of a clip of whole pixels (drawn
    // through the mask), outside the clip (nothing to draw), or else (draw the path instead).
    MaskFit fitOfMask(const CoverageMask& mask);
    // Draws the paint's colour through the mask, inside the clip.
    void drawCoverageMask(const CoverageMask& mask, const Paint& paint);

    const std::shared_ptr<PixelBlock>& target() const { return block; }
    // The gradient pictures kept for drawing again.
    const GradientImageCache& gradientImageCache() const { return gradientImages; }
    // Cairo's status of the drawing context; anything but success would be a fault of this class.
    cairo_status_t status() const { return cairo_status(cr); }

private:
    struct Box {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
        int width() const { return x1 - x0; }
        int height() const { return y1 - y0; }
    };
    struct State {
        cairo_matrix_t matrix;
        bool singular = false;
        // Coverage (0..255) that difference clips leave, one byte per device pixel; null: no such clip.
        std::shared_ptr<cairo_surface_t> clipMask;
    };
    // Builds the shape into the context under its current matrix and fills or strokes it with the
    // context's current source and operator.
    using Shape = std::function<void(cairo_t*)>;
    // Sets the context's source; box is the device area that will be drawn, in the context's pixels.
    using Source = std::function<void(cairo_t*, const Box& box)>;

    Canvas() = default;
    void concat(const cairo_matrix_t& m);
    Box clipBox();
    // The device box of a shape, asked for only when a draw needs it.
    using ShapeBox = std::function<Box()>;
    struct DrawOptions {
        bool inverse = false;         // the shape's outside is drawn
        bool oneCoverage = false;     // the shape fills and strokes: one coverage for both
        bool antiAlias = true;
        int blendMode = Paint::kSrcOver;
        double alpha = 1.0;           // source alpha not already in the source
        bool sourceNeedsArea = false; // the source is made for the drawn area (sweep gradients)
    };

    Box pathBox(const PathRecord& path, const Paint& paint);
    // The device-space extents of the path's outline under the current matrix (the matrix must not be singular).
    void pathExtents(const PathRecord& path, double& x0, double& y0, double& x1, double& y1);
    void drawPathFiltered(const PathRecord& path, const Paint& paint);
    // Draws through the paint's image filters: drawInto draws into the layer with the paint stripped of
    // its filters and blend mode; shape is the device box it covers.
    void drawFiltered(const Box& shape, const Paint& paint, const std::function<void(Canvas&, const Paint&)>& drawInto);
    void draw(const Shape& shape, const ShapeBox& shapeBox, const DrawOptions& options, const Source& source);
    void blendByCoverage(const Shape& shape, const Box& area, bool inverse, bool antiAlias, int blendMode, double alpha,
                         const Source& source);
    // Sets the context's source to a kept resampled copy of the picture when that gives the same pixels
    // as resampling it now (see the definition); false, nothing set, otherwise.
    bool setResampledSource(PixelBlock& picture, double srcX, double srcY, double srcW, double srcH, double dstX,
                            double dstY, double dstW, double dstH, int filter);
    void setPaintSource(cairo_t* context, const Paint& paint, const Box& box);
    std::shared_ptr<cairo_surface_t> renderCoverage(const Shape& shape, const Box& area, bool inverse, bool antiAlias);
    void restrictClipMask(const Shape& shape, bool antiAlias);

    std::shared_ptr<PixelBlock> block;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    State state;
    std::vector<State> saved;
    GradientImageCache gradientImages;
    // The gradient picture setPaintSource last set as a context's source, laid one for one over the box
    // it was given (kept alive by gradientImages and the context); blend by coverage reads it.
    cairo_surface_t* gradientPictureSet = nullptr;
};

} // namespace Toolkit
