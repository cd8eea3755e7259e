/*
 * Runs the stages one sample at a time, so that a later stage works with what the earlier ones
 * made of the same sample. The conditioned input takes two ways: unscaled into the recorder, which
 * writes the loop that the voices are then run on, and scaled by networkInputScale straight into
 * the network. The trigger steers both the voices and the network. The stages keep their state
 * between calls, so successive blocks continue one another.
 */
#include "patch/SignalCore.h"

#include <cassert>

namespace corva
{

namespace
{
// Which noise source feeds which draw: the first seven form grain
// candidates, the last one the trigger's rate factor.
constexpr std::size_t rateFactorSource = 7;
} // namespace

// The lent loop is not touched here: it arrives separately through setLoopBuffer().
void SignalCore::prepare (double sampleRate, std::size_t maxBlockSize) noexcept
{
    conditioner.prepare (sampleRate, maxBlockSize);
    recorder.prepare (sampleRate, maxBlockSize);
    trigger.prepare (sampleRate, maxBlockSize);
    voices.prepare (sampleRate, maxBlockSize);
    network.prepare (sampleRate, maxBlockSize);
}

void SignalCore::reset() noexcept
{
    conditioner.reset();
    recorder.reset();
    trigger.reset();
    voices.reset();
    network.reset();
}

void SignalCore::process (const Inputs& in, const Settings& settings, const Outputs& out, std::size_t n) noexcept
{
    // Tested ahead of the assertions, so an empty block may come with null pointers.
    if (n == 0)
        return;

    assert (in.input != nullptr && in.triggerRate != nullptr && in.startBase != nullptr);
    assert (in.recordGain != nullptr && in.overdubGain != nullptr);
    assert (out.wetLeft != nullptr && out.wetRight != nullptr && out.activeVoices != nullptr);

    // Matched by position, and the sources are all doubles: two swapped entries would still
    // compile. The same holds for networkSettings.
    const MicroLoopPlayer::Settings voiceSettings{settings.voiceLengthMs, settings.octaveJumps, settings.startSpread, settings.windowShape};

    const FeedbackDelayNetwork::Settings networkSettings{settings.baseDelayMs,
                                                         settings.damping,
                                                         settings.loopBlend,
                                                         settings.jitterDepthMs,
                                                         settings.spread,
                                                         settings.recirculation,
                                                         settings.allpassGain,
                                                         settings.modRateHz,
                                                         settings.modDepthMs};

    std::array<double, MicroLoopPlayer::numCandidateDraws> draws;
    std::array<VoiceSample, numVoices> voiceOut;
    FeedbackDelayNetwork::LineValues voiceParts;

    for (std::size_t i = 0; i < n; ++i)
    {
        recorder.advance (loop);

        for (std::size_t d = 0; d < draws.size(); ++d)
            draws[d] = in.uniformDraws[d][i];

        const auto conditioned = conditioner.processSample (in.input[i]);
        // Written before the voices run on the same loop, so they already meet whatever this
        // sample changed.
        recorder.write (loop, conditioned, in.recordGain[i], in.overdubGain[i]);
        const auto scaledInput = networkInputScale * conditioned;

        const auto triggered = trigger.processSample (in.triggerRate[i], in.uniformDraws[rateFactorSource][i], settings.rateSpreadOctaves);

        // The held offset, like the rate factor below, is read after the trigger's step and so
        // belongs to this sample.
        const auto numSounding = voices.processSample (loop, triggered, draws, in.startBase[i], trigger.getHeldOffset(), voiceSettings, voiceOut);

        out.activeVoices[i] = static_cast<double> (numSounding);

        for (std::size_t v = 0; v < numVoices; ++v)
        {
            out.readPosition[v][i] = voiceOut[v].readPosition;
            out.windowLevel[v][i] = voiceOut[v].windowLevel;
            // Left and right are interleaved: voice 3 fills entries 6 and 7, and the eight voices
            // fill 0 to 15.
            voiceParts[2 * v] = voiceOut[v].left;
            voiceParts[2 * v + 1] = voiceOut[v].right;
        }

        const auto wet = network.processSample (scaledInput, voiceParts, trigger.getRateFactor(), networkSettings);
        out.wetLeft[i] = wet.left;
        out.wetRight[i] = wet.right;
    }
}

} // namespace corva
