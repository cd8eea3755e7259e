#pragma once

#include <cmath>
#include <cstddef>

namespace PRT
{

/**
    Copies n samples, replacing every non-finite one (a non-number or an
    infinity from the host) by 0, so that a single bad sample cannot settle
    in the loop buffer or the delay memories for good. in and out may be the
    same. Allocates nothing.
*/
inline void copyFiniteOrZero (const double* in, double* out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::isfinite (in[i]) ? in[i] : 0.0;
}

} // namespace PRT
