/*
 * Checks how event records behave when they are stored, copied, moved and delivered. The first
 * group covers reading and raising the time of a variant, and who shares the payload of messages
 * and presets. The second group covers PatcherEventSender, which moves times that lie in the past
 * up to now, picks the event's own target or else the default, and calls the matching operation
 * there. RecordingPatcher logs each call, so a dropped event shows as a missing entry.
 */
#include "runtime/Events.h"
#include "runtime/EventSender.h"
#include "runtime/PatcherState.h"

#include "tests/support/RecordingPatcher.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PRT;
using testsupport::RecordingPatcher;

TEST (EventsTest, DefaultVariantHoldsAnEmptyEventAtTimeZero)
{
    EventVariant event;
    EXPECT_EQ (getEventKind (event), EventKind::empty);
    EXPECT_EQ (getEventTime (event), 0.0);

    raiseEventTime (event, 10.0);
    EXPECT_EQ (getEventTime (event), 0.0) << "an empty event has no time to raise";
}

TEST (EventsTest, TimeIsReadAndRaisedWhereverTheRecordKeepsIt)
{
    // Each event is at 3.0, but the time is the first, second or third constructor argument
    // depending on the type, so reading the wrong member would show.
    std::vector<EventVariant> events{ClockEvent{7, 3.0}, DataRefEvent{1, 3.0}, ParameterEvent{2, 3.0, 1.0},
                                     MessageEvent (1, 2, 3.0, MessageEvent::numberMessage, 1.0, {}, nullptr),
                                     ParameterBangEvent{4, 3.0}, TempoEvent{3.0, 120.0}, MidiEvent{3.0}};

    for (auto& event : events)
    {
        EXPECT_EQ (getEventTime (event), 3.0);
        // Raising takes the larger time: 3.0 against 2.0 stays 3.0, and against 5.0 becomes 5.0.
        raiseEventTime (event, 2.0);
        EXPECT_EQ (getEventTime (event), 3.0) << "never lowered";
        raiseEventTime (event, 5.0);
        EXPECT_EQ (getEventTime (event), 5.0);
    }
}

TEST (EventsTest, CopiedMessageSharesItsListAndOnlyItsTypesPayload)
{
    auto values = std::make_shared<const list> (list{1, 2, 3});
    MessageEvent original (5, 6, 1.0, MessageEvent::listMessage, 9.0, values, nullptr);
    // One share is held by the local pointer and one by the event.
    EXPECT_EQ (values.use_count(), 2);

    {
        EventVariant copy = original;
        EXPECT_EQ (values.use_count(), 3);
        // The same list object, not an equal one. It is const, so no holder can change it for the
        // others.
        EXPECT_EQ (std::get<MessageEvent> (copy).listValue.get(), values.get());
        // The original was built with 9.0, which the copy leaves behind because the type says
        // list.
        EXPECT_EQ (std::get<MessageEvent> (copy).numValue, 0.0) << "a list message carries no number";
    }

    EXPECT_EQ (values.use_count(), 2) << "the copy released its share";

    // The same arguments with the other type: now the number is kept on copying and the list is
    // not.
    MessageEvent number (5, 6, 1.0, MessageEvent::numberMessage, 9.0, values, nullptr);
    MessageEvent numberCopy (number);
    EXPECT_EQ (numberCopy.numValue, 9.0);
    EXPECT_EQ (numberCopy.listValue, nullptr) << "a number message carries no list";
}

TEST (EventsTest, CopiedPresetEventSharesItsStateAndMovedOneIsLeftEmpty)
{
    auto state = std::make_shared<PatcherState>();
    int calls = 0;
    PresetEvent original (1.0, PresetEvent::get, state, [&calls] (std::shared_ptr<const PatcherState>)
                          { ++calls; });

    PresetEvent copy (original);
    EXPECT_EQ (copy.preset.get(), original.preset.get()) << "both events hold the same state";
    // The copy has a working callback of its own that still refers to the same counter.
    copy.callback (nullptr);
    EXPECT_EQ (calls, 1);

    PresetEvent moved (std::move (original));
    EXPECT_EQ (original.preset, nullptr);
    EXPECT_FALSE (static_cast<bool> (original.callback));
    // The type is reset as well as the pointers, so a moved-from event can no longer pass for a
    // get request.
    EXPECT_EQ (original.type, PresetEvent::invalid);
    EXPECT_EQ (moved.type, PresetEvent::get);
    EXPECT_EQ (moved.preset.get(), state.get());

    PresetEvent assigned;
    // Move assignment has to leave its source in the same state as move construction does.
    assigned = std::move (moved);
    EXPECT_EQ (moved.type, PresetEvent::invalid);
    EXPECT_EQ (assigned.preset.get(), state.get());
}

