/*
 * Sets parameters on the patch and checks the results on three sides: the stored value, the input
 * members of the signal core, and the notifications and preset touches that the engine records. A
 * value is limited to the parameter's range and step grid, and the limited value is what gets
 * stored and announced. The expected sample offsets and ramp positions follow from the fixture's
 * 44100 Hz and 64-frame blocks, so changing either number means reworking them. Later tests cover
 * the side effects of a set: clearing the loop buffer, starting the mix ramp, and doing this
 * without allocating.
 */
#include "patch/genpatch.h"

#include "tests/support/AudioBlock.h"
#include "tests/support/LinkedGenpatchTest.h"
#include "tests/support/ScopedAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace PRT;
using testsupport::AudioBlock;

namespace
{

/** An initialised patch prepared at 44100 Hz for blocks of 64 frames. */
class GenpatchParametersTest : public testsupport::LinkedGenpatchTest
{
protected:
    void SetUp() override
    {
        linked.prepare (44100.0, 64);
        // Drops what the preparation recorded, so that the tests can expect exact counts, such as
        // one notification after one set.
        linked.clearRecords();
    }

    void set (ParameterIndex index, double value, MillisecondTime time = 0.0) { patch.setParameterValue (index, value, time); }

    // Renders the mix ramp alone, without a process call. The ramp takes the patch's sample
    // counter as its position, so the counter is advanced by hand here; without that, a second
    // call would not continue where the first one ended.
    std::vector<double> runMixRamp (Index frames)
    {
        std::vector<double> out (frames);
        patch.mixRamp.run (out.data(), frames, patch.sampleCounter);
        patch.sampleCounter += frames;
        return out;
    }
};

} // namespace

TEST_F (GenpatchParametersTest, AnswersForFourteenParametersAndBogusOrZeroBeyondThem)
{
    EXPECT_EQ (patch.getNumParameters(), 14u);
    EXPECT_STREQ (patch.getParameterId (13), "buff_clear");
    EXPECT_STREQ (patch.getParameterName (0), "mix");
    EXPECT_STREQ (patch.getParameterName (5), "fx_mix");

    // The first index past the end, the one after it, and the index with every bit set.
    for (ParameterIndex index : {ParameterIndex{14}, ParameterIndex{15}, ~ParameterIndex{0}})
    {
        EXPECT_STREQ (patch.getParameterId (index), "bogus");
        EXPECT_STREQ (patch.getParameterName (index), "bogus");
        EXPECT_EQ (patch.getParameterValue (index), 0.0);
        // With no range to apply, these two conversions hand the value back as it is, while the
        // conversion from normalized still limits its input to 0..1: 5 becomes 1 and -5 becomes 0.
        EXPECT_EQ (patch.constrainParameterValue (index, 5.0), 5.0);
        EXPECT_EQ (patch.convertToNormalizedParameterValue (index, 5.0), 5.0);
        EXPECT_EQ (patch.convertFromNormalizedParameterValue (index, 5.0), 1.0);
        EXPECT_EQ (patch.convertFromNormalizedParameterValue (index, -5.0), 0.0);

        ParameterInfo info;
        // A value put in beforehand that survives the call shows that min is not written for such
        // an index.
        info.min = 7.0;
        patch.getParameterInfo (index, &info);
        EXPECT_EQ (info.min, 7.0);
        EXPECT_EQ (info.max, 1.0);
        EXPECT_FALSE (info.visible);

        set (index, 3.0);
    }

    // Covers the sets at the end of the loop above: an index beyond the table neither notifies the
    // engine nor marks the preset as changed.
    EXPECT_TRUE (engine.notifications.empty());
    EXPECT_EQ (engine.presetTouchedCount, 0);
}

