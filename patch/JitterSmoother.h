#pragma once

#include <cstddef>

namespace PRT
{

/**
    Smooths the main delays' jitter target (the trigger's random rate factor
    times the jitter depth, in ms) through three one-pole stages in series, so
    the delay lengths drift instead of stepping at every trigger.

    The pole comes from the owner, which computes it for the sample rate.
    Audio thread only; allocates nothing.
*/
class JitterSmoother
{
public:
    /** Nothing depends on the rate here: the stages keep their values. */
    void prepare (double, std::size_t) noexcept {}

    /** Every stage back to 0. */
    void reset() noexcept { jitterStage1 = jitterStage2 = jitterStage3 = 0; }

    /** Runs the three stages one sample towards targetMs; returns the smoothed jitter in ms. */
    double processSample (double targetMs, double pole) noexcept
    {
        const auto gain = 1.0 - (pole < 0.0 ? -pole : pole);
        jitterStage1 = gain * targetMs + pole * jitterStage1;
        jitterStage2 = gain * jitterStage1 + pole * jitterStage2;
        jitterStage3 = gain * jitterStage2 + pole * jitterStage3;
        return jitterStage3;
    }

    double getValue() const noexcept { return jitterStage3; }

private:
    double jitterStage1 = 0, jitterStage2 = 0, jitterStage3 = 0;
};

} // namespace PRT
