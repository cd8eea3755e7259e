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
// 1's; the sixteen sines are rotations of one sine and cosine by these angles
// (sixteen direct sines within rounding: see the class comment for what that
// means in unstable settings).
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

//==============================================================================
// The steps every form of a line shares. The plain loop and the fast loops
// below call the same inline steps in the same order, so they give the same
// values bit for bit.

/** The main delay's tap: linear interpolation from frame a towards the next frame b. */
inline double linearTap (double a, double b, double fraction) noexcept
{
    return a + fraction * (b - a);
}

/** A line's input: its main delay's output plus the conditioned input blended with its voice. */
inline double lineInput (double mainOut, double input, double part, double blend) noexcept
{
    return mainOut + input + blend * (part - input);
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

/** The all-passes' tap: four-point Lagrange interpolation of frames b0 to b3,
    between b1 and b2 at b1 plus the fraction of the weights.
*/
inline double lagrangeTap (LagrangeWeights w, double b0, double b1, double b2, double b3) noexcept
{
    return w.w0 * b0 + w.w1 * b1 - w.w2 * b2 + w.w3 * b3;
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

/** An all-pass memory where the four frames a tap reads lie side by side
    from read on, and the frame written is at written.
*/
struct SideBySideFrames
{
    const double* read;
    double* written;

    double tap (LagrangeWeights w) const noexcept { return lagrangeTap (w, read[0], read[1], read[2], read[3]); }
    void write (double value) const noexcept { *written = value; }
};

/** An all-pass memory read from frame j on through the mask (wrapping round
    its end) and written at writePosition. With checkMemory the memory may be
    absent: it reads 0 and takes no writes.
*/
template <bool checkMemory>
struct MaskedFrames
{
    double* memory;
    std::int64_t j, mask, writePosition;

    double tap (LagrangeWeights w) const noexcept
    {
        // The four frames lie side by side unless they straddle the end.
        const auto first = j & mask;

        if (!checkMemory && first <= mask - 3)
            return lagrangeTap (w, memory[first], memory[first + 1], memory[first + 2], memory[first + 3]);

        return lagrangeTap (w, frameAt<checkMemory> (memory, j, mask), frameAt<checkMemory> (memory, j + 1, mask), frameAt<checkMemory> (memory, j + 2, mask), frameAt<checkMemory> (memory, j + 3, mask));
    }

    void write (double value) const noexcept
    {
        if (!checkMemory || memory != nullptr)
            memory[writePosition] = value;
    }
};

/**
    A line's two all-passes in series. They share the gain and, having one
    length, the tap weights; Frames says where each one's memory is read and
    written (SideBySideFrames, MaskedFrames).
*/
struct AllpassPair
{
    double gain;

    /** One sample through both all-passes. */
    template <typename Frames>
    double process (double x, LagrangeWeights w, Frames first, Frames second) const noexcept
    {
        return processOne (processOne (x, w, first), w, second);
    }

    /** One all-pass: its delayed value d, then x + g d into its memory and
        d - g (x + g d) out. The second all-pass reads after the first has
        written, as the plain form does.
    */
    template <typename Frames>
    double processOne (double x, LagrangeWeights w, Frames frames) const noexcept
    {
        const auto d = frames.tap (w);
        const auto h = x + gain * d;
        frames.write (h);
        return d - gain * h;
    }
};

//==============================================================================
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

// The fast forms of a line: loops over a stretch in which the compiler can
// run the steps above on vectors. They tell GCC (ivdep) that no write in
// them meets a read of another sample, which runLineFast() has made sure
// of: GCC cannot see it through the steps it inlines, and would otherwise
// run them sample by sample.

/** The main delay's two frames of sample n where they lie side by side: frames[n] and frames[n + 1]. */
struct MainSideBySide
{
    const double* frames;

    double first (std::size_t n) const noexcept { return frames[n]; }
    double second (std::size_t n) const noexcept { return frames[n + 1]; }
};

/** The same where every sample reads at a frame of its own, through the mask. */
struct MainAnywhere
{
    const double* memory;
    std::int64_t mask;
    const std::int32_t* index;

    double first (std::size_t n) const noexcept { return memory[std::int64_t{index[n]} & mask]; }
    double second (std::size_t n) const noexcept { return memory[(std::int64_t{index[n]} + 1) & mask]; }
};

/** A line's input at each sample of a stretch: its main delay's tap plus the blend. */
template <typename MainFrames>
struct LineInputs
{
    MainFrames main;
    const double* fraction;
    const double* input;
    const double* part;
    double blend;

    double at (std::size_t n) const noexcept { return lineInput (linearTap (main.first (n), main.second (n), fraction[n]), input[n], part[n], blend); }
};

/** Fills x with a line's inputs for length samples. */
template <typename MainFrames>
void readLineInputs (std::size_t length, LineInputs<MainFrames> inputs, double* x) noexcept
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (std::size_t n = 0; n < length; ++n)
        x[n] = inputs.at (n);
}

/** Each sample's input and tap weights worked out on the way, for a line that runs in one loop. */
struct LineOnTheWay
{
    LineInputs<MainSideBySide> inputs;
    const double* allpassFraction;

    double x (std::size_t n) const noexcept { return inputs.at (n); }
    LagrangeWeights weights (std::size_t n) const noexcept { return lagrangeWeights (allpassFraction[n]); }
};

/** Each sample's input and tap weights worked out beforehand. */
struct LineWorkedOut
{
    const double* input;
    const double *w0, *w1, *w2, *w3;

    LineWorkedOut from (std::size_t n) const noexcept { return {input + n, w0 + n, w1 + n, w2 + n, w3 + n}; }
    double x (std::size_t n) const noexcept { return input[n]; }
    LagrangeWeights weights (std::size_t n) const noexcept { return {w0[n], w1[n], w2[n], w3[n]}; }
};

/**
    Both all-passes of a line where the frames read lie side by side
    (frames[n] to frames[n + 3] for sample n) and apart from the frames
    written. out takes every numLines-th entry.
*/
template <typename Line>
void runAllpassesSideBySide (std::size_t length,
                             Line line,
                             const double* firstFrames,
                             const double* secondFrames,
                             double* firstWrite,
                             double* secondWrite,
                             AllpassPair allpasses,
                             double* out) noexcept
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (std::size_t n = 0; n < length; ++n)
        out[n * FeedbackDelayNetwork::numLines] = allpasses.process (line.x (n), line.weights (n), SideBySideFrames{firstFrames + n, firstWrite + n}, SideBySideFrames{secondFrames + n, secondWrite + n});
}

