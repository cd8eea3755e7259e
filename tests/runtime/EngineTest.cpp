/*
 * Checks an engine from the outside: exchanging the patch it runs, carrying pending events across
 * that exchange, and setting or reading presets. The fixture gives the engine a PresetPatch and
 * keeps a raw pointer to it, which is good only until the engine destroys that patch in an
 * exchange. Hooks such as onInitialize and onProcess let a test call back into the engine from
 * inside an exchange or a block. The tests then run blocks, because scheduled events reach a patch
 * only while a block runs, and read what the recording patch and handler logged.
 */
#include "runtime/Engine.h"
#include "runtime/NullPatcher.h"
#include "runtime/PatcherState.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

/** Keeps parameter 0 in its presets under "v". */
class PresetPatch : public RecordingPatcher
{
public:
    void getPreset (PatcherStateInterface& state) override { state.add ("v", values[0]); }

    void setPreset (MillisecondTime, PatcherStateInterface& state) override
    {
        // Lets a test tell a preset that was dropped from one that was applied.
        ++setPresetCount;
        // Goes through the parameter setter instead of writing values[0]; the preset bracket test
        // expects a ParameterEvent with this value to reach the handler as well.
        setParameterValue (0, state.getDouble ("v"), 0.0);
    }

    int setPresetCount = 0;
};

// Builds a state that PresetPatch can read, so the key has to stay the same "v" that getPreset and
// setPreset use.
std::unique_ptr<PatcherState> makePreset (double value)
{
    auto preset = std::make_unique<PatcherState>();
    preset->add ("v", value);
    return preset;
}

/** An engine at 1000 Hz (one frame is one millisecond), prepared for 64 frames. */
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override { patch = testsupport::installPatch (engine, new PresetPatch()); }

    /** Runs a block of 0.25 in, 0.75 preset out, and answers the outputs. */
    std::vector<std::vector<double>> runBlock (Index frames = 10) { return testsupport::runBlock (engine, frames, 0.25, 0.75); }

    // Compares exactly with 0.0, so even a tiny residue counts as sound. An empty list of
    // channels, or channels without frames, also counts as silent.
    static bool isSilent (const std::vector<std::vector<double>>& channels)
    {
        return std::all_of (channels.begin(), channels.end(), [] (const auto& channel)
                            { return std::all_of (channel.begin(), channel.end(), [] (double x)
                                                  { return x == 0.0; }); });
    }

    Engine engine;
    PresetPatch* patch = nullptr;
};

} // namespace

//==============================================================================
TEST_F (EngineTest, PatchInstalledIntoARunningEngineIsPreparedAndStartsInsideTheStartUpBracket)
{
    RecordingHandler handler;
    // The test never drains the queue itself; the handler does it when it is notified, so the
    // events are in received as soon as runBlock returns.
    handler.drainOnNotify = true;
    auto queued = engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, &handler);
    runBlock();
    // Drops what the first block sent, so that the count of three below covers the exchanged patch
    // alone.
    handler.received.clear();

    auto* next = new RecordingPatcher();
    // Schedules from inside the exchange, at time 0.0. The first block has already moved the
    // engine on by 10 ms, so the change is overdue and has to arrive before the new patch
    // processes anything.
    next->onInitialize = [] (RecordingPatcher& self)
    { self.engine->scheduleParameterChange (0, 42.0, 0.0); };

    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));
    // The engine now owns the object and holds this very one, so the raw pointer can still be used
    // for the checks.
    EXPECT_EQ (&engine.getPatcher(), next);
    EXPECT_EQ (next->prepareCount, 1);
    EXPECT_EQ (next->sampleRate, 1000.0);
    // The 1000 Hz and 64 frames are those the engine was prepared with earlier; the exchange
    // passes them on without another prepareToProcess from the caller.
    EXPECT_EQ (next->maxBlockSize, 64u);
    EXPECT_FALSE (next->lastForce);
    EXPECT_TRUE (next->log.empty()) << "nothing is delivered before the next block";

    runBlock();

    EXPECT_EQ (next->kinds(), (std::vector<std::string>{"param", "process"}));
    ASSERT_EQ (handler.received.size(), 3u);
    // The order matters: the value set during initialisation lies between begin and end. std::get
    // throws on another kind of event, so each line checks the kind too.
    EXPECT_EQ (std::get<StartupEvent> (handler.received[0]).type, StartupEvent::begin);
    EXPECT_EQ (std::get<ParameterEvent> (handler.received[1]).value, 42.0);
    EXPECT_EQ (std::get<StartupEvent> (handler.received[2]).type, StartupEvent::end);
    EXPECT_EQ (queued->getParameterValue (0), 42.0);
}

