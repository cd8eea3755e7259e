#pragma once

#include "patch/detail/CoreConstants.h"
#include "runtime/Types.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

/**
    Rounds to the nearest integer, halves away from zero, the way the patch
    rounds everywhere (sample offsets, step snapping): for d >= 0, c = ceil (d)
    and the result is c - 1 when c - d exceeds 0.5; negative values mirror.
*/
inline double roundHalfAwayFromZero (double d) noexcept
{
    if (d < 0.0)
        return -roundHalfAwayFromZero (-d);

    const double c = std::ceil (d);
    return c - d > 0.5 ? c - 1.0 : c;
}

/**
    The sample inside the current block at which an event stamped with the given
    time takes effect: (time - engineTime) in samples, rounded, limited to the
    block (0 .. blockSize - 1). A time that gives no finite offset counts as the
    block's start. Never fails; allocates nothing.
*/
inline SampleOffset computeSampleOffset (MillisecondTime time, MillisecondTime engineTime, number sampleRate, Index blockSize) noexcept
{
    const double d = roundHalfAwayFromZero ((time - engineTime) * sampleRate / detail::msPerSecond);
    const double lastSample = static_cast<double> (blockSize) - 1.0;

    // Limit in the double domain first, so that the conversion below is always defined.
    if (!(d > 0.0) || lastSample < 1.0)
        return 0;

    return static_cast<SampleOffset> (std::min (d, lastSample));
}

} // namespace PRT
