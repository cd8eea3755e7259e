/*
 * Checks a ramp that moves to each new target in ten milliseconds, given as sample offsets into
 * the coming block. Targets are set first with the block's starting counter, then run() is called
 * with the same counter, and the caller moves the counter on. The first tests check single ramps
 * by hand-computed values, the next ones that storage stays within its reserve, and the last
 * compare the ramp bit for bit with a simpler one written here.
 */
#include "patch/LineRamp.h"

#include "tests/support/ScopedAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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
        // The fill of -9.0 lies outside the values used here, so a sample that run() failed to
        // write would show.
        std::vector<double> out (frames, -9.0);
        ramp.run (out.data(), frames, counter);
        // Moves on only after the run, because targets and run of one block must see the same
        // starting position.
        counter += frames;
        return out;
    }

    LineRamp ramp;
    // Starts away from 0 so that an offset mistaken for an absolute position gives a wrong result.
    std::uint64_t counter = 1000;
};

} // namespace

TEST_F (LineRampTest, RampsLinearlyOverTenMillisecondsAndEndsExactlyOnTheTarget)
{
    ramp.setTarget (1.0, counter, 0, 44100.0);
    const auto out = run (512);

    // Each sample is written before the step is added, so sample n holds 0.5 + n * 0.5 / 441.
    // Sample 441 is the first after the ramp and must be exactly the target, free of the rounding
    // the steps gather.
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

    // Sample 100 still shows the old value and 101 the first step, so the ramp ends at 100 + 441 =
    // 541.
    EXPECT_NEAR (out[101], 0.5 - 0.5 / 441.0, 1e-12);
    EXPECT_EQ (out[541], 0.0);
}

TEST_F (LineRampTest, ARampContinuesAcrossBlocks)
{
    ramp.setTarget (1.0, counter, 0, 48000.0);
    const auto a = run (300);
    const auto b = run (300);

    // At 48000 Hz the ramp takes 480 samples: 300 in the first block and 180 in the second.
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

    // The first ramp has made 200 steps in the earlier block and 20 in this one when it is cut,
    // which puts it at about 0.749. The new ramp takes 441 samples from there and ends at 20 + 441
    // = 461.
    const double reached = 0.5 + 220.0 * 0.5 / 441.0;
    EXPECT_NEAR (out[19], 0.5 + 219.0 * 0.5 / 441.0, 1e-12);
    EXPECT_NEAR (out[20], reached, 1e-12);
    EXPECT_NEAR (out[21], reached - reached / 441.0, 1e-12);
    EXPECT_EQ (out[461], 0.0);
}

TEST_F (LineRampTest, ARateOfZeroMovesToTheTargetInOneSample)
{
    // Ten milliseconds at a rate of 0 is no samples at all, so the length falls back to one sample
    // instead of dividing by 0.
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

        // A plain array on the stack, since a vector would add its own allocation to the count.
        double out[512];
        ramp.run (out, 512, counter);
        counter += 512;

        allocations = counterOfAllocations.getNumAllocations();
    }

    EXPECT_EQ (allocations, 0u);
    // The storage counts single values and each segment takes three, hence the factor.
    EXPECT_LE (ramp.segments.getCapacity(), LineRamp::reservedSegments * 3 + 8);
}

TEST (LineRampBacklog, BacklogsOfTargetsAtFewPositionsStayWithinTheReservedStorage)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer";

    struct Backlog
    {
        int numPositions;
        int targetsPerPosition; // far more targets in all than the storage holds segments
        std::size_t mostSegments;
    };

    const Backlog backlogs[] = {
        {1, 20000, 3},  // a first, a last and the ramp
        {500, 8, 1001}, // two at each position and the ramp
    };

    for (const auto& b : backlogs)
    {
        LineRamp ramp; // fresh storage for each backlog
        ramp.prepare (0.5);
        const std::uint64_t counter = 1000;
        std::size_t allocations = 0;
        std::size_t mostSegmentValues = 0;
        {
            ScopedAllocationCounter counterOfAllocations;

            for (int p = 0; p < b.numPositions; ++p)
            {
                for (int i = 0; i < b.targetsPerPosition; ++i)
                {
                    ramp.setTarget (i % 2 == 0 ? 1.0 : 0.0, counter, p, 44100.0);
                    // Noted after every target, because the bound is on the largest size reached
                    // and not on what is left at the end.
                    mostSegmentValues = std::max (mostSegmentValues, ramp.segments.size());
                }
            }

            double out[512];
            ramp.run (out, 512, counter);

            allocations = counterOfAllocations.getNumAllocations();
        }

        EXPECT_EQ (allocations, 0u) << b.numPositions << " positions";
        EXPECT_LE (mostSegmentValues, b.mostSegments * 3) << b.numPositions << " positions";
    }
}

