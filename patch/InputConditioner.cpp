#include "patch/InputConditioner.h"

#include "patch/detail/CoreMath.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

InputConditioner::Coefficients InputConditioner::makeHighpass (double sampleRate) noexcept
{
    const auto cutoffHz = std::min (highpassCutoffHz, sampleRate * 0.5);
    const auto w0 = sampleRate != 0.0 ? 2.0 * detail::pi * cutoffHz / sampleRate : 0.0;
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
    inputDcBlock = {};
}

void InputConditioner::reset() noexcept
{
    sections.fill ({});
    inputDcBlock = {};
}

namespace
{
// One high-pass section on one sample.
inline double runSection (const InputConditioner::Coefficients& c, double& x1, double& x2, double& y1, double& y2, double x) noexcept
{
    const auto y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}
} // namespace

double InputConditioner::processSample (double input) noexcept
{
    auto x = std::isfinite (input) ? input : 0.0;
    const auto& c = coefficients;

    for (auto& s : sections)
        x = runSection (c, s.x1, s.x2, s.y1, s.y2, x);

    return inputDcBlock.process (detail::clipToUnit (x));
}

void InputConditioner::processBlock (const double* input, double* output, std::size_t n) noexcept
{
    static_assert (numHighpassSections == 4);
    constexpr std::size_t skew = numHighpassSections - 1;

    if (n <= skew)
    {
        for (std::size_t i = 0; i < n; ++i)
            output[i] = processSample (input[i]);

        return;
    }

    // Each section waits only for its own previous sample and for the
    // section before it, so the sections run skewed: while section 1 takes
    // sample i, section 2 takes sample i - 1 and so on, four independent
    // filters at a time instead of four in a row. Every sample still meets
    // the sections in order, with the same arithmetic.
    const auto c = coefficients;
    auto s = sections;
    auto dcBlock = inputDcBlock;
    double out1 = 0, out2 = 0, out3 = 0; // what sections 1 to 3 handed on last

    const auto finish = [&] (double x, std::size_t i)
    { output[i] = dcBlock.process (detail::clipToUnit (x)); };

    const auto finite = [input] (std::size_t i)
    { return std::isfinite (input[i]) ? input[i] : 0.0; };

    // Filling: samples 0 to 2 enter, the later sections start one by one.
    out1 = runSection (c, s[0].x1, s[0].x2, s[0].y1, s[0].y2, finite (0));
    out2 = runSection (c, s[1].x1, s[1].x2, s[1].y1, s[1].y2, out1);
    out1 = runSection (c, s[0].x1, s[0].x2, s[0].y1, s[0].y2, finite (1));
    out3 = runSection (c, s[2].x1, s[2].x2, s[2].y1, s[2].y2, out2);
    out2 = runSection (c, s[1].x1, s[1].x2, s[1].y1, s[1].y2, out1);
    out1 = runSection (c, s[0].x1, s[0].x2, s[0].y1, s[0].y2, finite (2));

    for (std::size_t i = skew; i < n; ++i)
    {
        const auto last = runSection (c, s[3].x1, s[3].x2, s[3].y1, s[3].y2, out3);
        out3 = runSection (c, s[2].x1, s[2].x2, s[2].y1, s[2].y2, out2);
        out2 = runSection (c, s[1].x1, s[1].x2, s[1].y1, s[1].y2, out1);
        out1 = runSection (c, s[0].x1, s[0].x2, s[0].y1, s[0].y2, finite (i));
        finish (last, i - skew);
    }

    // Draining: the last three samples leave the later sections.
    finish (runSection (c, s[3].x1, s[3].x2, s[3].y1, s[3].y2, out3), n - 3);
    out3 = runSection (c, s[2].x1, s[2].x2, s[2].y1, s[2].y2, out2);
    out2 = runSection (c, s[1].x1, s[1].x2, s[1].y1, s[1].y2, out1);
    finish (runSection (c, s[3].x1, s[3].x2, s[3].y1, s[3].y2, out3), n - 2);
    out3 = runSection (c, s[2].x1, s[2].x2, s[2].y1, s[2].y2, out2);
    finish (runSection (c, s[3].x1, s[3].x2, s[3].y1, s[3].y2, out3), n - 1);

    sections = s;
    inputDcBlock = dcBlock;
}

} // namespace PRT
