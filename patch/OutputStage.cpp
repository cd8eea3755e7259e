/*
 * Filters DC out of each channel, then clips; the filter state in outputDcBlock carries over
 * between calls, so a channel's blocks must come in order.
 */
#include "patch/OutputStage.h"

#include "patch/detail/CoreMath.h"

#include <cassert>

namespace PRT
{

void OutputStage::prepare (double, std::size_t) noexcept { reset(); }

void OutputStage::reset() noexcept { outputDcBlock.fill ({}); }

void OutputStage::processChannel (std::size_t channel, const double* in, double* out, std::size_t n) noexcept
{
    assert (channel < numChannels);

    // The state stays in a local, which the writes to out cannot touch.
    auto dcBlock = outputDcBlock[channel];

    // Clipping comes after the filter, so the clipped value never enters the filter's state.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = detail::clipToUnit (dcBlock.process (in[i]));

    outputDcBlock[channel] = dcBlock;
}

void OutputStage::processStereo (double* left, double* right, std::size_t n) noexcept
{
    auto leftDcBlock = outputDcBlock[0], rightDcBlock = outputDcBlock[1];

    for (std::size_t i = 0; i < n; ++i)
    {
        const auto l = leftDcBlock.process (left[i]);
        const auto r = rightDcBlock.process (right[i]);
        left[i] = detail::clipToUnit (l);
        right[i] = detail::clipToUnit (r);
    }

    // Without storing the locals back, the next block would filter from stale state.
    outputDcBlock[0] = leftDcBlock;
    outputDcBlock[1] = rightDcBlock;
}

} // namespace PRT
