/*
 * Checks an input stage that adds two channels, multiplies the sum by a gain and writes the result
 * to output 0 while output 1 stays silent. The fixture links the stage to a recording engine,
 * initialises it and then prepares it; each test sends number messages and runs blocks of constant
 * input, so the output samples show the gain directly. Gain, ramp position and box formats carry
 * over from one block to the next, so the order of messages and blocks within a test matters. The
 * last test goes through the main patch instead, to check how the stage's parameters and tags
 * appear there.
 */
#include "patch/Subpatcher_06.h"

#include "patch/genpatch.h"
#include "runtime/String.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace PRT;
using testsupport::AudioBlock;
using testsupport::RecordingEngine;

namespace
{

/** The input stage on its own at 44100 Hz, blocks of up to 512 frames. */
class Subpatcher06Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage.engine = &engine;
        stage.initialize();
        stage.prepareToProcess (44100.0, 512, false);
    }

    /** Runs one block of constant inputs and returns output 0 (output 1 is checked to be silent). */
    std::vector<double> run (Index frames, double left, double right, Index numInputs = 2)
    {
        // The outputs start at 0.7, so output 1 passes the silence check only if the stage really
        // writes zeros to it.
        AudioBlock in (2, frames), out (2, frames, 0.7);
        in.data[0].assign (frames, left);
        in.data[1].assign (frames, right);
        stage.process (in.inputs(), numInputs, out.outputs(), 2, frames);
        // Moves the clock on by the block's length in milliseconds (512 frames are about 11.61
        // ms), so a later message is stamped after the block.
        engine.now += static_cast<double> (frames) * 1000.0 / 44100.0;

        for (double v : out.data[1])
            EXPECT_EQ (v, 0.0);

        return out.data[0];
    }

    void message (MessageTag tag, ObjectId object, double payload) { stage.processNumMessage (tag, object, engine.now, payload); }

    // Declared before the stage, which keeps a pointer to it, so the engine is destroyed after the
    // stage.
    RecordingEngine engine;
    Subpatcher_06 stage;
};

} // namespace

TEST_F (Subpatcher06Test, SumsBothInputsAtUnityGainAndLeavesOutputOneSilent)
{
    const auto out = run (64, 0.25, -0.5);
    for (double v : out)
        EXPECT_DOUBLE_EQ (v, -0.25);

    EXPECT_EQ (stage.sampleCounter, 64u);
    EXPECT_EQ (stage.blockSize, 64u);
}

TEST_F (Subpatcher06Test, WithOneInputChannelOutputsThatChannelTimesTheGain)
{
    // The right buffer still holds 0.5 but is not counted as an input; reading it anyway would
    // give 0.75.
    const auto out = run (32, 0.25, 0.5, 1);
    for (double v : out)
        EXPECT_EQ (v, 0.25);
}

TEST_F (Subpatcher06Test, ADecibelMessageMovesTheGainLinearlyOver441Samples)
{
    // -6 dB is 10^(-6/20) = 10^-0.3, about 0.5012. With inputs 1 and 0 the output equals the gain,
    // so the samples below trace the ramp itself.
    message (Subpatcher_06::valinTag, Subpatcher_06::decibelBoxId, -6.0);

    const auto out = run (512, 1.0, 0.0);
    const double target = std::pow (10.0, -0.3);

    // The ramp starts from the old gain: sample 0 is still 1, sample 220 is about 0.7512, and from
    // sample 441 (10 ms) the target holds exactly.
    EXPECT_EQ (out[0], 1.0);
    EXPECT_NEAR (out[220], 1.0 + 220.0 * (target - 1.0) / 441.0, 1e-12);
    EXPECT_EQ (out[441], target);
    EXPECT_EQ (out[511], target);
    EXPECT_NEAR (target, 0.501187, 1e-6);
}

TEST_F (Subpatcher06Test, ALinearMessageScalesOrInvertsAfterTheRamp)
{
    message (Subpatcher_06::valinTag, Subpatcher_06::linearBoxId, 2.0);
    auto out = run (512, 0.25, 0.125);
    EXPECT_EQ (out[511], 0.75);

    message (Subpatcher_06::valinTag, Subpatcher_06::linearBoxId, -1.0);
    // This block lets the ramp to -1 run out, so the next one starts at the final gain: -1 * (0.25
    // + 0.125) = -0.375 in its first sample.
    run (512, 0.0, 0.0);
    out = run (16, 0.25, 0.125);
    EXPECT_EQ (out[0], -0.375);
}

TEST_F (Subpatcher06Test, AFormatBelowSixTruncatesTheDecibelValue)
{
    message (Subpatcher_06::formatTag, Subpatcher_06::decibelBoxId, 0.0);
    EXPECT_EQ (stage.decibelBox.format, 0);

    // Truncation goes towards zero: -6.5 becomes -6, where rounding down would give -7.
    message (Subpatcher_06::valinTag, Subpatcher_06::decibelBoxId, -6.5);
    EXPECT_EQ (stage.decibelBox.value, -6.0);

    const auto out = run (512, 1.0, 0.0);
    EXPECT_EQ (out[500], std::pow (10.0, -0.3));

    // The format itself is limited to 0 .. 6 and loses its fraction: 9 becomes 6, 3.7 becomes 3
    // and -2 becomes 0.
    message (Subpatcher_06::formatTag, Subpatcher_06::linearBoxId, 9.0);
    EXPECT_EQ (stage.linearBox.format, 6);
    message (Subpatcher_06::formatTag, Subpatcher_06::linearBoxId, 3.7);
    EXPECT_EQ (stage.linearBox.format, 3);
    message (Subpatcher_06::formatTag, Subpatcher_06::linearBoxId, -2.0);
    EXPECT_EQ (stage.linearBox.format, 0);
}

