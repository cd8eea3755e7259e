/*
 * Checks the last stage before the output: a DC blocker, y = x - previous x + 0.9997 * previous y,
 * followed by clipping to [-1, 1]. Each channel keeps its previous x and y between calls, so
 * blocks must arrive in order, and prepare() resets them.
 */
#include "patch/OutputStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PRT::OutputStage;

TEST (OutputStageTest, AConstantDecaysByTheDcBlockerPoleEachSample)
{
    OutputStage stage;
    stage.prepare (44100.0, 512);

    // The first sample passes whole because the state starts at 0. After that x minus previous x
    // is 0, and only the decaying feedback remains. Input and output are the same buffer here.
    std::vector<double> signal (1000, 0.5);
    stage.processChannel (0, signal.data(), signal.data(), signal.size());

    auto expected = 0.5;
    for (std::size_t i = 0; i < signal.size(); ++i)
    {
        ASSERT_DOUBLE_EQ (signal[i], expected) << i;
        expected *= 0.9997;
    }
}

TEST (OutputStageTest, SamplesBeyondFullScaleAreClippedExactly)
{
    OutputStage stage;
    const std::vector<double> in{3.0, -7.0, 0.25, 1.0e300};
    std::vector<double> out (in.size());
    stage.processChannel (1, in.data(), out.data(), in.size());

    EXPECT_EQ (out[0], 1.0);
    EXPECT_EQ (out[1], -1.0);
    // The feedback uses the unclipped output: 3, then -7.0009, so this sample is 7.25 - 6.9988,
    // about 0.2512. Feeding back the clipped -1 would give about 6.25 and clip to 1.
    EXPECT_EQ (out[2], 0.25 - -7.0 + 0.9997 * (-7.0 - 3.0 + 0.9997 * 3.0)); // within range, unchanged
    EXPECT_EQ (out[3], 1.0);
}

TEST (OutputStageTest, ChannelsKeepTheirOwnStateAndPrepareClearsIt)
{
    OutputStage stage;
    std::vector<double> left (10, 0.5), right (10, 0.0);
    stage.processChannel (0, left.data(), left.data(), left.size());
    stage.processChannel (1, right.data(), right.data(), right.size());

    for (auto v : right)
        EXPECT_EQ (v, 0.0);

    stage.prepare (48000.0, 512);
    std::vector<double> again (1, 0.5);
    stage.processChannel (0, again.data(), again.data(), 1);
    // With the old state kept, this sample would come out near 0.4985, since the step from 0 to
    // 0.5 would be missing.
    EXPECT_EQ (again[0], 0.5);
}

TEST (OutputStageTest, BothChannelsAtOnceGiveWhatEachChannelGivesAlone)
{
    std::vector<double> left (300), right (300);

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        // The left signal peaks near 1.7, so the comparison covers clipped samples too.
        left[i] = 1.5 * std::sin (0.05 * static_cast<double> (i)) + 0.2;
        right[i] = 0.7 * std::cos (0.11 * static_cast<double> (i)) - 0.4;
    }

    OutputStage single, stereo;
    auto singleLeft = left, singleRight = right;

    // Two blocks, so that the states carry from one to the next.
    for (std::size_t start = 0; start < left.size(); start += 150)
    {
        single.processChannel (0, singleLeft.data() + start, singleLeft.data() + start, 150);
        single.processChannel (1, singleRight.data() + start, singleRight.data() + start, 150);
        stereo.processStereo (left.data() + start, right.data() + start, 150);
    }

    // Vector equality is exact, so the stereo path has to round just as the single-channel path
    // does.
    EXPECT_EQ (left, singleLeft);
    EXPECT_EQ (right, singleRight);
}
