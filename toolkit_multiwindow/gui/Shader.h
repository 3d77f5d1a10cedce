#pragma once
// Toolkit::Shader (script class "Shader"): a list of gradient stops and the gradient last built from
// them. Script members: addColor, reset, createLinear, createRadial, createTwoPointConical, createSweep
// and the TILEMODE_ constants. Building replaces the built gradient (none when there are no stops or
// the geometry is not drawable); reset empties the stops and keeps the built gradient. Main thread.

#include "toolkit_multiwindow/gui/Gradient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Toolkit {

class Shader {
public:
    static constexpr int TILEMODE_Clamp = 0;
    static constexpr int TILEMODE_Repeat = 1;
    static constexpr int TILEMODE_Mirror = 2;

    virtual ~Shader() = default;

    void addColor(float position, std::uint32_t argb);
    void reset();
    void createLinear(float x0, float y0, float x1, float y1, int tileMode = TILEMODE_Clamp);
    void createRadial(float cx, float cy, float radius, int tileMode = TILEMODE_Clamp);
    void createTwoPointConical(float x0, float y0, float r0, float x1, float y1, float r1, int tileMode = TILEMODE_Clamp);
    // Clockwise from the positive x axis (y grows downwards), one full turn.
    void createSweep(float cx, float cy);

    const std::shared_ptr<const Gradient>& built() const { return gradient; }
    std::size_t stopCount() const { return colors.size(); }

private:
    void build(Gradient::Kind kind, const double (&geometry)[6], int tileMode);

    std::vector<std::uint32_t> colors;
    std::vector<float> positions;
    std::shared_ptr<const Gradient> gradient;
};

} // namespace Toolkit
