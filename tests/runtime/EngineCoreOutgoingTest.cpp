/*
 * Checks what the engine sends outward (MIDI, parameter changes, presets, messages, transport,
 * data reference notices and outlets) and which time and source it puts on them. Most tests hang a
 * lambda on the recording patch's processing or delivery hook, run a block, then read what the
 * recording handler or the patch's log collected. A hook therefore has to be set before the block
 * that should trigger it. Times rest on the fixture's clock: the first 64-sample block of a test
 * starts at 64 ms and the next at 128 ms, so expected values follow from how many blocks have run.
 */
#include "runtime/EngineCore.h"
#include "runtime/ParameterInterfaceSync.h"
#include "runtime/PatcherState.h"

#include "tests/support/EngineBlocks.h"
#include "tests/support/RecordingHandler.h"
#include "tests/support/RecordingPatcher.h"
#include "tests/support/StartedEngineTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace PRT;
using testsupport::RecordingHandler;
using testsupport::RecordingPatcher;

namespace
{

using EngineCoreOutgoingTest = testsupport::StartedEngineTest;

} // namespace

TEST (MidiLengthTest, LengthFollowsTheStatusByte)
{
    struct Case
    {
        std::int32_t status;
        Index length;
    };

    // Channel messages ignore the low nibble, so 0xC5 and 0xDF both give 2. System messages are
    // decided by the whole byte: 0xF1 gives 2, 0xF2 gives 3 and 0xF6 gives 1. A value that is no
    // status byte, such as 0x3C, falls back to 3.
    for (auto c : {Case{0x90, 3}, Case{0x80, 3}, Case{0xB0, 3}, Case{0xC5, 2}, Case{0xDF, 2}, Case{0xE0, 3},
                   Case{0xF0, 3}, Case{0xF1, 2}, Case{0xF2, 3}, Case{0xF3, 2}, Case{0xF6, 1}, Case{0xF7, 3},
                   Case{0xF8, 1}, Case{0xFF, 1}, Case{0x3C, 3}})
        EXPECT_EQ (EngineCore::midiLengthFromStatus (c.status), c.length) << std::hex << c.status;
}

TEST (MidiLengthTest, ListValuesBecomeDefinedBytes)
{
    struct Case
    {
        double value;
        std::uint8_t byte;
    };

    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is dropped toward zero and the low eight bits are kept: 60.9 gives 60, 300
    // gives 300 - 256 = 44, -1 gives 255 and -0.5 gives 0. NaN, the infinities and 1e300 have to
    // yield 0, because converting an out-of-range double straight to an integer is undefined in
    // C++. A value just past 32 bits still wraps, so 4294967296 + 7 gives 7.
    for (auto c : {Case{60.9, 60}, Case{256.0, 0}, Case{300.0, 44}, Case{-1.0, 255}, Case{-0.5, 0},
                   Case{std::nan (""), 0}, Case{inf, 0}, Case{-inf, 0}, Case{1e300, 0}, Case{4294967296.0 + 7.0, 7}})
        EXPECT_EQ (EngineCore::toMidiByte (c.value), c.byte) << c.value;
}

TEST_F (EngineCoreOutgoingTest, MidiOutGoesToTheBlocksListAndToEveryInterfaceNoEarlierThanTheBlock)
{
    EventList<MidiEvent> midiOut (8);
    patch->onProcess = [this] (RecordingPatcher&)
    {
        // Sent first but stamped latest, so the list comes out in a different order from the
        // calls.
        core.sendMidiEvent (0, 0x90, 0x3C, 0x64, 70.0);
        core.sendMidiEvent (0, 0xC5, 0x07, 0, 10.0); // earlier than the block: raised
        core.sendMidiEvent (1, 0xF8, 0, 0, 66.0);
    };
    runBlock (64, &midiOut);

    // The list is ordered by time after the correction: the program change raised from 10 to 64,
    // then the clock byte at 66, then the note at 70. The lengths 2, 1 and 3 identify them.
    ASSERT_EQ (midiOut.size(), 3u);
    EXPECT_EQ (midiOut[0].time, 64.0);
    EXPECT_EQ (midiOut[0].length, 2u);
    EXPECT_EQ (midiOut[1].length, 1u);
    EXPECT_EQ (midiOut[1].port, 1);
    EXPECT_EQ (midiOut[2].length, 3u);
    EXPECT_EQ (midiOut[2].data[1], 0x3C);

    // The same three events also arrive at the interface's handler; only their number is checked
    // here, not their order.
    EXPECT_EQ (handler.receivedOf<MidiEvent>().size(), 3u);
}

