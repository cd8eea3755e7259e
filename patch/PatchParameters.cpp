#include "patch/PatchParameters.h"

#include "patch/PatchTime.h"

#include <algorithm>

namespace PRT
{

const char* patchSwitchValueTexts[2] = {"0", "1"};

namespace
{

double clampToRange (const PatchParameter& parameter, double value) noexcept
{
    // Written out rather than with std::clamp so that a value that is not a
    // number passes through unchanged instead of depending on argument order.
    if (value < parameter.min)
        return parameter.min;

    if (value > parameter.max)
        return parameter.max;

    return value;
}

double clampToUnit (double value) noexcept
{
    if (value < 0.0)
        return 0.0;

    if (value > 1.0)
        return 1.0;

    return value;
}

/** Snaps a position in [0, 1] to a multiple of 1 / (steps - 1). */
double snapNormalised (const PatchParameter& parameter, double n) noexcept
{
    if (parameter.steps <= 1)
        return n;

    const double divisions = static_cast<double> (parameter.steps - 1);
    return roundHalfAwayFromZero (n * divisions) * (1.0 / divisions);
}

} // namespace

double constrainPatchParameter (const PatchParameter& parameter, double value) noexcept
{
    const double clamped = clampToRange (parameter, value);

    if (parameter.steps <= 1)
        return clamped;

    // The division by the step is a multiplication by its reciprocal, so that
    // the snapped values are the ones every caller of this patch sees.
    const double step = (parameter.max - parameter.min) / static_cast<double> (parameter.steps - 1);
    return parameter.min + step * roundHalfAwayFromZero ((clamped - parameter.min) * (1.0 / step));
}

double normalisePatchParameter (const PatchParameter& parameter, double value) noexcept
{
    const double n = (clampToRange (parameter, value) - parameter.min) / (parameter.max - parameter.min);
    return snapNormalised (parameter, n);
}

double denormalisePatchParameter (const PatchParameter& parameter, double normalisedValue) noexcept
{
    const double n = snapNormalised (parameter, clampToUnit (normalisedValue));
    return parameter.min + n * (parameter.max - parameter.min);
}

} // namespace PRT