TEST_F (EngineTest, FirstPatchOfANewEngineWaitsForPrepareToProcess)
{
    // Unlike the fixture's engine, this one was never prepared, so there is no sample rate or
    // block size to hand on. The patch is accepted all the same.
    Engine fresh;
    auto* first = new RecordingPatcher();
    EXPECT_TRUE (fresh.setPatcher (UniquePtr<PatcherInterface> (first)));
    EXPECT_EQ (first->prepareCount, 0);
}

TEST_F (EngineTest, OldPatchsStateIsHandedToTheNewPatchsInitialisation)
{
    // The old patch writes to the state during the exchange and the new one reads the same state
    // in its initialisation, so 7.0 can only arrive through the engine.
    patch->onExtractState = [] (PatcherStateInterface& state)
    { state.add ("carried", 7.0); };

    double received = 0.0;
    auto* next = new RecordingPatcher();
    next->onInitializeWithState = [&received] (RecordingPatcher&, PatcherStateInterface& state)
    { received = state.getDouble ("carried"); };

    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));
    EXPECT_EQ (received, 7.0);
    // Initialising with a state counts as the one initialisation; the plain form is not run on top
    // of it.
    EXPECT_EQ (next->initializeCount, 1);
}

TEST_F (EngineTest, ExchangeWithoutAPatchInstallsSilenceAndAnswersFalse)
{
    // Kept outside the patch, because the patch no longer exists when the flag is read.
    bool oldPatchDestroyed = false;
    patch->onDestroy = [&oldPatchDestroyed]
    { oldPatchDestroyed = true; };

    // False tells the caller that no patch was installed, yet the exchange does take place: the
    // old patch is destroyed and a NullPatcher stands in, so getPatcher() still has an object to
    // refer to.
    EXPECT_FALSE (engine.setPatcher (nullptr));
    EXPECT_TRUE (oldPatchDestroyed);
    EXPECT_NE (dynamic_cast<NullPatcher*> (&engine.getPatcher()), nullptr);
    EXPECT_TRUE (isSilent (runBlock()));
}

TEST_F (EngineTest, DuringAnExchangeBlocksAreSilentAndOtherEngineCallsAreRefused)
{
    runBlock();
    const auto timeBefore = engine.getCurrentTime();

    auto* next = new PresetPatch();
    // Proves that the hook ran; otherwise the expectations inside it could be skipped unnoticed.
    bool checked = false;

    // Initialisation runs on the exchanging thread while the exchange holds the engine.
    next->onInitialize = [&] (RecordingPatcher&)
    {
        EXPECT_TRUE (isSilent (runBlock())) << "a skipped block writes silence";
        EXPECT_EQ (engine.getCurrentTime(), timeBefore);
        // Both values differ from the 1000 Hz and 64 frames in use, so a prepare that got through
        // would show in the sampleRate check after the exchange.
        EXPECT_FALSE (engine.prepareToProcess (48000.0, 32, true));
        // A dummy state is the answer when the patch cannot be read. Waiting is no option here,
        // since this thread would be waiting for its own exchange to end.
        EXPECT_TRUE (engine.getPresetSync()->isDummy());
        engine.setPresetSync (makePreset (30.0));
        EXPECT_FALSE (engine.setPatcher (UniquePtr<PatcherInterface> (new RecordingPatcher()))) << "a nested exchange gives up at once";
        checked = true;
    };

    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));
    ASSERT_TRUE (checked);
    EXPECT_EQ (next->setPresetCount, 0) << "a preset set during the exchange is dropped";
    EXPECT_EQ (next->processCount, 0);
    EXPECT_EQ (next->sampleRate, 1000.0) << "the refused prepare changed nothing";

    EXPECT_FALSE (isSilent (runBlock())) << "blocks run again after the exchange";
    // Ten frames at 1000 Hz add 10 ms. Had the skipped block counted too, the difference would be
    // 20.
    EXPECT_EQ (engine.getCurrentTime(), timeBefore + 10.0);
}

