/*
 * Picks values from several signals at regular intervals and schedules them as engine events. Each
 * sampler's running count and next due position carry over between blocks, so its spacing does not
 * depend on the block size.
 */
#include "patch/DisplaySamplers.h"

#include "patch/detail/CoreConstants.h"
#include "runtime/EngineInterface.h"

#include <algorithm>

namespace PRT
{

void DisplaySamplers::reset() noexcept
{
    samplerInterval.fill (defaultIntervalMs);
    // With the count also 0, an active sampler fires on its first sample.
    samplerNextTime.fill (0);
    samplerCount.fill (0);
}

void DisplaySamplers::processBlock (const std::array<const double*, numSamplers>& sources,
                                    std::size_t n,
                                    PRT::MillisecondTime blockStartMs,
                                    double sampleRate,
                                    double invSampleRate,
                                    const Destination& destination) noexcept
{
    // Events from one block all carry this end time, wherever in the block their value was read.
    const auto blockEndMs = blockStartMs + static_cast<double> (n) * detail::msPerSecond * invSampleRate;

    for (std::size_t s = 0; s < numSamplers; ++s)
    {
        if (samplerInterval[s] <= 0.0)
            continue;

        const auto stepSamples = samplerInterval[s] * sampleRate * detail::secondsPerMs;
        const auto* source = sources[s];

        for (std::size_t i = 0; i < n;)
        {
            const auto position = static_cast<double> (samplerCount[s] + static_cast<std::int64_t> (i));
            const auto samplesToDue = samplerNextTime[s] - position;

            // Not due for a while: jump to just before it (never past it) instead
            // of testing every sample.
            if (samplesToDue > 3.0)
            {
                // Due in 100 samples, this skips 98 and leaves the last few to the exact test
                // below.
                i += static_cast<std::size_t> (std::min (samplesToDue - 2.0, static_cast<double> (n - i)));
                continue;
            }

            if (position >= samplerNextTime[s])
            {
                if (destination.engine != nullptr)
                    destination.engine->scheduleClockEventWithValue (destination.target, clockIdOf (s), blockEndMs, source[i]);

                // Counts from the due position, not the current one, so fractions do not add up to
                // drift: a step of 100.5 fires at 0, 101, 201, 302.
                samplerNextTime[s] += stepSamples;
            }

            ++i;
        }

        samplerCount[s] += static_cast<std::int64_t> (n);
    }
}

} // namespace PRT