TEST_F (EngineCoreOutgoingTest, MidiListIsSplitIntoThreeByteEventsAndARemainder)
{
    patch->onProcess = [this] (RecordingPatcher&)
    {
        // The split goes by count, not by status byte: seven bytes become 3 + 3 + 1. A list that
        // puts a two-byte message before others would be cut in the wrong places.
        core.sendMidiEventList (0, list{0x90, 60, 100, 0x80, 60, 0, 0xF8}, 0.0);
        core.sendMidiEventList (0, list{0xC0, 5}, 0.0);
        // An empty list produces no event, which is why four events are expected in total and not
        // five.
        core.sendMidiEventList (0, list{}, 0.0);
    };
    runBlock (64);

    const auto events = handler.receivedOf<MidiEvent>();
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].length, 3u);
    EXPECT_EQ (events[1].length, 3u);
    EXPECT_EQ (events[2].length, 1u);
    EXPECT_EQ (events[2].data[0], 0xF8);
    // Bytes past the length of a short remainder are zero, so a receiver that reads all three
    // finds no leftovers.
    EXPECT_EQ (events[2].data[1], 0);
    EXPECT_EQ (events[2].data[2], 0);
    EXPECT_EQ (events[3].length, 2u);
    EXPECT_EQ (events[3].data[1], 5);
    // The list was sent with time 0, and its events are raised to the block start just like single
    // MIDI events.
    EXPECT_EQ (events[0].time, 64.0);
}

TEST_F (EngineCoreOutgoingTest, ChangeCausedByAnInterfacesEventCarriesThatInterfaceAsSource)
{
    RecordingHandler otherHandler;
    auto other = core.createParameterInterface (ParameterEventInterface::Synchronous, &otherHandler);

    // The first change reaches both handlers: this interface did not know the value yet.
    parameterInterface->setParameterValue (0, 30.0, 0.0);
    runBlock (64);
    ASSERT_EQ (handler.receivedOf<ParameterEvent>().size(), 1u);
    EXPECT_EQ (handler.receivedOf<ParameterEvent>()[0].source, parameterInterface.get());
    auto seen = otherHandler.receivedOf<ParameterEvent>();
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].source, parameterInterface.get());
    EXPECT_EQ (seen[0].value, 30.0);

    // The same value again is an echo for this interface, news for the other.
    handler.received.clear();
    // Suppressing the echo needs both conditions: the change was caused by this interface, and it
    // already knows the value 30. The other handler is not the source, so its count rises from 1
    // to 2.
    parameterInterface->setParameterValue (0, 30.0, 0.0);
    runBlock (64);
    EXPECT_TRUE (handler.receivedOf<ParameterEvent>().empty());
    EXPECT_EQ (otherHandler.receivedOf<ParameterEvent>().size(), 2u);

    // Constrained by the patch: the answer differs from the request, so it is no echo.
    parameterInterface->setParameterValue (0, 150.0, 0.0);
    // The request of 150 is limited to 100 by the patch. Without this answer the interface would
    // go on believing in 150.
    runBlock (64);
    ASSERT_EQ (handler.receivedOf<ParameterEvent>().size(), 1u);
    EXPECT_EQ (handler.receivedOf<ParameterEvent>()[0].value, 100.0);
}

TEST_F (EngineCoreOutgoingTest, ChangeFromThePatchItselfOrWithIgnoreValueCarriesNoSource)
{
    std::vector<ParameterEvent> sources;

    // Stands in for an interface and records the source event handed to it, which a handler does
    // not show directly. It has no handler of its own, and it writes into the test's vector by
    // reference, so that vector must outlive it.
    class SourceSpy : public ParameterInterfaceSync
    {
    public:
        SourceSpy (EngineCore& e, std::vector<ParameterEvent>& out)
            : ParameterInterfaceSync (e, nullptr)
            , seen (out)
        {
        }
        void notifyParameterValueChanged (const ParameterEvent& source, ParameterIndex, ParameterValue) override { seen.push_back (source); }
        std::vector<ParameterEvent>& seen;
    } spy (core, sources);
    core.addToActiveInterfaces (&spy);

    // Runs while the event for parameter 0 is being delivered, so a causing event exists. Passing
    // true for ignoreValue must still keep that event from being named as the source of the change
    // to parameter 1.
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "param" && d.id == 0)
            core.notifyParameterValueChanged (1, 5.0, true);
    };
    patch->onProcess = [this] (RecordingPatcher&)
    { core.notifyParameterValueChanged (1, 6.0, false); };

    parameterInterface->setParameterValue (0, 20.0, 0.0);
    runBlock (64);

    ASSERT_EQ (sources.size(), 3u);
    EXPECT_EQ (sources[0].source, parameterInterface.get()) << "the patch's own answer to the event";
    // The index is that of the causing event, not of the changed parameter; an empty source has
    // invalidIndex and a null interface.
    EXPECT_EQ (sources[0].index, 0u);
    EXPECT_EQ (sources[1].index, invalidIndex) << "ignoreValue: an empty source";
    EXPECT_EQ (sources[1].source, nullptr);
    EXPECT_EQ (sources[2].index, invalidIndex) << "from processing: an empty source";
}

