/*
 * Checks the process-wide random generator, the conversion of doubles to seed words and the
 * replaceable processor clock. The tests share global state, so those that need known words or
 * ticks hold a FixedPatchRandom for as long as they rely on them. Draws made through the global
 * generator are compared with a local NoiseGenerator started from the same words.
 */
#include "patch/GlobalRandom.h"

#include "tests/support/FixedPatchRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace PRT;

TEST (GlobalRandomTest, ConcurrentDrawsEachTakeOneWholeStep)
{
    const NoiseGenerator::Words words{{11, 22, 33, 44}};
    testsupport::FixedPatchRandom fixedRandom (words);

    constexpr int numThreads = 4;
    constexpr int drawsPerThread = 2000;
    std::vector<std::vector<double>> drawn (numThreads);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&drawn, t]
                              {
            // Each thread appends only to its own vector, so the generator is the only thing the
            // threads contend for.
            for (int i = 0; i < drawsPerThread; ++i)
                drawn[static_cast<std::size_t> (t)].push_back (s_globalRandom.nextUniform()); });

    for (auto& thread : threads)
        thread.join();

    std::vector<double> all;
    for (const auto& d : drawn)
        all.insert (all.end(), d.begin(), d.end());

    NoiseGenerator reference (words);
    std::vector<double> expected;
    for (int i = 0; i < numThreads * drawsPerThread; ++i)
        expected.push_back (reference.nextUniform());

    // Which thread gets which draw depends on scheduling, so only the sorted values can be
    // compared. A lost or doubled step would change this list or the final words.
    std::sort (all.begin(), all.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (all, expected);
    EXPECT_EQ (s_globalRandom.getWords(), reference.getWords());
}

TEST (GlobalRandomTest, SeedWordsAreDefinedForEveryDouble)
{
    constexpr double twoTo64 = 18446744073709551616.0;

    EXPECT_EQ (toSeedWord (0.0), 0u);
    EXPECT_EQ (toSeedWord (15000000000.75), 15000000000u);
    EXPECT_EQ (toSeedWord (0x1p63), std::uint64_t{1} << 63);
    EXPECT_EQ (toSeedWord (twoTo64), 0u);
    // Doubles just above 2^64 lie 4096 apart, so 2^64 + 32768 is exact and its remainder modulo
    // 2^64 is 32768.
    EXPECT_EQ (toSeedWord (twoTo64 + 8192.0 * 4.0), 32768u);
    EXPECT_EQ (toSeedWord (3.0 * twoTo64), 0u);
    EXPECT_EQ (toSeedWord (-1.0), 0u);
    EXPECT_EQ (toSeedWord (std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ (toSeedWord (std::numeric_limits<double>::infinity()), 0u);
    EXPECT_EQ (toSeedWord (std::numeric_limits<double>::max()), static_cast<std::uint64_t> (std::fmod (std::numeric_limits<double>::max(), twoTo64)));
}

TEST (GlobalRandomTest, TheClockSourceCanBeReplacedAndRestored)
{
    {
        // The inner scope ends the replacement before the real clock is read below. The largest
        // tick value serves as a mark that the last check can tell from a real reading.
        testsupport::FixedPatchRandom fixedRandom ({{1, 2, 3, 4}}, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ (readProcessorClock(), std::numeric_limits<std::uint64_t>::max());

        fixedRandom.setClockTicks (99);
        EXPECT_EQ (readProcessorClock(), 99u);
    }

    // Back on the standard processor clock, which only moves forward.
    const auto before = readProcessorClock();
    EXPECT_GE (readProcessorClock(), before);
    EXPECT_LT (before, std::numeric_limits<std::uint64_t>::max());
}

TEST (GlobalRandomTest, WordsSetByATestAreNotReplacedByTheModuleSeeding)
{
    testsupport::FixedPatchRandom fixedRandom (NoiseGenerator::Words{{5, 6, 7, 8}});
    s_globalRandom.seedFromClockIfNeeded();
    EXPECT_EQ (s_globalRandom.getWords(), (NoiseGenerator::Words{{5, 6, 7, 8}}));
    EXPECT_EQ (EXP2_NEG52, 2.220446049250313e-16);
}
