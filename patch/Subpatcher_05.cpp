#include "patch/Subpatcher_05.h"

#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>

namespace PRT
{

namespace
{
constexpr number initialSampleRate = 44100.0;
constexpr double quarterTurn = M_PI / 2.0;
} // namespace

double Subpatcher_05::crossfadeGain (double t) noexcept
{
    return (t > -1.0 && t < 1.0) ? std::cos (t * quarterTurn) : 0.0;
}

ParameterValue Subpatcher_05::convertFromNormalizedParameterValue (ParameterIndex, ParameterValue normalizedValue) const
{
    return std::clamp (normalizedValue, 0.0, 1.0);
}

void Subpatcher_05::initialize()
{
    currentTime = 0;
    sampleCounter = 0;
    sampleOffset = 0;
    blockSize = 0;
    maxBlockSize = 0;
    zeroInput.clear();
    zeroInput.shrink_to_fit();
    dummyOutput.clear();
    dummyOutput.shrink_to_fit();
    buffersAllocated = false;
    sampleRate = initialSampleRate;
    invSampleRate = 1.0 / initialSampleRate;
    hasCachedGains = false;
}

void Subpatcher_05::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool)
{
    if (newMaxBlockSize > zeroInput.size() || !buffersAllocated)
    {
        const auto size = std::max<std::size_t> (newMaxBlockSize, zeroInput.size());
        zeroInput.resize (size, 0.0);
        dummyOutput.resize (size, 0.0);
        buffersAllocated = true;
    }

    if (newSampleRate != sampleRate || newMaxBlockSize != maxBlockSize)
    {
        sampleRate = newSampleRate;
        maxBlockSize = newMaxBlockSize;
        blockSize = newMaxBlockSize;
        invSampleRate = 1.0 / newSampleRate;
    }
}

void Subpatcher_05::updateTime (MillisecondTime time) noexcept
{
    currentTime = time;

    const auto engineTime = engine != nullptr ? engine->getCurrentTime() : time;
    const auto offset = std::round ((time - engineTime) * sampleRate / 1000.0);
    const auto lastSample = blockSize > 0 ? static_cast<double> (blockSize - 1) : 0.0;
    sampleOffset = static_cast<SampleOffset> (std::clamp (std::isfinite (offset) ? offset : 0.0, 0.0, lastSample));
}

void Subpatcher_05::crossfadeChannel (const double* dry, const double* wet, const double* mixSignal, double* out, Index frames) noexcept
{
    for (Index i = 0; i < frames; ++i)
    {
        const auto m = mixSignal[i];

        // The ramped mix changes only while it moves, so the two cosines are
        // taken once per new value. A non-number never matches and gives 0 gains.
        if (!hasCachedGains || m != cachedMix)
        {
            auto x = m > 1.0 ? 1.0 : m;
            x = std::max (x, 0.0);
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
    if (!buffersAllocated)
        return;

    blockSize = frames;
    updateTime (engine != nullptr ? engine->getCurrentTime() : currentTime);

    // Missing channels are served by the stand-in buffers, which hold one
    // block of the largest prepared size: longer blocks go in pieces.
    const auto pieceSize = std::max<Index> (1, zeroInput.size());

    for (Index start = 0; start < frames; start += pieceSize)
    {
        const auto n = std::min (pieceSize, frames - start);

        std::array<const double*, numInputs> in{};
        std::array<double*, numOutputs> out{};

        for (Index c = 0; c < numInputs; ++c)
            in[c] = (c < numIns && inputs != nullptr && inputs[c] != nullptr) ? inputs[c] + start : zeroInput.data();

        for (Index c = 0; c < numOutputs; ++c)
            out[c] = (c < numOuts && outputs != nullptr && outputs[c] != nullptr) ? outputs[c] + start : dummyOutput.data();

        crossfadeChannel (in[dryLeft], in[wetLeft], in[mix], out[0], n);
        crossfadeChannel (in[dryRight], in[wetRight], in[mix], out[1], n);
    }

    sampleCounter += frames;
}

void Subpatcher_05::processNormalizedParameterEvent (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time)
{
    setParameterValueNormalized (index, normalizedValue, time);
}

void Subpatcher_05::processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue (index, value, time);
}

void Subpatcher_05::processParameterBangEvent (ParameterIndex index, MillisecondTime time)
{
    setParameterValue (index, getParameterValue (index), time);
}

void Subpatcher_05::processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time)
{
    updateTime (time);
    processOutletAtCurrentTime (sender, index, value);
}

void Subpatcher_05::sendParameter (ParameterIndex index, bool ignoreValue)
{
    if (parentPatcher != nullptr)
        parentPatcher->sendParameter (index + parameterOffset, ignoreValue);
}

} // namespace PRT
