/*
 * Checks a player of eight voices that read short windowed grains from a loop. Every sample draws
 * a candidate grain, and a trigger hands the candidate of the sample before to the lowest silent
 * voice, so most tests run one sample without a trigger first. The later tests cover the faster
 * path, where locateStretch() works out a run of samples for all voices and renderSample() turns
 * them into output one at a time; it must match the single-sample path exactly.
 */
#include "patch/MicroLoopPlayer.h"

#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PRT::GrainStart;
using PRT::LoopBuffer;
using PRT::MicroLoopPlayer;
using PRT::VoiceSample;

namespace
{

using Draws = std::array<double, MicroLoopPlayer::numCandidateDraws>;

// Radius draws of -1 give a Gaussian deviate of exactly 0: start at the base,
// rate 1, length exactly the voice length; the pan comes from draw 2.
constexpr Draws centredDraws{0.3, -1.0, 0.5, 0.2, -1.0, 0.7, -1.0};

// The reference for the player's random deviates: a cosine of the angle draw scaled by a radius
// from the logarithm of the other. The floor of 1e-10 keeps the logarithm finite and limits the
// result to about 2.4 either way. Draws 0.1 and 0.2 give 0.951 * 0.634, about 0.603.
double gaussian (double angleDraw, double radiusDraw)
{
    const auto r = -0.25 * std::log (std::max (1.0e-10, std::abs (radiusDraw)));
    return std::cos (M_PI * angleDraw) * (r > 0.0 ? std::sqrt (r) : 0.0);
}

struct PlayerFixture
{
    PlayerFixture()
    {
        player.prepare (44100.0, 512);
        settings.voiceLengthMs = 1.0; // 44.1 samples
        settings.octaveJumps = 1.0;
        settings.startSpread = 1.0;
        settings.windowShape = 0.5;
    }

    // Plays one sample with the start base fixed at 0.25 and returns how many voices sound; each
    // call overwrites out.
    int run (bool trigger, const Draws& draws = centredDraws, double heldOffset = 0.5)
    {
        return player.processSample (loop, trigger, draws, 0.25, heldOffset, settings, out);
    }

    // Must stay declared before loop, which takes its pointer and size while the members are
    // initialised in this order. A copied fixture would still point at the first one's memory.
    std::vector<float> memory = std::vector<float> (1000, 0.5f);
    LoopBuffer loop{memory.data(), memory.size(), 1};
    MicroLoopPlayer player;
    MicroLoopPlayer::Settings settings;
    std::array<VoiceSample, MicroLoopPlayer::numVoices> out;
};

} // namespace

TEST (MicroLoopPlayerTest, ATriggerGoesToTheLowestSilentVoiceAndIsLostWhenAllSound)
{
    PlayerFixture f;
    // 4410 samples, far more than this test plays, so no voice falls silent on its own.
    f.settings.voiceLengthMs = 100.0;

    EXPECT_EQ (f.run (false), 0);

    for (int v = 0; v < 8; ++v)
        EXPECT_EQ (f.run (true), v + 1);

    // Every voice sounds: this trigger is dropped.
    EXPECT_EQ (f.run (true), 8);

    for (std::size_t v = 0; v < 8; ++v)
        EXPECT_EQ (f.player.getVoice (v).getCount(), 8.0 - static_cast<double> (v)) << v;
}

TEST (MicroLoopPlayerTest, TheNextTriggerGoesToTheFirstVoiceThatHasFallenSilent)
{
    PlayerFixture f;
    f.run (false);

    // Voice 1 takes a candidate drawn at 1 ms, voice 2 one drawn at 100 ms.
    f.settings.voiceLengthMs = 100.0;
    f.run (true);
    f.run (true);

    // Voice 1's window (44.1 samples) runs out; voice 2's (4410) does not.
    for (int i = 0; i < 60; ++i)
        f.run (false);

    ASSERT_FALSE (f.player.getVoice (0).isBusy());
    ASSERT_TRUE (f.player.getVoice (1).isBusy());

    // Index 0 is free again and index 2 has never played, so this shows that the lowest silent
    // voice wins.
    f.run (true);
    EXPECT_EQ (f.player.getVoice (0).getCount(), 0.0);
    EXPECT_TRUE (f.player.getVoice (0).isBusy());
    EXPECT_FALSE (f.player.getVoice (2).isBusy());
}

