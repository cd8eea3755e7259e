#include "patch/Subpatcher_05.h"

#include "patch/detail/CoreConstants.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

namespace
{
constexpr double quarterTurn = detail::pi / 2.0;
} // namespace

double Subpatcher_05::crossfadeGain (double t) noexcept
{
    return (t > -1.0 && t < 1.0) ? std::cos (t * quarterTurn) : 0.0;
}

void Subpatcher_05::initialize()
{
    SubpatcherBase::initialize();
    hasCachedGains = false;
}

void Subpatcher_05::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force)
{
    if (newMaxBlockSize > maxBlockSize || !signalsAllocated)
    {
        growZeroed (zeroInput, newMaxBlockSize);
        growZeroed (dummyOutput, newMaxBlockSize);
        signalsAllocated = true;
    }

    SubpatcherBase::prepareToProcess (newSampleRate, newMaxBlockSize, force);
}

void Subpatcher_05::crossfade (const double* dry, const double* wet, const double* mix, double* out, Index frames) noexcept
{
    for (Index i = 0; i < frames; ++i)
    {
        const auto m = mix[i];

        // The mix is a ramp that rests most of the time: the two cosines are
        // taken only when it moves. A non-number never matches and gives 0 gains.
        if (!hasCachedGains || m != cachedMix)
        {
            const auto x = std::max (m > 1.0 ? 1.0 : m, 0.0);
            cachedMix = m;
            cachedDryGain = crossfadeGain (x);
            cachedWetGain = crossfadeGain (x - 1.0);
            hasCachedGains = true;
        }

        out[i] = dry[i] * cachedDryGain + wet[i] * cachedWetGain;
    }
}

void Subpatcher_05::process (ConstSampleArray inputs, Index numIns, SampleArray outputs, Index numOuts, Index frames)
{
    beginBlock (frames);

    // Not prepared for a block this long (the main patch never asks for one):
    // silence rather than a read or write past the stand-in buffers.
    if (frames > zeroInput.size())
    {
        for (Index channel = 0; channel < numOuts && channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                std::fill_n (outputs[channel], frames, 0.0);

        sampleCounter += frames;
        return;
    }

    const auto input = [&] (Index channel)
    { return channel < numIns && inputs[channel] != nullptr ? inputs[channel] : zeroInput.data(); };
    const auto output = [&] (Index channel)
    { return channel < numOuts && outputs[channel] != nullptr ? outputs[channel] : dummyOutput.data(); };

    crossfade (input (dryLeftInput), input (wetLeftInput), input (mixInput), output (0), frames);
    crossfade (input (dryRightInput), input (wetRightInput), input (mixInput), output (1), frames);

    sampleCounter += frames;
}

} // namespace PRT
