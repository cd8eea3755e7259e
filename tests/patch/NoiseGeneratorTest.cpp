/*
 * Pins the noise generator to exact numbers: the word sequence from a known state, the way a seed
 * fills the four state words, and the mapping from a word to a double in [-1, 1).
 */
#include "patch/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <limits>

using namespace PRT;

TEST (NoiseGeneratorTest, StepsAsXoshiro256PlusFromKnownWords)
{
    NoiseGenerator generator (NoiseGenerator::Words{{1, 2, 3, 4}});

    // Each output is the sum of the first and last state words, taken before the state steps: 1 +
    // 4 = 5. The step then leaves 7 and 6 * 2^45 in those places, which add up to 211106232532999.
    EXPECT_EQ (generator.nextWord(), 5u);
    EXPECT_EQ (generator.nextWord(), 211106232532999u);
    EXPECT_EQ (generator.nextWord(), 211106635186183u);
    EXPECT_EQ (generator.nextWord(), 9223759065350669058u);
}

TEST (NoiseGeneratorTest, SeedingChainsFourSplitMixStepsEachFromThePreviousWord)
{
    NoiseGenerator generator;
    generator.seed (1234567);

    // The published first output of splitmix64 for this seed.
    EXPECT_EQ (generator.getWords()[0], 6457827717110365317u);

    // Every later word is the first word of a generator seeded with the word before.
    for (std::size_t i = 1; i < 4; ++i)
    {
        NoiseGenerator next;
        next.seed (generator.getWords()[i - 1]);
        EXPECT_EQ (generator.getWords()[i], next.getWords()[0]);
    }
}

TEST (NoiseGeneratorTest, ValuesCoverMinusOneUpToButNotIncludingOne)
{
    EXPECT_EQ (NoiseGenerator::toUniform (0), -1.0);
    // Converting all 64 bits directly would round this word up to 2^64 and give exactly 1.0,
    // outside the range.
    EXPECT_EQ (NoiseGenerator::toUniform (std::numeric_limits<std::uint64_t>::max()), 1.0 - 0x1p-52);
    EXPECT_EQ (NoiseGenerator::toUniform (std::uint64_t{1} << 63), 0.0);

    NoiseGenerator generator;
    generator.seed (0);
    for (int i = 0; i < 10000; ++i)
    {
        const double v = generator.nextUniform();
        ASSERT_GE (v, -1.0);
        ASSERT_LT (v, 1.0);
    }
}