/** Both all-passes sample by sample, wherever the reads and writes fall. */
void runAllpassesAnywhere (std::size_t length,
                           LineWorkedOut line,
                           double* firstMemory,
                           double* secondMemory,
                           std::int64_t mask,
                           const std::int32_t* index,
                           const std::int64_t* writePosition,
                           AllpassPair allpasses,
                           double* out) noexcept
{
    for (std::size_t n = 0; n < length; ++n)
    {
        const std::int64_t j = index[n];
        out[n * FeedbackDelayNetwork::numLines] = allpasses.process (line.x (n), line.weights (n), MaskedFrames<false>{firstMemory, j, mask, writePosition[n]}, MaskedFrames<false>{secondMemory, j, mask, writePosition[n]});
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

/**
    What one line's sample loops need, gathered once per stretch: the line's
    memories and constants and the block's settings, and the steps that turn
    the per-sample values all lines share (indexed by sample of the block)
    into the line's read positions, all-pass length and input. The plain
    loop and the fast one both take them from here. The shared values are
    read through the network itself, so the compiler sees them apart from the
    scratch arrays the fast loop writes.
*/
struct FeedbackDelayNetwork::LineContext
{
    const FeedbackDelayNetwork& network;
    std::size_t line;

    const double* mainMemory;
    double* firstMemory;
    double* secondMemory;
    std::int64_t mainMask, allpassMask;
    double mainMax, allpassMax;

    double delayMs, spreadFactor, rotationCos, rotationSin;
    double sampleRate, maxAllpassSamples, depthSamples, blend;
    AllpassPair allpasses;

    double mainPosition (std::size_t i) const noexcept
    {
        return mainReadPosition (network.mainBase[i], network.blockInputs.jitterMs[i], delayMs, sampleRate, mainMax, network.mainMinimum[i]);
    }

    double allpassLength (std::size_t i) const noexcept
    {
        const auto modulation = network.modulationSin[i] * rotationCos + network.modulationCos[i] * rotationSin;
        return allpassLengthSamples (spreadFactor, network.blockInputs.spread[i], network.baseSamples[i], depthSamples, modulation, maxAllpassSamples);
    }

    double allpassPosition (std::size_t i, double lengthSamples) const noexcept
    {
        return network.allpassBase[i] - clampDelay (lengthSamples, allpassMax, network.allpassMinimum[i]);
    }

    const double* input() const noexcept { return network.blockInputs.scaledInput.data(); }
    const double* part() const noexcept { return network.blockInputs.voiceParts[line].data(); }

    double lineInputAt (std::size_t i, double mainOut) const noexcept
    {
        return lineInput (mainOut, input()[i], part()[i], blend);
    }
};

inline FeedbackDelayNetwork::LineContext FeedbackDelayNetwork::lineContext (std::size_t line, const Settings& settings) const noexcept
{
    return {*this,
            line,
            mainDelays.getMemory (0, line),
            allpasses.getMemory (0, line),
            allpasses.getMemory (1, line),
            mainDelays.getMask(),
            allpasses.getMask(),
            mainDelays.getMaxDelay(),
            allpasses.getMaxDelay(),
            lineDelayMs[line],
            allpassSpread[line],
            modulationOffsets.cosine[line],
            modulationOffsets.sine[line],
            sampleRate,
            maxAllpassSeconds * sampleRate,
            depthSamples,
            settings.loopBlend,
            AllpassPair{settings.allpassGain}};
}

template <bool checkMemory>
void FeedbackDelayNetwork::runLine (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept
{
    const auto c = lineContext (line, settings);

    // The plain form, sample by sample: any memory may be absent and any
    // position may wrap.
    for (auto i = start; i < start + length; ++i)
    {
        // Main delay: linear interpolation behind the read position.
        // A position before 0 still wraps with the mask (through a signed integer).
        const auto mainPosition = c.mainPosition (i);
        const auto mainFloor = floorOfPosition (mainPosition);
        const auto mainIndex = static_cast<std::int64_t> (mainFloor);
        const auto a = frameAt<checkMemory> (c.mainMemory, mainIndex, c.mainMask);
        const auto b = frameAt<checkMemory> (c.mainMemory, mainIndex + 1, c.mainMask);
        const auto x = c.lineInputAt (i, linearTap (a, b, mainPosition - mainFloor));

        const auto l = c.allpassLength (i);
        allpassLengths[line] = l;

        // One four-point Lagrange tap serves both all-passes: same length, same positions.
        const auto allpassPosition = c.allpassPosition (i, l);
        const auto allpassFloor = floorOfPosition (allpassPosition);
        const auto w = lagrangeWeights (allpassPosition - allpassFloor);
        const auto j = static_cast<std::int64_t> (allpassFloor);

        lineOut[i][line] = c.allpasses.process (x,
                                                w,
                                                MaskedFrames<checkMemory>{c.firstMemory, j, c.allpassMask, allpassWrite[i]},
                                                MaskedFrames<checkMemory>{c.secondMemory, j, c.allpassMask, allpassWrite[i]});
    }
}

void FeedbackDelayNetwork::runLineFast (std::size_t line, std::size_t start, std::size_t length, const Settings& settings) noexcept
{
    const auto c = lineContext (line, settings);
    const auto end = start + length;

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
        const auto mainPosition = c.mainPosition (i);
        const auto allpassPosition = c.allpassPosition (i, c.allpassLength (i));

        mainIndex[i] = static_cast<std::int32_t> (mainPosition);
        mainFraction[i] = mainPosition - static_cast<double> (mainIndex[i]);
        allpassIndex[i] = static_cast<std::int32_t> (allpassPosition);
        allpassFraction[i] = allpassPosition - static_cast<double> (allpassIndex[i]);
    }

    allpassLengths[line] = c.allpassLength (end - 1);

    const auto n = static_cast<std::int64_t> (length);
    const auto* input = c.input() + start;
    const auto* part = c.part() + start;
    const auto* index = allpassIndex.data() + start;
    const auto* writes = allpassWrite.data() + start;
    const auto allpassMask = c.allpassMask;
    auto* firstMemory = c.firstMemory;
    auto* secondMemory = c.secondMemory;

    // The main delay's frames lie side by side unless the delay moved across
    // a frame or the reads cross the end of the memory; so do the all-pass
    // frames, which must also stay apart from the frames written.
    const auto mainFirst = mainIndex[start] & c.mainMask;
    const auto mainSideBySide = mainFirst + n <= c.mainMask && stepsByOne (mainIndex.data() + start, length);
    const auto allpassSteady = stepsByOne (index, length);

    if (mainSideBySide && allpassSteady)
    {
        const auto readFirst = index[0] & allpassMask;
        const auto writeFirst = writes[0];
        const auto readLast = readFirst + n + 2;
        const auto writeLast = writeFirst + n - 1;

        if (readLast <= allpassMask && writeLast <= allpassMask && (readLast < writeFirst || writeLast < readFirst))
        {
            const LineOnTheWay onTheWay{{{c.mainMemory + mainFirst}, mainFraction.data() + start, input, part, c.blend}, allpassFraction.data() + start};
            runAllpassesSideBySide (length, onTheWay, firstMemory + readFirst, secondMemory + readFirst, firstMemory + writeFirst, secondMemory + writeFirst, c.allpasses, &lineOut[start][line]);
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
        readLineInputs (length, LineInputs<MainSideBySide>{{c.mainMemory + mainFirst}, mainFraction.data() + start, input, part, c.blend}, x.data());
    else
        readLineInputs (length, LineInputs<MainAnywhere>{{c.mainMemory, c.mainMask, mainIndex.data() + start}, mainFraction.data() + start, input, part, c.blend}, x.data());

    // The all-passes run in pieces within which the reads lie side by side;
    // a piece whose reads meet its writes, or that crosses the end of the
    // memory, runs sample by sample.
    const LineWorkedOut workedOut{x.data(), w0.data(), w1.data(), w2.data(), w3.data()};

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
            runAllpassesSideBySide (b - a, workedOut.from (a), firstMemory + readFirst, secondMemory + readFirst, firstMemory + writeFirst, secondMemory + writeFirst, c.allpasses, out);
        else
            runAllpassesAnywhere (b - a, workedOut.from (a), firstMemory, secondMemory, allpassMask, index + a, writes + a, c.allpasses, out);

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

            auto written = recirculation * dcBlock[p].process (e);

            // Line 4 feeds back without its DC blocker (whose state stays unused).
            if (p == lineWithoutDcBlocker / 2)
                written = select (withoutDcBlocker, recirculation * e, written);

            written = minOf (highest, maxOf (lowest, written));

            if (allMemory)
            {
                written.storeFirst (memory[2 * p] + writePosition);
                written.storeSecond (memory[2 * p + 1] + writePosition);
            }
            else
            {
                double both[2];
                written.store (both);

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