TEST_F (Subpatcher06Test, GainValuesThatAreNotFiniteAreIgnored)
{
    message (Subpatcher_06::valinTag, Subpatcher_06::linearBoxId, 0.5);
    run (512, 0.0, 0.0); // the ramp reaches 0.5

    for (double bad : {std::nan (""), HUGE_VAL, -HUGE_VAL})
    {
        message (Subpatcher_06::valinTag, Subpatcher_06::linearBoxId, bad);
        message (Subpatcher_06::valinTag, Subpatcher_06::decibelBoxId, bad);
    }
    message (Subpatcher_06::valinTag, Subpatcher_06::decibelBoxId, 1.0e6); // 10^50000: not a finite gain

    // Each sample is compared, so even a ramp that left 0.5 and came back would show: 0.5 * (0.25
    // + 0.25) = 0.25.
    for (double v : run (512, 0.25, 0.25))
        EXPECT_DOUBLE_EQ (v, 0.25) << "the gain stays 0.5";
}

TEST_F (Subpatcher06Test, UnknownTagsAndObjectsChangeNothing)
{
    message (Subpatcher_06::valinTag, 12345, 2.0);
    message (Subpatcher_06::setupTag, Subpatcher_06::linearBoxId, 2.0);

    // The last sample lies beyond the 441 samples of a ramp, so a gain of 2 taken by mistake would
    // show in full as 1.0.
    const auto out = run (512, 0.5, 0.0);
    EXPECT_EQ (out[511], 0.5);
}

TEST_F (Subpatcher06Test, ResolvesItsSixTagsToTheirTextsAndNothingElse)
{
    const char* texts[] = {"setup", "valin", "format", "preq_Level~/number_obj-5", "preq_Level~/number_obj-7", "valout"};

    for (const char* text : texts)
    {
        const char* resolved = stage.resolveTag (StringHasher::hash (text));
        ASSERT_NE (resolved, nullptr) << text;
        EXPECT_STREQ (resolved, text);
    }

    // The literal pins the hash, so a change of the hash function is noticed even though the loop
    // above would still agree with itself.
    EXPECT_STREQ (stage.resolveTag (2864039533u), "preq_Level~/number_obj-5");
    EXPECT_EQ (stage.resolveTag (0), nullptr);
    EXPECT_EQ (stage.resolveTag (StringHasher::hash ("index_1")), nullptr);
}

TEST_F (Subpatcher06Test, HasNoParametersAndFixedAnswers)
{
    EXPECT_EQ (stage.getNumParameters(), 0u);
    EXPECT_STREQ (stage.getParameterName (0), "bogus");
    EXPECT_STREQ (stage.getParameterId (3), "bogus");
    EXPECT_EQ (stage.getParameterValue (0), 0.0);
    EXPECT_EQ (stage.constrainParameterValue (0, 7.0), 7.0);
    EXPECT_EQ (stage.convertToNormalizedParameterValue (0, 7.0), 7.0);
    // The two conversions differ: 7 passes unchanged to the normalized side but comes back from it
    // as 1.
    EXPECT_EQ (stage.convertFromNormalizedParameterValue (0, 7.0), 1.0);
    EXPECT_EQ (stage.getNumInputChannels(), 2u);
    EXPECT_EQ (stage.getNumOutputChannels(), 2u);
    EXPECT_EQ (stage.getNumDataRefs(), 0u);
    EXPECT_EQ (stage.getDataRef (0), nullptr);
    EXPECT_EQ (stage.getPatcher(), nullptr);
}

TEST_F (Subpatcher06Test, PreparingGrowsTheBuffersAndStoresTheRate)
{
    stage.prepareToProcess (48000.0, 512, false);
    EXPECT_EQ (stage.getSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (stage.invSampleRate, 1.0 / 48000.0);

    stage.prepareToProcess (48000.0, 1024, false);
    EXPECT_EQ (stage.getMaxBlockSize(), 1024u);
    // Sample 1023 exists only in a block longer than the 512 frames prepared at first, so this
    // runs the stage at its new size.
    const auto out = run (1024, 0.25, 0.25);
    EXPECT_EQ (out[1023], 0.5);

    // A rate of zero must store an inverse of 0 rather than the infinity that the division would
    // give.
    stage.prepareToProcess (0.0, 1024, false);
    EXPECT_EQ (stage.invSampleRate, 0.0);
}

TEST (Subpatcher06ParentTest, ReportsParametersToTheMainPatchShiftedByItsOffset)
{
    testsupport::FixedPatchRandom fixedRandom;
    testsupport::LinkedGenpatch linked;
    auto& engine = linked.engine;
    auto& patch = linked.patch;
    // Drops what was recorded while linking, so the single notification counted below comes from
    // the call under test.
    linked.clearRecords();

    patch.preqLevel.sendParameter (0, false);

    ASSERT_EQ (engine.notifications.size(), 1u);
    // The stage's own index 0 arrives as 14, the place where its parameters begin in the main
    // patch.
    EXPECT_EQ (engine.notifications[0].index, 14u);
    EXPECT_EQ (engine.notifications[0].value, 0.0);

    EXPECT_STREQ (patch.resolveTag (Subpatcher_06::linearBoxId), "preq_Level~/number_obj-7");
    // An unknown tag gives empty text here, while the stage on its own answers null.
    EXPECT_STREQ (patch.resolveTag (0), "");
}