TEST_F (GenpatchParametersTest, ParameterInfoComesFromTheTableWithTextsOnlyForTheSwitches)
{
    // A recognisable pointer: if it is still in enumValues after the call, the call left that
    // field alone for a parameter without texts.
    const char* sentinel[] = {"untouched"};

    ParameterInfo delay;
    delay.enumValues = sentinel;
    patch.getParameterInfo (PatchParameterIndex::baseDelay, &delay);
    EXPECT_EQ (delay.type, ParameterType::numberParameter);
    EXPECT_EQ (delay.secondaryType, ParameterIOType::inputOutput);
    EXPECT_EQ (delay.min, 1.0);
    EXPECT_EQ (delay.max, 1000.0);
    EXPECT_EQ (delay.initialValue, 999.0);
    EXPECT_EQ (delay.exponent, 1.0);
    EXPECT_EQ (delay.steps, 999);
    EXPECT_FALSE (delay.reservedFlag0);
    EXPECT_TRUE (delay.reservedFlag1 && delay.reservedFlag2 && delay.reservedFlag3 && delay.visible);
    EXPECT_EQ (delay.enumValues, sentinel);
    EXPECT_STREQ (delay.displayName, "baseDelay");
    EXPECT_STREQ (delay.unit, "ms");
    EXPECT_EQ (delay.signalIndex, -1);

    ParameterInfo lock;
    patch.getParameterInfo (PatchParameterIndex::buffLock, &lock);
    // An ASSERT, because the next lines read through the pointer.
    ASSERT_NE (lock.enumValues, nullptr);
    EXPECT_STREQ (lock.enumValues[0], "0");
    EXPECT_STREQ (lock.enumValues[1], "1");
    EXPECT_EQ (lock.steps, 2);
    EXPECT_STREQ (lock.displayName, "");
}

TEST_F (GenpatchParametersTest, ValueChainsTurnParametersIntoTheSignalCoreInputs)
{
    struct Case
    {
        ParameterIndex index;
        double value;
        // A pointer to member, so that one table can name any of the patch's double inputs and the
        // loop can read it with patch.*input.
        double genpatch::*input;
        double expected;
    };

    // The percentages are mapped linearly: fbc 50 gives 0.5 * 0.95 = 0.475, damp runs from 0.2 to
    // 0.9, and modulation 100 gives a depth of 3 and a jitter of 1 + 3 = 4. Some rows also show
    // the limiting that comes first: spread 0 is raised to its minimum 0.001, and octave_onoff 0.7
    // goes to the nearer of its two steps, 1.
    const Case cases[] = {
        {PatchParameterIndex::fbc, 100.0, &genpatch::gen_01_recirculation, 0.95},
        {PatchParameterIndex::fbc, 50.0, &genpatch::gen_01_recirculation, 0.475},
        {PatchParameterIndex::fbc, 0.0, &genpatch::gen_01_recirculation, 0.0},
        {PatchParameterIndex::damp, 0.0, &genpatch::gen_01_damping, 0.2},
        {PatchParameterIndex::damp, 100.0, &genpatch::gen_01_damping, 0.9},
        {PatchParameterIndex::modulation, 100.0, &genpatch::gen_01_modDepth, 3.0},
        {PatchParameterIndex::modulation, 100.0, &genpatch::gen_01_jitterDepth, 4.0},
        {PatchParameterIndex::modulation, 0.0, &genpatch::gen_01_modDepth, 0.0},
        {PatchParameterIndex::modulation, 0.0, &genpatch::gen_01_jitterDepth, 1.0},
        {PatchParameterIndex::fxMix, 40.0, &genpatch::gen_01_loopBlend, 0.4},
        {PatchParameterIndex::fxMix, 100.0, &genpatch::gen_01_loopBlend, 1.0},
        {PatchParameterIndex::baseDelay, 1000.0, &genpatch::gen_01_baseDelay, 1000.0},
        {PatchParameterIndex::baseDelay, 999.0, &genpatch::gen_01_baseDelay, 998.998997995992},
        {PatchParameterIndex::shape, 0.999, &genpatch::gen_01_windowShape, 0.999},
        {PatchParameterIndex::shape, 0.2, &genpatch::gen_01_windowShape, 0.2},
        {PatchParameterIndex::gain, 0.3, &genpatch::gen_01_allpassGain, 0.3},
        {PatchParameterIndex::modRate, 2.5, &genpatch::gen_01_modRate, 2.5},
        {PatchParameterIndex::spread, 0.5, &genpatch::gen_01_spread, 0.5},
        {PatchParameterIndex::spread, 0.0, &genpatch::gen_01_spread, 0.001},
        {PatchParameterIndex::duration, 1000.0, &genpatch::gen_01_voiceLength, 1000.0},
        {PatchParameterIndex::octaveOnOff, 0.0, &genpatch::gen_01_octaveJumps, 0.0},
        {PatchParameterIndex::octaveOnOff, 0.7, &genpatch::gen_01_octaveJumps, 1.0},
        {PatchParameterIndex::buffLock, 1.0, &genpatch::recordGainTarget, 0.0},
        {PatchParameterIndex::buffLock, 1.0, &genpatch::overdubGainTarget, 1.0},
        {PatchParameterIndex::buffLock, 0.0, &genpatch::recordGainTarget, 1.0},
        {PatchParameterIndex::buffLock, 0.0, &genpatch::overdubGainTarget, 0.5},
    };

    for (const auto& c : cases)
    {
        // The rows share one patch, so values set by earlier rows stay in force; a row must not
        // depend on another parameter being at its start value.
        set (c.index, c.value);
        EXPECT_DOUBLE_EQ (patch.*c.input, c.expected) << patchParameters[c.index].id << " = " << c.value;
    }
}

