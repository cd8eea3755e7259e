#include "patch/FeedbackDelayNetwork.h"

#include "patch/detail/CoreMath.h"
#include "patch/detail/DoublePair.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace PRT
{

namespace
{
using detail::msPerSecond;
constexpr double twoPi = 2.0 * detail::pi;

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

constexpr double lagrangeOuterWeight = 0.1666667;
constexpr double lagrangeInnerWeight = 0.5;

/** The four-point Lagrange weights at fraction f; the tap subtracts the third. */
struct LagrangeWeights
{
    double w0, w1, w2, w3;
};

inline LagrangeWeights lagrangeWeights (double f) noexcept
{
    return {-lagrangeOuterWeight * f * (f - 1.0) * (f - 2.0),
            lagrangeInnerWeight * (f + 1.0) * (f - 1.0) * (f - 2.0),
            lagrangeInnerWeight * (f + 1.0) * f * (f - 2.0),
            lagrangeOuterWeight * (f + 1.0) * f * (f - 1.0)};
}

/** A line's main read position: its delay plus the jitter behind the base position. */
inline double mainReadPosition (double base, double jitterMs, double lineDelayMs, double sampleRate, double maxDelay, double minimum) noexcept
{
    return base - clampDelay ((jitterMs + lineDelayMs) * sampleRate / msPerSecond, maxDelay, minimum);
}

/** A line's all-pass length in samples: the base times spread plus its rotation of the modulation, kept in [1, maxSamples]. */
inline double allpassLengthSamples (double spreadFactor, double spread, double baseSamples, double depthSamples, double modulation, double maxSamples) noexcept
{
    auto l = (1.0 + spreadFactor * spread) * baseSamples + depthSamples * modulation;
    l = l < 1.0 ? 1.0 : l;
    return l > maxSamples ? maxSamples : l;
}

/** Reads memory (absent: 0) where the masked position may wrap. */
template <bool checkMemory>
inline double frameAt (const double* memory, std::int64_t position, std::int64_t mask) noexcept
{
    if constexpr (checkMemory)
        if (memory == nullptr)
            return 0.0;

    return memory[position & mask];
}

/** Whether each index is one above the one before it. */
inline bool stepsByOne (const std::int32_t* index, std::size_t length) noexcept
{
    // Gathered without an early exit, so that it runs on vectors.
    std::int32_t differences = 0;

    for (std::size_t n = 1; n < length; ++n)
        differences |= (index[n] - index[n - 1]) ^ 1;

    return differences == 0;
}

/** Whether two memories share no byte. */
inline bool apart (const double* a, std::int64_t aFrames, const double* b, std::int64_t bFrames) noexcept
{
    const auto x = reinterpret_cast<std::uintptr_t> (a), y = reinterpret_cast<std::uintptr_t> (b);
    return x + static_cast<std::uintptr_t> (aFrames) * sizeof (double) <= y || y + static_cast<std::uintptr_t> (bFrames) * sizeof (double) <= x;
}

/** A line's input: its main delay's output plus the blend of the input and
    its voice, where the frames read lie side by side (frames[n] and
    frames[n + 1] for sample n).
*/
void readMainSideBySide (std::size_t length,
                         const double* __restrict frames,
                         const double* __restrict fraction,
                         const double* __restrict input,
                         const double* __restrict part,
                         double blend,
                         double* __restrict x) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const auto a = frames[n];
        const auto mainOut = a + fraction[n] * (frames[n + 1] - a);
        x[n] = mainOut + input[n] + blend * (part[n] - input[n]);
    }
}

/** The same where every sample reads at a frame of its own. */
void readMainAnywhere (std::size_t length,
                       const double* __restrict memory,
                       std::int64_t mask,
                       const std::int32_t* __restrict index,
                       const double* __restrict fraction,
                       const double* __restrict input,
                       const double* __restrict part,
                       double blend,
                       double* __restrict x) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const std::int64_t j = index[n];
        const auto a = memory[j & mask];
        const auto mainOut = a + fraction[n] * (memory[(j + 1) & mask] - a);
        x[n] = mainOut + input[n] + blend * (part[n] - input[n]);
    }
}

