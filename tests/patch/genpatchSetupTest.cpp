#include "patch/genpatch.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/FixedPatchRandom.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::FixedPatchRandom;
using testsupport::RecordingEngine;

namespace
{

class GenpatchSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        patch.engine = &engine;
        patch.initialize();
        engine.dataRefUpdates.clear();
    }

    std::vector<std::vector<double>*> allSignalBuffers()
    {
        std::vector<std::vector<double>*> buffers;
        for (auto& signal : patch.signals)
            buffers.push_back (&signal);
        buffers.push_back (&patch.triggerRateSignal);
        buffers.push_back (&patch.startBaseSignal);
        buffers.push_back (&patch.zeroInput);
        buffers.push_back (&patch.dummyOutput);
        return buffers;
    }

    double* delaySamples (std::size_t delay) { return reinterpret_cast<double*> (patch.getDataRef (static_cast<DataRefIndex> (delay + 1))->getData()); }

    FixedPatchRandom fixedRandom;
    RecordingEngine engine;
    genpatch patch;
};

} // namespace

TEST_F (GenpatchSetupTest, DelayAndLoopBufferSizesFollowTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        Index mainSize, mainFrames, allpassSize, allpassFrames, loopFrames;
    };

    const Case cases[] = {
        {44100.0, 22050, 32768, 88200, 131072, 220500},
        {48000.0, 24000, 32768, 96000, 131072, 240000},
        {88200.0, 44100, 65536, 176400, 262144, 441000},
        {96000.0, 48000, 65536, 192000, 262144, 480000},
        {192000.0, 96000, 131072, 384000, 524288, 960000},
    };

    for (const auto& c : cases)
    {
        engine.dataRefUpdates.clear();
        patch.prepareToProcess (c.sampleRate, 512, false);

        for (std::size_t line = 0; line < genpatch::numLines; ++line)
        {
            const auto& main = patch.mainDelayMemory (line);
            EXPECT_EQ (main.maxDelay, c.mainSize) << c.sampleRate;
            EXPECT_EQ (main.frames, c.mainFrames) << c.sampleRate;
            EXPECT_EQ (main.mask, c.mainFrames - 1);
            EXPECT_EQ (patch.getDataRef (genpatch::mainDelayRefIndex (line))->getSizeInBytes(), c.mainFrames * 8);

            for (std::size_t stage = 0; stage < 2; ++stage)
            {
                const auto& allpass = patch.allpassDelayMemory (line, stage);
                EXPECT_EQ (allpass.maxDelay, c.allpassSize) << c.sampleRate;
                EXPECT_EQ (allpass.frames, c.allpassFrames) << c.sampleRate;
                EXPECT_EQ (allpass.mask, c.allpassFrames - 1);
                EXPECT_EQ (patch.getDataRef (genpatch::allpassDelayRefIndex (line, stage))->getSizeInBytes(), c.allpassFrames * 8);
            }
        }

        EXPECT_EQ (patch.loopBufferView->getSize(), c.loopFrames) << c.sampleRate;
        EXPECT_EQ (patch.getDataRef (0)->getSizeInBytes(), c.loopFrames * 4);

        // Main and all-pass delays in reference order first, then the loop buffer.
        ASSERT_EQ (engine.dataRefUpdates.size(), 49u);
        for (DataRefIndex i = 1; i < 49; ++i)
            EXPECT_EQ (engine.dataRefUpdates[static_cast<std::size_t> (i - 1)], i);
        EXPECT_EQ (engine.dataRefUpdates.back(), 0);
    }
}

TEST_F (GenpatchSetupTest, SignalBuffersGrowToTheLargestBlockAndNeverShrink)
{
    patch.prepareToProcess (44100.0, 512, false);
    EXPECT_TRUE (patch.signalsAllocated);
    ASSERT_EQ (allSignalBuffers().size(), 28u);

    for (auto* buffer : allSignalBuffers())
    {
        ASSERT_EQ (buffer->size(), 512u);
        for (double v : *buffer)
            ASSERT_EQ (v, 0.0);
        buffer->assign (buffer->size(), 0.5);
    }

    patch.prepareToProcess (44100.0, 256, false);
    EXPECT_EQ (patch.getMaxBlockSize(), 256u);
    EXPECT_EQ (patch.blockSize, 256u);
    for (auto* buffer : allSignalBuffers())
        EXPECT_EQ (buffer->size(), 512u);

    patch.prepareToProcess (48000.0, 1024, false);
    for (auto* buffer : allSignalBuffers())
    {
        ASSERT_EQ (buffer->size(), 1024u);
        EXPECT_EQ ((*buffer)[511], 0.5);
        EXPECT_EQ ((*buffer)[512], 0.0);
        EXPECT_EQ ((*buffer)[1023], 0.0);
    }
}

TEST_F (GenpatchSetupTest, SetupRunsAgainOnAChangeOrWhenForcedAndClearsTheDelays)
{
    patch.prepareToProcess (44100.0, 512, false);

    auto scribble = [this]
    {
        for (std::size_t d = 0; d < genpatch::numDelays; ++d)
            delaySamples (d)[7] = 0.25;
    };

    auto allCleared = [this]
    {
        for (std::size_t d = 0; d < genpatch::numDelays; ++d)
            if (delaySamples (d)[7] != 0.0)
                return false;
        return true;
    };

    scribble();
    engine.dataRefUpdates.clear();
    patch.prepareToProcess (44100.0, 512, false);
    EXPECT_FALSE (allCleared());
    EXPECT_TRUE (engine.dataRefUpdates.empty());

    patch.prepareToProcess (44100.0, 512, true);
    EXPECT_TRUE (allCleared());
    EXPECT_EQ (engine.dataRefUpdates.size(), 49u);

    scribble();
    patch.prepareToProcess (44100.0, 256, false);
    EXPECT_TRUE (allCleared());
    EXPECT_EQ (patch.mainDelayMemory (3).frames, 32768u);
}

