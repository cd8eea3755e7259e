/*
 * Checks how a patch saves its parameters into a PatcherState and restores them from one. Most
 * tests work on a StartedPatch, whose recording engine notes each parameter notification, so a
 * test can compare values, loop buffer content and notification order after setPreset. The last
 * test sends a preset between two full engine cores instead and watches the events through a
 * handler. A patch must be prepared and started before its values are changed, because the
 * start-up sets parameters and would add notifications of its own.
 */
#include "patch/genpatch.h"

#include "runtime/EngineCore.h"
#include "runtime/Errors.h"
#include "runtime/PatcherState.h"

#include "tests/support/FixedPatchRandom.h"
#include "tests/support/GenpatchRunner.h"
#include "tests/support/RecordingHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

using namespace PRT;
using testsupport::FixedPatchRandom;
using testsupport::GenpatchRunner;
using testsupport::LinkedGenpatch;
using testsupport::RecordingHandler;

namespace
{

/** A patch linked to a recording engine, initialised, prepared and started up. */
struct StartedPatch : LinkedGenpatch
{
    // Clearing the records comes last, so that notification counts in a test cover only what the
    // test itself caused.
    StartedPatch()
    {
        prepare (44100.0, 64);
        startUp();
        clearRecords();
    }

    std::array<double, genpatch::numParameters> values() { return testsupport::parameterValues (patch); }
    void fillLoopBuffer (float value) { testsupport::fillLoopBuffer (patch, value); }
    bool loopBufferIsClear() { return testsupport::loopBufferIsClear (patch); }
};

class GenpatchPresetsTest : public ::testing::Test
{
protected:
    /** Gives every parameter of a a value other than its start-up value. */
    void setUnusualValues (genpatch& patch)
    {
        // One entry for each parameter in runtime index order, mix first and buff_clear last. The
        // loop below runs to numParameters, so a new parameter needs an entry here or the read
        // runs past the array.
        const double values[] = {12.5, 33.0, 250.0, 80.0, 60.0, 10.0, 0.4, 0.25, 3.5, 0.7, 1200.0, 0.0, 1.0, 1.0};
        for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
            patch.setParameterValue (i, values[i], 0.0);
    }

    // Being a fixture member, it exists before a test body constructs its patches, which draw
    // their seeds on initialisation.
    FixedPatchRandom fixedRandom;
};

} // namespace

//==============================================================================
TEST_F (GenpatchPresetsTest, APresetHoldsItsIdEveryParameterValueAndEmptySubpatcherStates)
{
    StartedPatch a;
    setUnusualValues (a.patch);
    // Moves the engine's time after the start-up, so the stamp checked below can only come from
    // getPreset.
    a.engine.now = 17.0;

    PatcherState state;
    a.patch.getPreset (state);

    EXPECT_STREQ (state.getString ("__presetid"), "prt");

    // Compares with the value the patch reports, not with the number set above, because a
    // parameter's constraint may have changed it.
    for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
        EXPECT_EQ (state.getSubState (patchParameters[i].id).getDouble ("value"), a.patch.getParameterValue (i)) << patchParameters[i].id;

    // A const reference can only reach const members, so looking up the subpatcher states cannot
    // add entries to the preset.
    const PatcherState& readOnly = state;
    const auto& subpatchers = readOnly.getSubState ("__sps");
    EXPECT_TRUE (subpatchers.getSubState ("Full_Mix~").isEmpty());
    EXPECT_TRUE (subpatchers.getSubState ("preq_Level~").isEmpty());

    EXPECT_EQ (a.patch.getPatcherTime(), 17.0) << "stamped with the engine's time";
    EXPECT_EQ (a.patch.sampleOffset, 0);
}

TEST_F (GenpatchPresetsTest, APresetFromOneInstanceGivesAnotherTheSameValuesAndClearsItsLoopBuffer)
{
    StartedPatch a, b;
    setUnusualValues (a.patch);

    PatcherState state;
    a.patch.getPreset (state);

    // Non-zero content makes the clear visible: the preset carries buff_clear at 1.0, and a
    // started patch's buffer might already be silent.
    b.fillLoopBuffer (0.5f);
    b.patch.setPreset (5.0, state);

    EXPECT_EQ (b.values(), a.values());
    EXPECT_TRUE (b.loopBufferIsClear());
    EXPECT_EQ (b.patch.getPatcherTime(), 5.0);

    // Every parameter went through its set path, "mix" last.
    ASSERT_EQ (b.engine.notifications.size(), 14u);
    EXPECT_EQ (b.engine.notifications.back().index, PatchParameterIndex::mix);
    EXPECT_EQ (b.engine.notifications.back().value, 12.5);
    EXPECT_DOUBLE_EQ (b.patch.gen_01_recirculation, a.patch.gen_01_recirculation);
    EXPECT_EQ (b.patch.gen_01_voiceLength, 1200.0);
    // The start-up leaves this target at 1.0, so 0.0 shows that the preset reached the recorder as
    // well as the stored parameter values.
    EXPECT_EQ (b.patch.recordGainTarget, 0.0);
}