TEST_F (GenpatchParametersTest, ASetStoresTheConstrainedValueAndNotifiesTheEngine)
{
    set (PatchParameterIndex::baseDelay, 999.0);

    // 999 steps over 1..1000 leave 998 gaps of 999/998 each. The nearest step to 999 is number
    // 997, at 1 + 997 * 999/998 = 998.998997995992.
    EXPECT_DOUBLE_EQ (patch.getParameterValue (PatchParameterIndex::baseDelay), 998.998997995992);
    ASSERT_EQ (engine.notifications.size(), 1u);
    EXPECT_EQ (engine.notifications[0].index, PatchParameterIndex::baseDelay);
    EXPECT_DOUBLE_EQ (engine.notifications[0].value, 998.998997995992);
    EXPECT_FALSE (engine.notifications[0].ignoreValue);

    // With the second argument true, the engine is told to ignore the value, and 0 is sent in
    // place of the stored one.
    patch.sendParameter (PatchParameterIndex::baseDelay, true);
    EXPECT_EQ (engine.notifications.back().value, 0.0);
    EXPECT_TRUE (engine.notifications.back().ignoreValue);
}

TEST_F (GenpatchParametersTest, SettingTheSameValueTwiceNotifiesTwiceButTouchesThePresetOnce)
{
    set (PatchParameterIndex::gain, 0.25);
    set (PatchParameterIndex::gain, 0.25);

    EXPECT_EQ (engine.notifications.size(), 2u);
    // The second set leaves the stored value as it was, so the preset is not marked again,
    // although the engine hears of both sets.
    EXPECT_EQ (engine.presetTouchedCount, 1);

    // A bang re-applies the current value the same way.
    patch.processParameterBangEvent (PatchParameterIndex::gain, 0.0);
    EXPECT_EQ (engine.notifications.size(), 3u);
    EXPECT_EQ (engine.presetTouchedCount, 1);
}

TEST_F (GenpatchParametersTest, ANaNIsIgnoredAndTheParameterKeepsItsValue)
{
    set (PatchParameterIndex::mix, 30.0);
    set (PatchParameterIndex::damp, 50.0);
    // Both counts are taken after the two valid sets, so any growth below comes from a NaN.
    const auto notifications = engine.notifications.size();
    const auto segments = patch.mixRamp.segments.size();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // Goes through both ways in, the plain value and the normalized one, for the whole table.
    for (ParameterIndex index = 0; index < genpatch::numParameters; ++index)
    {
        set (index, nan);
        patch.processNormalizedParameterEvent (index, nan, 0.0);
    }

    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::mix), 30.0);
    EXPECT_EQ (patch.getParameterValue (PatchParameterIndex::damp), 50.0);
    // damp 50 is halfway between 0.2 and 0.9, so the input still holds the result of the last
    // valid set.
    EXPECT_DOUBLE_EQ (patch.gen_01_damping, 0.55);
    // A mix set works by adding to the ramp, so a NaN let through would show up here as a new
    // segment even with the stored value unchanged.
    EXPECT_EQ (patch.mixRamp.segments.size(), segments);
    EXPECT_EQ (engine.notifications.size(), notifications);

    // A NaN in one of these inputs would go straight into the signal core, so they are checked
    // directly and not just through the stored values.
    for (double genpatch::*input : {&genpatch::gen_01_baseDelay, &genpatch::gen_01_damping, &genpatch::gen_01_loopBlend,
                                    &genpatch::gen_01_voiceLength, &genpatch::gen_01_jitterDepth, &genpatch::gen_01_octaveJumps,
                                    &genpatch::gen_01_windowShape, &genpatch::gen_01_spread, &genpatch::gen_01_recirculation,
                                    &genpatch::gen_01_allpassGain, &genpatch::gen_01_modRate, &genpatch::gen_01_modDepth,
                                    &genpatch::recordGainTarget, &genpatch::overdubGainTarget})
        EXPECT_TRUE (std::isfinite (patch.*input));
}

TEST_F (GenpatchParametersTest, InfinitiesAreClampedToTheRange)
{
    // An infinity, unlike a NaN, has a direction, so it counts as a set to the nearer end of the
    // range: 5000 for duration, 0 for fx_mix.
    set (PatchParameterIndex::duration, std::numeric_limits<double>::infinity());
    EXPECT_EQ (patch.gen_01_voiceLength, 5000.0);

    set (PatchParameterIndex::fxMix, -std::numeric_limits<double>::infinity());
    EXPECT_EQ (patch.gen_01_loopBlend, 0.0);
}

