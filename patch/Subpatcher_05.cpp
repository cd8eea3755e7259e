#include "patch/Subpatcher_05.h"

#include "patch/PatchTime.h"
#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

namespace
{
constexpr double quarterTurn = M_PI / 2.0;

void growZeroed (std::vector<double>& buffer, Index numFrames)
{
    if (buffer.size() < numFrames)
        buffer.resize (static_cast<std::size_t> (numFrames), 0.0);
}
} // namespace

double Subpatcher_05::crossfadeGain (double t) noexcept
{
    return (t > -1.0 && t < 1.0) ? std::cos (t * quarterTurn) : 0.0;
}

ParameterValue Subpatcher_05::convertFromNormalizedParameterValue (ParameterIndex, ParameterValue value) const
{
    return std::clamp (value, 0.0, 1.0);
}

void Subpatcher_05::initialize()
{
    currentTime = 0;
    sampleOffset = 0;
    sampleCounter = 0;
    blockSize = 0;
    maxBlockSize = 0;
    sampleRate = 44100.0;
    invSampleRate = 1.0 / 44100.0;
    signalsAllocated = false;
    hasCachedGains = false;
}

void Subpatcher_05::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool)
{
    if (newMaxBlockSize > maxBlockSize || !signalsAllocated)
    {
        growZeroed (zeroInput, newMaxBlockSize);
        growZeroed (dummyOutput, newMaxBlockSize);
        signalsAllocated = true;
    }

    if (newSampleRate != sampleRate || newMaxBlockSize != maxBlockSize)
    {
        blockSize = maxBlockSize = newMaxBlockSize;
        sampleRate = newSampleRate;
        invSampleRate = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    }
}

void Subpatcher_05::stampTime (MillisecondTime time) noexcept
{
    currentTime = time;
    const MillisecondTime engineTime = engine != nullptr ? engine->getCurrentTime() : time;
    sampleOffset = computeSampleOffset (time, engineTime, sampleRate, blockSize);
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
    blockSize = frames;
    stampTime (engine != nullptr ? engine->getCurrentTime() : currentTime);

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

void Subpatcher_05::sendParameter (ParameterIndex index, bool ignoreValue)
{
    if (auto* parent = getPatcher())
        parent->sendParameter (index + parameterOffset, ignoreValue);
}

PatcherInterface* Subpatcher_05::getPatcher() const
{
    return dynamic_cast<PatcherInterface*> (parentEventTarget);
}

void Subpatcher_05::processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue (index, value, time);
}

void Subpatcher_05::processParameterBangEvent (ParameterIndex index, MillisecondTime time)
{
    setParameterValue (index, getParameterValue (index), time);
}

void Subpatcher_05::processNormalizedParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValueNormalized (index, value, time);
}

void Subpatcher_05::processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time)
{
    stampTime (time);
    processOutletAtCurrentTime (sender, index, value);
}

} // namespace PRT
