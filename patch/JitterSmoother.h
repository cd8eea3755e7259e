#pragma once

#include <cstddef>

namespace corva
{

/**
    Smooths the main delays' jitter target (the trigger's random rate factor
    times the jitter depth, in ms) through three one-pole stages with a
    0.444 s time constant (a decay to 1e-4 in that time).

    The pole is computed once, in the first sample after reset(), from the
    rate of that moment; a later rate change keeps it, so the jitter's
    smoothing time scales with the ratio of the rates. Audio thread only;
    allocates nothing.
*/
class JitterSmoother
{
public:
    static constexpr double timeConstantSeconds = 0.444;

    /** ln (1e-4): the smoother decays to this fraction over the time constant. */
    static constexpr double logOfDecayTarget = -9.2103403719762;

    /** Stores the rate; the pole and the stages keep their values. */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Stages to 0 and the pole to be computed again on the next sample. */
    void reset() noexcept;

    /** Runs the three stages towards the target (ms); returns the smoothed jitter. */
    double processSample (double targetMs) noexcept;

    double getPole() const noexcept { return pole; }

private:
    double sampleRate = 0;
    double pole = 0;
    double poleTimeSeconds = 0; // the time constant the pole was computed for
    double stage1 = 0, stage2 = 0, stage3 = 0;
};

} // namespace corva