TEST_F (GenpatchParametersTest, BuffClearClearsTheWholeLoopBufferWhateverTheValue)
{
    auto& loop = *patch.getDataRef (0);

    for (double value : {0.0, 1.0})
    {
        auto* samples = reinterpret_cast<float*> (loop.getData());
        samples[0] = 0.5f;
        // The last frame of the loop: 5 seconds at 44100 Hz are 220500 samples. Together with the
        // first frame it shows that the clear covers both ends.
        samples[220499] = -0.25f;
        // The samples were written directly into the memory, so the patch has to be told;
        // otherwise it may take the buffer as still clear and skip the write.
        testsupport::announceLoopBufferWrite (patch);
        // Lowered here so that the flag read after the set can only have been raised by the set.
        loop.setTouched (false);

        set (PatchParameterIndex::buffClear, value);

        EXPECT_EQ (samples[0], 0.0f) << value;
        EXPECT_EQ (samples[220499], 0.0f) << value;
        EXPECT_TRUE (loop.isTouched()) << value;
    }
}

// A backlog of clears delivered before one block must not clear the buffer again and
// again: a clear right after another, with nothing in between that could have put
// anything into the buffer, writes nothing. A sample written behind the patch's back
// (where nothing tells the patch) shows whether a clear wrote. Anything that may have
// put content into the buffer since the last clear makes the next one write.
TEST_F (GenpatchParametersTest, AClearWritesTheBufferOnlyWhenItMayHoldSomethingSinceTheLastClear)
{
    auto& loop = *patch.getDataRef (genpatch::loopBufferRefIndex);
    // Filled with a value other than 0, so that a skipped clear is visible. It is declared outside
    // the table because the last row lends it to the loop buffer, which goes on using it after the
    // lambda returns.
    std::vector<float> otherMemory (100000, 0.75f);

    struct Case
    {
        const char* between;
        std::function<void()> happen;
        bool clears;
    };

    // The rows run in order on one patch: the fourth leaves it at 48000 Hz for the fifth, and the
    // fifth leaves the buffer on the other memory.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"a block", [&]
         {
             AudioBlock in (2, 64, 0.5), out (2, 64);
             patch.process (in.inputs(), 2, out.outputs(), 2, 64);
         },
         true},
        {"the memory lent anew", [&]
         { testsupport::announceLoopBufferWrite (patch); },
         true},
        {"a prepare at another rate, which resizes the memory", [&]
         { linked.prepare (48000.0, 64); },
         true},
        {"other memory lent, before the patch hears of it", [&]
         { loop.setExternalMemory (reinterpret_cast<std::uint8_t*> (otherMemory.data()), otherMemory.size() * sizeof (float)); },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.between);

        // Brings each round to the same start: the announcement forces the next clear to write,
        // and the ASSERT confirms an empty buffer.
        testsupport::announceLoopBufferWrite (patch);
        set (PatchParameterIndex::buffClear, 1.0);
        ASSERT_TRUE (testsupport::loopBufferIsClear (patch));

        auto* samples = reinterpret_cast<float*> (loop.getData());
        // The unannounced sample. The index comes from the current size, which changes with the
        // sample rate.
        samples[loop.getSizeInBytes() / sizeof (float) - 1] = 0.5f;

        c.happen();
        loop.setTouched (false);
        set (PatchParameterIndex::buffClear, 0.0);

        // In the first row the 0.5 is still there afterwards, so the buffer is not clear and the
        // expected value is false.
        EXPECT_EQ (testsupport::loopBufferIsClear (patch), c.clears);
        // The flag is raised even when the write itself was skipped, so users of the buffer hear
        // of every clear.
        EXPECT_TRUE (loop.isTouched());
    }
}

TEST_F (GenpatchParametersTest, BuffClearWithNoLoopMemoryTouchesNothing)
{
    auto& loop = *patch.getDataRef (0);
    loop.setExternalMemory (nullptr, 0);

    set (PatchParameterIndex::buffClear, 1.0);
    EXPECT_FALSE (loop.isTouched());
}

