/*
 * Smooths a millisecond target through three one-pole stages in series, sharing one cached pole.
 */
#include "patch/JitterSmoother.h"

#include <cmath>

namespace corva
{

void JitterSmoother::prepare (double newSampleRate, std::size_t) noexcept { sampleRate = newSampleRate; }

void JitterSmoother::reset() noexcept
{
    pole = 0;
    // Forces the next sample to recompute the pole when the time constant is nonzero.
    poleTimeSeconds = 0;
    stage1 = stage2 = stage3 = 0;
}

double JitterSmoother::processSample (double targetMs) noexcept
{
    if (poleTimeSeconds != timeConstantSeconds)
    {
        const auto timeSamples = timeConstantSeconds * sampleRate;
        // A zero length gives pole 1, hence gain 0: the stages hold their values.
        pole = timeSamples != 0.0 ? std::exp (logOfDecayTarget / timeSamples) : 1.0;
        poleTimeSeconds = timeConstantSeconds;
    }

    // Pole 0.9 gives gain 0.1; they sum to 1, so a constant target settles at itself.
    const auto gain = 1.0 - std::fabs (pole);
    stage1 = gain * targetMs + pole * stage1;
    stage2 = gain * stage1 + pole * stage2;
    stage3 = gain * stage2 + pole * stage3;
    return stage3;
}

} // namespace corva
