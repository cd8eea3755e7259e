/*
 * Pins down the order an EventList keeps: by time, with equal times in the order they were added,
 * and events without a usable time in front. firstIndexLaterThan relies on that order to split due
 * events from later ones.
 */
#include "runtime/EventList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace PRT;

TEST (EventListTest, KeepsTimeOrderWithTiesInInsertionOrder)
{
    EventList<EventVariant> events;
    EXPECT_GE (events.capacity(), 256u);

    events.addEvent (ParameterEvent{1, 5.0});
    events.addEvent (ParameterEvent{2, 1.0});
    events.addEvent (ParameterEvent{3, 5.0});
    events.addEvent (ParameterEvent{4, 3.0});
    events.addEvent (EmptyEvent{}); // counts as time 0
    events.addEvent (ParameterEvent{5, 5.0});

    std::vector<ParameterIndex> order;
    for (const auto& e : events)
        order.push_back (std::holds_alternative<ParameterEvent> (e) ? std::get<ParameterEvent> (e).index : 0);

    EXPECT_EQ (order, (std::vector<ParameterIndex>{0, 2, 4, 1, 3, 5}));
    // The times are now 0, 1, 3, 5, 5, 5. Index 3 is the first above 3.0; nothing is above 5.0, so
    // the answer is the size, 6.
    EXPECT_EQ (events.firstIndexLaterThan (3.0), 3u);
    EXPECT_EQ (events.firstIndexLaterThan (5.0), 6u);

    // Removes the event at time 1.0, and the one at 3.0 with parameter 4 moves up into its place.
    events.erase (1);
    EXPECT_EQ (std::get<ParameterEvent> (events[1]).index, 4u);
}

TEST (EventListTest, EventsWhoseTimeIsNotANumberComeFirstAndLeaveTheRestInOrder)
{
    const double notANumber = std::nan ("");
    const double times[] = {5.0, notANumber, 3.0, 5.0, notANumber, 1.0, 4.0, notANumber, 2.0};

    EventList<EventVariant> events;
    for (std::size_t i = 0; i < std::size (times); ++i)
        events.addEvent (ParameterEvent{i, times[i]});

    std::vector<ParameterIndex> order;
    for (const auto& e : events)
        order.push_back (std::get<ParameterEvent> (e).index);

    // Entries 1, 4 and 7 have no valid time and keep their own order; the two at 5.0, entries 0
    // and 3, do as well.
    EXPECT_EQ (order, (std::vector<ParameterIndex>{1, 4, 7, 5, 8, 2, 6, 0, 3}));
    EXPECT_EQ (events.firstIndexLaterThan (0.0), 3u) << "due at any time";
    EXPECT_EQ (events.firstIndexLaterThan (3.0), 6u);
    // With no valid limit only the three events in front count as due.
    EXPECT_EQ (events.firstIndexLaterThan (notANumber), 3u);
}

TEST (EventListTest, MidiListsSortByTheirTime)
{
    EventList<MidiEvent> midi (4);
    midi.addEvent (MidiEvent{2.0, 0, 3, {0x90, 60, 100}});
    midi.addEvent (MidiEvent{1.0, 0, 3, {0x80, 60, 0}});
    midi.addEvent (MidiEvent{2.0, 0, 1, {0xF8}});

    EXPECT_EQ (midi[0].data[0], 0x80);
    EXPECT_EQ (midi[1].data[0], 0x90);
    EXPECT_EQ (midi[2].data[0], 0xF8);
}
