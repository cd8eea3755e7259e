#pragma once

#include <cstddef>

namespace corva
{

/**
    Glides a network setting (base delay, spread) to each new value along a
    straight line over 50 ms, starting from where the glide stood, so that
    all-pass lengths never jump. Audio thread only; allocates nothing.
*/
class DelayRamp
{
public:
    static constexpr double rampTimeMs = 50.0;

    /** Takes the rate for the glide's step and restarts the glide from 0 to 0
        (the value, the last input and the progress run on, so the output reads 0
        until the setting changes again).
    */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Every state zero, as a new instance; the step stays. */
    void reset() noexcept;

    /** Takes the setting at the start of a sample; a change (a non-number
        counts as none) starts a new glide from the current value.
    */
    void advance (double target) noexcept;

    /** The glide's value for this sample; it is also where the next glide starts. */
    double computeValue() noexcept;

    double getValue() const noexcept { return value; }

private:
    double lastTarget = 0;
    double from = 0;
    double to = 0;
    double progress = 0;
    double value = 0;
    double increment = 0;
};

} // namespace corva
