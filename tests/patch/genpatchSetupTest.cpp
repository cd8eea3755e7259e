#include "patch/genpatch.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/LinkedGenpatchTest.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::FixedPatchRandom;
using testsupport::LinkedGenpatch;

namespace
{

/** An initialised patch that has not been prepared yet; the tests prepare it themselves. */
class GenpatchSetupTest : public testsupport::LinkedGenpatchTest
{
protected:
    void SetUp() override { linked.clearRecords(); }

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

TEST (GenpatchJitterTest, TheJitterSmoothingTakesTheSameTimeAtEveryRateTheHostPreparesFor)
{
    // The main delays' jitter follows its target (the trigger's rate factor,
    // 1 until the first trigger after 0.1 s, times the jitter depth) through
    // three one-pole stages that each fall to 10^-4 of a step in 0.444 s. A
    // host that prepares again at another rate after the first blocks must
    // not stretch or shrink that time.
    constexpr double timeConstantSeconds = 0.444 / 9.2103403719762; // ln (10^4)
    constexpr double firstMs = 10.0, thenMs = 50.0;

    // Three equal lags from rest after a step to 1: 1 - e^-x (1 + x + x^2 / 2).
    const double x = (firstMs + thenMs) / 1000.0 / timeConstantSeconds;
    const double expected = 1.0 - std::exp (-x) * (1.0 + x + x * x / 2.0);

    struct Case
    {
        double firstRate, thenRate;
    };

    for (const auto c : {Case{44100.0, 44100.0}, Case{44100.0, 96000.0}, Case{44100.0, 22050.0}, Case{96000.0, 48000.0}})
    {
        SCOPED_TRACE (testing::Message() << c.firstRate << " Hz, then " << c.thenRate << " Hz");

        FixedPatchRandom fixedRandom;
        LinkedGenpatch linked;
        auto& patch = linked.patch;
        patch.setParameterValue (PatchParameterIndex::modulation, 0.0, 0.0); // a jitter depth of 1 ms

        const auto runSilence = [&patch] (double rate, double ms)
        {
            const auto frames = static_cast<Index> (rate * ms / 1000.0);
            AudioBlock in (2, frames), out (2, frames);
            patch.process (in.inputs(), 2, out.outputs(), 2, frames);
        };

        linked.prepare (c.firstRate, 4096);
        runSilence (c.firstRate, firstMs);
        linked.prepare (c.thenRate, 4096);
        runSilence (c.thenRate, thenMs);

        EXPECT_NEAR (patch.jitterSmoother.getValue(), expected, 0.002 * expected);
    }
}

TEST_F (GenpatchSetupTest, ASampleRateOfZeroDividesByNothing)
{
    patch.prepareToProcess (0.0, 64, false);

    // Every delay is the smallest there is: two frames of 8 bytes.
    for (DataRefIndex i = 1; i < static_cast<DataRefIndex> (genpatch::numDataRefs); ++i)
        EXPECT_EQ (patch.getDataRef (i)->getSizeInBytes(), 16u) << i;

    // No frames are asked for, so the loop buffer keeps its memory.
    EXPECT_EQ (patch.getDataRef (0)->getSizeInBytes(), 220500u * 4u);

    // Everything that divides by the rate or counts time in samples runs: the
    // mix ramp, the input stage's gain ramp, the trigger, the glides, the
    // jitter, the display samplers and the pieces of a block longer than prepared.
    patch.setParameterValue (PatchParameterIndex::mix, 100.0, 0.0);
    patch.setParameterValue (PatchParameterIndex::baseDelay, 20.0, 0.0);
    patch.processNumMessage (Subpatcher_06::valinTag, Subpatcher_06::decibelBoxId, 0.0, -6.0);

    const auto input = testsupport::makeNoise (100, 0.5);

    for (int block = 0; block < 4; ++block)
    {
        AudioBlock out (2, 100, 0.3);
        const double* ins[] = {input.data(), input.data()};
        patch.process (ins, 2, out.outputs(), 2, 100);

        for (const auto& channel : out.data)
            for (double v : channel)
                ASSERT_TRUE (std::isfinite (v)) << "block " << block;
    }

    EXPECT_TRUE (std::isfinite (patch.getPatcherTime()));

    // The samplers' values go out stamped with finite times.
    ASSERT_FALSE (engine.clocks.empty());
    for (const auto& clock : engine.clocks)
        ASSERT_TRUE (std::isfinite (clock.time));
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
