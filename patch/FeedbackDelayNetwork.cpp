#include "patch/FeedbackDelayNetwork.h"

#include "patch/detail/CoreMath.h"
#include "patch/detail/Prefetch.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace PRT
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

// A delay longer than the longest is held there, one below the minimum at the
// minimum; one that is not a number reads as the minimum.
inline double clampDelay (double delaySamples, double maxDelay, double minimum) noexcept
{
    return std::max (minimum, std::min (delaySamples, maxDelay));
}

// floor() of a read position, without a branch or an integer conversion so
// that it runs on vectors: adding and removing 1.5 x 2^52 rounds to the nearest
// integer (exact for the positions here, far below 2^51), and one step down
// corrects a rounding up.
inline double floorOfPosition (double position) noexcept
{
    constexpr double roundingShift = 0x1.8p52;
    const auto nearest = (position + roundingShift) - roundingShift;
    return nearest - static_cast<double> (nearest > position);
}

// Doubles per cache line.
constexpr std::int64_t samplesPerCacheLine = 8;

constexpr double lagrangeOuterWeight = 0.1666667;
constexpr double lagrangeInnerWeight = 0.5;

/** Reads memory (absent: 0) where the masked position may wrap. */
template <bool checkMemory>
inline double frameAt (const double* memory, std::int64_t position, std::int64_t mask) noexcept
{
    if constexpr (checkMemory)
        if (memory == nullptr)
            return 0.0;

    return memory[position & mask];
}
} // namespace

void FeedbackDelayNetwork::prepare (double newSampleRate, std::size_t) noexcept
{
    sampleRate = newSampleRate;
    dcInput.fill (0);
    dcOutput.fill (0);
}

void FeedbackDelayNetwork::reset() noexcept
{
    mainDelays.resetPositions();
    allpasses.resetPositions();
    modulationPhase = 0;
    allpassLengths.fill (0);
    dampingState.fill (0);
    dcInput.fill (0);
    dcOutput.fill (0);
}

void FeedbackDelayNetwork::setMainDelayMemory (std::size_t line, double* data, std::uint64_t frames) noexcept
{
    mainDelays.setMemory (0, line, data, frames);
}

void FeedbackDelayNetwork::setAllpassMemory (std::size_t line, std::size_t stage, double* data, std::uint64_t frames) noexcept
{
    allpasses.setMemory (stage, line, data, frames);
}

void FeedbackDelayNetwork::setMaxDelays (std::uint64_t mainDelaySamples, std::uint64_t allpassDelaySamples) noexcept
{
    mainDelays.setMaxDelay (mainDelaySamples);
    allpasses.setMaxDelay (allpassDelaySamples);
}

double FeedbackDelayNetwork::shortestMainDelay (std::size_t start, std::size_t length) const noexcept
{
    // The delay grows with the jitter, so the smallest jitter gives the
    // shortest; no clamp below 0 applies since the stretch's first read may
    // come right after a write.
    auto smallestJitter = blockInputs.jitterMs[start];

    for (auto i = start + 1; i < start + length; ++i)
        smallestJitter = std::min (smallestJitter, blockInputs.jitterMs[i]);

    return clampDelay ((smallestJitter + shortestLineDelayMs) * sampleRate / msPerSecond, mainDelays.getMaxDelay(), 0.0);
}

void FeedbackDelayNetwork::process (std::size_t n, const Settings& settings, double* wetLeft, double* wetRight) noexcept
{
    assert (n <= maxBlockSamples);
    n = std::min (n, maxBlockSamples);

    // Values every line uses: the modulation's sine and cosine (one pair per
    // sample; the lines take rotations of it) and the base length in samples.
    for (std::size_t i = 0; i < n; ++i)
    {
        if (sampleRate != 0.0)
            modulationPhase += settings.modRateHz / sampleRate;

        modulationPhase = detail::wrapIntoRange (modulationPhase, 1.0);

        const auto angle = twoPi * modulationPhase;
        modulationSin[i] = std::sin (angle);
        modulationCos[i] = std::cos (angle);
        baseSamples[i] = sampleRate * blockInputs.baseDelayMs[i] / msPerSecond;
    }

    depthSamples = sampleRate * settings.modDepthMs / msPerSecond;

    for (std::size_t start = 0; start < n;)
    {
        // What a line writes back reaches a read no sooner than the shortest
        // main delay; a stretch shorter than that can run line by line.
        auto length = n - start;

        if (!(shortestMainDelay (start, length) > static_cast<double> (length)))
            length = 1;

        prepareStretch (start, length);

        for (std::size_t k = 0; k < numLines; ++k)
        {
            if (mainDelays.hasAllMemory (k) && allpasses.hasAllMemory (k))
                runLine<false> (k, start, length, settings);
            else
                runLine<true> (k, start, length, settings);
        }

        runFeedback (start, length, settings, wetLeft, wetRight);

        mainDelays.advance (length);
        allpasses.advance (length);
        start += length;
    }
}

