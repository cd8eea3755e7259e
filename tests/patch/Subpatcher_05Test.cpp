/*
 * Checks a stereo crossfader whose inputs are dry left and right, wet left and right, and a mix
 * signal read for each sample. The dry gain is cos(mix * pi / 2) and the wet gain sin(mix * pi /
 * 2), with exact 0 and 1 at the ends. Each test calls initialize() and prepareToProcess() before
 * process(), and the prepared block size is the longest block that gets mixed. The last test
 * covers the inherited interface of a patch without parameters.
 */
#include "patch/Subpatcher_05.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using PRT::Index;
using PRT::Subpatcher_05;
using testsupport::AudioBlock;

namespace
{

// Returns the object it was given, so the caller's instance has to outlive the reference.
Subpatcher_05& prepared (Subpatcher_05& mix, Index blockSize = 64)
{
    mix.initialize();
    mix.prepareToProcess (44100.0, blockSize, false);
    return mix;
}

/** Crossfades constant dry 0.6 / -0.2 and wet -0.4 / 0.8 at a constant mix. */
std::pair<double, double> crossfadeAt (double mixValue)
{
    Subpatcher_05 mix;
    prepared (mix);

    AudioBlock in (5, 16), out (2, 16);
    // One level per input channel, in input order, with the mix last.
    const double levels[] = {0.6, -0.2, -0.4, 0.8, mixValue};
    for (std::size_t c = 0; c < 5; ++c)
        std::fill (in.data[c].begin(), in.data[c].end(), levels[c]);

    mix.process (in.inputs(), 5, out.outputs(), 2, 16);
    return {out.data[0][15], out.data[1][15]};
}

struct ParentPatch : testsupport::RecordingPatcher
{
    // Keeps the flag beside the index, so the test can tell that both are passed on.
    void sendParameter (PRT::ParameterIndex index, bool ignoreValue) override { sent.emplace_back (index, ignoreValue); }
    std::vector<std::pair<PRT::ParameterIndex, bool>> sent;
};

} // namespace

TEST (Subpatcher_05Test, CrossfadesWithEqualPowerAndTheEndsExact)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto half = std::cos (M_PI / 4.0);

    struct Case
    {
        double mix, left, right;
    };

    // At 0.5 both gains are 0.7071, so left is 0.7071 * 0.2 = 0.1414 and right is 0.7071 * 0.6 =
    // 0.4243. A NaN mix has to give zeros because a NaN gain would spread into both outputs.
    const Case cases[] = {
        {0.0, 0.6, -0.2},                               // dry alone
        {1.0, -0.4, 0.8},                               // wet alone
        {0.5, half * (0.6 - 0.4), half * (-0.2 + 0.8)}, // 0.7071 x (dry + wet)
        {0.25, 0.6 * std::cos (M_PI / 8) - 0.4 * std::sin (M_PI / 8), -0.2 * std::cos (M_PI / 8) + 0.8 * std::sin (M_PI / 8)},
        {-3.0, 0.6, -0.2}, // below 0 counts as 0
        {7.0, -0.4, 0.8},  // above 1 counts as 1
        {nan, 0.0, 0.0},   // not a number: silence
    };

    for (const auto& c : cases)
    {
        const auto [left, right] = crossfadeAt (c.mix);

        // Where the gains are exactly 0 or 1 no rounding is allowed; in between, a few units in
        // the last place are.
        if (c.mix == 0.0 || c.mix == 1.0 || c.mix < 0.0 || c.mix > 1.0 || std::isnan (c.mix))
        {
            EXPECT_EQ (left, c.left) << c.mix;
            EXPECT_EQ (right, c.right) << c.mix;
        }
        else
        {
            EXPECT_DOUBLE_EQ (left, c.left) << c.mix;
            EXPECT_DOUBLE_EQ (right, c.right) << c.mix;
        }
    }
}