TEST (MicroLoopPlayerTest, AVoiceTakesTheCandidateDrawnInThePreviousSample)
{
    PlayerFixture f;
    const Draws first{0.1, 0.2, -0.4, 0.35, 0.05, -0.6, 0.15};
    // Differs from the first set in every draw, so a grain built from the wrong sample's draws
    // cannot pass.
    const Draws second{0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9};

    f.run (false, first, 0.375);
    f.run (true, second, 0.5);

    const auto& g = f.player.getVoice (0).getGrain();
    const auto frames = static_cast<double> (f.memory.size());

    // Draws 0 and 1 set the start: (0.25 + 0.603) * 1000 is about frame 853.
    EXPECT_DOUBLE_EQ (g.voiceStart, (0.25 + 1.0 * gaussian (0.1, 0.2)) * frames);
    // Draws 3 and 4 give about 0.39, which rounds to 0 octaves and so a rate of 1.
    EXPECT_DOUBLE_EQ (g.voiceRate, std::exp2 (std::round (gaussian (0.35, 0.05))));
    // Draws 5 and 6 shorten the 44.1 samples by about 21 percent, to 34.7. The window moves by the
    // inverse of that per sample, and the floor of 1 keeps the step from exceeding a whole window.
    EXPECT_DOUBLE_EQ (g.voiceWindowInc, 1.0 / std::max (1.0, (1.0 + gaussian (-0.6, 0.15)) * 44100.0 * 0.001));
    // Draw 2 sets the pan: 0.25 * -0.4 + 0.5 is 0.4 of a quarter turn.
    EXPECT_DOUBLE_EQ (g.voicePan, (0.25 * -0.4 + 0.5) * M_PI / 2.0);

    // The held offset as it stood at the end of the previous sample.
    EXPECT_EQ (g.voiceOffset, 0.375);
}

TEST (MicroLoopPlayerTest, WithOctaveJumpsOffEveryGrainPlaysAtRateOne)
{
    PlayerFixture f;
    f.settings.octaveJumps = 0.0;
    f.settings.voiceLengthMs = 0.01; // one sample: every trigger finds voice 1 free again

    testsupport::TestNoise noise (12345);

    for (int i = 0; i < 2000; ++i)
    {
        Draws d;
        for (auto& x : d)
            x = noise.next();

        f.run (i % 3 == 0, d);

        // The trigger at sample 0 is left out because no earlier sample has drawn a candidate for
        // it.
        if (i % 3 == 0 && i > 0)
        {
            ASSERT_EQ (f.player.getVoice (0).getGrain().voiceRate, 1.0) << i;
        }
    }
}

TEST (MicroLoopPlayerTest, SilentVoicesAddNothing)
{
    PlayerFixture f;

    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ (f.run (false), 0);

        for (const auto& v : f.out)
        {
            ASSERT_EQ (v.left, 0.0);
            ASSERT_EQ (v.right, 0.0);
            ASSERT_EQ (v.windowLevel, 0.0);
        }
    }
}

TEST (MicroLoopPlayerTest, StretchesGiveExactlyWhatSingleSamplesGive)
{
    constexpr std::size_t numSamples = 20000, stretch = MicroLoopPlayer::maxStretchSamples;

    testsupport::TestNoise noise (99);

    // Frequent triggers and short grains that start, wrap around the loop at
    // several rates and fall silent, with triggers at the edges of stretches.
    std::vector<std::array<double, numSamples>> draws (MicroLoopPlayer::numCandidateDraws);
    std::vector<double> startBase (numSamples), heldOffset (numSamples);
    std::vector<char> triggered (numSamples);

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        for (auto& d : draws)
            d[i] = noise.next();

        startBase[i] = 0.5 + 0.5 * noise.next();
        heldOffset[i] = 0.5 + 0.5 * noise.next();
        // Besides the random triggers, the first and last sample of each stretch always trigger.
        // At the first one the candidate has to come from the call before.
        triggered[i] = noise.next() > 0.9 || i % stretch == 0 || i % stretch == stretch - 1;
    }

    for (const auto shape : {0.01, 0.5, 1.0})
    {
        PlayerFixture single, stretched;
        single.settings.voiceLengthMs = stretched.settings.voiceLengthMs = 20.0;
        single.settings.windowShape = stretched.settings.windowShape = shape;

        for (std::size_t start = 0; start < numSamples; start += stretch)
        {
            // The last stretch is shorter when the stretch length does not divide the number of
            // samples.
            const auto length = std::min (stretch, numSamples - start);
            std::array<bool, stretch> triggers;
            std::array<const double*, MicroLoopPlayer::numCandidateDraws> drawsOfStretch;

            for (std::size_t j = 0; j < length; ++j)
                triggers[j] = triggered[start + j] != 0;

            // Each draw keeps its own array over time, so a stretch is passed as one pointer per
            // draw and nothing is copied.
            for (std::size_t g = 0; g < drawsOfStretch.size(); ++g)
                drawsOfStretch[g] = draws[g].data() + start;

            // Moves the voices through the whole stretch before any of it is rendered.
            // renderSample() is static and works from this result and the loop alone.
            const auto& located = stretched.player.locateStretch (stretched.loop, length, triggers.data(), drawsOfStretch, startBase.data() + start, heldOffset.data() + start, stretched.settings);

            for (std::size_t j = 0; j < length; ++j)
            {
                const auto i = start + j;
                Draws d;

                for (std::size_t g = 0; g < d.size(); ++g)
                    d[g] = draws[g][i];

                const auto numSounding = single.player.processSample (single.loop, triggers[j], d, startBase[i], heldOffset[i], single.settings, single.out);
                MicroLoopPlayer::renderSample (stretched.loop, located, j, stretched.out);

                ASSERT_EQ (located.numSounding[j], numSounding) << i;

                for (std::size_t v = 0; v < MicroLoopPlayer::numVoices; ++v)
                {
                    ASSERT_EQ (stretched.out[v].readPosition, single.out[v].readPosition) << i << " voice " << v;
                    ASSERT_EQ (stretched.out[v].windowLevel, single.out[v].windowLevel) << i << " voice " << v;
                    ASSERT_EQ (stretched.out[v].left, single.out[v].left) << i << " voice " << v;
                    ASSERT_EQ (stretched.out[v].right, single.out[v].right) << i << " voice " << v;
                }
            }
        }

        for (std::size_t v = 0; v < MicroLoopPlayer::numVoices; ++v)
        {
            // Equal output does not prove equal state, so the counters and busy flags left at the
            // end are compared too.
            EXPECT_EQ (stretched.player.getVoice (v).getCount(), single.player.getVoice (v).getCount()) << v;
            EXPECT_EQ (stretched.player.getVoice (v).isBusy(), single.player.getVoice (v).isBusy()) << v;
        }
    }
}

