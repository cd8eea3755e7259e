/*
 * Checks the positions and lengths that a group of delay memories shares. The memories belong to
 * the tests and are lent by pointer and size; the smallest one bounds them all.
 */
#include "patch/DelayMemoryBank.h"

#include <gtest/gtest.h>

#include <vector>

using PRT::DelayMemoryBank;

TEST (DelayMemoryBankTest, AllMemoriesMoveTogetherWithinTheSmallest)
{
    std::vector<double> large (64), small (16), odd (24);
    DelayMemoryBank<2> bank;

    EXPECT_EQ (bank.getFrames(), 0u);

    bank.setMemory (0, 3, large.data(), large.size());
    EXPECT_EQ (bank.getFrames(), 64u);

    bank.setMemory (1, 7, small.data(), small.size());
    EXPECT_EQ (bank.getMask(), 15);

    // Not a power of two: the largest one inside is used.
    bank.setMemory (1, 7, odd.data(), odd.size());
    EXPECT_EQ (bank.getFrames(), 16u);

    // Index 3 has only its memory 0 so far, since memory 1 was lent to index 7.
    EXPECT_TRUE (bank.hasAllMemory (3) == false);
    bank.setMemory (1, 3, large.data(), large.size());
    EXPECT_TRUE (bank.hasAllMemory (3));
}

TEST (DelayMemoryBankTest, AdvancingWrapsAndLeavesTheLastSampleAsTheWritePosition)
{
    std::vector<double> memory (8);
    DelayMemoryBank<1> bank;
    bank.setMemory (0, 0, memory.data(), memory.size());
    bank.setMaxDelay (8);

    bank.advance (5);
    EXPECT_EQ (bank.getWritePosition(), 4);
    EXPECT_EQ (bank.getReadPosition(), 5);

    // From 5, four more frames reach 9, which wraps to 1 in 8 frames; the last one written is then
    // 0.
    bank.advance (4);
    EXPECT_EQ (bank.getWritePosition(), 0);
    EXPECT_EQ (bank.getReadPosition(), 1);

    bank.advance (0);
    EXPECT_EQ (bank.getReadPosition(), 1);
}

TEST (DelayMemoryBankTest, PositionsOutsideANewLengthRestartAtZero)
{
    std::vector<double> memory (64), shorter (16);
    DelayMemoryBank<1> bank;
    bank.setMemory (0, 0, memory.data(), memory.size());
    bank.setMaxDelay (40);
    bank.advance (30);

    bank.setMaxDelay (40);
    EXPECT_EQ (bank.getReadPosition(), 30);

    // A length of 30 ends at position 29, so the read position of 30 falls outside and both
    // positions restart.
    bank.setMaxDelay (30);
    EXPECT_EQ (bank.getReadPosition(), 0);
    EXPECT_EQ (bank.getWritePosition(), 0);

    bank.advance (20);
    bank.setMemory (0, 0, shorter.data(), shorter.size());
    EXPECT_EQ (bank.getReadPosition(), 0);
}