template <bool checkMemory>
void FeedbackDelayNetwork::runLine (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept
{
    const double* mainMemory = mainDelays.getMemory (0, line);
    double* firstMemory = allpasses.getMemory (0, line);
    double* secondMemory = allpasses.getMemory (1, line);

    const auto mainMask = mainDelays.getMask();
    const auto mainMax = mainDelays.getMaxDelay();
    const auto allpassMask = allpasses.getMask();
    const auto allpassMax = allpasses.getMaxDelay();
    const auto maxAllpassSamples = maxAllpassSeconds * sampleRate;

    const auto delayMs = lineDelayMs[line];
    const auto spreadFactor = allpassSpread[line];
    const auto rotationCos = modulationOffsets.cosine[line];
    const auto rotationSin = modulationOffsets.sine[line];
    const auto& in = blockInputs;
    const auto end = start + length;

    // Nothing but the all-passes' own memory carries from one sample to the
    // next, so the read positions and tap weights of the whole stretch are
    // worked out first, in loops without dependencies between samples.
    std::array<double, maxBlockSamples> mainPosition, allpassPosition, allpassLength{};

    for (auto i = start; i < end; ++i)
    {
        mainPosition[i] = mainBase[i] - clampDelay ((in.jitterMs[i] + delayMs) * sampleRate / msPerSecond, mainMax, mainMinimum[i]);

        // Base times spread, plus this line's rotation of the modulation.
        const auto modulation = modulationSin[i] * rotationCos + modulationCos[i] * rotationSin;
        auto l = (1.0 + spreadFactor * in.spread[i]) * baseSamples[i] + depthSamples * modulation;
        l = l < 1.0 ? 1.0 : l;
        l = l > maxAllpassSamples ? maxAllpassSamples : l;
        allpassLength[i] = l;
        allpassPosition[i] = allpassBase[i] - clampDelay (l, allpassMax, allpassMinimum[i]);
    }

    allpassLengths[line] = allpassLength[end - 1];

    std::array<double, maxBlockSamples> mainFloor, mainFraction, allpassFloor, allpassFraction;

    for (auto i = start; i < end; ++i)
    {
        mainFloor[i] = floorOfPosition (mainPosition[i]);
        mainFraction[i] = mainPosition[i] - mainFloor[i];
        allpassFloor[i] = floorOfPosition (allpassPosition[i]);
        allpassFraction[i] = allpassPosition[i] - allpassFloor[i];
    }

    // One four-point Lagrange tap serves both all-passes: same length, same positions.
    std::array<double, maxBlockSamples> w0, w1, w2, w3;

    for (auto i = start; i < end; ++i)
    {
        const auto f = allpassFraction[i];
        w0[i] = -lagrangeOuterWeight * f * (f - 1.0) * (f - 2.0);
        w1[i] = lagrangeInnerWeight * (f + 1.0) * (f - 1.0) * (f - 2.0);
        w2[i] = lagrangeInnerWeight * (f + 1.0) * f * (f - 2.0);
        w3[i] = lagrangeOuterWeight * (f + 1.0) * f * (f - 1.0);
    }

    // The writes land on memory last touched a whole memory length ago: ask
    // for the next stretch's lines now, so they are in the cache when needed.
    if constexpr (!checkMemory)
    {
        for (std::int64_t ahead = 0; ahead < std::int64_t (maxBlockSamples); ahead += samplesPerCacheLine)
        {
            detail::prefetchForWrite (firstMemory + ((allpassWrite[start] + std::int64_t (maxBlockSamples) + ahead) & allpassMask));
            detail::prefetchForWrite (secondMemory + ((allpassWrite[start] + std::int64_t (maxBlockSamples) + ahead) & allpassMask));
            detail::prefetchForWrite (mainMemory + ((mainWrite[start] + std::int64_t (maxBlockSamples) + ahead) & mainMask));
        }
    }

    const auto g = settings.allpassGain;
    const auto blend = settings.loopBlend;
    const auto& part = blockInputs.voiceParts[line];

    for (auto i = start; i < end; ++i)
    {
        // Main delay: linear interpolation behind the read position.
        // A position before 0 still wraps with the mask (through a signed integer).
        const auto mainIndex = static_cast<std::int64_t> (mainFloor[i]);
        const auto a = frameAt<checkMemory> (mainMemory, mainIndex, mainMask);
        const auto mainOut = a + mainFraction[i] * (frameAt<checkMemory> (mainMemory, mainIndex + 1, mainMask) - a);
        const auto x = mainOut + in.scaledInput[i] + blend * (part[i] - in.scaledInput[i]);

        const auto j = static_cast<std::int64_t> (allpassFloor[i]);
        const auto first = j & allpassMask;
        const auto tapAt = [&] (const double* memory)
        {
            // The four frames lie side by side unless they straddle the end.
            if (!checkMemory && first <= allpassMask - 3)
            {
                const auto* frames = memory + first;
                return w0[i] * frames[0] + w1[i] * frames[1] - w2[i] * frames[2] + w3[i] * frames[3];
            }

            return w0[i] * frameAt<checkMemory> (memory, j, allpassMask) + w1[i] * frameAt<checkMemory> (memory, j + 1, allpassMask) - w2[i] * frameAt<checkMemory> (memory, j + 2, allpassMask) + w3[i] * frameAt<checkMemory> (memory, j + 3, allpassMask);
        };

        const auto writePosition = allpassWrite[i];

        const auto d1 = tapAt (firstMemory);
        const auto h1 = x + g * d1;

        if (!checkMemory || firstMemory != nullptr)
            firstMemory[writePosition] = h1;

        const auto y1 = d1 - g * h1;

        const auto d2 = tapAt (secondMemory);
        const auto h2 = y1 + g * d2;

        if (!checkMemory || secondMemory != nullptr)
            secondMemory[writePosition] = h2;

        lineOut[i][line] = d2 - g * h2;
    }
}

void FeedbackDelayNetwork::prepareStretch (std::size_t start, std::size_t length) noexcept
{
    // Every line reads and writes at the same positions: sample by sample the
    // read position moves on, and the previous one becomes the write position.
    const auto mainMask = mainDelays.getMask();
    const auto allpassMask = allpasses.getMask();
    auto mainReader = mainDelays.getReadPosition();
    auto mainWriter = mainDelays.getWritePosition();
    auto allpassReader = allpasses.getReadPosition();
    auto allpassWriter = allpasses.getWritePosition();

    for (auto i = start; i < start + length; ++i)
    {
        mainBase[i] = static_cast<double> (mainReader + mainMask + 1);
        mainMinimum[i] = mainReader != mainWriter ? 1.0 : 0.0;
        allpassBase[i] = static_cast<double> (allpassReader + allpassMask + 1);
        allpassMinimum[i] = allpassReader + 1 != allpassWriter ? 1.0 : 0.0;
        allpassWrite[i] = allpassReader;
        mainWrite[i] = mainReader;

        mainWriter = mainReader;
        mainReader = (mainReader + 1) & mainMask;
        allpassWriter = allpassReader;
        allpassReader = (allpassReader + 1) & allpassMask;
    }
}

void FeedbackDelayNetwork::runFeedback (std::size_t start, std::size_t length, const Settings& settings, double* wetLeft, double* wetRight) noexcept
{
    const auto mask = mainDelays.getMask();
    auto writePosition = mainDelays.getReadPosition();
    const auto damping = settings.damping;
    const auto recirculation = settings.recirculation;

    for (auto i = start; i < start + length; ++i)
    {
        const auto& y = lineOut[i];

        auto left = 0.0, right = 0.0;

        for (std::size_t k = 0; k < numLines; k += 2)
        {
            left += y[k];
            right += y[k + 1];
        }

        wetLeft[i] = wetScale * left;
        wetRight[i] = wetScale * right;

        LineValues mixed, feedback;
        FeedbackMatrix::apply (y, mixed);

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

        // Line 4 feeds back without its DC blocker (whose state stays unused).
        feedback[lineWithoutDcBlocker] = recirculation * dampingState[lineWithoutDcBlocker];

        for (std::size_t k = 0; k < numLines; ++k)
        {
            auto* memory = mainDelays.getMemory (0, k);

            if (memory != nullptr)
                memory[writePosition] = std::min (std::max (feedback[k], -maxRecirculationLevel), maxRecirculationLevel);
        }

        writePosition = (writePosition + 1) & mask;
    }
}

} // namespace PRT
