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
    inputHighpass.fill ({});
    inputDcBlock = {};
}

namespace
{
inline double finiteOrZero (double x) noexcept { return std::isfinite (x) ? x : 0.0; }
} // namespace

double InputConditioner::processSample (double input) noexcept
{
    auto x = finiteOrZero (input);

    for (auto& section : inputHighpass)
        x = section.process (coefficients, x);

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
    auto sections = inputHighpass;
    auto dcBlock = inputDcBlock;
    std::array<double, skew> handedOn{}; // what sections 1 to 3 handed on last

    const auto enter = [&] (std::size_t i)
    { handedOn[0] = sections[0].process (c, finiteOrZero (input[i])); };

    const auto leave = [&] (std::size_t i)
    { output[i] = dcBlock.process (detail::clipToUnit (sections[skew].process (c, handedOn[skew - 1]))); };

    // Sections highest down to lowest (at least 1) each take what the one
    // before handed on in the previous step: the later ones go first.
    const auto passOn = [&] (std::size_t highest, std::size_t lowest)
    {
        for (auto k = highest; k >= lowest; --k)
            handedOn[k] = sections[k].process (c, handedOn[k - 1]);
    };

    // Filling: samples 0 to 2 enter, the later sections start one by one.
    for (std::size_t i = 0; i < skew; ++i)
    {
        passOn (i, 1);
        enter (i);
    }

    for (std::size_t i = skew; i < n; ++i)
    {
        leave (i - skew);
        passOn (skew - 1, 1);
        enter (i);
    }

    // Draining: the last three samples leave the later sections.
    for (std::size_t i = 0; i < skew; ++i)
    {
        leave (n - skew + i);
        passOn (skew - 1, i + 1);
    }

    inputHighpass = sections;
    inputDcBlock = dcBlock;
}

} // namespace PRT
