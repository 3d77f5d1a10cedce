/*
 * Collects gradient stops in two parallel vectors and builds a Gradient from them when a create
 * call packs its geometry into six numbers. Each create replaces the built gradient using the
 * current stops, and the stops remain until reset.
 */
#include "toolkit_multiwindow/gui/Shader.h"

namespace Toolkit {

void Shader::addColor(float position, std::uint32_t argb)
{
    positions.push_back(position);
    colors.push_back(argb);
}

void Shader::reset()
{
    positions.clear();
    colors.clear();
}

void Shader::build(Gradient::Kind kind, const double (&geometry)[6], int tileMode)
{
    gradient = Gradient::make(kind, geometry, tileMode, colors, positions);
}

void Shader::createLinear(float x0, float y0, float x1, float y1, int tileMode)
{
    // Slots that a shape does not use are passed as 0.
    build(Gradient::Kind::Linear, {x0, y0, x1, y1, 0, 0}, tileMode);
}

void Shader::createRadial(float cx, float cy, float radius, int tileMode)
{
    build(Gradient::Kind::Radial, {cx, cy, radius, 0, 0, 0}, tileMode);
}

void Shader::createTwoPointConical(float x0, float y0, float r0, float x1, float y1, float r1, int tileMode)
{
    build(Gradient::Kind::TwoPointConical, {x0, y0, r0, x1, y1, r1}, tileMode);
}

void Shader::createSweep(float cx, float cy)
{
    // A sweep takes no tile mode from the caller and always clamps.
    build(Gradient::Kind::Sweep, {cx, cy, 0, 0, 0, 0}, Gradient::kClamp);
}

} // namespace Toolkit