TEST_F (EngineCoreOutgoingTest, PresetBracketSendsChangesAtOnceAndTouchesNothing)
{
    class PresetPatcher : public RecordingPatcher
    {
    public:
        void setPreset (MillisecondTime time, PatcherStateInterface&) override
        {
            setParameterValue (0, 12.0, time);
            // A touch inside the bracket must not produce an event of its own; the count of three
            // below would otherwise be four.
            engine->presetTouched();
        }
    };

    testsupport::installPatch (core, new PresetPatcher());
    runBlock (64);
    handler.received.clear();

    // The engine already stands at 128 here, so the preset is late. The opening event keeps the
    // requested 70, while the parameter change gets the current 128.
    core.scheduleEvent (PresetEvent (70.0, PresetEvent::set, std::make_shared<PatcherState>()));
    runBlock (64);

    ASSERT_EQ (handler.received.size(), 3u);
    EXPECT_EQ (std::get<PresetEvent> (handler.received[0]).type, PresetEvent::settingBegin);
    EXPECT_EQ (std::get<PresetEvent> (handler.received[0]).time, 70.0);
    EXPECT_EQ (std::get<ParameterEvent> (handler.received[1]).value, 12.0);
    EXPECT_EQ (std::get<ParameterEvent> (handler.received[1]).time, 128.0) << "changes carry the engine time";
    EXPECT_EQ (std::get<PresetEvent> (handler.received[2]).type, PresetEvent::settingEnd);
}

TEST_F (EngineCoreOutgoingTest, PresetThePatchCannotReadStillClosesThePresetBracket)
{
    class ThrowingPresetPatcher : public RecordingPatcher
    {
    public:
        // The state passed in is empty, so reading a missing entry as a double throws out of the
        // middle of the preset.
        void setPreset (MillisecondTime, PatcherStateInterface& state) override { (void) state.getDouble ("missing"); }
    };

    testsupport::installPatch (core, new ThrowingPresetPatcher());
    runBlock (64);

    // The synchronous call lets the exception through to the caller, yet the engine must leave its
    // preset mode on the way out. If it stayed in that mode, later touches would be swallowed.
    EXPECT_THROW (core.setPresetSync (std::make_unique<PatcherState>()), BadVariantAccess);

    // A change after the failed preset is an ordinary one again: published at the
    // end of the block, not pushed at once as during a preset.
    handler.received.clear();
    // The fixture's pointer still refers to the patch that was replaced, so it is set to the
    // installed one before a hook is attached.
    patch = static_cast<RecordingPatcher*> (&core.getPatcher());
    patch->onProcess = [] (RecordingPatcher& p)
    { p.setParameterValue (0, 9.0, 0.0); };
    core.presetTouched();
    runBlock (64);
    const auto presets = handler.receivedOf<PresetEvent>();
    ASSERT_EQ (presets.size(), 1u) << "a touch is recorded again";
    EXPECT_EQ (presets[0].type, PresetEvent::touched);
}

TEST_F (EngineCoreOutgoingTest, PresetGetEventFillsANewStateForTheCallbackAndThrowsWithoutOne)
{
    std::shared_ptr<const PatcherState> got;
    core.scheduleEvent (PresetEvent (0.0, PresetEvent::get, {}, [&got] (std::shared_ptr<const PatcherState> s)
                                     { got = s; }));
    runBlock (8);
    EXPECT_NE (got, nullptr);

    // A get event without a callback calls an empty std::function, and the exception leaves
    // through the block call.
    core.scheduleEvent (PresetEvent (0.0, PresetEvent::get));
    EXPECT_THROW (runBlock (8), std::bad_function_call);

    runBlock (8); // the engine goes on afterwards
}

