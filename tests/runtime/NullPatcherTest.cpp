/*
 * Checks what a patch does when it overrides nothing, and which of its operations reach an
 * override in a derived class. NullPatcher is first tried alone: its answers, its silent output
 * and its descriptions of parameters and messages. Small derived patches then replace single
 * operations, and calls made through the base show whether the replacement is used. The last test
 * follows ownership, from a UniquePtr and from an EngineCore, by counting destructions.
 */
#include "runtime/NullPatcher.h"
#include "runtime/EngineCore.h"

#include "tests/support/AudioBlock.h"

#include <gtest/gtest.h>

using namespace PRT;

TEST (NullPatcherTest, ReportsNothingUntilPreparedThenTheGivenRateAndBlockSize)
{
    NullPatcher patch;
    // Rate and block size read zero until prepareToProcess has run, so zero marks a patch that is
    // not prepared.
    EXPECT_EQ (patch.getSampleRate(), 0.0);
    EXPECT_EQ (patch.getMaxBlockSize(), 0u);
    EXPECT_EQ (patch.engine, nullptr);
    EXPECT_EQ (patch.parentEventTarget, nullptr);

    patch.prepareToProcess (44100, 64, false);
    EXPECT_EQ (patch.getSampleRate(), 44100.0);
    EXPECT_EQ (patch.getMaxBlockSize(), 64u);

    EXPECT_EQ (patch.getNumParameters(), 0u);
    EXPECT_EQ (patch.getNumInputChannels(), 0u);
    EXPECT_EQ (patch.getNumOutputChannels(), 2u);
    // Unknown parameters and tags yield an empty string, not null, so a caller can read the result
    // without a check.
    EXPECT_STREQ (patch.getParameterName (3), "");
    EXPECT_STREQ (patch.resolveTag (1234), "");
    EXPECT_EQ (patch.constrainParameterValue (0, 123.5), 123.5);
    EXPECT_EQ (patch.getDataRef (0), nullptr);
    EXPECT_FALSE (patch.hasFixedVectorSize());
}

TEST (NullPatcherTest, ProcessWritesSilenceOverWhateverTheOutputsHeld)
{
    NullPatcher patch;
    // The blocks start at 0.75 so that written silence differs from samples left alone.
    testsupport::AudioBlock outputs (2, 64, 0.75);

    patch.process (nullptr, 0, outputs.outputs(), 2, 64);
    for (const auto& channel : outputs.data)
        for (auto s : channel)
            EXPECT_EQ (s, 0.0);

    testsupport::AudioBlock untouched (2, 8, 0.75);
    // The first call has two outputs but no frames, the second eight frames but no outputs.
    patch.process (nullptr, 0, untouched.outputs(), 2, 0);
    patch.process (nullptr, 0, untouched.outputs(), 0, 8);
    for (const auto& channel : untouched.data)
        for (auto s : channel)
            EXPECT_EQ (s, 0.75) << "zero frames or no outputs touch nothing";
}

TEST (NullPatcherTest, UnknownIndexLeavesTheDescriptionAsItWent)
{
    NullPatcher patch;
    ParameterInfo info;
    // NullPatcher has zero parameters, so even index 0 is unknown; afterwards the record must
    // still hold usable values, such as a range of 0 to 1.
    patch.getParameterInfo (0, &info);

    EXPECT_EQ (info.secondaryType, ParameterIOType::inputOutput);
    EXPECT_EQ (info.min, 0.0);
    EXPECT_EQ (info.max, 1.0);
    EXPECT_EQ (info.exponent, 1.0);
    EXPECT_EQ (info.steps, 0);
    EXPECT_FALSE (info.visible || info.reservedFlag0 || info.reservedFlag1 || info.reservedFlag2 || info.reservedFlag3);
    EXPECT_STREQ (info.displayName, "");
    EXPECT_STREQ (info.unit, "");
    EXPECT_EQ (info.enumValues, nullptr);
    EXPECT_EQ (info.signalIndex, -1);
}

