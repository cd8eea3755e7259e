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

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = in[i];
        const auto y = x - b.x1 + dcBlockerPole * b.y1;
        b.x1 = x;
        b.y1 = y;
        out[i] = detail::clipToUnit (y);
    }
}

} // namespace PRT
