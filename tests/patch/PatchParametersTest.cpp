/*
 * Checks the parameter table and the three conversions built on it: constrain clips and snaps a
 * plain value, normalise maps it to 0..1, and denormalise maps it back. All three snap to the same
 * grid, in which steps counts positions with both ends included, so there are steps - 1 intervals.
 * The last two tests run the conversions against each other in both directions for every table
 * entry.
 */
#include "patch/PatchParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace PRT;

namespace
{
const PatchParameter& parameter (ParameterIndex index) { return patchParameters[index]; }
} // namespace

TEST (PatchParametersTest, TableHoldsTheFourteenIdsInRuntimeOrderWithTheirRangesAndDefaults)
{
    // The place in this list is the parameter's index, so reordering the table would change which
    // parameter an index addresses.
    const char* ids[] = {"mix", "fbc", "baseDelay", "damp", "modulation", "fx_mix", "shape", "gain", "modRate", "spread", "duration", "octave_onoff", "buff_lock", "buff_clear"};

    ASSERT_EQ (patchParameters.size(), 14u);

    for (std::size_t i = 0; i < patchParameters.size(); ++i)
    {
        const auto& p = patchParameters[i];
        EXPECT_STREQ (p.id, ids[i]);
        EXPECT_LT (p.min, p.max) << p.id;
        EXPECT_GE (p.initialValue, p.min) << p.id;
        EXPECT_LE (p.initialValue, p.max) << p.id;
        // Only the two-position switches carry value texts, so a new parameter with two steps
        // needs them as well.
        EXPECT_EQ (p.hasValueTexts, p.steps == 2) << p.id;
    }

    EXPECT_EQ (parameter (PatchParameterIndex::baseDelay).steps, 999);
    EXPECT_EQ (parameter (PatchParameterIndex::modulation).steps, 100);
    EXPECT_STREQ (parameter (PatchParameterIndex::modRate).unit, "ms");
    // The display name may differ from the id: the entry with the id gain is shown as
    // delayFeedback.
    EXPECT_STREQ (parameter (PatchParameterIndex::gain).displayName, "delayFeedback");
    EXPECT_STREQ (patchSwitchValueTexts[0], "0");
    EXPECT_STREQ (patchSwitchValueTexts[1], "1");
}