/** The four Lagrange weights of each sample of a stretch. */
struct TapWeights
{
    const double* w0;
    const double* w1;
    const double* w2;
    const double* w3;

    TapWeights from (std::size_t n) const noexcept { return {w0 + n, w1 + n, w2 + n, w3 + n}; }
};

/**
    Both all-passes of a line where the frames read lie side by side
    (frames[n] to frames[n + 3] for sample n) and apart from the frames
    written: the arithmetic of the general loop, sample for sample, in a form
    the compiler runs on vectors. out takes every numLines-th entry.
*/
void runAllpassesSideBySide (std::size_t length,
                             const double* __restrict x,
                             const double* __restrict firstFrames,
                             const double* __restrict secondFrames,
                             double* __restrict firstWrite,
                             double* __restrict secondWrite,
                             const double* __restrict w0,
                             const double* __restrict w1,
                             const double* __restrict w2,
                             const double* __restrict w3,
                             double g,
                             double* __restrict out) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const auto d1 = w0[n] * firstFrames[n] + w1[n] * firstFrames[n + 1] - w2[n] * firstFrames[n + 2] + w3[n] * firstFrames[n + 3];
        const auto h1 = x[n] + g * d1;
        firstWrite[n] = h1;
        const auto y1 = d1 - g * h1;

        const auto d2 = w0[n] * secondFrames[n] + w1[n] * secondFrames[n + 1] - w2[n] * secondFrames[n + 2] + w3[n] * secondFrames[n + 3];
        const auto h2 = y1 + g * d2;
        secondWrite[n] = h2;
        out[n * FeedbackDelayNetwork::numLines] = d2 - g * h2;
    }
}

/**
    A whole line where every read lies side by side in memory and apart from
    the writes: the main delay, the blend, the tap weights and both
    all-passes in one loop, with the arithmetic of the separate steps.
*/
void runLineSideBySide (std::size_t length,
                        const double* __restrict mainFrames,
                        const double* __restrict mainFraction,
                        const double* __restrict input,
                        const double* __restrict part,
                        double blend,
                        const double* __restrict firstFrames,
                        const double* __restrict secondFrames,
                        double* __restrict firstWrite,
                        double* __restrict secondWrite,
                        const double* __restrict allpassFraction,
                        double g,
                        double* __restrict out) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const auto a = mainFrames[n];
        const auto mainOut = a + mainFraction[n] * (mainFrames[n + 1] - a);
        const auto x = mainOut + input[n] + blend * (part[n] - input[n]);

        const auto [w0, w1, w2, w3] = lagrangeWeights (allpassFraction[n]);

        const auto d1 = w0 * firstFrames[n] + w1 * firstFrames[n + 1] - w2 * firstFrames[n + 2] + w3 * firstFrames[n + 3];
        const auto h1 = x + g * d1;
        firstWrite[n] = h1;
        const auto y1 = d1 - g * h1;

        const auto d2 = w0 * secondFrames[n] + w1 * secondFrames[n + 1] - w2 * secondFrames[n + 2] + w3 * secondFrames[n + 3];
        const auto h2 = y1 + g * d2;
        secondWrite[n] = h2;
        out[n * FeedbackDelayNetwork::numLines] = d2 - g * h2;
    }
}

