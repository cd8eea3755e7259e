#include "patch/ScaleObject.h"

namespace PRT
{

namespace
{
// Room for the input lists the scale objects ever receive (one element in
// this patch), reserved once so that no pass allocates.
constexpr std::size_t reservedElements = 8;
} // namespace

void ScaleObject::prepare (double newInLow, double newInHigh, double newOutLow, double newOutHigh)
{
    inLow = newInLow;
    inHigh = newInHigh;
    outLow = newOutLow;
    outHigh = newOutHigh;

    input.reserve (reservedElements);
    output.reserve (reservedElements);
}

double ScaleObject::scale (double x) const noexcept
{
    const double range = inHigh - inLow;
    const double factor = range != 0.0 ? 1.0 / range : 0.0;
    return outLow + (x - inLow) * factor * (outHigh - outLow);
}

const patchlist& ScaleObject::process (double x) noexcept
{
    // Lengths within the reserved capacity: no allocation.
    input.length = 1;
    input[0] = x;

    const std::size_t n = input.size();
    output.length = n;

    for (std::size_t i = 0; i < n; ++i)
        output[i] = scale (input[i]);

    return output;
}

} // namespace PRT
