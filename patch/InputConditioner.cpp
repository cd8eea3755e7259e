#include "patch/InputConditioner.h"

#include "patch/detail/CoreMath.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

InputConditioner::Coefficients InputConditioner::makeHighpass (double sampleRate) noexcept
{
    const auto cutoffHz = std::min (highpassCutoffHz, sampleRate * 0.5);
    const auto w0 = sampleRate != 0.0 ? 2.0 * M_PI * cutoffHz / sampleRate : 0.0;
    const auto cosW0 = std::cos (w0);
    const auto alpha = std::sin (w0); // sin (w0) / (2 Q) with Q = 0.5
    const auto norm = (1.0 + alpha) != 0.0 ? 1.0 / (1.0 + alpha) : 0.0;

    Coefficients c;
    c.b0 = norm * (1.0 + cosW0) / 2.0;
    c.b1 = -norm * (1.0 + cosW0);
    c.b2 = c.b0;
    c.a1 = -2.0 * cosW0 * norm;
    c.a2 = norm * (1.0 - alpha);
    return c;
}

void InputConditioner::prepare (double sampleRate, std::size_t) noexcept
{
    coefficients = makeHighpass (sampleRate);
    dcX1 = 0;
    dcY1 = 0;
}

void InputConditioner::reset() noexcept
{
    sections.fill ({});
    dcX1 = 0;
    dcY1 = 0;
}

double InputConditioner::processSample (double input) noexcept
{
    auto x = std::isfinite (input) ? input : 0.0;
    const auto& c = coefficients;

    for (auto& s : sections)
    {
        const auto y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
        s.x2 = s.x1;
        s.x1 = x;
        s.y2 = s.y1;
        s.y1 = y;
        x = y;
    }

    x = detail::clipToUnit (x);

    const auto z = x - dcX1 + dcBlockerPole * dcY1;
    dcX1 = x;
    dcY1 = z;
    return z;
}

} // namespace PRT
