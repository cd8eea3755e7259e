#pragma once

#include <cstddef>

namespace PRT
{

/**
    The clock that starts micro-loop voices: a phasor at the trigger rate
    (times a random rate factor, renewed after every trigger) that fires in
    the sample in which its phase wraps, and reports how far into that sample
    the wrap lay. Audio thread only; allocates nothing.
*/
class TriggerPhasor
{
public:
    /** Takes the rate for the phase increment and restarts the wrap detector,
        the rate factor (1) and the held offset (one half). The phase itself
        runs on.
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Back to the state of a new instance: phase 0, factor 1, offset one
        half. The increment stays with the rate of the last prepare().
    */
    void reset() noexcept;

    /**
        Advances one sample. rateHz is the nominal trigger rate, uniformDraw a
        value in [-1, 1) drawn for this sample, rateSpreadOctaves the octave
        range of the random factor. Returns true when the phase wrapped in
        this sample.
    */
    bool processSample (double rateHz, double uniformDraw, double rateSpreadOctaves) noexcept;

    /** The random factor on the rate; the delay network's jitter follows it. */
    double getRateFactor() const noexcept { return rateFactor; }

    /** Fraction of the sample elapsed since the most recent wrap. */
    double getHeldOffset() const noexcept { return heldOffset; }

    static constexpr double initialHeldOffset = 0.5;

private:
    double triggerPhase = 0;
    double triggerPrevPhase = 0;
    double rateFactor = 1;
    double triggerRateScale = 0; // 1 / sample rate
    double heldOffset = initialHeldOffset;
    bool triggerFlag = false;
};

} // namespace PRT