//==============================================================================
namespace
{

/**
    The ramp as plainly as it can be written: every target walks the segments
    from the front and keeps every segment it makes; every finished segment is
    removed from the front one at a time. The ramp under test must produce the
    same bits.
*/
struct PlainLineRamp
{
    // Cuts the first segment that ends after the new target's position and drops all behind it,
    // or, if none does, fills the gap with a hold. The new ramp then starts from the value reached
    // at that position.
    void setTarget (double target, std::uint64_t sampleCounter, SampleOffset sampleOffset, double sampleRate)
    {
        const double now = static_cast<double> (sampleCounter + static_cast<std::uint64_t> (sampleOffset));
        double lastValue = value;
        double lastEnd = static_cast<double> (sampleCounter);

        for (std::size_t i = 0; i + 2 < segments.size(); i += 3)
        {
            if (segments[i + 2] > now)
            {
                // Walks back from the segment's end to find its value at the cut. A ramp from 0.5
                // to 1 ending at 1441 and cut at 1220 has 221 steps left, so it becomes 1 - 221 *
                // 0.5 / 441, about 0.749.
                segments[i] -= (segments[i + 2] - now) * segments[i + 1];
                segments[i + 2] = now;
                segments.resize (i + 3);
                lastValue = segments[i];
                lastEnd = now;
                break;
            }

            lastValue = segments[i];
            lastEnd = segments[i + 2];
        }

        // Holds the last value up to the target's position. With offset 100 and nothing running,
        // the hold ends at 1100; at offset 0 or after a cut there is no gap and no hold.
        if (now > lastEnd)
            segments.insert (segments.end(), {lastValue, 0.0, now});

        double lengthSamples = 10.0 * sampleRate * 0.001;

        // Written as a negation so that a NaN length also becomes one sample.
        if (!(lengthSamples > 0.0))
            lengthSamples = 1.0;

        segments.insert (segments.end(), {target, (target - lastValue) / lengthSamples, now + lengthSamples});
    }

    // Plays the segments in order, writing each value before stepping it. Segments that reach
    // their end inside the block are removed; one that goes on stays for the next call, and a
    // block of no samples touches nothing.
    void run (double* output, Index numSamples, std::uint64_t sampleCounter)
    {
        Index i = 0;

        while (!segments.empty() && i < numSamples)
        {
            double remaining = segments[2] - static_cast<double> (sampleCounter + i);

            while (remaining > 0.0 && i < numSamples)
            {
                output[i++] = value;
                value += segments[1];
                remaining -= 1.0;
            }

            // Also reached at once by a segment of no length, which then sets the value without
            // writing a sample. A segment that ends just as the block fills is removed in this
            // same call, so none is left over.
            if (!(remaining > 0.0))
            {
                // Assigns the target itself, which discards the rounding error of the added steps.
                value = segments[0];
                segments.erase (segments.begin(), segments.begin() + 3);
            }
        }

        for (; i < numSamples; ++i)
            output[i] = value;
    }