TEST (Subpatcher_05Test, AMovingMixIsFollowedSampleBySample)
{
    Subpatcher_05 mix;
    prepared (mix);

    AudioBlock in (5, 64), out (2, 64);
    for (std::size_t i = 0; i < 64; ++i)
    {
        in.data[0][i] = 1.0;
        // The ramp runs from 0 to exactly 1 at the last sample, 63 / 63. Only dry left is set to
        // 1, so the left output shows the dry gain itself.
        in.data[4][i] = double (i) / 63.0;
    }

    mix.process (in.inputs(), 5, out.outputs(), 2, 64);

    for (std::size_t i = 0; i < 63; ++i)
        EXPECT_DOUBLE_EQ (out.data[0][i], std::cos (double (i) / 63.0 * M_PI / 2.0)) << i;

    // At 1 the dry gain is exactly 0, not cos (pi/2).
    EXPECT_EQ (out.data[0][63], 0.0);
    // The counter moves on by the block length.
    EXPECT_EQ (mix.sampleCounter, 64u);
}

TEST (Subpatcher_05Test, MissingChannelsReadZerosAndAreDiscarded)
{
    Subpatcher_05 mix;
    prepared (mix);

    // Two of the five inputs and one of the two outputs are supplied. The fill of 9.0 makes an
    // unwritten output visible.
    AudioBlock in (2, 32, 0.5), out (1, 32, 9.0);
    mix.process (in.inputs(), 2, out.outputs(), 1, 32);

    // The mix input is missing: it reads 0, so the left output is the dry left.
    for (auto v : out.data[0])
        EXPECT_EQ (v, 0.5);

    // One sample more than the 64 prepared: the block is answered with zeros over its whole length
    // instead of being mixed.
    AudioBlock tooLong (5, 65, 0.5), tooLongOut (2, 65, 9.0);
    mix.process (tooLong.inputs(), 5, tooLongOut.outputs(), 2, 65);
    for (auto v : tooLongOut.data[1])
        EXPECT_EQ (v, 0.0);
}

TEST (Subpatcher_05Test, HasNothingToSetAndHandsParameterReportsUp)
{
    Subpatcher_05 mix;
    prepared (mix, 128);

    EXPECT_EQ (mix.getNumParameters(), 0u);
    EXPECT_EQ (mix.getNumInputChannels(), 5u);
    EXPECT_EQ (mix.getNumOutputChannels(), 2u);
    // Any index is out of range with no parameters, so lookups answer with a placeholder text, 0
    // or null.
    EXPECT_STREQ (mix.getParameterName (0), "bogus");
    EXPECT_STREQ (mix.getParameterId (3), "bogus");
    EXPECT_EQ (mix.getParameterValue (0), 0.0);
    // With no parameter range to map to, the value is only clipped to 0..1.
    EXPECT_EQ (mix.convertFromNormalizedParameterValue (0, 1.5), 1.0);
    EXPECT_EQ (mix.convertFromNormalizedParameterValue (0, -0.5), 0.0);
    EXPECT_EQ (mix.getDataRef (0), nullptr);
    EXPECT_EQ (mix.resolveTag (1234), nullptr);
    EXPECT_EQ (mix.getMaxBlockSize(), 128u);
    EXPECT_EQ (mix.getSampleRate(), 44100.0);

    ParentPatch parent;
    mix.parentEventTarget = &parent;
    mix.parameterOffset = 14;
    mix.sendParameter (2, true);
    ASSERT_EQ (parent.sent.size(), 1u);
    // Local index 2 plus the offset of 14.
    EXPECT_EQ (parent.sent[0].first, 16u);
    EXPECT_TRUE (parent.sent[0].second);

    testsupport::RecordingEngine engine;
    engine.now = 10.0;
    mix.engine = &engine;
    mix.processOutletEvent (nullptr, 0, 1.0, 10.5);
    // The patch takes on the time of the event, 10.5, and not the engine's current 10.0.
    EXPECT_EQ (mix.getPatcherTime(), 10.5);
}
