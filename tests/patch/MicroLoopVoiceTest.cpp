/*
 * Checks a voice that plays one grain from a short looped buffer under a cubic window. The voice
 * tests follow its call order: start() takes a GrainStart, processSample() reads at the current
 * position and returns that position, the window level and the panned outputs, and advance() steps
 * between samples. The window tests need no voice: they hold the static windowAt() to a plainly
 * written reference, and its two-lane forms to windowAt() itself, comparing bit patterns.
 */
#include "patch/MicroLoopVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using PRT::GrainStart;
using PRT::LoopBuffer;
using PRT::MicroLoopVoice;

namespace
{

struct LoopFixture
{
    // The loop points into this vector, so memory has to be declared before it, and a copied
    // fixture would still point at the original's storage.
    std::vector<float> memory{0.5f, -0.25f, 1.0f, 0.0f, -1.0f, 0.75f, 0.125f, -0.5f};
    LoopBuffer loop{memory.data(), memory.size(), 1};
};

GrainStart grain (double startFrame, double offset, double rate = 1.0, double windowIncrement = 1.0e-4, double panAngle = M_PI / 4.0)
{
    // GrainStart takes the pan angle first and the offset last, so the helper's argument order
    // differs from the aggregate's. The default angle of pi/4 gives left and right equal gains.
    return {panAngle, startFrame, rate, windowIncrement, offset};
}

// The window written as plainly as possible: the phase clamped to [0, 1] with
// 1 wrapped to 0, the triangle by cases, then the two cubic halves.
double plainWindow (double phase, double shape)
{
    phase = std::clamp (phase, 0.0, 1.0);

    // The wrap has to come before the triangle: with shape 1, a phase of 1 would otherwise sit on
    // the apex and give level 1 instead of 0.
    if (phase >= 1.0)
        phase = 0.0;

    double tri;

    // A numeric phase is at least 0 here, so shape > phase implies a shape above 0 and the
    // division is defined. Shape 0 goes straight to the falling side and starts at level 1. After
    // the wrap, shape 1 exceeds every numeric phase, so the middle case is reached only by a NaN
    // phase.
    if (shape > phase)
        tri = phase / shape;
    else if (shape == 1.0)
        tri = phase;
    else
        tri = 1.0 - (phase - shape) / (1.0 - shape);

    tri = std::clamp (tri, 0.0, 1.0);

    // A NaN fails this comparison and leaves through the lower cubic, still a NaN.
    if (tri > 0.5)
    {
        const auto fall = 1.0 - tri;
        return 1.0 - 6.0 * tri * (fall * fall);
    }

    return 2.0 * (tri * tri * tri);
}

// Comparing bits tells -0 from 0 and lets a NaN equal an identical NaN; == on doubles does
// neither.
std::uint64_t bitsOf (double x)
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

} // namespace

