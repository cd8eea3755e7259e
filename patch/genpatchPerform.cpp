#include "patch/genpatch.h"

#include "patch/SampleGuards.h"
#include "patch/ScopedFlushDenormals.h"
#include "patch/detail/CoreConstants.h"
#include "runtime/EngineInterface.h"

#include <algorithm>

namespace PRT
{

namespace
{
constexpr std::size_t numVoices = MicroLoopPlayer::numVoices;

// How the block loop uses the scratch signals.
enum ScratchSignal : std::size_t
{
    dryLeftSignal,
    dryRightSignal,
    coreInputSignal,
    mixSignal,
    recordGainSignal,
    overdubGainSignal,
    wetLeftSignal,
    wetRightSignal,
    firstReadPositionSignal,
    firstWindowLevelSignal = firstReadPositionSignal + numVoices,
    numUsedSignals = firstWindowLevelSignal + numVoices
};

static_assert (numUsedSignals <= genpatch::numScratchSignals);
static_assert (DisplaySamplers::numSamplers == 2 * numVoices);

// The noise generator behind the trigger's rate factor; the others form the
// voices' grain candidates.
constexpr std::size_t rateFactorNoise = 7;
static_assert (MicroLoopPlayer::numCandidateDraws == rateFactorNoise);
} // namespace

//==============================================================================
void genpatch::resetSignalCore() noexcept
{
    inputConditioner.reset();
    loopRecorder.reset();
    triggerPhasor.reset();
    microLoops.reset();
    jitterSmoother.reset();
    network.reset();
    recordGainSlide.reset();
    overdubGainSlide.reset();
    outputStage.reset();
    displaySamplers.reset();
}

void genpatch::prepareSignalCore() noexcept
{
    const auto blockSizeLimit = static_cast<std::size_t> (maxBlockSize);

    inputConditioner.prepare (sampleRate, blockSizeLimit);
    loopRecorder.prepare (sampleRate, blockSizeLimit);
    triggerPhasor.prepare (sampleRate, blockSizeLimit);
    microLoops.prepare (sampleRate, blockSizeLimit);
    jitterSmoother.prepare (sampleRate, blockSizeLimit);
    network.prepare (sampleRate, blockSizeLimit);
    network.setMaxDelays (mainDelayMemory (0).maxDelay, allpassDelayMemory (0, 0).maxDelay);
    outputStage.prepare (sampleRate, blockSizeLimit);
}

void genpatch::lendDelayMemoryToNetwork (std::size_t delay) noexcept
{
    const auto& memory = delayMemory[delay];

    if (delay < numLines)
        network.setMainDelayMemory (delay, memory.data, memory.frames);
    else
        network.setAllpassMemory ((delay - numLines) / 2, (delay - numLines) % 2, memory.data, memory.frames);
}

LoopBuffer genpatch::currentLoopBuffer() const noexcept
{
    if (!loopView)
        return {};

    return {loopView->getData(), loopView->getSize(), loopView->getChannels()};
}

//==============================================================================
void genpatch::process (ConstSampleArray inputs, Index numInputs, SampleArray outputs, Index numOutputs, Index frames)
{
    const ScopedFlushDenormals flushDenormals;

    // The recorder writes the loop buffer in every block.
    isLoopBufferKnownClear = false;

    const double* inLeft = numInputs >= 1 && inputs[0] != nullptr ? inputs[0] : nullptr;
    const double* inRight = numInputs >= 2 && inputs[1] != nullptr ? inputs[1] : nullptr;
    double* outLeft = numOutputs >= 1 && outputs[0] != nullptr ? outputs[0] : nullptr;
    double* outRight = numOutputs >= 2 && outputs[1] != nullptr ? outputs[1] : nullptr;

    // Never prepared: nothing to run the chain with.
    if (!signalsAllocated || zeroInput.empty())
    {
        blockSize = frames;
        stampTime (engine != nullptr ? engine->getCurrentTime() : currentTime);

        for (auto* out : {outLeft, outRight})
            if (out != nullptr)
                std::fill_n (out, frames, 0.0);

        sampleCounter += frames;
        return;
    }

    // A block longer than the buffers runs in pieces that fit them; each piece
    // is a block of its own, starting where the previous one ended.
    const auto pieceSize = static_cast<Index> (zeroInput.size());
    const auto blockTime = engine != nullptr ? engine->getCurrentTime() : currentTime;
    Index start = 0;

    do
    {
        const auto n = std::min (pieceSize, frames - start);
        const auto offset = [start] (auto* channel)
        { return channel != nullptr ? channel + start : nullptr; };

        processPiece (offset (inLeft), offset (inRight), offset (outLeft), offset (outRight), n, blockTime + static_cast<double> (start) * detail::msPerSecond * invSampleRate);
        start += n;
    } while (start < frames);
}

void genpatch::processPiece (const double* inLeft, const double* inRight, double* outLeft, double* outRight, Index n, MillisecondTime pieceTime) noexcept
{
    blockSize = n;
    currentTime = pieceTime;
    sampleOffset = 0;

    auto signal = [this] (std::size_t index)
    { return signals[index].data(); };

    // A sample that is not finite would stay in the loop and the delay lines for
    // good, and a huge finite one would ring in the filters ahead of the clips
    // (the output's DC blocker holds full scale for seconds): both are guarded
    // here, where the dry path and the core both take their input, so the two
    // always agree. (The copies also keep the chain independent of whether the
    // host's outputs alias its inputs.)
    copyBoundedOrZero (inLeft != nullptr ? inLeft : zeroInput.data(), signal (dryLeftSignal), n);
    copyBoundedOrZero (inRight != nullptr ? inRight : zeroInput.data(), signal (dryRightSignal), n);

    // Input stage: both channels to one core input.
    {
        const double* stageInputs[] = {signal (dryLeftSignal), signal (dryRightSignal)};
        double* const stageOutputs[] = {signal (coreInputSignal), dummyOutput.data()};
        preqLevel.process (stageInputs, 2, stageOutputs, 2, n);
    }

    mixRamp.run (signal (mixSignal), n, sampleCounter);

    std::fill_n (triggerRateSignal.data(), n, triggerRateValue);
    std::fill_n (startBaseSignal.data(), n, startBaseValue);
    recordGainSlide.process (recordGainTarget, signal (recordGainSignal), n);
    overdubGainSlide.process (overdubGainTarget, signal (overdubGainSignal), n);

    std::array<double*, numVoices> readPositions, windowLevels;

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        readPositions[v] = signal (firstReadPositionSignal + v);
        windowLevels[v] = signal (firstWindowLevelSignal + v);
    }