    double value = 0.0;
    // Three values per segment: the target, the step per sample and the absolute position of the
    // end.
    std::vector<double> segments;
};

struct RampTarget
{
    SampleOffset offset;
    double target;
};

struct RampBlock
{
    Index numSamples;
    std::vector<RampTarget> targets;
};

/** numTargets targets at one offset, alternating between two values. */
std::vector<RampTarget> backlog (int numTargets, SampleOffset offset, double first = 1.0, double second = 0.0)
{
    std::vector<RampTarget> targets;

    for (int i = 0; i < numTargets; ++i)
        targets.push_back ({offset, i % 2 == 0 ? first : second});

    return targets;
}

std::vector<RampTarget> operator+ (std::vector<RampTarget> a, const std::vector<RampTarget>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct RampReferenceCase
{
    const char* name;
    double sampleRate;
    std::vector<RampBlock> blocks;
};

bool sameBits (double a, double b)
{
    // Comparing bytes tells 0.0 from -0.0 and lets equal NaNs match, which == would not. NaN does
    // occur: cutting a ramp of infinite length multiplies infinity by a step of 0.
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

/** Runs the same targets and blocks through both ramps; answers the first difference, or an empty string. */
std::string compareWithPlainRamp (double sampleRate, const std::vector<RampBlock>& blocks)
{
    constexpr double initialValue = 0.5;
    LineRamp ramp;
    ramp.prepare (initialValue);
    PlainLineRamp plain;
    plain.value = initialValue;
    std::uint64_t counter = 1000;

    for (std::size_t b = 0; b < blocks.size(); ++b)
    {
        const auto& block = blocks[b];

        for (const auto& t : block.targets)
        {
            ramp.setTarget (t.target, counter, t.offset, sampleRate);
            plain.setTarget (t.target, counter, t.offset, sampleRate);
        }

        std::vector<double> out (block.numSamples), expected (block.numSamples);
        ramp.run (out.data(), block.numSamples, counter);
        plain.run (expected.data(), block.numSamples, counter);
        counter += block.numSamples;

        for (std::size_t i = 0; i < out.size(); ++i)
            if (!sameBits (out[i], expected[i]))
                return "block " + std::to_string (b) + ", sample " + std::to_string (i) + ": " + std::to_string (out[i]) + " instead of " + std::to_string (expected[i]);

        // The state is compared as well, since a difference left behind here might show only in a
        // later block, or never.
        if (!sameBits (ramp.value, plain.value) || ramp.hasSegments() != !plain.segments.empty())
            return "block " + std::to_string (b) + ": the ramp ends in another state";
    }

    return {};
}

const double infinity = std::numeric_limits<double>::infinity();

// Each case closes with a block without targets, so what the earlier targets left behind is played
// and compared too.
const RampReferenceCase rampReferenceCases[] = {
    {"a backlog at the block start", 44100.0, {{512, backlog (5000, 0)}, {512, {}}}},
    {"a backlog cutting a ramp from the block before", 44100.0, {{300, {{0, 1.0}}}, {512, backlog (3001, 0, 0.25, 0.75)}, {512, {}}}},
    {"backlogs at two offsets inside the block", 48000.0, {{512, {{0, 1.0}}}, {512, backlog (2000, 100) + backlog (2001, 300, 0.0, 0.5)}, {512, {}}}},
    {"targets at falling offsets", 44100.0, {{512, {{400, 1.0}, {100, 0.0}, {100, 0.25}, {100, 0.75}, {50, 1.0}, {50, 0.0}, {50, 0.5}, {450, 0.1}}}, {512, {}}}},
    {"segments ending exactly at the block's end", 44100.0, {{441, {{0, 1.0}}}, {441, backlog (100, 440)}, {441, backlog (101, 0)}, {441, {}}}},
    {"blocks of no samples", 44100.0, {{0, backlog (50, 0)}, {0, backlog (51, 0, 0.3, 0.6)}, {64, backlog (3, 0)}, {512, {}}}},
    {"a sample rate of zero", 0.0, {{16, backlog (100, 0) + backlog (100, 3)}, {16, backlog (7, 15)}, {16, {}}}},
    {"a fractional segment length", 22050.7, {{512, backlog (500, 0) + std::vector<RampTarget>{{10, 0.3}} + backlog (500, 17)}, {512, {}}}},
    {"a segment length below the position's precision", 1.0e-300, {{8, backlog (100, 0)}, {8, backlog (100, 2)}, {8, {}}}},
    {"an infinite segment length", infinity, {{8, backlog (10, 0)}, {8, {{3, 1.0}}}, {8, {}}}},
};

} // namespace

TEST (LineRampReference, SupersededSegmentsChangeNoSampleOfTheOutput)
{
    for (const auto& c : rampReferenceCases)
        EXPECT_EQ (compareWithPlainRamp (c.sampleRate, c.blocks), "") << c.name;
}

TEST (LineRampReference, RandomTargetsAndBlocksGiveTheSameSamplesAsThePlainRamp)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int> blockLength (0, 600);
    std::uniform_int_distribution<int> numTargets (0, 40);
    std::uniform_int_distribution<int> repeats (1, 6);
    const double targets[] = {0.0, 0.25, 0.5, 1.0, 0.1};
    std::uniform_int_distribution<std::size_t> whichTarget (0, std::size (targets) - 1);

    // The last rate gives a ramp of 300.013 samples, so segments end between two samples.
    for (const double sampleRate : {44100.0, 96000.0, 30001.3})
    {
        std::vector<RampBlock> blocks;

        for (int b = 0; b < 300; ++b)
        {
            RampBlock block{static_cast<Index> (blockLength (random)), {}};
            // The inner maximum keeps the range valid for an empty block, where the length less
            // one would be -1.
            std::uniform_int_distribution<SampleOffset> offset (0, std::max<SampleOffset> (0, static_cast<SampleOffset> (block.numSamples) - 1));
            const int n = numTargets (random);

            // Runs of targets at one offset, with offsets rising or not, as
            // events that were sorted or not would bring them.
            for (int t = 0; t < n; ++t)
            {
                const auto at = offset (random);

                for (int r = repeats (random); r > 0; --r)
                    block.targets.push_back ({at, targets[whichTarget (random)]});
            }

            // Every second block is sorted by offset. The sort must be stable, because among
            // targets at one offset the last one given decides where the ramp goes.
            if (b % 2 == 0)
                std::stable_sort (block.targets.begin(), block.targets.end(), [] (const RampTarget& x, const RampTarget& y)
                                  { return x.offset < y.offset; });

            blocks.push_back (std::move (block));
        }

        EXPECT_EQ (compareWithPlainRamp (sampleRate, blocks), "") << sampleRate << " Hz";
    }
}
