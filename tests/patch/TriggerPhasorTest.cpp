/*
 * Checks a phasor that reports a trigger in the sample where its phase wraps and picks a new rate
 * factor, 2^(draw * spread), in the sample after. The tests feed it constant rates and draws and
 * compare the positions of the triggers. Phase, factor and held offset live in the phasor between
 * calls, so each test has to count the samples it has already used.
 */
#include "patch/TriggerPhasor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using PRT::TriggerPhasor;

namespace
{

// The positions count from the start of this call, not from the phasor's first sample, because its
// phase runs on between calls.
std::vector<int> triggerSamples (TriggerPhasor& phasor, int numSamples, double rateHz, double draw, double spreadOctaves)
{
    std::vector<int> triggers;

    for (int i = 0; i < numSamples; ++i)
        if (phasor.processSample (rateHz, draw, spreadOctaves))
            triggers.push_back (i);

    return triggers;
}

} // namespace

TEST (TriggerPhasorTest, AtTenHertzTheFirstTriggerComesInSample4410At44100)
{
    TriggerPhasor phasor;
    phasor.prepare (44100.0, 512);

    for (int i = 0; i < 4410; ++i)
        ASSERT_FALSE (phasor.processSample (10.0, 0.3, 0.5)) << i;

    EXPECT_EQ (phasor.getRateFactor(), 1.0);
    EXPECT_EQ (phasor.getHeldOffset(), 0.5);

    ASSERT_TRUE (phasor.processSample (10.0, 0.3, 0.5));

    // The fraction of the sample elapsed since the wrap.
    EXPECT_GE (phasor.getHeldOffset(), 0.0);
    EXPECT_LT (phasor.getHeldOffset(), 1.0);
}

TEST (TriggerPhasorTest, TriggersRepeatAtTheRateWhileTheFactorStaysOne)
{
    TriggerPhasor phasor;
    phasor.prepare (44100.0, 512);

    // 22060 samples leave room for the fifth trigger near 22050. A spread of 0 makes the factor
    // 2^0 = 1 whatever the draw.
    const auto triggers = triggerSamples (phasor, 5 * 4410 + 10, 10.0, 0.9, 0.0);
    ASSERT_EQ (triggers.size(), 5u);

    for (std::size_t t = 1; t < triggers.size(); ++t)
        EXPECT_NEAR (triggers[t] - triggers[t - 1], 4410, 1);
}

TEST (TriggerPhasorTest, ANewRateFactorIsDrawnInTheSampleAfterEachTrigger)
{
    TriggerPhasor phasor;
    phasor.prepare (44100.0, 512);

    const auto first = triggerSamples (phasor, 4411, 10.0, 0.75, 0.5);
    ASSERT_EQ (first, std::vector<int> ({4410}));
    // In the trigger's own sample the old factor still holds; the next call draws 2^(0.75 * 0.5),
    // about 1.297.
    EXPECT_EQ (phasor.getRateFactor(), 1.0);

    phasor.processSample (10.0, 0.75, 0.5);
    EXPECT_EQ (phasor.getRateFactor(), std::exp2 (0.375));

    // Until the next trigger the draws change nothing.
    phasor.processSample (10.0, -0.5, 0.5);
    EXPECT_EQ (phasor.getRateFactor(), std::exp2 (0.375));

    // A faster phasor: the next interval is shorter by the factor.
    const auto next = triggerSamples (phasor, 4410, 10.0, 0.0, 0.5);
    ASSERT_EQ (next.size(), 1u);
    // 4411 + 1 + 1 = 4413 samples came before this run, so adding them gives the position from the
    // start: about 4410 + 3400.6.
    EXPECT_NEAR (next[0] + 4413, 4410 + 4410.0 / std::exp2 (0.375), 2.0);
}

TEST (TriggerPhasorTest, WithoutASampleRateItNeverTriggers)
{
    TriggerPhasor phasor;
    phasor.prepare (0.0, 512);
    EXPECT_TRUE (triggerSamples (phasor, 100000, 10.0, 0.1, 0.5).empty());
}

TEST (TriggerPhasorTest, PrepareRestartsTheFactorAndOffsetButNotThePhase)
{
    TriggerPhasor phasor;
    phasor.prepare (44100.0, 512);
    // The last of these 4412 samples follows the trigger at 4410, so it draws a factor other than
    // 1 for prepare to reset.
    triggerSamples (phasor, 4412, 10.0, 0.75, 0.5);
    ASSERT_NE (phasor.getRateFactor(), 1.0);

    phasor.prepare (44100.0, 512);
    EXPECT_EQ (phasor.getRateFactor(), 1.0);
    EXPECT_EQ (phasor.getHeldOffset(), 0.5);

    // The phase ran on: the next wrap comes one interval after the last.
    const auto triggers = triggerSamples (phasor, 4410, 10.0, 0.0, 0.0);
    ASSERT_EQ (triggers.size(), 1u);
    // Two samples, the trigger's and the one after it, are already spent from the new interval.
    EXPECT_NEAR (triggers[0], 4410 - 2, 1);
}
