#pragma once

#include "patch/detail/CoreConstants.h"

namespace PRT
{

/**
    Glides a scalar input of the delay network to each new value over 50 ms:
    when the input changes, the ramp runs in a straight line from the value it
    had in the previous sample to the new input.

    advance() runs once per sample at the start of the sample, getValue() later
    in the same sample. Audio thread; allocates nothing.
*/
class ControlRamp
{
public:
    static constexpr double rampTimeMs = 50.0;

    /** Takes this sample's input and moves the ramp on by one sample. */
    void advance (double input, double sampleRate) noexcept
    {
        // A difference that is not a number counts as no change.
        const double difference = input - lastInput;
        const bool changed = difference > 0.0 || difference < 0.0;
        lastInput = input;

        const double increment = sampleRate != 0.0 ? (detail::msPerSecond / sampleRate) / rampTimeMs : 0.0;

        if (changed)
        {
            from = value;
            to = input;
            progress = increment;
        }
        else
        {
            progress += increment;
        }
    }

    /** The ramp's value in this sample; kept as the start of the next change. */
    double getValue() noexcept
    {
        const double t = progress < 0.0 ? 0.0 : (progress > 1.0 ? 1.0 : progress);
        value = from + (to - from) * t;
        return value;
    }

    /**
        Makes the ramp rest at the given input: no glide follows until the input
        changes again. The signal setup uses it so that preparing again never
        moves the ramp away from the parameter it follows.
    */
    void settleAt (double input) noexcept
    {
        lastInput = from = to = value = input;
        progress = 1.0;
    }

    /** Back to the state after initialisation: everything 0. */
    void clear() noexcept { lastInput = from = to = progress = value = 0.0; }

    double lastInput = 0;
    double from = 0;
    double to = 0;
    double progress = 0;
    double value = 0;
};

} // namespace PRT
