#include "patch/MicroLoopPlayer.h"

#include "patch/detail/CoreMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace PRT
{

namespace
{
// Indices of the seven candidate draws.
enum Draw
{
    startAngle,
    startRadius,
    pan,
    octaveAngle,
    octaveRadius,
    lengthAngle,
    lengthRadius
};

constexpr double panCentre = 0.5;
constexpr double panWidth = 0.25; // the pan fraction spans 0.25 .. 0.75 of a quarter turn
constexpr double quarterTurnRadians = detail::pi / 2.0;
constexpr double minimumWindowSamples = 1.0;

// Where a voice's window stands through a segment.
enum class WindowPart
{
    any,
    falling, // every phase on the falling side, before the end
    ended    // every phase at or past the end
};
} // namespace

void MicroLoopPlayer::prepare (double newSampleRate, std::size_t maxBlockSize) noexcept
{
    sampleRate = newSampleRate;

    for (auto& v : voices)
        v.prepare (newSampleRate, maxBlockSize);
}

void MicroLoopPlayer::reset() noexcept
{
    for (auto& v : voices)
        v.reset();

    candidate = {};
}

GrainStart MicroLoopPlayer::evaluateCandidate() const noexcept
{
    GrainStart g;
    g.voiceOffset = candidate.nextOffset;

    if (!candidate.hasDraws)
        return g;

    const auto& d = candidate.draws;

    const auto startDeviation = detail::gaussianFromUniforms (d[startAngle], d[startRadius]);
    g.voiceStart = (candidate.startBase + candidate.startSpread * startDeviation) * candidate.loopFrames;

    const auto octaveDeviation = detail::gaussianFromUniforms (d[octaveAngle], d[octaveRadius]);
    g.voiceRate = std::exp2 (detail::roundHalfAway (candidate.octaveJumps * octaveDeviation));

    const auto lengthDeviation = detail::gaussianFromUniforms (d[lengthAngle], d[lengthRadius]);
    const auto lengthSamples = (candidate.voiceLengthMs + candidate.voiceLengthMs * lengthDeviation) * candidate.sampleRate * detail::secondsPerMs;
    g.voiceWindowInc = 1.0 / std::max (minimumWindowSamples, lengthSamples);

    g.voicePan = (panWidth * d[pan] + panCentre) * quarterTurnRadians;
    return g;
}

int MicroLoopPlayer::processSample (const LoopBuffer& loop,
                                    bool triggered,
                                    const std::array<double, numCandidateDraws>& draws,
                                    double startBase,
                                    double heldOffset,
                                    const Settings& settings,
                                    std::array<VoiceSample, numVoices>& voicesOut) noexcept
{
    std::array<const double*, numCandidateDraws> drawsOfSample;

    for (std::size_t g = 0; g < numCandidateDraws; ++g)
        drawsOfSample[g] = &draws[g];

    const auto& stretch = locateStretch (loop, 1, &triggered, drawsOfSample, &startBase, &heldOffset, settings);
    renderSample (loop, stretch, 0, voicesOut);
    return stretch.numSounding[0];
}

void MicroLoopPlayer::locateVoice (std::size_t v, std::size_t from, std::size_t to, double shape, double frames, bool hasLoop) noexcept
{
    using detail::DoublePair;

    auto& voice = voices[v];
    const auto count = DoublePair::broadcast (voice.voiceCount);
    const auto offset = DoublePair::broadcast (voice.grain.voiceOffset);
    const auto rate = DoublePair::broadcast (voice.grain.voiceRate);
    const auto startFrame = DoublePair::broadcast (voice.grain.voiceStart);
    const auto increment = DoublePair::broadcast (voice.grain.voiceWindowInc);
    const auto loopEnd = DoublePair::broadcast (frames), twoLoops = DoublePair::broadcast (2.0 * frames);
    auto* position = located.readPosition[v].data();
    auto* level = located.windowLevel[v].data();
    std::array<double, maxStretchSamples + 1> x;

    // Two samples at a time. The count rises by one a sample: a whole number,
    // so adding n at once gives what adding 1 n times gives.
    auto wraps = false;

    const auto locatePair = [&] (std::size_t j, DoublePair n, double* xOut, double* positionOut, double* levelOut, auto windowPart)
    {
        const auto t = (count + n) + offset;
        const auto xs = rate * t + startFrame;

        // The common wraps of MicroLoopVoice::wrapReadPosition; the rest
        // follow below.
        const auto p = select (xs >= loopEnd && xs < twoLoops, xs - loopEnd, xs);
        wraps = wraps || (p < DoublePair::broadcast (0.0) || p >= loopEnd).any();

        xs.store (xOut + j);
        p.store (positionOut + j);

        if constexpr (decltype (windowPart)::value == WindowPart::falling)
            MicroLoopVoice::fallingWindowAt (increment * t, shape).store (levelOut + j);
        else if constexpr (decltype (windowPart)::value == WindowPart::any)
            MicroLoopVoice::windowAt (increment * t, shape).store (levelOut + j);
    };

    const auto locateAll = [&] (auto windowPart)
    {
        auto steps = DoublePair::of (1.0, 2.0);
        auto j = from;

        for (; j + 1 < to; j += 2)
        {
            locatePair (j, steps, x.data(), position, level, windowPart);
            steps = steps + DoublePair::broadcast (2.0);
        }

        if (j < to)
        {
            // The last sample alone, in both lanes.
            std::array<double, 2> lastX{}, lastPosition{}, lastLevel{};
            locatePair (0, DoublePair::broadcast (steps.first()), lastX.data(), lastPosition.data(), lastLevel.data(), windowPart);
            x[j] = lastX[0];
            position[j] = lastPosition[0];
            level[j] = lastLevel[0];
        }
    };

    // The window phase rises with the count (the increment is positive), so
    // the segment's first and last phase bound all the others: most segments
    // lie wholly on the window's falling side or wholly past its end, where
    // the window takes fewer steps or one value.
    const auto phaseOf = [&voice] (double n)
    { return voice.grain.voiceWindowInc * ((voice.voiceCount + n) + voice.grain.voiceOffset); };
    const auto firstPhase = phaseOf (1.0), lastPhase = phaseOf (static_cast<double> (to - from));
    const auto rising = voice.grain.voiceWindowInc > 0.0;

    if (rising && firstPhase >= 1.0)
    {
        locateAll (std::integral_constant<WindowPart, WindowPart::ended>{});
        std::fill (level + from, level + to, MicroLoopVoice::windowAt (1.0, shape));
    }
    else if (rising && shape < 1.0 && firstPhase >= shape && lastPhase < 1.0)
    {
        locateAll (std::integral_constant<WindowPart, WindowPart::falling>{});
    }
    else
    {
        locateAll (std::integral_constant<WindowPart, WindowPart::any>{});
    }

    std::size_t j;

    if (!hasLoop)
    {
        std::fill (position + from, position + to, 0.0);
    }
    else if (v == 0)
    {
        // Voice 1 reads whole frames.
        for (j = from; j < to; ++j)
            position[j] = MicroLoopVoice::wrapReadPosition (detail::floorOf (x[j]), frames);
    }
    else if (wraps)
    {
        for (j = from; j < to; ++j)
            position[j] = MicroLoopVoice::wrapReadPosition (x[j], frames);
    }

    std::fill (located.panCos[v].data() + from, located.panCos[v].data() + to, voice.panCos);
    std::fill (located.panSin[v].data() + from, located.panSin[v].data() + to, voice.panSin);

    voice.voiceCount += static_cast<double> (to - from);
    voice.voiceBusy = level[to - 1] > 0.0;
}

const MicroLoopPlayer::LocatedStretch& MicroLoopPlayer::locateStretch (const LoopBuffer& loop,
                                                                       std::size_t length,
                                                                       const bool* triggered,
                                                                       const std::array<const double*, numCandidateDraws>& draws,
                                                                       const double* startBase,
                                                                       const double* heldOffset,
                                                                       const Settings& settings) noexcept
{
    length = std::min (length, maxStretchSamples);
    const auto shape = std::clamp (settings.windowShape, 0.0, 1.0);
    const auto frames = static_cast<double> (loop.frames);
    const auto hasLoop = loop.frames != 0;

    // Each voice runs through the samples between triggers on its own; at a
    // trigger, the voices stand where the previous sample left them.
    for (std::size_t from = 0; from < length;)
    {
        if (triggered[from])
        {
            // Allocation looks at the previous sample's windows, so a voice
            // that has just fallen silent can be picked one sample later at
            // the earliest. The candidate is the previous sample's.
            for (auto& voice : voices)
            {
                if (voice.isBusy())
                    continue;

                if (from > 0)
                    holdCandidate (draws, startBase, heldOffset, from - 1, settings, frames);

                // Started here, the voice counts 0 in this sample.
                voice.start (evaluateCandidate());
                voice.voiceCount = -1.0;
                break;
            }
        }

        auto to = from + 1;

        while (to < length && !triggered[to])
            ++to;

        for (std::size_t v = 0; v < numVoices; ++v)
            locateVoice (v, from, to, shape, frames, hasLoop);

        from = to;
    }

    for (std::size_t j = 0; j < length; ++j)
    {
        auto numSounding = 0;

        for (std::size_t v = 0; v < numVoices; ++v)
            numSounding += located.windowLevel[v][j] > 0.0 ? 1 : 0;

        located.numSounding[j] = numSounding;
    }

    // The last sample's draws form the next sample's candidate.
    if (length > 0)
        holdCandidate (draws, startBase, heldOffset, length - 1, settings, frames);

    return located;
}

void MicroLoopPlayer::holdCandidate (const std::array<const double*, numCandidateDraws>& draws,
                                     const double* startBase,
                                     const double* heldOffset,
                                     std::size_t j,
                                     const Settings& settings,
                                     double frames) noexcept
{
    for (std::size_t g = 0; g < numCandidateDraws; ++g)
        candidate.draws[g] = draws[g][j];

    candidate.startBase = startBase[j];
    candidate.startSpread = settings.startSpread;
    candidate.octaveJumps = settings.octaveJumps;
    candidate.voiceLengthMs = settings.voiceLengthMs;
    candidate.sampleRate = sampleRate;
    candidate.loopFrames = frames;
    candidate.nextOffset = heldOffset[j];
    candidate.hasDraws = true;
}

void MicroLoopPlayer::renderSample (const LoopBuffer& loop, const LocatedStretch& located, std::size_t j, std::array<VoiceSample, numVoices>& voicesOut) noexcept
{
    const auto readable = loop.isReadable();

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        auto& out = voicesOut[v];
        out.readPosition = located.readPosition[v][j];
        out.windowLevel = located.windowLevel[v][j];
        out.left = out.right = 0.0;

        // A silent voice contributes exact zeros; skipping the read changes nothing.
        if (!(out.windowLevel > 0.0) || !readable)
            continue;

        const auto grain = MicroLoopVoice::readLoop (loop, out.readPosition) * out.windowLevel;
        out.left = located.panCos[v][j] * grain;
        out.right = located.panSin[v][j] * grain;
    }
}

