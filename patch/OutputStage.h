#pragma once

#include "patch/detail/DcBlocker.h"

#include <array>
#include <cstddef>

namespace PRT
{

/**
    The last stage of each output channel: a one-pole DC blocker (the network
    and the loop can carry an offset) followed by a hard clip to [-1, 1].
    Audio thread only; allocates nothing.
*/
class OutputStage
{
public:
    static constexpr std::size_t numChannels = 2;

    /** Clears both DC blockers (nothing depends on the rate). */
    void prepare (double sampleRate, std::size_t maxBlockSize) noexcept;

    /** Clears both DC blockers. */
    void reset() noexcept;

    /** DC-blocks and clips n samples of one channel; in and out may be the same. */
    void processChannel (std::size_t channel, const double* in, double* out, std::size_t n) noexcept;

    /** processChannel() of both channels in place, side by side (their
        filters then run at once). */
    void processStereo (double* left, double* right, std::size_t n) noexcept;

private:
    std::array<detail::DcBlocker<double>, numChannels> outputDcBlock{};
};

} // namespace PRT
