#pragma once

#include "patch/detail/CoreConstants.h"

#include <cmath>
#include <cstdint>

namespace PRT::detail
{

/** trunc() through a 64-bit integer where that is exact (the common case),
    which saves the bit juggling that trunc() costs without SSE4.1.
*/
inline double truncateToWhole (double x) noexcept
{
    constexpr double integerLimit = 4.0e18; // well inside the 64-bit range
    return (x > -integerLimit && x < integerLimit) ? static_cast<double> (static_cast<std::int64_t> (x)) : std::trunc (x);
}

/** floor(), likewise. */
inline double floorOf (double x) noexcept
{
    const auto whole = truncateToWhole (x);
    return whole > x ? whole - 1.0 : whole;
}

/**
    Brings x into [0, range) by whole multiples of range (range > 0). Values
    already inside are returned unchanged, so the common case costs two
    comparisons; a non-number stays a non-number.
*/
inline double wrapIntoRange (double x, double range) noexcept
{
    if (x < 0.0 || x >= range)
    {
        auto multiples = truncateToWhole (x / range);

        if (x < 0.0)
            multiples -= 1.0;

        x -= range * multiples;

        // The subtraction can round up to range itself.
        if (x >= range)
            x -= range;
    }

    return x;
}

/** The nearest integer, halves away from zero. */
inline double roundHalfAway (double x) noexcept { return std::round (x); }

/** Smallest magnitude the Gaussian draw takes a logarithm of; keeps the root finite. */
inline constexpr double gaussianMagnitudeFloor = 1.0e-10;

/**
    A normal deviate (standard deviation 1/sqrt (8)) from two uniform draws in
    [-1, 1): the angle comes from the first, the radius from the second.
*/
inline double gaussianFromUniforms (double angleDraw, double radiusDraw) noexcept
{
    const auto radiusSquared = -0.25 * std::log (std::fmax (gaussianMagnitudeFloor, std::fabs (radiusDraw)));
    const auto radius = radiusSquared > 0.0 ? std::sqrt (radiusSquared) : 0.0;
    return std::cos (pi * angleDraw) * radius;
}

/** Hard clip to [-1, 1]. */
inline double clipToUnit (double x) noexcept
{
    if (x > 1.0)
        return 1.0;

    return x < -1.0 ? -1.0 : x;
}

} // namespace PRT::detail