TEST (MicroLoopVoiceTest, WindowRisesToTheApexAndFallsSmoothly)
{
    struct Case
    {
        double phase, shape, level;
    };

    // Half way down is measured along the falling side: (0.505 - 0.01) / 0.99 = 0.5.
    const Case cases[] = {
        {0.0, 0.01, 0.0},                          // start
        {0.005, 0.01, 0.25},                       // half way up: both halves give 1/4
        {0.0075, 0.01, 1.0 - 6.0 * 0.75 * 0.0625}, // three quarters up
        {0.01, 0.01, 1.0},                         // apex
        {0.505, 0.01, 0.25},                       // half way down
        {1.0, 0.01, 0.0},                          // the end wraps to the start
        {1.5, 0.01, 0.0},                          // past the end: silent
        {0.5, 1.0, 0.25},                          // apex at the end: rising only
        {0.25, 1.0, 2.0 * 0.25 * 0.25 * 0.25},
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (MicroLoopVoice::windowAt (c.phase, c.shape), c.level) << c.phase << " " << c.shape;
}

TEST (MicroLoopVoiceTest, TheBranchFreeWindowGivesThePlainDefinitionBitForBit)
{
    // Every phase lands on each side of the apex, on the apex, at both ends
    // and beyond them; the shapes include both ends and a non-number.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const double shapes[] = {0.0, 1.0e-3, 0.01, 0.3, 0.5, 0.999, std::nextafter (1.0, 0.0), 1.0, nan};

    for (const auto shape : shapes)
    {
        // -inf clamps to 0, while +inf clamps to 1 and then wraps to 0. The nextafter values lie
        // one representable step from the apex, where the choice of slope changes.
        std::vector<double> phases{-inf, -1.0, -0.0, 0.0, shape, std::nextafter (shape, 0.0), std::nextafter (shape, 1.0), std::nextafter (1.0, 0.0), 1.0, 1.0 + 1.0e-9, 2.0, inf, nan};

        for (int k = 0; k <= 1000; ++k)
            phases.push_back (k / 1000.0);

        for (const auto phase : phases)
            ASSERT_EQ (bitsOf (MicroLoopVoice::windowAt (phase, shape)), bitsOf (plainWindow (phase, shape))) << phase << " " << shape;
    }
}

TEST (MicroLoopVoiceTest, TwoWindowsAtOnceGiveTheSingleWindowsBitForBit)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    const double phases[] = {-inf, -0.5, -0.0, 0.0, 1.0e-12, 0.004, 0.005, 0.01, 0.0100001, 0.25, 0.5, 0.505, 0.75, 0.999999, 1.0, 1.5, inf, nan};
    const double shapes[] = {0.0, 1.0e-3, 0.01, 0.5, 0.999, 1.0, nan};

    for (const auto shape : shapes)
    {
        // Every ordered pair is tried, so a lane disturbed by its neighbour, such as a number
        // beside a NaN, would differ from the single window.
        for (const auto first : phases)
        {
            for (const auto second : phases)
            {
                double both[2];
                MicroLoopVoice::windowAt (PRT::detail::DoublePair::of (first, second), shape).store (both);
                ASSERT_EQ (bitsOf (both[0]), bitsOf (MicroLoopVoice::windowAt (first, shape))) << first << " " << shape;
                ASSERT_EQ (bitsOf (both[1]), bitsOf (MicroLoopVoice::windowAt (second, shape))) << second << " " << shape;
            }
        }

        // The falling side alone: phases from the apex up to just below 1.
        if (!(shape < 1.0))
            continue;

        for (const auto phase : {shape, std::nextafter (shape, 1.0), 0.5 * (1.0 + shape), 0.505, 0.75, std::nextafter (1.0, 0.0)})
        {
            // With shape 0.999 the fixed phases 0.505 and 0.75 lie before the apex, where the
            // falling side alone does not apply.
            if (!(phase >= shape && phase < 1.0))
                continue;

            double both[2];
            MicroLoopVoice::fallingWindowAt (PRT::detail::DoublePair::broadcast (phase), shape).store (both);
            ASSERT_EQ (bitsOf (both[0]), bitsOf (MicroLoopVoice::windowAt (phase, shape))) << phase << " " << shape;
        }
    }
}

TEST (MicroLoopVoiceTest, TheFirstVoiceReadsWholeFramesTheOthersInterpolate)
{
    LoopFixture f;
    MicroLoopVoice floored, interpolating;
    floored.start (grain (0.0, 0.5));
    interpolating.start (grain (0.0, 0.5));

    // Frame 0 holds 0.5 and frame 1 holds -0.25. Flooring position 0.5 reads 0.5; interpolating
    // gives 0.5 + 0.5 * (-0.25 - 0.5) = 0.125.
    const auto a = floored.processSample (f.loop, 0.01, true);
    const auto b = interpolating.processSample (f.loop, 0.01, false);

    EXPECT_EQ (a.readPosition, 0.0);
    EXPECT_EQ (b.readPosition, 0.5);

    // Both windows are equal; the samples are b[0] and b[0] + 0.5 (b[1] - b[0]).
    ASSERT_GT (a.windowLevel, 0.0);
    // Dividing by the level leaves sample times pan gain, so a level of 0 has to stop the test
    // first.
    EXPECT_DOUBLE_EQ (a.left / a.windowLevel, 0.5 * std::cos (M_PI / 4.0));
    EXPECT_DOUBLE_EQ (b.left / b.windowLevel, 0.125 * std::cos (M_PI / 4.0));
}