/** Both all-passes sample by sample, wherever the reads and writes fall. */
void runAllpassesAnywhere (std::size_t length,
                           const double* x,
                           double* firstMemory,
                           double* secondMemory,
                           std::int64_t mask,
                           const std::int32_t* index,
                           const std::int64_t* writePosition,
                           TapWeights w,
                           double g,
                           double* out) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const std::int64_t j = index[n];
        const auto first = j & mask;
        const auto tapAt = [&] (const double* memory)
        {
            // The four frames lie side by side unless they straddle the end.
            if (first <= mask - 3)
            {
                const auto* frames = memory + first;
                return w.w0[n] * frames[0] + w.w1[n] * frames[1] - w.w2[n] * frames[2] + w.w3[n] * frames[3];
            }

            return w.w0[n] * memory[j & mask] + w.w1[n] * memory[(j + 1) & mask] - w.w2[n] * memory[(j + 2) & mask] + w.w3[n] * memory[(j + 3) & mask];
        };

        const auto d1 = tapAt (firstMemory);
        const auto h1 = x[n] + g * d1;
        firstMemory[writePosition[n]] = h1;
        const auto y1 = d1 - g * h1;

        const auto d2 = tapAt (secondMemory);
        const auto h2 = y1 + g * d2;
        secondMemory[writePosition[n]] = h2;
        out[n * FeedbackDelayNetwork::numLines] = d2 - g * h2;
    }
}
} // namespace

void FeedbackDelayNetwork::prepare (double newSampleRate, std::size_t) noexcept
{
    sampleRate = newSampleRate;
    lineDcBlock.fill ({});
}

