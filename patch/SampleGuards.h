#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace PRT
{

/**
    The largest magnitude a sample may take where it enters the signal core or
    is written back into a main delay: 60 dB above full scale. Nothing a host
    legitimately sends comes near it, yet the filters ahead of each clip (the
    input high-pass, the output DC blocker) settle from it within a few
    milliseconds, where they would take seconds from a far larger sample.
*/
inline constexpr double maxSampleLevel = 1000.0;

/**
    Copies n samples, replacing every non-finite one (a non-number or an
    infinity from the host) by 0 and bounding every finite one to
    +-maxSampleLevel, so that a single bad sample can neither settle in the
    loop buffer or the delay memories for good nor hold the output at full
    scale: at worst it gives a click. Samples within the bound pass unchanged.
    in and out may be the same. Allocates nothing.
*/
inline void copyBoundedOrZero (const double* in, double* out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
    {
        // Both sides are computed and one is selected, so the loop has no
        // branch and vectorises.
        const auto x = in[i];
        const auto bounded = std::min (std::max (x, -maxSampleLevel), maxSampleLevel);
        out[i] = std::isfinite (x) ? bounded : 0.0;
    }
}

} // namespace PRT
