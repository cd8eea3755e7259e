#pragma once

#include "patch/detail/DoublePair.h"

namespace PRT::detail
{

/**
    The one-pole DC blocker of the signal core: y = x - x1 + pole x y1, with
    x1 and y1 the previous input and output. The input conditioner, the
    network's feedback and the output stage each keep their own.

    Sample is double or DoublePair (two blockers side by side, lane by lane
    the same arithmetic). Allocates nothing.
*/
template <typename Sample>
struct DcBlocker
{
    static constexpr double pole = 0.9997;

    Sample x1 = broadcastTo<Sample> (0.0); // previous input
    Sample y1 = broadcastTo<Sample> (0.0); // previous output

    Sample process (Sample x) noexcept
    {
        const auto y = x - x1 + broadcastTo<Sample> (pole) * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

} // namespace PRT::detail
