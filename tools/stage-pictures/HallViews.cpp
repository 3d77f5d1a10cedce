/*
 * Draws one of a fixed list of views of the concert hall into a cairo context with a small 3D
 * pipeline of its own. A Camera takes world points into camera space, clips polygons against a
 * near plane and projects them to pixels; fillPolygon and strokeLine draw through it. drawHallView
 * paints the room shell first, then collects shaded box faces for the risers, chairs, stands and
 * ceiling clouds, sorts them far to near and fills them in that order. Microphones and a light and
 * vignette overlay come last, so nothing covers them.
 */
#include "tools/stage-pictures/HallViews.h"

#include "tools/stagepack/StageGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace hqz::stagepictures {

namespace {

using stagepack::Vec3;

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Scales by one over the length, so a zero vector would give non-finite components; every shown
// caller passes a non-zero vector.
Vec3 normalised(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

struct Rgb
{
    double r, g, b;
};

struct Face
{
    std::vector<Vec3> points;
    Rgb colour;
    double alpha = 1.0;
};

class Camera {
public:
    // The basis is right-handed and orthonormal: right is forward × up and upward is right ×
    // forward. So up must not be parallel to the view direction, which is why the view looking
    // almost straight down uses {0, 1, 0}. focal is pixels per unit at depth 1, so the image width
    // spans the field of view; for example, width 800 at 70° gives 400 / tan 35° ≈ 571.
    Camera(Vec3 eye, Vec3 target, Vec3 up, float fovDegrees, int width, int height)
        : eye(eye), w(width), h(height)
    {
        forward = normalised(target - eye);
        right = normalised(cross(forward, up));
        upward = cross(right, forward);
        focal = static_cast<float>(width) / 2 / std::tan(fovDegrees * 3.14159265f / 360);
    }

    // Gives x to the right, y upward and z as the distance along the view direction.
    Vec3 toCamera(Vec3 p) const
    {
        const Vec3 d = p - eye;
        return {dot(d, right), dot(d, upward), dot(d, forward)};
    }

    // Clips a polygon to the space in front of the camera and projects it; empty when nothing is left.
    std::vector<std::array<double, 2>> project(const std::vector<Vec3>& polygon) const
    {
        // Sutherland–Hodgman clipping against the plane z = nearZ, walking each edge of the closed
        // loop. Keeping z ≥ 0.05 keeps the perspective division finite and positive. For an edge
        // from z = -1 to z = 1, t = 1.05 / 2 = 0.525, which puts the new point at z = 0.05.
        constexpr float nearZ = 0.05f;
        std::vector<Vec3> in;
        for (const Vec3& p : polygon)
            in.push_back(toCamera(p));
        std::vector<Vec3> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const Vec3 a = in[i], b = in[(i + 1) % in.size()];
            const bool aIn = a.z >= nearZ, bIn = b.z >= nearZ;
            if (aIn)
                out.push_back(a);
            if (aIn != bIn) {
                const float t = (nearZ - a.z) / (b.z - a.z);
                out.push_back(a + (b - a) * t);
            }
        }
        std::vector<std::array<double, 2>> screen;
        for (const Vec3& p : out)
            screen.push_back({w / 2.0 + focal * p.x / p.z, h / 2.0 - focal * p.y / p.z});
        return screen;
    }

    // The z of the vertex centroid is the sort key for the back-to-front pass; it is recomputed on
    // every comparison.
    float depth(const std::vector<Vec3>& polygon) const
    {
        Vec3 c{};
        for (const Vec3& p : polygon)
            c = c + p;
        return toCamera(c * (1.0f / static_cast<float>(polygon.size()))).z;
    }

    Vec3 eye, forward{}, right{}, upward{};
    float focal = 1;
    int w, h;
};

// Lambert shading with a 0.55 floor, so faces turned away from the light keep 55% of their colour.
// A top face {0, 0, 1} gets 0.55 + 0.45 × 0.8 / 1.006 ≈ 0.91.
Rgb shade(Rgb base, Vec3 normal)
{
    const Vec3 light = normalised({-0.35f, -0.5f, 0.8f});
    const double k = 0.55 + 0.45 * std::max(0.0f, dot(normalised(normal), light));
    return {base.r * k, base.g * k, base.b * k};
}

void addBox(std::vector<Face>& faces, Vec3 lo, Vec3 hi, Rgb colour)
{
    // Corners 0 to 3 go round the bottom at lo.z and 4 to 7 round the top; each quad below pairs
    // with the outward normal at the same index.
    const Vec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                       {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int quads[6][4] = {{4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}, {0, 3, 2, 1}};
    const Vec3 normals[6] = {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f)
        faces.push_back({{c[quads[f][0]], c[quads[f][1]], c[quads[f][2]], c[quads[f][3]]}, shade(colour, normals[f])});
}

void fillPolygon(cairo_t* cr, const Camera& camera, const std::vector<Vec3>& polygon, Rgb colour, double alpha = 1.0)
{
    const auto screen = camera.project(polygon);
    // project returns either nothing, when the polygon is wholly behind the near plane, or at
    // least three points.
    if (screen.size() < 3)
        return;
    cairo_new_path(cr);
    for (const auto& p : screen)
        cairo_line_to(cr, p[0], p[1]);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
    cairo_fill(cr);
}

void strokeLine(cairo_t* cr, const Camera& camera, Vec3 a, Vec3 b, Rgb colour, double width, double alpha)
{
    // The segment is passed as the degenerate triangle a, b, b so that project's loop clipping
    // applies. In every case the first two returned points are the clipped ends: both ends in
    // front give a, b; a behind gives the clip point and then b; b behind gives a and then the
    // clip point.
    const auto screen = camera.project({a, b, b});
    if (screen.size() < 2)
        return;
    cairo_new_path(cr);
    cairo_move_to(cr, screen[0][0], screen[0][1]);
    cairo_line_to(cr, screen[1][0], screen[1][1]);
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

struct View
{
    // Defaults to +z as up and a 70° field of view.
    Vec3 eye, target;
    Vec3 up{0, 0, 1};
    float fov = 70;
};

const std::array<View, hallViewCount>& views()
{
    // Entries are in view-index order; an entry sets up and fov only where it differs from the
    // defaults.
    static const std::array<View, hallViewCount> list = {{
        {{15, 1.0f, 6}, {15, 13, 1}},
        {{15, 7.2f, 1.8f}, {15, 14, 1.3f}},
        {{1.5f, 19, 9}, {15, 9, 1}},
        {{28.5f, 19, 9}, {15, 9, 1}},
        {{15, 10, 11.5f}, {15, 10.6f, 0}, {0, 1, 0}, 80},
        {{1, 10, 2}, {25, 12, 1.5f}},
        {{29, 6, 3}, {10, 14, 1}},
        {{15, 18.6f, 2.6f}, {15, 3, 3.2f}},
        {{1.5f, 1, 4}, {17, 14, 1}},
        {{18.5f, 4.2f, 4.4f}, {14, 8, 3}, {0, 0, 1}, 60},
    }};
    return list;
}

} // namespace

void drawHallView(cairo_t* cr, int width, int height, int index)
{
    const stagepack::StageGeometry geometry;
    const stagepack::Hall& hall = geometry.hall;
    // index is used unchecked, so it must lie in 0 to hallViewCount - 1.
    const View& view = views()[static_cast<size_t>(index)];
    const Camera camera(view.eye, view.target, view.up, view.fov, width, height);
    const float W = hall.width, D = hall.depth, H = hall.height;

    cairo_set_source_rgb(cr, 0.02, 0.03, 0.05);
    cairo_paint(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

    // The enclosing room: ceiling, walls, floor (the camera is inside, so nothing of it hides the rest).
    fillPolygon(cr, camera, {{0, 0, H}, {W, 0, H}, {W, D, H}, {0, D, H}}, {0.10, 0.10, 0.12});
    const Rgb wall{0.46, 0.36, 0.27};
    fillPolygon(cr, camera, {{0, 0, 0}, {0, D, 0}, {0, D, H}, {0, 0, H}}, shade(wall, {1, 0, 0}));
    fillPolygon(cr, camera, {{W, 0, 0}, {W, D, 0}, {W, D, H}, {W, 0, H}}, shade(wall, {-1, 0, 0}));
    fillPolygon(cr, camera, {{0, D, 0}, {W, D, 0}, {W, D, H}, {0, D, H}}, shade({0.40, 0.31, 0.24}, {0, -1, 0}));
    fillPolygon(cr, camera, {{0, 0, 0}, {W, 0, 0}, {W, 0, H}, {0, 0, H}}, shade({0.30, 0.28, 0.27}, {0, 1, 0}));
    fillPolygon(cr, camera, {{0, 0, 0}, {W, 0, 0}, {W, D, 0}, {0, D, 0}}, {0.50, 0.33, 0.18});

    // Wall slats (diffusers) and floor boards.
    for (float y = 0.75f; y < D; y += 1.5f) {
        strokeLine(cr, camera, {0.02f, y, 0.5f}, {0.02f, y, H - 1.5f}, {0.2, 0.14, 0.1}, 2, 0.6);
        strokeLine(cr, camera, {W - 0.02f, y, 0.5f}, {W - 0.02f, y, H - 1.5f}, {0.2, 0.14, 0.1}, 2, 0.6);
    }
    for (float x = 1.0f; x < W; x += 1.0f)
        strokeLine(cr, camera, {x, 0, 0.01f}, {x, D, 0.01f}, {0.32, 0.2, 0.1}, 1, 0.45);
    for (float x = 3.0f; x < W; x += 6.0f)
        strokeLine(cr, camera, {x, D - 0.02f, 0.5f}, {x, D - 0.02f, H - 1.0f}, {0.22, 0.16, 0.12}, 3, 0.5);

    // Objects, drawn back to front.
    std::vector<Face> faces;
    const Rgb riser{0.36, 0.24, 0.14}, chair{0.08, 0.08, 0.1}, stand{0.15, 0.15, 0.17};
    addBox(faces, {3.5f, 14.6f, 0}, {W - 3.5f, 16.2f, 0.6f}, riser);
    addBox(faces, {3.5f, 16.2f, 0}, {W - 3.5f, 17.8f, 0.6f}, riser);
    addBox(faces, {14.4f, 6.9f, 0}, {15.6f, 8.1f, 0.25f}, {0.25, 0.2, 0.18});
    for (int position = 0; position < 60; ++position) {
        const Vec3 p = stagepack::StageGeometry::sourcePosition(position);
        // Source positions higher than 1.5 stand on the risers, which are 0.6 high, so their
        // furniture is lifted by the same amount.
        const float base = p.z > 1.5f ? 0.6f : 0.0f;
        addBox(faces, {p.x - 0.25f, p.y + 0.05f, base + 0.42f}, {p.x + 0.25f, p.y + 0.55f, base + 0.48f}, chair);
        addBox(faces, {p.x - 0.25f, p.y + 0.5f, base + 0.48f}, {p.x + 0.25f, p.y + 0.56f, base + 0.95f}, chair);
        addBox(faces, {p.x - 0.3f, p.y - 0.62f, base + 1.05f}, {p.x + 0.3f, p.y - 0.55f, base + 1.4f}, stand);
    }
    // Ceiling clouds above the orchestra.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            const float x0 = 5.0f + static_cast<float>(i) * 5.2f, y0 = 8.0f + static_cast<float>(j) * 5.0f;
            addBox(faces, {x0, y0, H - 1.6f}, {x0 + 4.2f, y0 + 4.0f, H - 1.45f}, {0.78, 0.76, 0.72});
        }
    // Painter's algorithm: faces with the largest centroid depth are filled first, and nearer
    // faces paint over them.
    std::sort(faces.begin(), faces.end(),
              [&](const Face& a, const Face& b) { return camera.depth(a.points) > camera.depth(b.points); });
    for (const Face& face : faces)
        fillPolygon(cr, camera, face.points, face.colour, face.alpha);

    // Microphone stands and capsules of both sets.
    for (int kind = 1; kind <= 2; ++kind)
        for (int m = 0; m < stagepack::microphoneCount; ++m) {
            const Vec3 mic = stagepack::StageGeometry::microphonePosition(kind, m);
            strokeLine(cr, camera, {mic.x, mic.y, 0}, mic, {0.75, 0.75, 0.78}, 2, 0.9);
            // Passing three copies of the point yields three screen points only when the capsule
            // lies in front of the near plane. The dot is drawn with a radius of 0.09 world units
            // shrunk with distance, but never under 2 pixels.
            const auto p = camera.project({mic, mic, mic});
            if (p.size() >= 3) {
                const double z = camera.toCamera(mic).z;
                cairo_new_path(cr);
                cairo_arc(cr, p[0][0], p[0][1], std::max(2.0, camera.focal * 0.09 / z), 0, 6.2832);
                // The two microphone sets are told apart by a slightly different capsule colour.
                cairo_set_source_rgb(cr, kind == 1 ? 0.9 : 0.75, kind == 1 ? 0.9 : 0.8, 0.95);
                cairo_fill(cr);
            }
        }

    // Warm stage light and a vignette.
    cairo_pattern_t* light = cairo_pattern_create_radial(width * 0.5, height * 0.45, 0, width * 0.5, height * 0.45, width * 0.75);
    // The gradient is a faint warm tint at the centre, clear by 60% of the radius, and darkens to
    // 55% black at three quarters of the width.
    cairo_pattern_add_color_stop_rgba(light, 0, 1.0, 0.85, 0.6, 0.10);
    cairo_pattern_add_color_stop_rgba(light, 0.6, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(light, 1, 0, 0, 0, 0.55);
    cairo_set_source(cr, light);
    cairo_paint(cr);
    cairo_pattern_destroy(light);
}

} // namespace hqz::stagepictures
