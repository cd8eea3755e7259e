#include "patch/FeedbackDelayNetwork.h"

#include "patch/detail/CoreMath.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace corva
{

namespace
{
constexpr double msPerSecond = 1000.0;
constexpr double twoPi = 2.0 * M_PI;

// Each line's all-pass modulation runs (k - 1) / 16 of a cycle ahead of line
// 1's; the sixteen sines are rotations of one sine and cosine by these angles.
struct Rotation
{
    FeedbackDelayNetwork::LineValues cosine, sine;
};

const Rotation modulationOffsets = []
{
    Rotation r;

    for (std::size_t k = 0; k < FeedbackDelayNetwork::numLines; ++k)
    {
        const auto angle = twoPi * static_cast<double> (k) / static_cast<double> (FeedbackDelayNetwork::numLines);
        r.cosine[k] = std::cos (angle);
        r.sine[k] = std::sin (angle);
    }

    return r;
}();

std::uint64_t delaySizeFor (double seconds, double sampleRate) noexcept
{
    const auto samples = std::floor (seconds * sampleRate);
    return samples > 2.0 ? static_cast<std::uint64_t> (samples) : 2;
}
} // namespace

std::uint64_t FeedbackDelayNetwork::mainDelaySizeSamples (double sampleRate) noexcept
{
    return delaySizeFor (mainDelayMemorySeconds, sampleRate);
}

std::uint64_t FeedbackDelayNetwork::allpassDelaySizeSamples (double sampleRate) noexcept
{
    return delaySizeFor (allpassMemorySeconds, sampleRate);
}

std::uint64_t FeedbackDelayNetwork::memoryFramesFor (std::uint64_t sizeSamples) noexcept
{
    std::uint64_t frames = 1;

    while (frames < sizeSamples)
        frames *= 2;

    return frames;
}

void FeedbackDelayNetwork::prepare (double newSampleRate, std::size_t maxBlockSize) noexcept
{
    sampleRate = newSampleRate;

    mainDelays.setMaxDelay (mainDelaySizeSamples (sampleRate));

    for (auto& bank : allpasses)
        bank.setMaxDelay (allpassDelaySizeSamples (sampleRate));

    spreadRamp.prepare (sampleRate, maxBlockSize);
    baseDelayRamp.prepare (sampleRate, maxBlockSize);
    jitter.prepare (sampleRate, maxBlockSize);

    dcInput.fill (0);
    dcOutput.fill (0);
}

void FeedbackDelayNetwork::reset() noexcept
{
    mainDelays.resetPositions();

    for (auto& bank : allpasses)
        bank.resetPositions();

    spreadRamp.reset();
    baseDelayRamp.reset();
    jitter.reset();

    modulationPhase = 0;
    allpassLengths.fill (0);
    dampingState.fill (0);
    dcInput.fill (0);
    dcOutput.fill (0);
}

void FeedbackDelayNetwork::setMainDelayMemory (std::size_t line, double* data, std::uint64_t frames) noexcept
{
    assert (line < numLines);
    mainDelays.setMemory (line, data, frames);
}

void FeedbackDelayNetwork::setAllpassMemory (std::size_t line, std::size_t stage, double* data, std::uint64_t frames) noexcept
{
    assert (line < numLines && stage < allpasses.size());
    allpasses[stage].setMemory (line, data, frames);
}

FeedbackDelayNetwork::WetSample FeedbackDelayNetwork::processSample (double scaledInput,
                                                                     const LineValues& voiceParts,
                                                                     double rateFactor,
                                                                     const Settings& settings) noexcept
{
    spreadRamp.advance (settings.spread);
    baseDelayRamp.advance (settings.baseDelayMs);

    // Main-delay reads, with the common jitter in ms.
    const auto jitterMs = jitter.processSample (rateFactor * settings.jitterDepthMs);
    LineValues mainDelaySamples, mainOut;

    for (std::size_t k = 0; k < numLines; ++k)
        mainDelaySamples[k] = (jitterMs + lineDelayMs[k]) * sampleRate / msPerSecond;

    mainDelays.readLinear (mainDelaySamples, mainOut);

    if (sampleRate != 0.0)
        modulationPhase += settings.modRateHz / sampleRate;

    modulationPhase = detail::wrapIntoRange (modulationPhase, 1.0);

    const auto spread = spreadRamp.computeValue();
    const auto baseSamples = sampleRate * baseDelayRamp.computeValue() / msPerSecond;
    const auto depthSamples = sampleRate * settings.modDepthMs / msPerSecond;
    const auto maxAllpassSamples = maxAllpassSeconds * sampleRate;

    // sin (a + b) = sin a cos b + cos a sin b: two calls per sample instead of
    // sixteen; the lengths differ from sixteen direct sines only by rounding.
    const auto modulationAngle = twoPi * modulationPhase;
    const auto sinPhase = std::sin (modulationAngle);
    const auto cosPhase = std::cos (modulationAngle);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto modulation = sinPhase * modulationOffsets.cosine[k] + cosPhase * modulationOffsets.sine[k];
        auto length = (1.0 + allpassSpread[k] * spread) * baseSamples + depthSamples * modulation;
        length = length < 1.0 ? 1.0 : length;
        allpassLengths[k] = length > maxAllpassSamples ? maxAllpassSamples : length;
    }

    // The lines: input blend, then two all-passes of the same length. Both
    // all-pass banks move together, so they normally share one set of taps.
    const auto g = settings.allpassGain;
    const auto blend = settings.loopBlend;
    LineValues firstIn, firstDelayed, firstState, secondIn, secondDelayed, secondState, lineOut;

    allpasses[0].computeTaps (allpassLengths, firstTaps);
    const auto tapsAreShared = allpasses[1].isAlignedWith (allpasses[0]);

    for (std::size_t k = 0; k < numLines; ++k)
        firstIn[k] = mainOut[k] + scaledInput + blend * (voiceParts[k] - scaledInput);

    allpasses[0].read (firstTaps, firstDelayed);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        firstState[k] = firstIn[k] + g * firstDelayed[k];
        secondIn[k] = firstDelayed[k] - g * firstState[k];
    }

    allpasses[0].write (firstState);

    if (tapsAreShared)
    {
        allpasses[1].read (firstTaps, secondDelayed);
    }
    else
    {
        allpasses[1].computeTaps (allpassLengths, secondTaps);
        allpasses[1].read (secondTaps, secondDelayed);
    }

    for (std::size_t k = 0; k < numLines; ++k)
    {
        secondState[k] = secondIn[k] + g * secondDelayed[k];
        lineOut[k] = secondDelayed[k] - g * secondState[k];
    }

    allpasses[1].write (secondState);

    WetSample wet;
    auto left = 0.0, right = 0.0;

    for (std::size_t k = 0; k < numLines; k += 2)
    {
        left += lineOut[k];
        right += lineOut[k + 1];
    }

    wet.left = wetScale * left;
    wet.right = wetScale * right;

    // Feedback: matrix, damping low-pass, DC blocker (not on line 4),
    // recirculation, bounded.
    LineValues mixed, feedback;
    FeedbackMatrix::apply (lineOut, mixed);

    const auto damping = settings.damping;
    const auto recirculation = settings.recirculation;

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto f = mixed[k];
        const auto e = f + damping * (dampingState[k] - f);
        dampingState[k] = e;

        const auto o = e - dcInput[k] + dcBlockerPole * dcOutput[k];
        dcInput[k] = e;
        dcOutput[k] = o;
        feedback[k] = recirculation * o;
    }

    // Line 4 feeds back without its DC blocker (whose state is then unused).
    feedback[lineWithoutDcBlocker] = recirculation * dampingState[lineWithoutDcBlocker];

    for (auto& level : feedback)
        level = std::min (std::max (level, -maxRecirculationLevel), maxRecirculationLevel);

    mainDelays.write (feedback);
    mainDelays.advance();

    for (auto& bank : allpasses)
        bank.advance();

    return wet;
}

} // namespace corva
