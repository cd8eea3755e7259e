/*
 * Checks a smoother of three stages in series, whose pole is passed with each sample: its glide
 * must be monotonic, and a pole of 1 must freeze it.
 */
#include "patch/JitterSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

using PRT::JitterSmoother;

TEST (JitterSmootherTest, ThreeStagesGlideTowardsTheTargetWithoutOvershoot)
{
    // One stage's distance to the target shrinks to 1e-4 in 0.444 * 44100, about 19580, samples.
    const auto pole = std::exp (-9.2103403719762 / (0.444 * 44100.0));
    JitterSmoother smoother;

    auto previous = 0.0;

    for (int i = 0; i < 3 * 44100; ++i)
    {
        const auto value = smoother.processSample (2.0, pole);
        ASSERT_GE (value, previous);
        ASSERT_LE (value, 2.0);
        previous = value;
    }

    EXPECT_NEAR (previous, 2.0, 1e-6);

    // After a second's 0.444 the three stages still lag well behind a step.
    JitterSmoother fresh;
    for (int i = 0; i < 19580; ++i)
        previous = fresh.processSample (1.0, pole);
    // Three equal one-pole stages still miss about 0.5 percent here, so the value is near 0.995.
    EXPECT_GT (previous, 0.9);
    EXPECT_LT (previous, 0.999);
}

TEST (JitterSmootherTest, APoleOfOneHoldsTheJitterWhereItIs)
{
    JitterSmoother smoother;
    smoother.processSample (3.0, 0.5);
    const auto held = smoother.getValue();

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (smoother.processSample (10.0, 1.0), held);

    smoother.reset();
    EXPECT_EQ (smoother.getValue(), 0.0);
}
