#pragma once

#include "patch/PatchMessages.h"
#include "runtime/Types.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace PRT
{
class EngineInterface;
class EventTarget;
} // namespace PRT

namespace PRT
{

/**
    Sixteen samplers that take one value per interval (1 ms) from the voices'
    read positions and window levels and post each to the patch itself as a
    clock event with value, stamped at the end of the block, so the engine
    hands them back at the start of the next block for the displays.

    Sampler order (and the order in which a block's values are posted):
    read positions of voices 1..8, then window levels of voices 1..8.
    Audio thread only; allocates nothing (posting goes through the engine).
*/
class DisplaySamplers
{
public:
    static constexpr std::size_t numSamplers = numDisplaySamplers;
    static constexpr double defaultIntervalMs = 1.0;

    /** The clock id under which a sampler posts: the one the patch turns
        into that sampler's display message when it comes back.
    */
    static constexpr ClockId clockIdOf (std::size_t sampler) noexcept { return displayClockMessages[sampler].clockId; }

    /** Where a block's values are posted: the engine and the patch's event face. */
    struct Destination
    {
        PRT::EngineInterface* engine = nullptr;
        PRT::EventTarget* target = nullptr;
    };

    DisplaySamplers() noexcept { reset(); }

    /** Counts and next times to 0, every interval 1 ms. */
    void reset() noexcept;

    /** Nothing depends on a prepared rate: each block passes its own. */
    void prepare (double, std::size_t) noexcept {}

    /**
        Runs every sampler over one block of n samples of its source (table
        order). blockStartMs is the block's engine time; each value is stamped
        blockStartMs + n x 1000 x invSampleRate. Without an engine nothing is
        posted, but the samplers still count.
    */
    void processBlock (const std::array<const double*, numSamplers>& sources,
                       std::size_t n,
                       PRT::MillisecondTime blockStartMs,
                       double sampleRate,
                       double invSampleRate,
                       const Destination& destination) noexcept;

    void setInterval (std::size_t sampler, double newIntervalMs) noexcept { samplerInterval[sampler] = newIntervalMs; }
    std::int64_t getCount (std::size_t sampler) const noexcept { return samplerCount[sampler]; }
    double getNextTime (std::size_t sampler) const noexcept { return samplerNextTime[sampler]; }

private:
    std::array<double, numSamplers> samplerInterval{}; // ms
    std::array<double, numSamplers> samplerNextTime{}; // in samples of the running count
    std::array<std::int64_t, numSamplers> samplerCount{};
};

} // namespace PRT