TEST (MicroLoopPlayerTest, AVoiceInAStretchFollowsASingleVoiceSampleBySample)
{
    constexpr std::size_t stretch = MicroLoopPlayer::maxStretchSamples;

    // A loop with varied content, grains that rise, fall, run past their end
    // and wrap round the loop, at several window shapes.
    for (const auto shape : {0.001, 0.01, 0.3, 1.0})
    {
        PlayerFixture f;
        f.settings.voiceLengthMs = 10.0;
        f.settings.windowShape = shape;

        for (std::size_t i = 0; i < f.memory.size(); ++i)
            f.memory[i] = static_cast<float> (testsupport::sineSample (i, 70.0, 44100.0, 1.0));

        // Two triggers: voice 1 takes the first, voice 2 the second.
        const Draws draws{0.3, 0.6, 0.5, 0.2, 0.9, 0.7, -0.8};
        f.run (false, draws);
        f.run (true, draws);
        f.run (true, draws);

        PRT::MicroLoopVoice single;
        // Copies the grain voice 2 has just started. That voice has sounded one sample, so the
        // single voice renders its first sample without advancing, which puts the two in step.
        single.start (f.player.getVoice (1).getGrain());
        auto expected = single.processSample (f.loop, shape, false);
        ASSERT_EQ (f.out[1].readPosition, expected.readPosition);
        ASSERT_EQ (f.out[1].windowLevel, expected.windowLevel);

        std::array<bool, stretch> noTriggers{};
        std::array<double, stretch> values{};
        std::array<const double*, MicroLoopPlayer::numCandidateDraws> noDraws;
        // Every draw points at the same zeros. With no triggers the candidates are never taken up,
        // so their values cannot reach the sounding voices.
        noDraws.fill (values.data());

        // The grain lasts about 380 samples, its 441 shortened by some 14 percent through the last
        // two draws.
        for (int s = 0; s < 20; ++s)
        {
            const auto& located = f.player.locateStretch (f.loop, stretch, noTriggers.data(), noDraws, values.data(), values.data(), f.settings);

            for (std::size_t j = 0; j < stretch; ++j)
            {
                // From the second sample on, the voice has to advance before it is rendered, or it
                // would repeat the position already compared.
                single.advance();
                expected = single.processSample (f.loop, shape, false);
                MicroLoopPlayer::renderSample (f.loop, located, j, f.out);

                ASSERT_EQ (f.out[1].readPosition, expected.readPosition) << s << " " << j << " shape " << shape;
                ASSERT_EQ (f.out[1].windowLevel, expected.windowLevel) << s << " " << j << " shape " << shape;
                ASSERT_EQ (f.out[1].left, expected.left) << s << " " << j << " shape " << shape;
                ASSERT_EQ (f.out[1].right, expected.right) << s << " " << j << " shape " << shape;
            }
        }
    }
}
