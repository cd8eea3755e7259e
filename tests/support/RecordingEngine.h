/*
 * Stands in for the engine behind a patch by appending selected calls to public vectors, which a
 * test reads afterwards. Clocks and bangs are stored with the time they are due, but nothing fires
 * them; a test that wants a delivery has to make it itself. Time stands still unless the test
 * changes now, which both the patch's time queries and the due time of bangs use. Calls with an
 * empty body leave no trace, so their absence from the records proves nothing.
 */
#pragma once

#include "runtime/EngineInterface.h"

#include <vector>

namespace testsupport
{

/**
    An engine stand-in for patch tests: it keeps what a patch asks of it
    (clocks, parameter bangs, notifications, data-reference updates, number
    messages) and lets the test set the engine time. Nothing is delivered
    back to the patch.
    Its records have room for 4096 entries each, so recording allocates nothing
    in tests that stay below that.
*/
class RecordingEngine : public PRT::EngineInterface
{
public:
    // The target is a plain pointer that is not owned, so it is good for comparison even after the
    // target is gone, but not for calls. The time is stored as the patch passed it.
    struct Clock
    {
        PRT::EventTarget* target;
        PRT::ClockId id;
        PRT::MillisecondTime time;
        bool hasValue;
        PRT::ParameterValue value;
    };

    struct Notification
    {
        PRT::ParameterIndex index;
        PRT::ParameterValue value;
        bool ignoreValue;
    };

    // Here the time is the sum of the engine time and the requested delay, not the delay itself.
    struct Bang
    {
        PRT::ParameterIndex index;
        PRT::MillisecondTime time;
    };

    struct NumMessage
    {
        PRT::MessageTag tag;
        PRT::ObjectId objectId;
        PRT::number value;
        PRT::MillisecondTime time;
    };

    // Reserving up front moves the allocations out of the calls under test. A vector that outgrows
    // its room still works but reallocates, which an allocation check would see.
    RecordingEngine()
    {
        clocks.reserve (4096);
        notifications.reserve (4096);
        bangs.reserve (4096);
        dataRefUpdates.reserve (4096);
        numMessages.reserve (4096);
    }

    void scheduleClockEvent (PRT::EventTarget* target, PRT::ClockId clockId, PRT::MillisecondTime time) override
    {
        // The value is a filler here; hasValue tells this entry from a clock scheduled with a real
        // value of 0.
        clocks.push_back ({target, clockId, time, false, 0.0});
    }

    void scheduleClockEventWithValue (PRT::EventTarget* target, PRT::ClockId clockId, PRT::MillisecondTime time, PRT::ParameterValue value) override
    {
        clocks.push_back ({target, clockId, time, true, value});
    }

    // Flushing removes nothing: a clock that the patch cancels stays in clocks, so the vector
    // shows what was scheduled, not what is pending.
    void flushClockEvents (PRT::EventTarget*, PRT::ClockId, bool) override {}
    void flushClockEventsWithValue (PRT::EventTarget*, PRT::ClockId, PRT::ParameterValue, bool) override {}
    void sendMidiEvent (std::int32_t, std::int32_t, std::int32_t, std::int32_t, PRT::MillisecondTime) override {}
    void sendMidiEventList (std::int32_t, const PRT::list&, PRT::MillisecondTime) override {}
    void sendOutlet (PRT::EngineLink*, PRT::Index, PRT::ParameterValue, PRT::SampleOffset) override {}
    void sendDataRefUpdated (PRT::DataRefIndex index) override { dataRefUpdates.push_back (index); }
    void sendTempoEvent (PRT::number) override {}
    void sendTransportEvent (PRT::TransportState) override {}
    void sendBeatTimeEvent (PRT::number) override {}
    void sendTimeSignatureEvent (std::int64_t, std::int64_t) override {}
    void sendNumMessage (PRT::MessageTag tag, PRT::ObjectId objectId, PRT::number value, PRT::MillisecondTime time) override
    {
        numMessages.push_back ({tag, objectId, value, time});
    }

    void sendListMessage (PRT::MessageTag, PRT::ObjectId, const PRT::list&, PRT::MillisecondTime) override {}
    void sendBangMessage (PRT::MessageTag, PRT::ObjectId, PRT::MillisecondTime) override {}

    void notifyParameterValueChanged (PRT::ParameterIndex index, PRT::ParameterValue value, bool ignoreValue) override
    {
        notifications.push_back ({index, value, ignoreValue});
    }

    void scheduleParameterChange (PRT::ParameterIndex, PRT::ParameterValue, PRT::MillisecondTime) override {}
    // With now at 100, a delay of 5 is recorded as 105. Changing now later does not move bangs
    // already recorded.
    void scheduleParameterBang (PRT::ParameterIndex index, PRT::MillisecondTime delay) override { bangs.push_back ({index, now + delay}); }
    void updatePatcherEventTarget (const PRT::EventTarget*, PRT::PatcherEventTarget*) override {}
    void rescheduleEventTarget (const PRT::EventTarget*) override {}
    PRT::MillisecondTime getCurrentTime() override { return now; }
    void presetTouched() override { ++presetTouchedCount; }

    // Set by the test, in milliseconds; no method here advances it.
    PRT::MillisecondTime now = 0;
    std::vector<Clock> clocks;
    std::vector<Notification> notifications;
    std::vector<Bang> bangs;
    std::vector<PRT::DataRefIndex> dataRefUpdates;
    std::vector<NumMessage> numMessages;
    int presetTouchedCount = 0;
};

} // namespace testsupport