TEST (NullPatcherTest, DefaultMessageInfoIsTheNullRecordForEveryIndex)
{
    NullPatcher patch;
    for (MessageIndex i : {0u, 1u, 1000u})
    {
        const auto* info = patch.getMessageInfo (i);
        // The address is compared, not just the contents: one shared record answers for all three
        // indices.
        EXPECT_EQ (info, &NullMessageInfo);
        EXPECT_STREQ (info->tag, "");
        EXPECT_EQ (info->type, 2);
    }
}

namespace
{
/** Converts value v to v / 100 and keeps one value: exercises the normalised defaults. */
class PercentPatcher : public NullPatcher
{
public:
    // The index is ignored on both sides, so one stored value serves whatever parameter is asked
    // for.
    ParameterValue getParameterValue (ParameterIndex) override { return value; }
    void setParameterValue (ParameterIndex, ParameterValue newValue, MillisecondTime time) override
    {
        value = newValue;
        lastTime = time;
    }
    ParameterValue convertToNormalizedParameterValue (ParameterIndex, ParameterValue v) const override { return v / 100.0; }
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex, ParameterValue n) const override { return n * 100.0; }

    double value = 50.0, lastTime = -1.0;
};
} // namespace

TEST (NullPatcherTest, NormalisedDefaultsGoThroughTheObjectsOwnConversions)
{
    PercentPatcher patch;
    // The normalised calls are not overridden here, so 0.5 can only come from the inherited code
    // calling the override: 50 / 100.
    EXPECT_EQ (patch.getParameterNormalized (0), 0.5);

    patch.setParameterValueNormalized (0, 0.25, 12.0);
    // 0.25 * 100 gives 25, and the time of 12 must pass through the inherited call unchanged.
    EXPECT_EQ (patch.value, 25.0);
    EXPECT_EQ (patch.lastTime, 12.0);
}

namespace
{
/** A patch that answers another engine than the one in its engine field. */
struct RelinkedPatcher : NullPatcher
{
    // Answers from its own field, so a caller that read the engine field directly would get a
    // different engine.
    EngineInterface* getEngine() const override { return answered; }
    EngineInterface* answered = nullptr;
};
} // namespace

TEST (NullPatcherTest, TheEngineIsAnsweredThroughAnOperationThatDerivedObjectsCanOverride)
{
    EngineCore linked, other;

    NullPatcher plain;
    EXPECT_EQ (plain.getEngine(), nullptr);
    plain.engine = &linked;
    EXPECT_EQ (static_cast<EngineLink&> (plain).getEngine(), &linked) << "by default the engine field";

    RelinkedPatcher relinked;
    relinked.engine = &linked;
    relinked.answered = &other;
    EXPECT_EQ (static_cast<EngineLink&> (relinked).getEngine(), &other) << "a call through the link reaches the override";
}

namespace
{
/** Counts its own destructions into a counter the test holds. */
class CountedPatcher : public NullPatcher
{
public:
    // Keeps a reference, so the counter must outlive the patch and whatever owns it.
    explicit CountedPatcher (int& counterToUse)
        : counter (counterToUse)
    {
    }

    ~CountedPatcher() override { ++counter; }

private:
    int& counter;
};
} // namespace

TEST (NullPatcherTest, OwnersReleaseAPatchExactlyOnceThroughDestroy)
{
    // Through destroy() the whole object goes, the derived part included. (A
    // double release or a leak also shows under the address sanitizer.)
    int released = 0;
    UniquePtr<PatcherInterface> owned (new CountedPatcher (released));
    // The first reset destroys the patch and empties the pointer, which leaves the second nothing
    // to release.
    owned.reset();
    EXPECT_EQ (released, 1);
    owned.reset();
    EXPECT_EQ (released, 1) << "nothing left to release";

    // An engine releases the patch it replaces at once, and the one it holds when it goes.
    int replaced = 0, kept = 0;
    {
        // The inner scope ends the engine's life before the last check, while both counters,
        // declared outside it, are still there to be written.
        EngineCore engine;
        engine.setPatcher (UniquePtr<PatcherInterface> (new CountedPatcher (replaced)));
        engine.setPatcher (UniquePtr<PatcherInterface> (new CountedPatcher (kept)));
        EXPECT_EQ (replaced, 1);
        EXPECT_EQ (kept, 0);
    }
    EXPECT_EQ (kept, 1);
}
