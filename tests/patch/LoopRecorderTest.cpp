/*
 * Checks the writer that mixes input into a loop held in caller-owned memory. Each sample calls
 * advance() and then write(), which stores input times record gain plus old content times overdub
 * gain in the frame at the current position. Positions wrap at the number of frames, and the block
 * path must leave the same memory and position as single steps.
 */
#include "patch/LoopRecorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using PRT::LoopBuffer;
using PRT::LoopRecorder;

TEST (LoopRecorderTest, EachPassAddsTheInputToHalfOfTheOldContent)
{
    std::vector<float> memory (4, 0.0f);
    const LoopBuffer loop{memory.data(), memory.size(), 1};
    LoopRecorder recorder;

    // Forty passes over four frames. Each pass gives 0.4 + 0.5 * old, so the content goes 0.4,
    // 0.6, 0.7 and settles at 0.8, with an error halved every time.
    for (int i = 0; i < 4 * 40; ++i)
    {
        recorder.advance (loop);
        recorder.write (loop, 0.4, 1.0, 0.5);
    }

    for (auto frame : memory)
        EXPECT_NEAR (frame, 0.8f, 1e-6f);
}

TEST (LoopRecorderTest, LockedGainsLeaveTheContentBitIdentical)
{
    std::vector<float> memory{0.25f, -1.0e-30f, 0.0f, 0.7f, -0.3f};
    const auto before = memory;
    const LoopBuffer loop{memory.data(), memory.size(), 1};
    LoopRecorder recorder;

    for (int i = 0; i < 1000; ++i)
    {
        // A record gain of 0 and an overdub gain of 1 must return each float unchanged, even one
        // as small as -1.0e-30, whatever the input.
        recorder.advance (loop);
        recorder.write (loop, i % 2 == 0 ? 1.0 : -1.0, 0.0, 1.0);
    }

    EXPECT_EQ (memory, before);
}

TEST (LoopRecorderTest, AfterTheLastFrameThePositionWrapsAndFrameZeroIsWrittenNext)
{
    std::vector<float> memory (8, 0.0f);
    const LoopBuffer loop{memory.data(), memory.size(), 1};
    LoopRecorder recorder;
    recorder.setPosition (7.0);

    // Advancing comes before writing, so the position names the frame written last. From 7 in a
    // loop of 8 it goes to 0.
    recorder.advance (loop);
    EXPECT_EQ (recorder.getPosition(), 0.0);

    recorder.write (loop, 0.5, 1.0, 0.0);
    EXPECT_EQ (memory[0], 0.5f);
    EXPECT_EQ (memory[7], 0.0f);
}

TEST (LoopRecorderTest, APositionBeyondAShorterBufferWrapsAtTheWrite)
{
    std::vector<float> memory (100, 0.0f);
    const LoopBuffer loop{memory.data(), memory.size(), 1};
    LoopRecorder recorder;
    recorder.setPosition (250.0);

    // Written without advancing first: 250 in a loop of 100 frames lands on frame 50.
    recorder.write (loop, 0.5, 1.0, 0.0);
    EXPECT_EQ (memory[50], 0.5f);
}

TEST (LoopRecorderTest, OnlyChannelZeroOfInterleavedFramesIsWritten)
{
    std::vector<float> memory (8, 9.0f);
    // Four frames of two channels: frame n starts at sample 2n, and the 9.0 in between must
    // survive.
    const LoopBuffer loop{memory.data(), 4, 2};
    LoopRecorder recorder;

    for (int i = 0; i < 4; ++i)
    {
        recorder.advance (loop);
        recorder.write (loop, 0.5, 1.0, 0.0);
    }

    EXPECT_EQ (memory, (std::vector<float>{0.5f, 9.0f, 0.5f, 9.0f, 0.5f, 9.0f, 0.5f, 9.0f}));
}

TEST (LoopRecorderTest, WithoutMemoryNothingIsWritten)
{
    LoopRecorder recorder;

    // No frames: the position counts on without wrapping.
    for (int i = 0; i < 10; ++i)
    {
        recorder.advance ({});
        recorder.write ({}, 1.0, 1.0, 0.5);
    }

    EXPECT_EQ (recorder.getPosition(), 10.0);

    // Frames but no samples: positions wrap, nothing is touched.
    const LoopBuffer absent{nullptr, 4, 1};

    for (int i = 0; i < 10; ++i)
    {
        recorder.advance (absent);
        recorder.write (absent, 1.0, 1.0, 0.5);
    }

    // The count of 10 carried over from the loop above has to be brought back into the four
    // frames.
    EXPECT_LT (recorder.getPosition(), 4.0);
}

TEST (LoopRecorderTest, ABlockWritesWhatSingleStepsWriteOneFrameAfterAnother)
{
    // From a position beyond a shorter buffer, round the end of the loop.
    for (const auto startPosition : {0.0, 5.0, 9.0, 250.0})
    {
        std::vector<float> single (10, 0.125f), block (10, 0.125f);
        const LoopBuffer singleLoop{single.data(), single.size(), 1}, blockLoop{block.data(), block.size(), 1};
        LoopRecorder stepping, blockwise;
        stepping.setPosition (startPosition);
        blockwise.setPosition (startPosition);

        // A value outside the ten frames, so the comparison below fails if the call leaves it
        // unset.
        std::uint64_t first = 99;
        ASSERT_TRUE (blockwise.nextFramesSideBySide (blockLoop, first));

        const std::vector<double> input{0.1, -0.2, 0.3, -0.4, 0.5, -0.6, 0.7}, recordGain (7, 1.0), overdubGain (7, 0.5);
        // Seven frames of ten: from position 5 these are 6, 7, 8, 9, 0, 1 and 2, so the block has
        // to split at the loop's end. Each written frame becomes the input plus half of 0.125.
        blockwise.writeBlock (blockLoop, input.data(), recordGain.data(), overdubGain.data(), input.size());

        for (std::size_t i = 0; i < input.size(); ++i)
        {
            stepping.advance (singleLoop);

            if (i == 0)
            {
                EXPECT_EQ (stepping.currentFrame (singleLoop), first) << startPosition;
            }

            EXPECT_EQ (stepping.currentFrame (singleLoop), (first + i) % single.size()) << startPosition << " " << i;
            stepping.write (singleLoop, input[i], recordGain[i], overdubGain[i]);
        }

        EXPECT_EQ (block, single) << startPosition;
        EXPECT_EQ (blockwise.getPosition(), stepping.getPosition()) << startPosition;
    }
}