void FeedbackDelayNetwork::reset() noexcept
{
    mainDelays.resetPositions();
    allpasses.resetPositions();
    allpassPhase = 0;
    allpassLengths.fill (0);
    lineDamping.fill (0);
    lineDcBlock.fill ({});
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
            allpassPhase += settings.modRateHz / sampleRate;

        allpassPhase = detail::wrapIntoRange (allpassPhase, 1.0);

        const auto angle = twoPi * allpassPhase;
        modulationSin[i] = std::sin (angle);
        modulationCos[i] = std::cos (angle);
        baseSamples[i] = sampleRate * blockInputs.baseDelayMs[i] / msPerSecond;
    }

    depthSamples = sampleRate * settings.modDepthMs / msPerSecond;

    // The fast form of a line takes its read positions as 32-bit frame
    // indices, which needs every position in [0, 2^31): no delay longer than
    // its memory (a memory holds at most 2^30 frames). Its vector loops also
    // need the line's three memories apart.
    const auto mainFrames = mainDelays.getMask() + 1, allpassFrames = allpasses.getMask() + 1;
    const auto positionsFit = mainDelays.getMaxDelay() <= static_cast<double> (mainFrames) && allpasses.getMaxDelay() <= static_cast<double> (allpassFrames);

    for (std::size_t k = 0; k < numLines; ++k)
    {
        const auto* mainMemory = mainDelays.getMemory (0, k);
        const auto* firstMemory = allpasses.getMemory (0, k);
        const auto* secondMemory = allpasses.getMemory (1, k);

        fastLines[k] = positionsFit && mainMemory != nullptr && firstMemory != nullptr && secondMemory != nullptr && apart (firstMemory, allpassFrames, secondMemory, allpassFrames) && apart (firstMemory, allpassFrames, mainMemory, mainFrames) && apart (secondMemory, allpassFrames, mainMemory, mainFrames);
    }

    for (std::size_t start = 0; start < n;)
    {
        // What a line writes back reaches a read no sooner than the shortest
        // main delay; a stretch shorter than that can run line by line.
        auto length = n - start;
        const auto shortest = shortestMainDelay (start, length);

        // Shorter than the shortest delay over the whole rest of the block
        // is short enough for any part of it (the delay only grows with the
        // jitter's minimum over fewer samples).
        if (!(shortest > static_cast<double> (length)))
            length = shortest > 2.0 ? static_cast<std::size_t> (std::ceil (shortest)) - 1 : 1;

        prepareStretch (start, length);

        for (std::size_t k = 0; k < numLines; ++k)
        {
            if (fastLines[k])
                runLineFast (k, start, length, settings);
            else if (mainDelays.hasAllMemory (k) && allpasses.hasAllMemory (k))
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
    const auto g = settings.allpassGain;
    const auto blend = settings.loopBlend;
    const auto& in = blockInputs;
    const auto& part = blockInputs.voiceParts[line];

    // The general form, sample by sample: any memory may be absent and any
    // position may wrap.
    for (auto i = start; i < start + length; ++i)
    {
        // Main delay: linear interpolation behind the read position.
        // A position before 0 still wraps with the mask (through a signed integer).
        const auto mainPosition = mainReadPosition (mainBase[i], in.jitterMs[i], delayMs, sampleRate, mainMax, mainMinimum[i]);
        const auto mainFloor = floorOfPosition (mainPosition);
        const auto mainIndex = static_cast<std::int64_t> (mainFloor);
        const auto a = frameAt<checkMemory> (mainMemory, mainIndex, mainMask);
        const auto mainOut = a + (mainPosition - mainFloor) * (frameAt<checkMemory> (mainMemory, mainIndex + 1, mainMask) - a);
        const auto x = mainOut + in.scaledInput[i] + blend * (part[i] - in.scaledInput[i]);

        const auto modulation = modulationSin[i] * rotationCos + modulationCos[i] * rotationSin;
        const auto l = allpassLengthSamples (spreadFactor, in.spread[i], baseSamples[i], depthSamples, modulation, maxAllpassSamples);
        allpassLengths[line] = l;

        // One four-point Lagrange tap serves both all-passes: same length, same positions.
        const auto allpassPosition = allpassBase[i] - clampDelay (l, allpassMax, allpassMinimum[i]);
        const auto allpassFloor = floorOfPosition (allpassPosition);
        const auto [w0, w1, w2, w3] = lagrangeWeights (allpassPosition - allpassFloor);

        const auto j = static_cast<std::int64_t> (allpassFloor);
        const auto first = j & allpassMask;
        const auto tapAt = [&] (const double* memory)
        {
            // The four frames lie side by side unless they straddle the end.
            if (!checkMemory && first <= allpassMask - 3)
            {
                const auto* frames = memory + first;
                return w0 * frames[0] + w1 * frames[1] - w2 * frames[2] + w3 * frames[3];
            }

            return w0 * frameAt<checkMemory> (memory, j, allpassMask) + w1 * frameAt<checkMemory> (memory, j + 1, allpassMask) - w2 * frameAt<checkMemory> (memory, j + 2, allpassMask) + w3 * frameAt<checkMemory> (memory, j + 3, allpassMask);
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

void FeedbackDelayNetwork::runLineFast (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept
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

    const auto allpassLengthAt = [&] (std::size_t i)
    {
        const auto modulation = modulationSin[i] * rotationCos + modulationCos[i] * rotationSin;
        return allpassLengthSamples (spreadFactor, in.spread[i], baseSamples[i], depthSamples, modulation, maxAllpassSamples);
    };

    // Nothing but the all-passes' own memory carries from one sample to the
    // next, so the read positions and tap weights of the whole stretch are
    // worked out first, in a loop without dependencies between samples. The
    // positions lie in [0, 2^31) here: cutting off the fraction floors them.
    auto& mainIndex = scratch.mainIndex;
    auto& allpassIndex = scratch.allpassIndex;
    auto& mainFraction = scratch.mainFraction;
    auto& allpassFraction = scratch.allpassFraction;

    for (auto i = start; i < end; ++i)
    {
        const auto mainPosition = mainReadPosition (mainBase[i], in.jitterMs[i], delayMs, sampleRate, mainMax, mainMinimum[i]);
        const auto allpassPosition = allpassBase[i] - clampDelay (allpassLengthAt (i), allpassMax, allpassMinimum[i]);

        mainIndex[i] = static_cast<std::int32_t> (mainPosition);
        mainFraction[i] = mainPosition - static_cast<double> (mainIndex[i]);
        allpassIndex[i] = static_cast<std::int32_t> (allpassPosition);
        allpassFraction[i] = allpassPosition - static_cast<double> (allpassIndex[i]);
    }

    allpassLengths[line] = allpassLengthAt (end - 1);

    const auto n = static_cast<std::int64_t> (length);
    const auto* input = in.scaledInput.data() + start;
    const auto* part = in.voiceParts[line].data() + start;
    const auto g = settings.allpassGain;
    const auto* index = allpassIndex.data() + start;
    const auto* writes = allpassWrite.data() + start;

    // The main delay's frames lie side by side unless the delay moved across
    // a frame or the reads cross the end of the memory; so do the all-pass
    // frames, which must also stay apart from the frames written.
    const auto mainFirst = mainIndex[start] & mainMask;
    const auto mainSideBySide = mainFirst + n <= mainMask && stepsByOne (mainIndex.data() + start, length);
    const auto allpassSteady = stepsByOne (index, length);

    if (mainSideBySide && allpassSteady)
    {
        const auto readFirst = index[0] & allpassMask;
        const auto writeFirst = writes[0];
        const auto readLast = readFirst + n + 2;
        const auto writeLast = writeFirst + n - 1;

        if (readLast <= allpassMask && writeLast <= allpassMask && (readLast < writeFirst || writeLast < readFirst))
        {
            runLineSideBySide (length, mainMemory + mainFirst, mainFraction.data() + start, input, part, settings.loopBlend, firstMemory + readFirst, secondMemory + readFirst, firstMemory + writeFirst, secondMemory + writeFirst, allpassFraction.data() + start, g, &lineOut[start][line]);
            return;
        }
    }

    auto& x = scratch.x;
    auto& w0 = scratch.w0;
    auto& w1 = scratch.w1;
    auto& w2 = scratch.w2;
    auto& w3 = scratch.w3;

    for (std::size_t j = 0; j < length; ++j)
    {
        // One four-point Lagrange tap serves both all-passes: same length, same positions.
        const auto weights = lagrangeWeights (allpassFraction[start + j]);
        w0[j] = weights.w0;
        w1[j] = weights.w1;
        w2[j] = weights.w2;
        w3[j] = weights.w3;
    }

    if (mainSideBySide)
        readMainSideBySide (length, mainMemory + mainFirst, mainFraction.data() + start, input, part, settings.loopBlend, x.data());
    else
        readMainAnywhere (length, mainMemory, mainMask, mainIndex.data() + start, mainFraction.data() + start, input, part, settings.loopBlend, x.data());

    // The all-passes run in pieces within which the reads lie side by side;
    // a piece whose reads meet its writes, or that crosses the end of the
    // memory, runs sample by sample.
    const TapWeights w{w0.data(), w1.data(), w2.data(), w3.data()};

    for (std::size_t a = 0; a < length;)
    {
        auto b = length;

        if (!allpassSteady)
            for (b = a + 1; b < length && index[b] == std::int64_t{index[b - 1]} + 1;)
                ++b;

        const auto pieceLength = static_cast<std::int64_t> (b - a);
        const auto readFirst = index[a] & allpassMask;
        const auto writeFirst = writes[a];
        const auto readLast = readFirst + pieceLength + 2;
        const auto writeLast = writeFirst + pieceLength - 1;
        auto* out = &lineOut[start + a][line];

        if (readLast <= allpassMask && writeLast <= allpassMask && (readLast < writeFirst || writeLast < readFirst))
        {
            const auto piece = w.from (a);
            runAllpassesSideBySide (b - a, x.data() + a, firstMemory + readFirst, secondMemory + readFirst, firstMemory + writeFirst, secondMemory + writeFirst, piece.w0, piece.w1, piece.w2, piece.w3, g, out);
        }
        else
        {
            runAllpassesAnywhere (b - a, x.data() + a, firstMemory, secondMemory, allpassMask, index + a, writes + a, w.from (a), g, out);
        }

        a = b;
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
    using detail::DoublePair;
    using Pairs = FeedbackMatrix::Pairs;
    constexpr auto numPairs = FeedbackMatrix::numPairs;

    const auto mask = mainDelays.getMask();
    auto writePosition = mainDelays.getReadPosition();
    const auto damping = DoublePair::broadcast (settings.damping);
    const auto recirculation = DoublePair::broadcast (settings.recirculation);
    const auto highest = DoublePair::broadcast (maxSampleLevel), lowest = DoublePair::broadcast (-maxSampleLevel);

    // Line 4 is the second line of the second pair.
    static_assert (lineWithoutDcBlocker == 3);
    const auto withoutDcBlocker = DoublePair::broadcast (0.0) < DoublePair::of (0.0, 1.0);

    std::array<double*, numLines> memory;
    auto allMemory = true;

    for (std::size_t k = 0; k < numLines; ++k)
    {
        memory[k] = mainDelays.getMemory (0, k);
        allMemory = allMemory && memory[k] != nullptr;
    }

    // The lines run side by side in pairs, (1, 2) to (15, 16): every step
    // below is the scalar one, lane by lane.
    Pairs damped;
    std::array<detail::DcBlocker<DoublePair>, numPairs> dcBlock;

    for (std::size_t p = 0; p < numPairs; ++p)
    {
        const auto& a = lineDcBlock[2 * p];
        const auto& b = lineDcBlock[2 * p + 1];
        damped[p] = DoublePair::load (lineDamping.data() + 2 * p);
        dcBlock[p] = {DoublePair::of (a.x1, b.x1), DoublePair::of (a.y1, b.y1)};
    }

    for (auto i = start; i < start + length; ++i)
    {
        Pairs y;

        for (std::size_t p = 0; p < numPairs; ++p)
            y[p] = DoublePair::load (lineOut[i].data() + 2 * p);

        // Odd lines to the left, even lines to the right, each summed in line order.
        auto wet = DoublePair::broadcast (0.0);

        for (std::size_t p = 0; p < numPairs; ++p)
            wet = wet + y[p];

        wet = DoublePair::broadcast (wetScale) * wet;
        wet.storeFirst (wetLeft + i);
        wet.storeSecond (wetRight + i);

        Pairs feedback;
        FeedbackMatrix::apply (y, feedback);

        for (std::size_t p = 0; p < numPairs; ++p)
        {
            const auto f = feedback[p];
            const auto e = f + damping * (damped[p] - f);
            damped[p] = e;

            feedback[p] = recirculation * dcBlock[p].process (e);
        }

        // Line 4 feeds back without its DC blocker (whose state stays unused).
        feedback[1] = select (withoutDcBlocker, recirculation * damped[1], feedback[1]);

        for (std::size_t p = 0; p < numPairs; ++p)
            feedback[p] = minOf (highest, maxOf (lowest, feedback[p]));

        if (allMemory)
        {
            for (std::size_t p = 0; p < numPairs; ++p)
            {
                feedback[p].storeFirst (memory[2 * p] + writePosition);
                feedback[p].storeSecond (memory[2 * p + 1] + writePosition);
            }
        }
        else
        {
            for (std::size_t p = 0; p < numPairs; ++p)
            {
                double both[2];
                feedback[p].store (both);

                for (std::size_t lane = 0; lane < 2; ++lane)
                    if (auto* m = memory[2 * p + lane])
                        m[writePosition] = both[lane];
            }
        }

        writePosition = (writePosition + 1) & mask;
    }

    for (std::size_t p = 0; p < numPairs; ++p)
    {
        auto& a = lineDcBlock[2 * p];
        auto& b = lineDcBlock[2 * p + 1];
        damped[p].store (lineDamping.data() + 2 * p);
        dcBlock[p].x1.storeFirst (&a.x1);
        dcBlock[p].x1.storeSecond (&b.x1);
        dcBlock[p].y1.storeFirst (&a.y1);
        dcBlock[p].y1.storeSecond (&b.y1);
    }
}

} // namespace PRT