TEST_F (GenpatchParametersTest, TheSampleOffsetFollowsTheEventTimeInsideTheBlock)
{
    // The engine's current time, from which the offsets are counted: (event time - 100) * 44.1
    // samples.
    engine.now = 100.0;

    set (PatchParameterIndex::gain, 0.5, 103.0); // 132.3 samples, limited to the block
    EXPECT_EQ (patch.sampleOffset, 63);
    // The limit applies to the offset alone; the patcher time keeps the full event time.
    EXPECT_EQ (patch.getPatcherTime(), 103.0);

    set (PatchParameterIndex::gain, 0.5, 101.0); // 44.1 samples
    EXPECT_EQ (patch.sampleOffset, 44);

    set (PatchParameterIndex::gain, 0.5, 100.0 + 1000.0 * 2.5 / 44100.0); // 2.5 samples, half up
    EXPECT_EQ (patch.sampleOffset, 3);

    // An event from before the current time would give a negative offset and is placed at the
    // start of the block.
    set (PatchParameterIndex::gain, 0.5, 99.0);
    EXPECT_EQ (patch.sampleOffset, 0);

    set (PatchParameterIndex::gain, 0.5, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (patch.sampleOffset, 0);
}

TEST_F (GenpatchParametersTest, MixRampsLinearlyToTheNewMixOver441SamplesFromTheSetsOffset)
{
    set (PatchParameterIndex::mix, 50.0);
    // 512 frames are more than the ramp's 441, so it has ended and the next set starts from
    // exactly 0.5.
    runMixRamp (512);
    ASSERT_EQ (patch.mixRamp.value, 0.5);

    engine.now = 0.0;
    set (PatchParameterIndex::mix, 100.0, 1000.0 * 10.0 / 44100.0); // sample 10 of the block

    // The split at 64 puts the ramp across two runs, which must join without a jump.
    const auto first = runMixRamp (64);
    const auto rest = runMixRamp (448);

    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ (first[static_cast<std::size_t> (i)], 0.5);

    // Sample 10 still has the old value and sample 11 takes the first of 441 equal steps, so
    // sample n holds 0.5 + (n - 10) * 0.5 / 441. That gives 53 steps at sample 63 and 440 at
    // sample 450.
    EXPECT_NEAR (first[11], 0.5 + 0.5 / 441.0, 1e-12);
    EXPECT_NEAR (first[63], 0.5 + 53.0 * 0.5 / 441.0, 1e-12);
    EXPECT_NEAR (rest[450 - 64], 0.5 + 440.0 * 0.5 / 441.0, 1e-12);
    // Compared exactly: the ramp must land on its target, not on a sum of steps close to it.
    EXPECT_EQ (rest[451 - 64], 1.0);
    EXPECT_EQ (patch.mixRamp.value, 1.0);
}

TEST_F (GenpatchParametersTest, AMixSetDuringARunningRampStartsFromTheValueReachedThere)
{
    set (PatchParameterIndex::mix, 100.0); // from 0 to 1 over 441 samples
    runMixRamp (64);

    set (PatchParameterIndex::mix, 0.0, 1000.0 * 20.0 / 44100.0); // at sample 84 of the ramp
    const auto out = runMixRamp (64);

    // The second run starts at sample 64, and the set falls 20 samples into it. The old ramp has
    // reached 84/441, about 0.19, and the new one goes from there to 0 in 441 steps of its own.
    const double reached = 84.0 / 441.0;
    EXPECT_NEAR (out[20], reached, 1e-12);
    EXPECT_NEAR (out[21], reached - reached / 441.0, 1e-12);
}

TEST_F (GenpatchParametersTest, SetPathsAllocateNothingOnceInitialised)
{
    if (!ScopedAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation counting is replaced by the sanitizer";

    {
        // The counter sees what it is meant to catch.
        const ScopedAllocationCounter counter;
        patchlist grown;
        grown.reserve (64);
        ASSERT_GE (counter.getNumAllocations(), 1u);
    }

    std::size_t allocations = 0;
    {
        // Lives just as long as the sets. The count is copied out before the scope ends, so the
        // expectation below runs outside the counted stretch.
        ScopedAllocationCounter counter;

        for (int round = 0; round < 20; ++round)
        {
            for (ParameterIndex index = 0; index < genpatch::numParameters; ++index)
            {
                const auto& p = patchParameters[index];
                // round % 7 / 6 walks from the minimum to the maximum in six equal parts;
                // baseDelay gets 1, 167.5, 334 and so on up to 1000. No audio runs in between, so
                // the ramp has to take all the mix sets of the 20 rounds without growing its
                // storage.
                set (index, p.min + (p.max - p.min) * (round % 7) / 6.0, round * 0.1);
                patch.processParameterBangEvent (index, round * 0.1);
                patch.processNormalizedParameterEvent (index, 0.3, round * 0.1);
            }
        }

        allocations = counter.getNumAllocations();
    }

    EXPECT_EQ (allocations, 0u);
}
