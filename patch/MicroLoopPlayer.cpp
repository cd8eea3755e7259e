#include "patch/MicroLoopPlayer.h"

#include "patch/detail/CoreMath.h"

#include <algorithm>
#include <cmath>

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
constexpr double quarterTurnRadians = M_PI / 2.0;
constexpr double minimumWindowSamples = 1.0;
constexpr double msToSeconds = 0.001;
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
    g.offset = candidate.offset;

    if (!candidate.hasDraws)
        return g;

    const auto& d = candidate.draws;

    const auto startDeviation = detail::gaussianFromUniforms (d[startAngle], d[startRadius]);
    g.startFrame = (candidate.startBase + candidate.startSpread * startDeviation) * candidate.loopFrames;

    const auto octaveDeviation = detail::gaussianFromUniforms (d[octaveAngle], d[octaveRadius]);
    g.rate = std::exp2 (detail::roundHalfAway (candidate.octaveJumps * octaveDeviation));

    const auto lengthDeviation = detail::gaussianFromUniforms (d[lengthAngle], d[lengthRadius]);
    const auto lengthSamples = (candidate.voiceLengthMs + candidate.voiceLengthMs * lengthDeviation) * candidate.sampleRate * msToSeconds;
    g.windowIncrement = 1.0 / std::max (minimumWindowSamples, lengthSamples);

    g.panAngle = (panWidth * d[pan] + panCentre) * quarterTurnRadians;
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
    const auto shape = std::clamp (settings.windowShape, 0.0, 1.0);
    auto pendingTrigger = triggered;
    auto numSounding = 0;

    for (std::size_t v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[v];

        // Allocation looks at the previous sample's windows, so a voice that
        // has just fallen silent can be picked one sample later at the earliest.
        if (pendingTrigger && !voice.isBusy())
        {
            voice.start (evaluateCandidate());
            pendingTrigger = false;
        }
        else
        {
            voice.advance();
        }

        voicesOut[v] = voice.locate (loop, shape, v == 0);

        if (voice.isBusy())
            ++numSounding;
    }

    // The reads come after all positions are known, so that the eight reads
    // (and what leads up to them) overlap.
    for (std::size_t v = 0; v < numVoices; ++v)
        voices[v].render (loop, voicesOut[v]);

    candidate.draws = draws;
    candidate.startBase = startBase;
    candidate.startSpread = settings.startSpread;
    candidate.octaveJumps = settings.octaveJumps;
    candidate.voiceLengthMs = settings.voiceLengthMs;
    candidate.sampleRate = sampleRate;
    candidate.loopFrames = static_cast<double> (loop.frames);
    candidate.offset = heldOffset;
    candidate.hasDraws = true;

    return numSounding;
}

} // namespace PRT
