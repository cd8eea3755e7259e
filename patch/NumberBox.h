#pragma once

#include <cmath>

namespace PRT
{

/**
    A number box of the patch: a value and a display format. Format 6 keeps
    fractions; every other format (0 to 5) truncates values toward zero.
*/
struct NumberBox
{
    static constexpr int keepFractions = 6;

    /** The value as this box's format shows it. */
    double applyFormat (double x) const noexcept { return format == keepFractions ? x : std::trunc (x); }

    /** Sets the format from a message payload: 6 above 6, else the payload
        clamped at 0 and truncated; a payload that is not a number counts as 0.
    */
    void setFormat (double payload) noexcept
    {
        if (payload > keepFractions)
            format = keepFractions;
        else if (payload > 0.0)
            format = static_cast<int> (payload);
        else
            format = 0;
    }

    double value = 0;
    int format = keepFractions;
};

} // namespace PRT
