#include "toolkit_multiwindow/gui/Gradient.h"

#include <algorithm>
#include <cmath>

namespace Toolkit {

std::shared_ptr<const Gradient> Gradient::make(Kind kind, const double (&geometry)[6], int tileMode,
                                               const std::vector<std::uint32_t>& colors,
                                               const std::vector<float>& positions)
{
    if (colors.empty() || colors.size() != positions.size())
        return nullptr;
    for (double value : geometry)
        if (!std::isfinite(value))
            return nullptr;
    if (kind == Kind::Radial && !(geometry[2] > 0.0))
        return nullptr;
    if (kind == Kind::TwoPointConical) {
        if (geometry[2] < 0.0 || geometry[5] < 0.0)
            return nullptr;
        if (geometry[0] == geometry[3] && geometry[1] == geometry[4] && geometry[2] == geometry[5])
            return nullptr;
    }

    std::shared_ptr<Gradient> gradient(new Gradient());
    gradient->gradientKind = kind;
    std::copy(std::begin(geometry), std::end(geometry), gradient->coordinates);
    gradient->tile = (tileMode == kRepeat || tileMode == kMirror) ? tileMode : kClamp;

    auto& stops = gradient->stopList;
    float previous = 0.0f;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        float position = positions[i];
        if (std::isnan(position))
            position = previous;
        position = std::clamp(position, previous, 1.0f);
        stops.push_back({position, colors[i]});
        previous = position;
    }
    if (stops.front().position > 0.0f)
        stops.insert(stops.begin(), GradientStop{0.0f, stops.front().color});
    if (stops.back().position < 1.0f)
        stops.push_back({1.0f, stops.back().color});
    return gradient;
}

std::uint32_t Gradient::colorAt(double t, float alpha) const
{
    if (!std::isfinite(t))
        t = 0.0;
    switch (tile) {
    case kRepeat: t -= std::floor(t); break;
    case kMirror: {
        double m = std::fmod(std::fabs(t), 2.0);
        t = m > 1.0 ? 2.0 - m : m;
        break;
    }
    default: t = std::clamp(t, 0.0, 1.0); break;
    }
    // The last stop at or before t, and the next one.
    std::size_t i = 0;
    while (i + 2 < stopList.size() && stopList[i + 1].position <= t)
        ++i;
    const GradientStop& a = stopList[i];
    const GradientStop& b = stopList[std::min(i + 1, stopList.size() - 1)];
    const double span = b.position - a.position;
    const double f = span > 0.0 ? std::clamp((t - a.position) / span, 0.0, 1.0) : (t >= b.position ? 1.0 : 0.0);
    auto channel = [&](int shift) {
        const double ca = (a.color >> shift) & 255;
        const double cb = (b.color >> shift) & 255;
        return ca + (cb - ca) * f;
    };
    const double outAlpha = channel(24) / 255.0 * std::clamp(alpha, 0.0f, 1.0f);
    auto premul = [&](double c) { return static_cast<std::uint32_t>(std::lround(c * outAlpha)); };
    return (static_cast<std::uint32_t>(std::lround(outAlpha * 255.0)) << 24) | (premul(channel(16)) << 16) |
           (premul(channel(8)) << 8) | premul(channel(0));
}

} // namespace Toolkit