TEST (MicroLoopVoiceTest, TheLastFrameInterpolatesTowardsFrameZero)
{
    LoopFixture f;
    MicroLoopVoice voice;
    voice.start (grain (7.0, 0.5, 1.0, 1.0e-4, 0.3));

    const auto out = voice.processSample (f.loop, 0.01, false);
    EXPECT_EQ (out.readPosition, 7.5);

    // Frame 7 holds -0.5 and frame 0 holds 0.5, so the midpoint is 0. Holding the last frame
    // instead of wrapping would give -0.5.
    const auto sample = -0.5 + 0.5 * (0.5 - -0.5);
    EXPECT_DOUBLE_EQ (out.left, std::cos (0.3) * sample * out.windowLevel);
    EXPECT_DOUBLE_EQ (out.right, std::sin (0.3) * sample * out.windowLevel);
}

TEST (MicroLoopVoiceTest, ReadPositionsWrapAtTheEndOfTheLoopAndFollowTheRate)
{
    LoopFixture f;
    MicroLoopVoice voice;
    voice.start (grain (6.0, 0.0, 2.0));

    std::vector<double> positions;

    // The first read comes before any advance(). At rate 2 over 8 frames the position goes from 6
    // to 8, which wraps to 0, then to 2 and 4.
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
            voice.advance();

        positions.push_back (voice.processSample (f.loop, 0.01, false).readPosition);
    }

    EXPECT_EQ (positions, (std::vector<double>{6.0, 0.0, 2.0, 4.0}));
}

TEST (MicroLoopVoiceTest, AfterItsWindowAVoiceFallsSilentAndStaysSo)
{
    LoopFixture f;
    MicroLoopVoice voice;
    // At an increment of 0.01 the window spans 100 samples: the one read below and the 99 in the
    // loop.
    voice.start (grain (0.0, 0.5, 1.0, 0.01));

    auto out = voice.processSample (f.loop, 0.5, false);
    EXPECT_TRUE (voice.isBusy());

    for (int i = 0; i < 99; ++i)
    {
        voice.advance();
        out = voice.processSample (f.loop, 0.5, false);
    }

    // Phase 0.995: still sounding, then the window has run out for good.
    EXPECT_TRUE (voice.isBusy());

    // The next step takes the phase to about 1.005. Running on for ten more window lengths shows
    // that the phase does not wrap into a second grain.
    for (int i = 0; i < 1000; ++i)
    {
        voice.advance();
        out = voice.processSample (f.loop, 0.5, false);
        ASSERT_EQ (out.windowLevel, 0.0);
        ASSERT_EQ (out.left, 0.0);
        ASSERT_EQ (out.right, 0.0);
        ASSERT_FALSE (voice.isBusy());
    }
}

TEST (MicroLoopVoiceTest, WithoutALoopTheVoiceReadsZeroAtPositionZero)
{
    MicroLoopVoice voice;
    voice.start (grain (3.0, 0.5));

    // With an empty buffer the position is 0 even though the grain started at frame 3. The window
    // still runs and the voice stays busy: missing memory silences a grain without ending it.
    const auto out = voice.processSample ({}, 0.01, false);
    EXPECT_EQ (out.readPosition, 0.0);
    EXPECT_EQ (out.left, 0.0);
    EXPECT_GT (out.windowLevel, 0.0);
    EXPECT_TRUE (voice.isBusy());
}