TEST_F (EngineTest, TargetedPendingEventsSurviveAnExchangeOnlyWhenTheNewPatchTakesThemOver)
{
    // These targets belong to the test and not to the engine; the events below refer to them by
    // pointer only.
    RecordingPatcher rescheduled, forgotten;
    // Kept apart from the fixture's member to serve as the key by which events of the outgoing
    // patch are found.
    auto* oldPatch = patch;

    // All four events are due at 50 ms. No block runs before the exchange, so they are still
    // pending then, and the block of 64 frames afterwards reaches past their time.
    engine.scheduleEvent (ClockEvent{1, 50.0, 0.0, false, oldPatch});
    engine.scheduleEvent (ClockEvent{3, 50.0, 0.0, false, &rescheduled});
    engine.scheduleEvent (ClockEvent{4, 50.0, 0.0, false, &forgotten});
    engine.scheduleEvent (ParameterEvent{0, 50.0, 5.0});

    auto* next = new RecordingPatcher();
    next->onInitialize = [oldPatch, &rescheduled] (RecordingPatcher& self)
    {
        // The first call hands the old patch's events to the new one, the second keeps events for
        // a target that stays the same. Nobody speaks for forgotten, so its clock is dropped with
        // the exchange.
        self.engine->updatePatcherEventTarget (oldPatch, &self);
        self.engine->rescheduleEventTarget (&rescheduled);
    };

    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));
    runBlock (64);

    const auto clocks = next->deliveries ("clock");
    // Only clock 1 was retargeted to the new patch; clock 3 went to its own target and clock 4 to
    // nobody.
    ASSERT_EQ (clocks.size(), 1u);
    EXPECT_EQ (clocks[0].id, 1);
    ASSERT_EQ (next->deliveries ("param").size(), 1u) << "untargeted events survive";
    ASSERT_EQ (rescheduled.deliveries ("clock").size(), 1u);
    EXPECT_EQ (rescheduled.deliveries ("clock")[0].id, 3);
    EXPECT_TRUE (forgotten.log.empty());
}

TEST_F (EngineTest, RetargetingOutsideAnExchangeCopiesNothing)
{
    engine.scheduleEvent (ClockEvent{1, 0.0, 0.0, false, patch});
    engine.scheduleEvent (ClockEvent{2, 0.0, 0.0, false, patch});

    // Acts while clock 1 is being delivered and clock 2, due at the same time, still waits. If
    // either call copied pending events here, clock 2 would arrive more than once.
    patch->onDelivery = [] (RecordingPatcher& self, const testsupport::Delivery& d)
    {
        if (d.kind == "clock" && d.id == 1)
        {
            self.engine->rescheduleEventTarget (&self);
            self.engine->updatePatcherEventTarget (&self, &self);
        }
    };

    runBlock();
    // A second block gives a stray copy the chance to be delivered, which would push the count
    // above two.
    runBlock();
    EXPECT_EQ (patch->deliveries ("clock").size(), 2u);
}

