#include "patch/OutputStage.h"

#include "patch/detail/CoreMath.h"

#include <cassert>

namespace PRT
{

void OutputStage::prepare (double, std::size_t) noexcept { reset(); }

void OutputStage::reset() noexcept { blockers.fill ({}); }

void OutputStage::processChannel (std::size_t channel, const double* in, double* out, std::size_t n) noexcept
{
    assert (channel < numChannels);
    auto& b = blockers[channel];

    // The state stays in locals, which the writes to out cannot touch.
    auto x1 = b.x1, y1 = b.y1;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = in[i];
        const auto y = x - x1 + dcBlockerPole * y1;
        x1 = x;
        y1 = y;
        out[i] = detail::clipToUnit (y);
    }

    b.x1 = x1;
    b.y1 = y1;
}

void OutputStage::processStereo (double* left, double* right, std::size_t n) noexcept
{
    auto leftX1 = blockers[0].x1, leftY1 = blockers[0].y1;
    auto rightX1 = blockers[1].x1, rightY1 = blockers[1].y1;

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto l = left[i], r = right[i];
        const auto leftY = l - leftX1 + dcBlockerPole * leftY1;
        const auto rightY = r - rightX1 + dcBlockerPole * rightY1;
        leftX1 = l;
        leftY1 = leftY;
        rightX1 = r;
        rightY1 = rightY;
        left[i] = detail::clipToUnit (leftY);
        right[i] = detail::clipToUnit (rightY);
    }

    blockers[0] = {leftX1, leftY1};
    blockers[1] = {rightX1, rightY1};
}

} // namespace PRT