    gen_01_perform (signal (coreInputSignal),
                    triggerRateSignal.data(),
                    startBaseSignal.data(),
                    signal (recordGainSignal),
                    signal (overdubGainSignal),
                    gen_01_baseDelay,
                    gen_01_damping,
                    gen_01_loopBlend,
                    gen_01_voiceLength,
                    gen_01_jitterDepth,
                    gen_01_octaveJumps,
                    gen_01_startSpread,
                    gen_01_windowShape,
                    gen_01_rateSpread,
                    gen_01_spread,
                    gen_01_recirculation,
                    gen_01_allpassGain,
                    gen_01_modRate,
                    gen_01_modDepth,
                    signal (wetLeftSignal),
                    signal (wetRightSignal),
                    dummyOutput.data(),
                    readPositions.data(),
                    windowLevels.data(),
                    n);

    double* const left = outLeft != nullptr ? outLeft : dummyOutput.data();
    double* const right = outRight != nullptr ? outRight : dummyOutput.data();

    {
        const double* mixInputs[] = {signal (dryLeftSignal), signal (dryRightSignal), signal (wetLeftSignal), signal (wetRightSignal), signal (mixSignal)};
        double* const mixOutputs[] = {left, right};
        fullMix.process (mixInputs, Subpatcher_05::numInputs, mixOutputs, Subpatcher_05::numOutputs, n);
    }

    // One buffer for both channels (no outputs, or the host's choice) runs
    // channel after channel, the second on the first's result.
    if (left != right)
    {
        outputStage.processStereo (left, right, n);
    }
    else
    {
        outputStage.processChannel (0, left, left, n);
        outputStage.processChannel (1, right, right, n);
    }

    std::array<const double*, DisplaySamplers::numSamplers> samplerSources;

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        samplerSources[v] = readPositions[v];
        samplerSources[numVoices + v] = windowLevels[v];
    }

    displaySamplers.processBlock (samplerSources, n, currentTime, sampleRate, invSampleRate, {engine, this});

    sampleCounter += blockSize;
}