//==============================================================================
TEST_F (EngineTest, PresetsAreAppliedAndReadAtOnceInsideThePresetBracket)
{
    RecordingHandler handler;
    auto queued = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, &handler);
    runBlock();
    // A single producer interface is drained by hand here. This empties it of the first block's
    // events before the preset is set.
    queued->drainEvents();
    handler.received.clear();

    engine.setPresetSync (makePreset (33.0));
    // Read before another block has run: the call applies the preset itself and does not leave it
    // to the audio side.
    EXPECT_EQ (patch->values[0], 33.0);

    const auto preset = engine.getPresetSync();
    EXPECT_FALSE (preset->isDummy());
    EXPECT_EQ (preset->getDouble ("v"), 33.0);

    runBlock();
    // The count runs from the start of the test, as clearing received does not reset it. Two in
    // all means that the three preset events did not cause a notice each.
    EXPECT_EQ (handler.eventsAvailableCount, 2) << "what the preset sent out is announced at the end of the next block";
    queued->drainEvents();
    ASSERT_EQ (handler.received.size(), 3u);
    EXPECT_EQ (std::get<PresetEvent> (handler.received[0]).type, PresetEvent::settingBegin);
    EXPECT_EQ (std::get<ParameterEvent> (handler.received[1]).value, 33.0);
    EXPECT_EQ (std::get<PresetEvent> (handler.received[2]).type, PresetEvent::settingEnd);
}

TEST_F (EngineTest, NewInterfaceStartsFromWhatThePatchHoldsAfterAPresetOrAnExchange)
{
    runBlock();
    engine.setPresetSync (makePreset (30.0));
    // The interface is made after the preset and has seen no event, so 30.0 must come from the
    // patch's present value.
    EXPECT_EQ (engine.createParameterInterface (ParameterEventInterface::MultiProducerQueued, nullptr)->getParameterValue (0), 30.0);

    auto* next = new RecordingPatcher (2, 2, 3);
    next->values = {0.0, 0.0, 70.0};
    ASSERT_TRUE (engine.setPatcher (UniquePtr<PatcherInterface> (next)));

    const auto made = engine.createParameterInterface (ParameterEventInterface::SingleProducerQueued, nullptr);
    EXPECT_EQ (made->getParameterValue (2), 70.0);
    // The new patch holds three values, so index 3 is one past the last and answers 0.0.
    EXPECT_EQ (made->getParameterValue (3), 0.0);
}

TEST_F (EngineTest, CallsFromInsideABlockDoNotWaitForTheBlock)
{
    auto* refused = new RecordingPatcher();
    bool refusedDestroyed = false;
    // Destruction is observed through a flag, since the object itself cannot be asked afterwards.
    refused->onDestroy = [&refusedDestroyed]
    { refusedDestroyed = true; };
    UniquePtr<PatcherInterface> offered (refused);

    // Starts as true, so that the false expected below can only come from setPatcher.
    bool exchanged = true;
    std::shared_ptr<PatcherState> preset;

    patch->values[0] = 12.0;
    patch->onProcess = [&] (RecordingPatcher&)
    {
        // Moving the pointer in gives up ownership even when the exchange is refused, so the
        // offered patch is destroyed and not handed back.
        exchanged = engine.setPatcher (std::move (offered));
        // Read before the next line sets 20.0, so the state must still show 12.0. This time it is
        // a real state and no dummy, because the running patch can be read from inside its own
        // block.
        preset = engine.getPresetSync();
        engine.setPresetSync (makePreset (20.0));
    };

    runBlock();
    // The hook refers to locals of this test, while the patch lives on in the fixture after they
    // are gone.
    patch->onProcess = nullptr;

    EXPECT_FALSE (exchanged);
    EXPECT_TRUE (refusedDestroyed);
    EXPECT_EQ (&engine.getPatcher(), patch);
    ASSERT_NE (preset, nullptr);
    EXPECT_FALSE (preset->isDummy());
    EXPECT_EQ (preset->getDouble ("v"), 12.0);
    EXPECT_EQ (patch->values[0], 20.0);
}
