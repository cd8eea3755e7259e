#include "patch/TriggerPhasor.h"

#include "patch/detail/CoreMath.h"

#include <cmath>

namespace PRT
{

void TriggerPhasor::prepare (double sampleRate, std::size_t) noexcept
{
    triggerRateScale = sampleRate != 0.0 ? 1.0 / sampleRate : 0.0;
    rateFactor = 1;
    triggerPrevPhase = 0;
    heldOffset = initialHeldOffset;
}

void TriggerPhasor::reset() noexcept
{
    triggerPhase = 0;
    triggerPrevPhase = 0;
    rateFactor = 1;
    heldOffset = initialHeldOffset;
    triggerFlag = false;
}

bool TriggerPhasor::processSample (double rateHz, double uniformDraw, double rateSpreadOctaves) noexcept
{
    // A new factor is only drawn once the previous trigger has gone out, so
    // each interval between triggers runs at one rate.
    if (triggerFlag)
        rateFactor = std::exp2 (uniformDraw * rateSpreadOctaves);

    auto p = triggerPhase;

    if (p < 0.0)
        p += 1.0;

    if (p > 1.0)
        p -= 1.0;

    triggerPhase = p + rateHz * rateFactor * triggerRateScale;

    auto delta = p - triggerPrevPhase;
    triggerPrevPhase = p;

    // The step folded into [-0.5, 0.5): a wrap shows as a small positive step.
    if (delta < -0.5 || delta >= 0.5)
    {
        auto whole = detail::truncateToWhole (delta + 0.5);

        if (delta < -0.5)
            whole -= 1.0;

        delta -= whole;

        if (delta >= 0.5)
            delta -= 1.0;
    }

    const auto fraction = delta != 0.0 ? (p - (delta < 0.0 ? 1.0 : 0.0)) / delta : 0.0;
    const auto triggered = delta != 0.0 && fraction < 1.0;

    if (triggered)
        heldOffset = fraction;

    triggerFlag = triggered;
    return triggered;
}

} // namespace PRT