TEST (PatchParametersTest, ConstrainClipsToTheRangeAndSnapsSteppedValuesHalvesUp)
{
    struct Case
    {
        ParameterIndex index;
        double in, expected;
    };

    // baseDelay has 999 positions over 1..1000, so a step is 999 / 998 and not 1. For 999 the
    // position is 998 * 998 / 999 = 997.001, which snaps to 997 and gives 1 + 997 * 999 / 998 =
    // 998.998997995992. modulation has 100 positions over 0..100: 20 falls at 19.8, snaps to 20
    // and gives 20 * 100 / 99. Infinities clip to the nearer end like other values out of range.
    const Case cases[] = {
        {PatchParameterIndex::baseDelay, 999.0, 998.998997995992},
        {PatchParameterIndex::baseDelay, 1000.0, 1000.0},
        {PatchParameterIndex::baseDelay, 0.0, 1.0},
        {PatchParameterIndex::baseDelay, 1.0, 1.0},
        {PatchParameterIndex::modulation, 20.0, 20.202020202020204},
        {PatchParameterIndex::modulation, 150.0, 100.0},
        {PatchParameterIndex::modulation, 100.0, 100.0},
        {PatchParameterIndex::octaveOnOff, 0.5, 1.0},
        {PatchParameterIndex::octaveOnOff, 0.49, 0.0},
        {PatchParameterIndex::buffLock, 7.0, 1.0},
        {PatchParameterIndex::buffClear, -3.0, 0.0},
        {PatchParameterIndex::shape, 0.0, 0.001},
        {PatchParameterIndex::shape, 1.0, 0.999},
        {PatchParameterIndex::mix, -5.0, 0.0},
        {PatchParameterIndex::mix, 150.0, 100.0},
        {PatchParameterIndex::mix, 33.3, 33.3},
        {PatchParameterIndex::duration, 100.0, 500.0},
        {PatchParameterIndex::spread, 2.0, 1.0},
        {PatchParameterIndex::modRate, std::numeric_limits<double>::infinity(), 5.0},
        {PatchParameterIndex::fbc, -std::numeric_limits<double>::infinity(), 0.0},
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (constrainPatchParameter (parameter (c.index), c.in), c.expected)
            << parameter (c.index).id << " " << c.in;
}

TEST (PatchParametersTest, ConstrainLeavesANaNAsNaNForTheSetPathToReject)
{
    // A NaN must not turn into a limit, or the caller could no longer tell it from a valid value.
    for (const auto& p : patchParameters)
        EXPECT_TRUE (std::isnan (constrainPatchParameter (p, std::nan (""))));
}

TEST (PatchParametersTest, NormalisedValuesSnapToStepsAndClampToTheUnitRange)
{
    EXPECT_DOUBLE_EQ (normalisePatchParameter (parameter (PatchParameterIndex::mix), 25.0), 0.25);
    EXPECT_DOUBLE_EQ (normalisePatchParameter (parameter (PatchParameterIndex::mix), 250.0), 1.0);
    // The result is the snapped position over the number of intervals: position 997 of 998.
    EXPECT_DOUBLE_EQ (normalisePatchParameter (parameter (PatchParameterIndex::baseDelay), 999.0), 997.0 * (1.0 / 998.0));
    EXPECT_DOUBLE_EQ (normalisePatchParameter (parameter (PatchParameterIndex::modulation), 20.0), 20.0 * (1.0 / 99.0));
    EXPECT_DOUBLE_EQ (normalisePatchParameter (parameter (PatchParameterIndex::octaveOnOff), 0.6), 1.0);

    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::mix), 1.5), 100.0);
    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::mix), -1.0), 0.0);
    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::duration), 0.5), 2750.0);
    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::buffLock), 0.4), 0.0);
    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::buffLock), 0.5), 1.0);
    // A position just short of 1 snaps to the last step, 99 of 99, so the maximum is reached
    // exactly despite rounding error.
    EXPECT_DOUBLE_EQ (denormalisePatchParameter (parameter (PatchParameterIndex::modulation), 0.999999999996), 100.0);
}

TEST (PatchParametersTest, DenormalisingANormalisedValueGivesTheConstrainedValueForEveryParameter)
{
    for (const auto& p : patchParameters)
    {
        const double span = p.max - p.min;

        // Positions away from the exact middle between two steps, where the two
        // conversions may round either way.
        for (double position : {-0.5, 0.0, 0.1, 0.26, 0.333, 0.5, 0.77, 0.999, 1.0, 1.5})
        {
            // Positions -0.5 and 1.5 lie half a span outside the range, so the round trip has to
            // clip them just as constraining does.
            const double v = p.min + position * span;
            const double roundTrip = denormalisePatchParameter (p, normalisePatchParameter (p, v));
            // The tolerance scales with the range: over the 4500 of duration it is 4.5e-9.
            EXPECT_NEAR (roundTrip, constrainPatchParameter (p, v), 1e-12 * span) << p.id << " " << v;
        }
    }
}

TEST (PatchParametersTest, NormalisingADenormalisedPositionGivesTheSnappedPosition)
{
    for (const auto& p : patchParameters)
    {
        for (double n : {0.0, 0.2, 0.5, 0.61, 1.0})
        {
            // The steps > 1 test also keeps the divisor from being 0; other parameters are
            // continuous and return n unchanged. For modulation, n = 0.61 falls at 60.39, snaps to
            // 60 and gives 60 / 99. n = 0.5 falls at 49.5, which std::round takes up to 50, in
            // line with the halves-up rule.
            const double expected = p.steps > 1 ? std::round (n * (p.steps - 1)) / (p.steps - 1) : n;
            EXPECT_NEAR (normalisePatchParameter (p, denormalisePatchParameter (p, n)), expected, 1e-12) << p.id << " " << n;
        }
    }
}