TEST_F (GenpatchSetupTest, PreparingAgainLeavesTheGlidesAtTheCurrentParameterValues)
{
    patch.prepareToProcess (44100.0, 512, true);
    patch.setParameterValue (PatchParameterIndex::baseDelay, 500.0, 0.0);
    patch.setParameterValue (PatchParameterIndex::spread, 0.3, 0.0);

    // Let the glides follow their inputs for a while, as the signal core does.
    for (int i = 0; i < 10000; ++i)
    {
        patch.baseDelayRamp.advance (patch.gen_01_baseDelay, patch.sampleRate);
        patch.spreadRamp.advance (patch.gen_01_spread, patch.sampleRate);
    }
    ASSERT_DOUBLE_EQ (patch.baseDelayRamp.getValue(), patch.gen_01_baseDelay);

    // The processor forces a setup on every host prepare.
    patch.prepareToProcess (44100.0, 512, true);

    for (int i = 0; i < 3; ++i)
    {
        patch.baseDelayRamp.advance (patch.gen_01_baseDelay, patch.sampleRate);
        patch.spreadRamp.advance (patch.gen_01_spread, patch.sampleRate);
        EXPECT_DOUBLE_EQ (patch.baseDelayRamp.getValue(), patch.gen_01_baseDelay);
        EXPECT_DOUBLE_EQ (patch.spreadRamp.getValue(), 0.3);
    }

    // A later change still glides from where the ramp rests.
    patch.setParameterValue (PatchParameterIndex::spread, 0.5, 0.0);
    patch.spreadRamp.advance (patch.gen_01_spread, patch.sampleRate);
    EXPECT_NEAR (patch.spreadRamp.getValue(), 0.3 + 0.2 / 2205.0, 1e-12);
}

TEST_F (GenpatchSetupTest, TheJitterPoleFollowsTheSampleRateSoItsTimeConstantHolds)
{
    for (double rate : {44100.0, 96000.0, 22050.0})
    {
        patch.prepareToProcess (rate, 256, false);
        EXPECT_EQ (patch.jitterPoleTime, 0.444);

        // A step falls to 10^-4 after 0.444 s at every rate.
        EXPECT_NEAR (std::pow (patch.jitterPole, 0.444 * rate), 1e-4, 1e-9) << rate;
    }

    patch.prepareToProcess (44100.0, 256, false);
    EXPECT_NEAR (patch.jitterPole, 0.9995297249, 1e-10);
}

TEST_F (GenpatchSetupTest, ASampleRateOfZeroDividesByNothing)
{
    patch.prepareToProcess (0.0, 64, false);

    EXPECT_EQ (patch.invSampleRate, 0.0);
    EXPECT_EQ (patch.preqLevel.invSampleRate, 0.0);
    EXPECT_EQ (patch.jitterPole, 1.0);
    EXPECT_EQ (patch.mainDelayMemory (0).maxDelay, 2u);
    EXPECT_EQ (patch.mainDelayMemory (0).frames, 2u);
    EXPECT_EQ (patch.allpassDelayMemory (0, 0).frames, 2u);

    // No frames are asked for, so the loop buffer keeps its memory.
    EXPECT_EQ (patch.getDataRef (0)->getSizeInBytes(), 220500u * 4u);

    patch.setParameterValue (PatchParameterIndex::mix, 100.0, 0.0);
    AudioBlock in (2, 64, 0.5), out (2, 64, 0.3);
    patch.process (in.inputs(), 2, out.outputs(), 2, 64);

    for (const auto& channel : out.data)
        for (double v : channel)
            EXPECT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (patch.mixRamp.value));
}

TEST_F (GenpatchSetupTest, PreparingPassesTheRateAndBlockSizeToTheInputStage)
{
    patch.prepareToProcess (48000.0, 300, false);
    EXPECT_EQ (patch.preqLevel.getSampleRate(), 48000.0);
    EXPECT_EQ (patch.preqLevel.getMaxBlockSize(), 300u);
}

TEST_F (GenpatchSetupTest, ProcessWritesSilenceUntilPreparedAndCountsTheBlock)
{
    AudioBlock in (2, 64, 0.5), out (2, 64, 0.3);

    // Not prepared yet: silence, nothing written past any buffer.
    patch.process (in.inputs(), 2, out.outputs(), 2, 64);
    for (const auto& channel : out.data)
        for (double v : channel)
            EXPECT_EQ (v, 0.0);

    patch.prepareToProcess (44100.0, 64, false);
    AudioBlock prepared (2, 64, 0.3);
    patch.process (in.inputs(), 2, prepared.outputs(), 2, 64);

    // No start-up has been delivered, so the mix rests at 0: the dry input
    // through the output stage's DC blocker.
    for (const auto& channel : prepared.data)
    {
        double expected = 0.5;
        for (double v : channel)
        {
            EXPECT_DOUBLE_EQ (v, expected);
            expected *= 0.9997;
        }
    }
    EXPECT_EQ (patch.sampleCounter, 128u);
    EXPECT_EQ (patch.blockSize, 64u);

    // Missing channels read zeros and write into the discard buffer.
    patch.process (in.inputs(), 0, prepared.outputs(), 1, 64);
    EXPECT_EQ (patch.sampleCounter, 192u);
}
