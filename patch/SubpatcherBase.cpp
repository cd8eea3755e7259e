/*
 * Keeps the clock and block bookkeeping that derived subpatchers build on, and routes incoming
 * events. A timed outlet event is stamped first and then handed to a handler that takes no time
 * and reads it from the members. Parameter events end in the virtual setters, which decide what a
 * value does. Reports travel the other way, up to the parent.
 */
#include "patch/SubpatcherBase.h"

#include "patch/PatchTime.h"
#include "runtime/EngineInterface.h"

#include <algorithm>

namespace PRT
{

ParameterValue SubpatcherBase::convertFromNormalizedParameterValue (ParameterIndex, ParameterValue value) const
{
    return std::clamp (value, 0.0, 1.0);
}

void SubpatcherBase::initialize()
{
    currentTime = 0;
    sampleOffset = 0;
    sampleCounter = 0;
    blockSize = 0;
    maxBlockSize = 0;
    sampleRate = 44100.0;
    invSampleRate = 1.0 / 44100.0;
    signalsAllocated = false;
}

void SubpatcherBase::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool)
{
    // The force flag has no effect here. After a change blockSize holds the maximum until
    // beginBlock() records a real length.
    if (newSampleRate != sampleRate || newMaxBlockSize != maxBlockSize)
    {
        blockSize = maxBlockSize = newMaxBlockSize;
        sampleRate = newSampleRate;
        invSampleRate = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    }
}

void SubpatcherBase::stampTime (MillisecondTime time) noexcept
{
    currentTime = time;
    // Without an engine the entry counts as happening now, as both times are equal.
    const MillisecondTime engineTime = engine != nullptr ? engine->getCurrentTime() : time;
    sampleOffset = computeSampleOffset (time, engineTime, sampleRate, blockSize);
}

void SubpatcherBase::beginBlock (Index frames) noexcept
{
    // Set before stamping, because the sample offset is computed from the block size.
    blockSize = frames;
    stampTime (engine != nullptr ? engine->getCurrentTime() : currentTime);
}

void SubpatcherBase::growZeroed (std::vector<double>& buffer, Index numFrames)
{
    // Samples already there keep their values: growing from 64 to 256 appends 192 zeros.
    if (buffer.size() < numFrames)
        buffer.resize (static_cast<std::size_t> (numFrames), 0.0);
}

void SubpatcherBase::sendParameter (ParameterIndex index, bool ignoreValue)
{
    // Without a parent the report is dropped. With an offset of 10, index 3 goes up as 13.
    if (auto* parent = getPatcher())
        parent->sendParameter (index + parameterOffset, ignoreValue);
}

PatcherInterface* SubpatcherBase::getPatcher() const
{
    return dynamic_cast<PatcherInterface*> (parentEventTarget);
}

void SubpatcherBase::processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValue (index, value, time);
}

void SubpatcherBase::processParameterBangEvent (ParameterIndex index, MillisecondTime time)
{
    // Sets the current value again, so a derived setter runs its effects once more.
    setParameterValue (index, getParameterValue (index), time);
}

void SubpatcherBase::processNormalizedParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    setParameterValueNormalized (index, value, time);
}

void SubpatcherBase::processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time)
{
    stampTime (time);
    processOutletAtCurrentTime (sender, index, value);
}

} // namespace PRT
