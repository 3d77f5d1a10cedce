#pragma once
// Toolkit::FontMetrics (script class "FontMetrics"): a font's metrics in pixels at its size, baseline at
// 0 and y growing downwards (top and ascent are negative for ordinary fonts). All 0 when new; the
// painter's text measuring fills them. Script members: the ten variables and height().

namespace Toolkit {

struct FontMetrics {
    float top = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    float bottom = 0.0f;
    float leading = 0.0f;
    float avgCharWidth = 0.0f;
    float maxCharWidth = 0.0f;
    float xMin = 0.0f;
    float xMax = 0.0f;
    float xHeight = 0.0f;

    float height() const { return bottom - top; }
};

} // namespace Toolkit
