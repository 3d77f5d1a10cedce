#pragma once
// The reference scene of the editor's kind: 1000 x 650 logical units with 200 rounded rectangles filled
// with gradients, 50 strokes and 20 pictures drawn scaled. Used by the benchmark and rendered to a PNG by
// the graphics tests. Header only.

#include "toolkit_multiwindow/gui/Painter.h"
#include "toolkit_multiwindow/gui/PictureCodec.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace gui_scene {

constexpr float kWidth = 1000.0f;
constexpr float kHeight = 650.0f;

class ReferenceScene {
public:
    ReferenceScene()
    {
        // Pictures as the editor has them: decoded from PNG bytes, partly transparent (unpremultiplied).
        for (int i = 0; i < 20; ++i) {
            Toolkit::Bitmap drawn;
            drawn.init(128, 96);
            Toolkit::Painter p;
            p.init(drawn);
            Toolkit::Shader glow;
            glow.addColor(0, colour(i * 7 + 3) | 0xff000000u);
            glow.addColor(1, colour(i * 11 + 5) & 0x00ffffffu);
            glow.createRadial(64, 48, 60);
            p.setShader(&glow);
            p.roundRect(4, 4, 120, 88, 16, 16);
            p.fill();
            p.setColor(0xc0ffffffu);
            p.setStrokeWidth(3);
            p.circle(64, 48, 20 + i);
            p.stroke();
            Toolkit::Bitmap decoded;
            decoded.initFromBytes(Toolkit::PictureCodec::encodePng(*drawn.block()));
            pictures.push_back(decoded);
        }
        for (int i = 0; i < 200; ++i) {
            Toolkit::Shader& s = shaders.emplace_back();
            s.addColor(0, colour(i) | 0xff000000u);
            s.addColor(1, colour(i + 97) | 0xff000000u);
        }
    }

    void draw(Toolkit::Painter& p)
    {
        p.save();
        p.setColor(0xff1c1f24u);
        p.rect(0, 0, kWidth, kHeight);
        p.fill();

        // 200 rounded rectangles in a 20 x 10 grid, each with its own vertical gradient.
        for (int i = 0; i < 200; ++i) {
            const float x = 10.0f + (i % 20) * 49.0f, y = 10.0f + (i / 20) * 40.0f;
            shaders[i].createLinear(x, y, x, y + 34.0f);
            p.setShader(&shaders[i]);
            p.roundRect(x, y, 44.0f, 34.0f, 6.0f, 6.0f);
            p.fill();
        }

        // 50 strokes: curves and lines of a few widths across the lower part.
        p.setStrokeCap(Toolkit::Painter::CAP_Round);
        p.setStrokeJoin(Toolkit::Painter::JOIN_Round);
        for (int i = 0; i < 50; ++i) {
            p.setColor(colour(i * 13) | 0xe0000000u);
            p.setStrokeWidth(i % 5 == 0 ? 0.0f : 1.0f + (i % 4));
            const float y = 420.0f + i * 4.0f;
            p.moveTo(10.0f, y);
            p.cubicTo(300.0f, y - 60.0f, 600.0f, y + 60.0f, 990.0f, y - 10.0f + (i % 7) * 3.0f);
            p.stroke();
        }

        // 20 pictures drawn scaled (128 x 96 into 88 x 66), with linear filtering.
        for (int i = 0; i < 20; ++i) {
            const float x = 10.0f + (i % 10) * 98.0f, y = 420.0f + (i / 10) * 110.0f;
            p.drawBitmapRect(pictures[i], x, y, 88.0f, 66.0f, Toolkit::Painter::FILTERMODE_Linear);
        }
        p.restore();
    }

    // The scene's overlay: 2 panels with drop shadows, an icon and 30 text labels (default typeface).
    void drawShadowsAndLabels(Toolkit::Painter& p)
    {
        p.save();
        for (int i = 0; i < 2; ++i) {
            p.setShadow(8.0f, 4.0f, 6.0f, 0xa0000000u);
            p.setColor(0xff2e343cu);
            p.roundRect(120.0f + i * 420.0f, 150.0f, 340.0f, 180.0f, 12.0f, 12.0f);
            p.fill();
        }
        p.resetShadow();
        if (!icon.parsed())
            icon.initFromString(kIcon);
        p.drawSVGRect(icon, 140.0f, 170.0f, 48.0f, 48.0f);
        p.setTextSize(13.0f);
        for (int i = 0; i < 30; ++i) {
            p.setColor(i % 3 == 0 ? 0xffffd27au : 0xffe8ecf0u);
            p.setTextAlign(i % 3);
            // Per panel 3 columns of 5 labels, each elided to its column.
            const int panel = i / 15, column = i % 3, row = (i % 15) / 3;
            const float x = 135.0f + panel * 420.0f + column * 105.0f, y = 228.0f + row * 19.0f;
            p.fillTextRect(p.elidedText("Label " + std::to_string(i) + (row % 2 ? " Early Reflections" : " Gain"), 100), x,
                           y, 100.0f, 16.0f);
        }
        p.restore();
    }

    static constexpr const char* kIcon =
        R"~(<svg width="24" height="24" viewBox="0 0 24 24"><circle cx="12" cy="12" r="10" fill="#3a7bd5" stroke="#fff" )~"
        R"~(stroke-width="1.5"/><path d="M8 7v10l9-5z" fill="#fff"/></svg>)~";

private:
    static std::uint32_t colour(int seed)
    {
        const double h = std::fmod(seed * 0.61803398875, 1.0) * 6.0;
        const double f = h - std::floor(h);
        const int sector = static_cast<int>(h);
        double r = 0, g = 0, b = 0;
        switch (sector) {
        case 0: r = 1, g = f; break;
        case 1: r = 1 - f, g = 1; break;
        case 2: g = 1, b = f; break;
        case 3: g = 1 - f, b = 1; break;
        case 4: r = f, b = 1; break;
        default: r = 1, b = 1 - f; break;
        }
        auto byte = [](double v) { return static_cast<std::uint32_t>(60 + 180 * v); };
        return (byte(r) << 16) | (byte(g) << 8) | byte(b);
    }

    std::vector<Toolkit::Bitmap> pictures;
    std::vector<Toolkit::Shader> shaders;
    Toolkit::SVG icon;
};

} // namespace gui_scene