void MicroLoopPlayer::renderVoice (const LoopBuffer& loopToRead, const LocatedStretch& located, std::size_t v, std::size_t length, double* left, double* right) noexcept
{
    // A copy, which the writes below cannot touch: its fields stay in registers.
    const auto loop = loopToRead;
    const auto readable = loop.isReadable();
    const auto* position = located.readPosition[v].data();
    const auto* level = located.windowLevel[v].data();
    const auto* panCos = located.panCos[v].data();
    const auto* panSin = located.panSin[v].data();

    for (std::size_t j = 0; j < length; ++j)
    {
        // A silent voice contributes exact zeros; skipping the read changes nothing.
        if (!(level[j] > 0.0) || !readable)
        {
            left[j] = right[j] = 0.0;
            continue;
        }

        const auto grain = MicroLoopVoice::readLoop (loop, position[j]) * level[j];
        left[j] = panCos[j] * grain;
        right[j] = panSin[j] * grain;
    }
}

bool MicroLoopPlayer::readsAvoid (const LoopBuffer& loop, const LocatedStretch& located, std::size_t length, std::uint64_t firstWritten, std::uint64_t numWritten) noexcept
{
    using detail::DoublePair;

    // Decided from the lowest and highest position of each voice, which is
    // cheap and errs on the safe side: a voice that wraps round the loop in
    // the stretch spans it all. A read at r takes frames floor (r) and the
    // one after; written frames that wrap round count as met.
    const auto frames = loop.frames;
    const auto lastWritten = firstWritten + numWritten - 1;

    if (numWritten == 0 || lastWritten >= frames)
        return numWritten == 0;

    const auto zero = DoublePair::broadcast (0.0), end = DoublePair::broadcast (static_cast<double> (frames));

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        const auto* position = located.readPosition[v].data();
        auto lowest = DoublePair::load (position), highest = lowest;
        auto inside = lowest >= zero && lowest < end;

        // Pairs from the start, then the last pair (which may overlap).
        for (std::size_t j = 2; j + 1 < length; j += 2)
        {
            const auto p = DoublePair::load (position + j);
            inside = inside && (p >= zero && p < end);
            lowest = minOf (lowest, p);
            highest = maxOf (highest, p);
        }

        if (length >= 2)
        {
            const auto p = DoublePair::load (position + length - 2);
            inside = inside && (p >= zero && p < end);
            lowest = minOf (lowest, p);
            highest = maxOf (highest, p);
        }

        double lows[2], highs[2];
        lowest.store (lows);
        highest.store (highs);

        if (!inside.all())
            return false;

        const auto firstRead = static_cast<std::uint64_t> (static_cast<std::int64_t> (std::min (lows[0], lows[1])));
        const auto lastRead = static_cast<std::uint64_t> (static_cast<std::int64_t> (std::max (highs[0], highs[1]))) + 1;

        if (lastRead >= frames || (lastRead >= firstWritten && firstRead <= lastWritten))
            return false;
    }

    return true;
}

} // namespace PRT
