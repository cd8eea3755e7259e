#include "patch/LoopRecorder.h"

#include <gtest/gtest.h>

#include <vector>

using PRT::LoopBuffer;
using PRT::LoopRecorder;

TEST (LoopRecorderTest, EachPassAddsTheInputToHalfOfTheOldContent)
{
    std::vector<float> memory (4, 0.0f);
    const LoopBuffer loop{memory.data(), memory.size(), 1};
    LoopRecorder recorder;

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

    recorder.write (loop, 0.5, 1.0, 0.0);
    EXPECT_EQ (memory[50], 0.5f);
}

TEST (LoopRecorderTest, OnlyChannelZeroOfInterleavedFramesIsWritten)
{
    std::vector<float> memory (8, 9.0f);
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

    EXPECT_LT (recorder.getPosition(), 4.0);
}