TEST_F (GenpatchPresetsTest, OnlyTheParametersAPresetHoldsChange)
{
    StartedPatch b;
    const auto before = b.values();
    b.fillLoopBuffer (0.5f);

    PatcherState onlyMix;
    // Adding through getSubState puts the "mix" entry in the state; the other thirteen parameters
    // have none and must be skipped.
    onlyMix.getSubState ("mix").add ("value", 75.0);
    b.patch.setPreset (0.0, onlyMix);

    auto expected = before;
    expected[PatchParameterIndex::mix] = 75.0;
    EXPECT_EQ (b.values(), expected);
    // The preset has no buff_clear entry, so the 0.5 written above must survive.
    EXPECT_FALSE (b.loopBufferIsClear());
    EXPECT_EQ (b.engine.notifications.size(), 1u);

    PatcherState empty;
    // Drops the single notification from the mix preset, so that an empty list below proves the
    // empty preset sent nothing.
    b.engine.notifications.clear();
    b.patch.setPreset (0.0, empty);
    EXPECT_EQ (b.values(), expected);
    EXPECT_TRUE (b.engine.notifications.empty());
    EXPECT_FALSE (b.loopBufferIsClear());
}

TEST_F (GenpatchPresetsTest, APresetValueGoesThroughTheParametersConstraint)
{
    StartedPatch b;

    PatcherState state;
    // Both values lie outside what the parameters accept: 5000.0 is limited to 1000.0, and the
    // switch value 0.4 falls to 0.0.
    state.getSubState ("baseDelay").add ("value", 5000.0);
    state.getSubState ("octave_onoff").add ("value", 0.4);
    b.patch.setPreset (0.0, state);

    EXPECT_EQ (b.patch.getParameterValue (PatchParameterIndex::baseDelay), 1000.0);
    EXPECT_EQ (b.patch.getParameterValue (PatchParameterIndex::octaveOnOff), 0.0);
}

TEST_F (GenpatchPresetsTest, AParameterStateWithoutADoubleValueFailsAsTheTypedReadFails)
{
    StartedPatch b;

    PatcherState state;
    // The entry for fbc exists, so the patch tries to read its value, and the missing "value" key
    // makes that read throw instead of being skipped.
    state.getSubState ("fbc").add ("amount", 10.0);
    EXPECT_THROW (b.patch.setPreset (0.0, state), BadVariantAccess);

    PatcherState wrongKind;
    // An integer 10 is not converted to 10.0; the typed read accepts a double only.
    wrongKind.getSubState ("fbc").add ("value", std::int64_t{10});
    EXPECT_THROW (b.patch.setPreset (0.0, wrongKind), BadVariantAccess);
}

TEST_F (GenpatchPresetsTest, PresetsTravelThroughTheEnginesSynchronousOperations)
{
    GenpatchRunner sourceRunner (44100.0, 64), destinationRunner (44100.0, 64);
    // One block each delivers the queued start-up, which would otherwise run later and overwrite
    // the values set below.
    sourceRunner.runSilence (64);
    destinationRunner.runSilence (64);

    auto& source = *sourceRunner.core;
    auto& destination = *destinationRunner.core;
    auto* a = sourceRunner.patch;
    auto* b = destinationRunner.patch;
    setUnusualValues (*a);

    RecordingHandler handler;
    // Created after the start-up block, so the handler does not receive the start-up's parameter
    // echoes and the count of 14 below stays exact.
    auto parameterInterface = destination.createParameterInterface (ParameterEventInterface::Synchronous, &handler);

    const auto preset = source.getPresetSync();
    // setPresetSync takes its state by move, so the test builds one of its own. It holds parameter
    // values only, without the preset id or the subpatcher states.
    auto copy = std::make_unique<PatcherState>();
    for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
        copy->getSubState (patchParameters[i].id).add ("value", preset->getSubState (patchParameters[i].id).getDouble ("value"));
    destination.setPresetSync (std::move (copy));

    for (ParameterIndex i = 0; i < genpatch::numParameters; ++i)
        EXPECT_EQ (b->getParameterValue (i), a->getParameterValue (i)) << patchParameters[i].id;

    // Set inside the preset bracket: the changes go out at once and nothing reports a touched preset.
    const auto presets = handler.receivedOf<PresetEvent>();
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].type, PresetEvent::settingBegin);
    EXPECT_EQ (presets[1].type, PresetEvent::settingEnd);
    EXPECT_EQ (handler.receivedOf<ParameterEvent>().size(), 14u);

    // A further block would deliver anything still queued; the total must stay at the two bracket
    // events.
    destinationRunner.runSilence (64);
    EXPECT_EQ (handler.receivedOf<PresetEvent>().size(), 2u);

    parameterInterface.reset();
}