//==============================================================================
void genpatch::gen_01_perform (const double* input,
                               const double* triggerRate,
                               const double* startBase,
                               const double* recordGain,
                               const double* overdubGain,
                               double baseDelay,
                               double damping,
                               double loopBlend,
                               double voiceLength,
                               double jitterDepth,
                               double octaveJumps,
                               double startSpread,
                               double windowShape,
                               double rateSpread,
                               double spread,
                               double recirculation,
                               double allpassGain,
                               double modRate,
                               double modDepth,
                               double* wetLeft,
                               double* wetRight,
                               double* activeVoices,
                               double* const* readPositions,
                               double* const* windowLevels,
                               Index n) noexcept
{
    if (n == 0)
        return;

    const auto loop = currentLoopBuffer();
    const MicroLoopPlayer::Settings voiceSettings{voiceLength, octaveJumps, startSpread, windowShape};
    const FeedbackDelayNetwork::Settings networkSettings{damping, loopBlend, recirculation, allpassGain, modRate, modDepth};

    auto& networkInputs = network.inputs();
    constexpr auto stretchSamples = FeedbackDelayNetwork::maxBlockSamples;
    auto& draws = stretchSignals.draws;
    auto& conditioned = stretchSignals.conditioned;
    auto& heldOffsets = stretchSignals.heldOffsets;
    auto& triggers = stretchSignals.triggers;
    std::array<const double*, MicroLoopPlayer::numCandidateDraws> candidateDraws;
    std::array<VoiceSample, numVoices> voices;

    for (std::size_t g = 0; g < candidateDraws.size(); ++g)
        candidateDraws[g] = draws[g].data();

    static_assert (stretchSamples <= MicroLoopPlayer::maxStretchSamples);

    // The network takes a stretch of samples in one go. Before it, what does
    // not depend on the loop buffer runs stage by stage over the stretch (each
    // stage's samples depend on each other, not on the other stages'), the
    // voices' positions and windows included. Then the recorder writes and the
    // voices read the loop: each through the whole stretch where no voice
    // reads a frame written in it, sample by sample otherwise (a voice reads
    // the frame the recorder has just written).
    for (Index start = 0; start < n; start += stretchSamples)
    {
        const auto length = std::min<Index> (stretchSamples, n - start);

        for (std::size_t g = 0; g < numNoiseGenerators; ++g)
            for (Index j = 0; j < length; ++j)
                draws[g][j] = noise[g].nextUniform();

        inputConditioner.processBlock (input + start, conditioned.data(), length);

        for (Index j = 0; j < length; ++j)
            networkInputs.scaledInput[j] = FeedbackDelayNetwork::inputLevel * conditioned[j];

        for (Index j = 0; j < length; ++j)
        {
            baseDelayRamp.advance (baseDelay, sampleRate);
            spreadRamp.advance (spread, sampleRate);
            networkInputs.baseDelayMs[j] = baseDelayRamp.getValue();
            networkInputs.spread[j] = spreadRamp.getValue();
        }

        if (jitterPoleTime != jitterTimeConstantSeconds)
        {
            jitterPole = computeJitterPole (sampleRate);
            jitterPoleTime = jitterTimeConstantSeconds;
        }

        for (Index j = 0; j < length; ++j)
        {
            triggers[j] = triggerPhasor.processSample (triggerRate[start + j], draws[rateFactorNoise][j], rateSpread);
            heldOffsets[j] = triggerPhasor.getHeldOffset();
            networkInputs.jitterMs[j] = jitterSmoother.processSample (triggerPhasor.getRateFactor() * jitterDepth, jitterPole);
        }

        const auto& located = microLoops.locateStretch (loop, length, triggers.data(), candidateDraws, startBase + start, heldOffsets.data(), voiceSettings);

        // Where the recorder writes in this stretch: one frame after another.
        std::uint64_t firstWritten = 0;

        if (loop.isReadable() && loopRecorder.nextFramesSideBySide (loop, firstWritten) && MicroLoopPlayer::readsAvoid (loop, located, length, firstWritten, length))
        {
            // No voice reads a frame written in this stretch: the recorder
            // and the voices can each run through the stretch on their own.
            loopRecorder.writeBlock (loop, conditioned.data(), recordGain + start, overdubGain + start, length);

            for (std::size_t v = 0; v < numVoices; ++v)
                MicroLoopPlayer::renderVoice (loop, located, v, length, networkInputs.voiceParts[2 * v].data(), networkInputs.voiceParts[2 * v + 1].data());
        }
        else
        {
            for (Index j = 0; j < length; ++j)
            {
                const auto i = start + j;

                loopRecorder.advance (loop);
                loopRecorder.write (loop, conditioned[j], recordGain[i], overdubGain[i]);

                MicroLoopPlayer::renderSample (loop, located, j, voices);

                for (std::size_t v = 0; v < numVoices; ++v)
                {
                    networkInputs.voiceParts[2 * v][j] = voices[v].left;
                    networkInputs.voiceParts[2 * v + 1][j] = voices[v].right;
                }
            }
        }

        for (Index j = 0; j < length; ++j)
            activeVoices[start + j] = static_cast<double> (located.numSounding[j]);

        for (std::size_t v = 0; v < numVoices; ++v)
        {
            std::copy_n (located.readPosition[v].data(), length, readPositions[v] + start);
            std::copy_n (located.windowLevel[v].data(), length, windowLevels[v] + start);
        }

        network.process (length, networkSettings, wetLeft + start, wetRight + start);
    }

    // The recorder wrote (or would have written) the buffer: its content changed.
    if (loopView && loop.frames != 0 && loop.channels != 0)
        loopView->setTouched (true);
}

} // namespace PRT
