#include "patch/genpatch.h"

#include "runtime/EngineInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PRT
{

namespace
{

void growZeroed (std::vector<double>& buffer, Index numFrames)
{
    // Never shrinks: a smaller block later still finds room.
    if (buffer.size() < numFrames)
        buffer.resize (static_cast<std::size_t> (numFrames), 0.0);
}

// Far beyond any memory, yet exactly representable and convertible.
constexpr double largestCount = 0x1p52;

} // namespace

Index genpatch::delaySizeSamples (double seconds, double rate) noexcept
{
    const double samples = std::floor (seconds * rate);

    // A rate of 0 (or one that is not a rate) gives the shortest line, rather
    // than an undefined conversion.
    if (!(samples >= 2.0))
        return 2;

    return static_cast<Index> (std::min (samples, largestCount));
}

Index genpatch::loopBufferFrames (double rate) noexcept
{
    const double frames = loopBufferSeconds * rate;

    if (!(frames >= 1.0))
        return 0;

    return static_cast<Index> (std::min (frames, largestCount));
}

Index genpatch::smallestPowerOfTwoAtLeast (Index n) noexcept
{
    Index p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void genpatch::prepareToProcess (number newSampleRate, Index newMaxBlockSize, bool force)
{
    if (newMaxBlockSize > maxBlockSize || !signalsAllocated)
    {
        growSignalBuffers (newMaxBlockSize);
        signalsAllocated = true;
    }

    const bool changed = newSampleRate != sampleRate || newMaxBlockSize != maxBlockSize;

    if (changed)
    {
        blockSize = maxBlockSize = newMaxBlockSize;
        sampleRate = newSampleRate;
        invSampleRate = sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    }

    const bool forceSetup = changed || force;

    if (forceSetup || !signalCoreSetUp)
    {
        setUpSignalCore();
        signalCoreSetUp = true;
    }

    if (forceSetup || !loopBufferSetUp)
    {
        setUpLoopBuffer();
        loopBufferSetUp = true;
    }

    for (auto* subpatcher : subpatchers)
        subpatcher->prepareToProcess (newSampleRate, newMaxBlockSize, force);
}

void genpatch::growSignalBuffers (Index numFrames)
{
    for (auto& signal : signals)
        growZeroed (signal, numFrames);

    growZeroed (triggerRateSignal, numFrames);
    growZeroed (startBaseSignal, numFrames);
    growZeroed (zeroInput, numFrames);
    growZeroed (dummyOutput, numFrames);
}

void genpatch::setUpSignalCore()
{
    for (std::size_t d = 0; d < numDelays; ++d)
    {
        const double seconds = d < numLines ? mainDelaySeconds : allpassDelaySeconds;
        const Index size = delaySizeSamples (seconds, sampleRate);
        auto& memory = delayMemory[d];
        auto& view = delayViews[d];

        memory.maxDelay = size;

        if (view)
        {
            view = view->setSize (smallestPowerOfTwoAtLeast (size));

            if (engine != nullptr)
                engine->sendDataRefUpdated (static_cast<DataRefIndex> (d + 1));

            memory.mask = view->getSize() > 0 ? view->getSize() - 1 : 0;

            auto& ref = dataRefs[d + 1];
            if (ref.getData() != nullptr)
                std::memset (ref.getData(), 0, static_cast<std::size_t> (ref.getSizeInBytes()));
        }

        refreshDelayMemory (d);
    }

    // The glides rest at the values the parameters hold now, so that preparing
    // again (hosts do it on every start of playback) does not pull the base
    // delay and the spread down to 0 until their parameters next change.
    baseDelayRamp.settleAt (gen_01_baseDelay);
    spreadRamp.settleAt (gen_01_spread);

    // The smoother's time constant holds at every rate only if its pole
    // follows the rate.
    jitterPole = computeJitterPole (sampleRate);
    jitterPoleTime = jitterTimeConstantSeconds;

    prepareSignalCore();
}

void genpatch::setUpLoopBuffer()
{
    if (!loopBufferView)
        return;

    // A new size may bring new memory, or more of the old.
    isLoopBufferKnownClear = false;
    loopBufferView = loopBufferView->setSize (loopBufferFrames (sampleRate));

    if (engine != nullptr)
        engine->sendDataRefUpdated (loopBufferRefIndex);
}

} // namespace PRT
