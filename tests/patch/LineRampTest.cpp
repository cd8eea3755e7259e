#include "patch/LineRamp.h"

#include "tests/support/ScopedAllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace PRT;

namespace
{

/** A ramp at 44100 Hz resting at 0.5, with its own sample counter. */
class LineRampTest : public ::testing::Test
{
protected:
    void SetUp() override { ramp.prepare (0.5); }

    std::vector<double> run (Index frames)
    {
        std::vector<double> out (frames, -9.0);
        ramp.run (out.data(), frames, counter);
        counter += frames;
        return out;
    }

    LineRamp ramp;
    std::uint64_t counter = 1000;
};

} // namespace

TEST_F (LineRampTest, RampsLinearlyOverTenMillisecondsAndEndsExactlyOnTheTarget)
{
    ramp.setTarget (1.0, counter, 0, 44100.0);
    const auto out = run (512);

    EXPECT_EQ (out[0], 0.5);
    EXPECT_NEAR (out[100], 0.5 + 100.0 * 0.5 / 441.0, 1e-12);
    EXPECT_EQ (out[441], 1.0);
    EXPECT_EQ (out[511], 1.0);
    EXPECT_FALSE (ramp.hasSegments());
    EXPECT_EQ (ramp.value, 1.0);
}

TEST_F (LineRampTest, ATargetSetInsideTheBlockHoldsUntilItsOffset)
{
    ramp.setTarget (0.0, counter, 100, 44100.0);
    const auto out = run (1024);

    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ (out[static_cast<std::size_t> (i)], 0.5);

    EXPECT_NEAR (out[101], 0.5 - 0.5 / 441.0, 1e-12);
    EXPECT_EQ (out[541], 0.0);
}

TEST_F (LineRampTest, ARampContinuesAcrossBlocks)
{
    ramp.setTarget (1.0, counter, 0, 48000.0);
    const auto a = run (300);
    const auto b = run (300);

    EXPECT_NEAR (b[0], 0.5 + 300.0 * 0.5 / 480.0, 1e-12);
    EXPECT_EQ (b[180], 1.0);
    EXPECT_LT (b[179], 1.0);
    EXPECT_LT (a[299], b[0]);
}

TEST_F (LineRampTest, ANewTargetCutsTheRunningRampAtItsOwnStart)
{
    ramp.setTarget (1.0, counter, 0, 44100.0);
    run (200);

    ramp.setTarget (0.0, counter, 20, 44100.0);
    const auto out = run (512);

    const double reached = 0.5 + 220.0 * 0.5 / 441.0;
    EXPECT_NEAR (out[19], 0.5 + 219.0 * 0.5 / 441.0, 1e-12);
    EXPECT_NEAR (out[20], reached, 1e-12);
    EXPECT_NEAR (out[21], reached - reached / 441.0, 1e-12);
    EXPECT_EQ (out[461], 0.0);
}

TEST_F (LineRampTest, ARateOfZeroMovesToTheTargetInOneSample)
{
    ramp.setTarget (1.0, counter, 0, 0.0);
    const auto out = run (4);

    EXPECT_EQ (out[0], 0.5);
    EXPECT_EQ (out[1], 1.0);
}

TEST_F (LineRampTest, ManyTargetsInOneBlockFitTheReservedStorageWithoutAllocating)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer";

    std::size_t allocations = 0;
    {
        ScopedAllocationCounter counterOfAllocations;

        for (int i = 0; i < 500; ++i)
            ramp.setTarget (i % 2 == 0 ? 1.0 : 0.0, counter, i, 44100.0);

        double out[512];
        ramp.run (out, 512, counter);
        counter += 512;

        allocations = counterOfAllocations.getNumAllocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_LE (ramp.segments.getCapacity(), LineRamp::reservedSegments * 3 + 8);
}