//==============================================================================
TEST (PatcherEventSenderTest, CorrectTimeNeverGoesBeforeNow)
{
    RecordingPatcher patch;
    // The last argument is the sender's now, here 5.0.
    PatcherEventSender sender (&patch, &patch, 5.0);
    EXPECT_EQ (sender.correctTime (3.0), 5.0);
    EXPECT_EQ (sender.correctTime (7.0), 7.0);
    EXPECT_EQ (sender.correctTime (5.0), 5.0);
    // A time that is not a number stays so and is not replaced by now.
    EXPECT_TRUE (std::isnan (sender.correctTime (std::nan (""))));
}

TEST (PatcherEventSenderTest, EventsGoToTheirOwnTargetElseTheDefault)
{
    RecordingPatcher defaultPatch, otherPatch;
    PatcherEventSender sender (&defaultPatch, &defaultPatch, 5.0);

    // Names its own target and lies before now, so it goes to otherPatch with 2.0 raised to 5.0.
    // The next event has no target and lies ahead, so the default gets it at 6.0 unchanged.
    sender.sendEvent (ParameterEvent{1, 2.0, 42.0, nullptr, &otherPatch});
    sender.sendEvent (ParameterEvent{1, 6.0, 43.0, nullptr, nullptr});
    sender.sendEvent (ClockEvent{9, 1.0, 0, false, &otherPatch});

    ASSERT_EQ (otherPatch.log.size(), 2u);
    EXPECT_EQ (otherPatch.log[0].kind, "param");
    EXPECT_EQ (otherPatch.log[0].time, 5.0) << "time corrected to now";
    EXPECT_EQ (otherPatch.log[1].kind, "clock");

    ASSERT_EQ (defaultPatch.log.size(), 1u);
    EXPECT_EQ (defaultPatch.log[0].time, 6.0);
}

TEST (PatcherEventSenderTest, ClockWithoutAnyTargetReachesNobody)
{
    RecordingPatcher patch;
    // Only the default target is null. The patch passed as the second argument does not step in
    // for it.
    PatcherEventSender sender (nullptr, &patch, 0.0);
    sender.sendEvent (ClockEvent{1, 0.0});
    sender.sendEvent (MidiEvent{0.0});
    EXPECT_TRUE (patch.log.empty());
}

TEST (PatcherEventSenderTest, DeliversEachKindToItsOperation)
{
    RecordingPatcher patch, elsewhere;
    PatcherEventSender sender (&patch, &patch, 0.0);

    MidiEvent midi{1.0, 0, 2, {0xC0, 7, 0}};
    auto values = std::make_shared<const list> (list{1, 2});

    // Fourteen events go in and eight come out. Besides the two marked as dropped, the empty,
    // universal, preset and startup events produce no call on the patch.
    const std::vector<EventVariant> events{
        EmptyEvent{},
        DataRefEvent{3, 1.0, DataRefEvent::updated},
        DataRefEvent{3, 1.0, 0}, // not an update: dropped
        midi,
        OutletEvent{1.0, nullptr, 4, 0.5},
        UniversalEvent{1.0},
        MessageEvent (11, 0, 1.0, MessageEvent::numberMessage, 2.5, {}, nullptr),
        MessageEvent (12, 0, 1.0, MessageEvent::listMessage, 0.0, values, nullptr),
        MessageEvent (13, 0, 1.0, MessageEvent::bangMessage, 0.0, {}, nullptr),
        MessageEvent (14, 0, 1.0, 7, 0.0, {}, nullptr), // unknown type: dropped
        PresetEvent (1.0, PresetEvent::set),
        TempoEvent{1.0, 120.0},
        StartupEvent{1.0, StartupEvent::begin},
        ParameterBangEvent{6, 1.0},
    };

    for (const auto& e : events)
        sender.sendEvent (e);

    const std::vector<std::string> expected{"dataref", "midi", "outlet", "num", "list", "bang", "tempo", "parambang"};
    EXPECT_EQ (patch.kinds(), expected);
    // The event's length is 2, so the third byte is not passed on.
    EXPECT_EQ (patch.deliveries ("midi")[0].payload, (std::vector<double>{0xC0, 7}));
    EXPECT_EQ (patch.deliveries ("list")[0].payload, (std::vector<double>{1, 2}));
    // Counts the local pointer and the event in the vector; a share kept by the sender would make
    // it three.
    EXPECT_EQ (values.use_count(), 2) << "the sender released its own share; the event keeps its own";

    // Tempo always goes to the default patch target.
    sender.sendEvent (TempoEvent{2.0, 90.0});
    EXPECT_TRUE (elsewhere.log.empty());
}
