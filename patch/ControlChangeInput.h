#pragma once

#include "runtime/Types.h"

#include <cstdint>

namespace PRT
{

/**
    A MIDI control-change input of the patch: it takes control changes that
    pass its controller and channel filters, keeps the last controller value
    and that value scaled to about 0 .. 1, and names the parameter the value
    steers.

    Runs where the engine delivers MIDI (the audio thread); allocates nothing.
*/
struct ControlChangeInput
{
    /** Any controller or any channel. */
    static constexpr int anyFilter = -1;

    /** Scales a 7-bit controller value; a decimal constant slightly below 1/127. */
    static constexpr double defaultFactor = 0.007874015748;

    /** Bytes a control change has: status, controller number, value. */
    static constexpr Index messageLength = 3;

    /**
        True for a control change (status 0xB0 to 0xBF) whose channel (1 to 16)
        and controller number pass the filters. data must hold messageLength bytes.
    */
    bool accepts (const std::uint8_t* data) const noexcept
    {
        const int status = data[0];

        if (status < 0xB0 || status > 0xBF)
            return false;

        const int channel = (status & 0x0F) + 1;
        return (channelFilter == anyFilter || channelFilter == channel) && (controllerFilter == anyFilter || controllerFilter == data[1]);
    }

    /** Keeps the controller value and returns it scaled by the factor. */
    double receive (std::uint8_t controllerValue) noexcept
    {
        lastValue = controllerValue;
        normalisedValue = lastValue * factor;
        return normalisedValue;
    }

    ParameterIndex target = 0;
    int controllerFilter = 0;
    int channelFilter = anyFilter;
    double factor = defaultFactor;
    double lastValue = 0;
    double normalisedValue = 0;
};

} // namespace PRT
