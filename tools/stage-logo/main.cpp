// stage-logo: draws the product picture "tessaran_stage_logo" (an orchestra seen from above: four rows of
// sections fanned round the conductor's desk, in the sections' colours) into a PNG at build time.
// Usage: stage-logo OUTPUT.png [SIDE]   (SIDE in pixels, default 176: the picture is embedded at scale 4)
#include "toolkit_multiwindow/gui/Bitmap.h"
#include "toolkit_multiwindow/gui/Painter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: stage-logo OUTPUT.png [SIDE]\n");
        return 2;
    }
    const int side = argc == 3 ? std::atoi(argv[2]) : 176;
    if (side < 16 || side > 4096) {
        std::fprintf(stderr, "stage-logo: SIDE must be 16..4096\n");
        return 2;
    }

    Toolkit::Bitmap bitmap;
    if (!bitmap.init(side, side, Toolkit::Bitmap::ColorType_ARGB32, Toolkit::Bitmap::AlphaType_Premul)) {
        std::fprintf(stderr, "stage-logo: cannot make a %dx%d bitmap\n", side, side);
        return 1;
    }
    bitmap.fillColor(0x00000000);
    Toolkit::Painter p;
    p.init(bitmap);
    const float u = static_cast<float>(side) / 176.0f; // drawn on a 176-unit grid
    p.scale(u, u);
    p.setAntiAlias(true);

    // Rows from the desk outwards: strings, woodwinds, brass, percussion.
    const std::uint32_t rows[] = {0xFFF90047u, 0xFF3869FFu, 0xFFF9C432u, 0xFF05E0A7u};
    const float cx = 88.0f, cy = 158.0f;
    float radius = 36.0f;
    p.setStyle(Toolkit::Painter::STYLE_Stroke);
    p.setStrokeCap(Toolkit::Painter::CAP_Round);
    for (std::uint32_t colour : rows) {
        p.setStrokeWidth(14.0f);
        p.setColor(colour);
        p.resetPath();
        p.arc(cx - radius, cy - radius, 2 * radius, 2 * radius, -138.0f, 96.0f);
        p.stroke();
        radius += 23.0f;
    }
    // The conductor's desk.
    p.setStyle(Toolkit::Painter::STYLE_Fill);
    p.setColor(0xFFBBDAFFu);
    p.resetPath();
    p.circle(cx, cy, 9.0f);
    p.fill();
    p.flush();

    if (!bitmap.saveToFile(argv[1])) {
        std::fprintf(stderr, "stage-logo: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
