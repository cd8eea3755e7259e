/*
 * Checks a ramp that glides to a changed input in 50 ms, with one call of advance per sample
 * carrying both the input and the sample rate.
 */
#include "patch/ControlRamp.h"

#include <gtest/gtest.h>

using namespace PRT;

TEST (ControlRampTest, GlidesInAStraightLineOverFiftyMilliseconds)
{
    ControlRamp ramp;
    const double rate = 1000.0; // one sample per millisecond

    ramp.advance (10.0, rate);
    EXPECT_DOUBLE_EQ (ramp.getValue(), 10.0 / 50.0);

    for (int i = 1; i < 25; ++i)
    {
        ramp.advance (10.0, rate);
        ramp.getValue();
    }
    // One advance before the loop and 24 inside it make 25 steps of 10 / 50 = 0.2.
    EXPECT_DOUBLE_EQ (ramp.getValue(), 5.0);

    for (int i = 0; i < 100; ++i)
    {
        ramp.advance (10.0, rate);
        EXPECT_LE (ramp.getValue(), 10.0);
    }
    EXPECT_EQ (ramp.getValue(), 10.0);
}

TEST (ControlRampTest, AChangeDuringAGlideStartsAgainFromTheValueReached)
{
    ControlRamp ramp;
    for (int i = 0; i < 25; ++i)
    {
        ramp.advance (10.0, 1000.0);
        ramp.getValue();
    }

    ramp.advance (0.0, 1000.0);
    // The new glide takes the full 50 ms from 5 down to 0, so its first step is 0.1 and gives 4.9.
    EXPECT_DOUBLE_EQ (ramp.getValue(), 5.0 - 5.0 / 50.0);
}

TEST (ControlRampTest, SettlingRestsAtTheInputWithoutAGlide)
{
    ControlRamp ramp;
    ramp.settleAt (500.0);

    for (int i = 0; i < 5; ++i)
    {
        ramp.advance (500.0, 44100.0);
        EXPECT_EQ (ramp.getValue(), 500.0);
    }
}

TEST (ControlRampTest, ARateOfZeroLeavesTheRampWhereItStarts)
{
    ControlRamp ramp;
    ramp.advance (10.0, 0.0);
    ramp.advance (10.0, 0.0);
    EXPECT_EQ (ramp.getValue(), 0.0);
}