TEST_F (EngineCoreOutgoingTest, EveryInterfaceGetsItsOwnListAndMessagesKeepTheirTime)
{
    RecordingHandler otherHandler;
    auto other = core.createParameterInterface (ParameterEventInterface::Synchronous, &otherHandler);

    patch->onProcess = [this] (RecordingPatcher&)
    {
        core.sendListMessage (11, 2, list{1, 2, 3}, 3.5);
        core.sendNumMessage (12, 2, 0.5, 1.0);
        core.sendBangMessage (13, 2, 2.0);
    };
    runBlock (64);

    const auto mine = handler.receivedOf<MessageEvent>();
    const auto theirs = otherHandler.receivedOf<MessageEvent>();
    ASSERT_EQ (mine.size(), 3u);
    ASSERT_EQ (theirs.size(), 3u);
    // Separate list objects mean that one receiver cannot alter what another one sees.
    EXPECT_NE (mine[0].listValue.get(), theirs[0].listValue.get());
    EXPECT_EQ ((*mine[0].listValue)[2], 3.0);
    // Here 3.5 lies before the block start of 64 and stays as it is, unlike MIDI times, which are
    // raised.
    EXPECT_EQ (mine[0].time, 3.5) << "message times are not corrected";
    EXPECT_EQ (mine[1].type, MessageEvent::numberMessage);
    EXPECT_EQ (mine[1].numValue, 0.5);
    EXPECT_EQ (mine[2].type, MessageEvent::bangMessage);
}

TEST_F (EngineCoreOutgoingTest, TransportInformationIsStampedWithTheBlockStart)
{
    patch->onProcess = [this] (RecordingPatcher&)
    {
        core.sendTempoEvent (120.0);
        core.sendTransportEvent (TransportState::running);
        core.sendBeatTimeEvent (4.0);
        core.sendTimeSignatureEvent (3, 4);
    };
    runBlock (64);

    ASSERT_EQ (handler.received.size(), 4u);
    // None of the four calls takes a time; the engine supplies the start of the current block.
    for (const auto& e : handler.received)
        EXPECT_EQ (getEventTime (e), 64.0);
    EXPECT_EQ (handler.receivedOf<TimeSignatureEvent>()[0].numerator, 3);
}

TEST_F (EngineCoreOutgoingTest, DataRefNoticeReachesThePatchAtOnceDuringDeliveryElseInTheNextPass)
{
    patch->onDelivery = [this] (RecordingPatcher&, const testsupport::Delivery& d)
    {
        if (d.kind == "clock")
            core.sendDataRefUpdated (3);
    };
    core.scheduleClockEvent (patch, 1, 70.0);
    runBlock (64);
    // The second block shows that a notice passed on during delivery is not repeated in the next
    // pass.
    runBlock (64);

    auto notices = patch->deliveries ("dataref");
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].time, 70.0) << "at once, with the delivered event's time";
    EXPECT_EQ (patch->kinds().back(), "process");

    patch->log.clear();
    // Outside a delivery the notice is only kept; the next block hands it over ahead of the
    // patch's processing.
    core.sendDataRefUpdated (4); // as from prepareToProcess: between blocks
    EXPECT_TRUE (patch->deliveries ("dataref").empty());
    runBlock (64);
    notices = patch->deliveries ("dataref");
    ASSERT_EQ (notices.size(), 1u);
    EXPECT_EQ (notices[0].id, 4);
    EXPECT_EQ (patch->kinds().front(), "dataref") << "before the patch processes";
}

TEST_F (EngineCoreOutgoingTest, OutletOfTheTopLevelPatchGoesToTheInstalledPatch)
{
    // Outside the patch's processing: at once, even though the patch has no enclosing target.
    core.sendOutlet (patch, 2, 0.75, 0);
    ASSERT_EQ (patch->deliveries ("outletnow").size(), 1u);
    EXPECT_EQ (patch->deliveries ("outletnow")[0].value, 0.75);

    // During processing: scheduled one maximum block after the offset.
    patch->onProcess = [this] (RecordingPatcher&)
    { core.sendOutlet (patch, 1, 0.5, 10); };
    runBlock (64);
    // The hook is removed so that the following blocks do not schedule further outlets and spoil
    // the count of one.
    patch->onProcess = nullptr;
    EXPECT_TRUE (patch->deliveries ("outlet").empty());
    runBlock (64);
    runBlock (64);
    const auto outlets = patch->deliveries ("outlet");
    ASSERT_EQ (outlets.size(), 1u);
    // Block start 64 plus offset 10 plus the maximum block of 64 gives 138, which falls in the
    // second block, from 128 to 192.
    EXPECT_EQ (outlets[0].time, 64.0 + 74.0);
}

TEST_F (EngineCoreOutgoingTest, ScheduledParameterChangesAndBangsComeRelativeToNow)
{
    runBlock (64); // now 128
    core.scheduleParameterChange (1, 40.0, 5.0);
    core.scheduleParameterBang (0, 1.0);
    runBlock (64);

    // The times passed in are offsets from the current time: 128 + 1 = 129 for the bang and 128 +
    // 5 = 133 for the change. Both fall within the block that starts at 128, so one run is enough.
    EXPECT_EQ (patch->deliveries ("parambang")[0].time, 129.0);
    EXPECT_EQ (patch->deliveries ("param")[0].time, 133.0);
    EXPECT_EQ (patch->deliveries ("param")[0].value, 40.0);
}
