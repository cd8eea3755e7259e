/*
 * Moves a linear glide in two steps per sample: advance() updates progress, then computeValue()
 * stores the output, from which a change in a later sample starts.
 */
#include "patch/DelayRamp.h"

#include <algorithm>

namespace corva
{

void DelayRamp::prepare (double sampleRate, std::size_t) noexcept
{
    // At 48000 Hz this is 1/2400, so a glide takes 2400 samples.
    increment = sampleRate != 0.0 ? (1000.0 / sampleRate) / rampTimeMs : 0.0;
    from = 0;
    to = 0;
}

void DelayRamp::reset() noexcept
{
    lastTarget = from = to = progress = value = 0;
}

void DelayRamp::advance (double target) noexcept
{
    const auto difference = target - lastTarget;
    const auto changed = difference > 0.0 || difference < 0.0;
    lastTarget = target;

    if (changed)
    {
        from = value;
        to = target;
        progress = increment;
    }
    else
    {
        progress += increment;
    }
}

double DelayRamp::computeValue() noexcept
{
    value = from + (to - from) * std::clamp (progress, 0.0, 1.0);
    return value;
}

} // namespace corva
