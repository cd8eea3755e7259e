#pragma once

#include "runtime/List.h"
#include "runtime/Types.h"

namespace PRT
{

class EngineLink;
class EventTarget;
class PatcherEventTarget;

/**
    What a patch calls on the engine that runs it. All operations run on the
    engine's thread: the audio thread during blocks, or the thread that holds
    the engine's exclusion while a patch initialises or a preset is applied.
    Never destroyed through this interface.
*/
class EngineInterface
{
public:
    virtual void scheduleClockEvent (EventTarget* target, ClockId clockId, MillisecondTime time) = 0;
    virtual void scheduleClockEventWithValue (EventTarget* target, ClockId clockId, MillisecondTime time, ParameterValue value) = 0;
    virtual void flushClockEvents (EventTarget* target, ClockId clockId, bool execute) = 0;
    virtual void flushClockEventsWithValue (EventTarget* target, ClockId clockId, ParameterValue value, bool execute) = 0;
    virtual void sendMidiEvent (std::int32_t port, std::int32_t b1, std::int32_t b2, std::int32_t b3, MillisecondTime time) = 0;
    virtual void sendMidiEventList (std::int32_t port, const list& data, MillisecondTime time) = 0;
    virtual void sendOutlet (EngineLink* sender, Index index, ParameterValue value, SampleOffset sampleOffset) = 0;
    virtual void sendDataRefUpdated (DataRefIndex index) = 0;
    virtual void sendTempoEvent (number tempo) = 0;
    virtual void sendTransportEvent (TransportState state) = 0;
    virtual void sendBeatTimeEvent (number beatTime) = 0;
    virtual void sendTimeSignatureEvent (std::int64_t numerator, std::int64_t denominator) = 0;
    virtual void sendNumMessage (MessageTag tag, ObjectId objectId, number value, MillisecondTime time) = 0;
    virtual void sendListMessage (MessageTag tag, ObjectId objectId, const list& values, MillisecondTime time) = 0;
    virtual void sendBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time) = 0;
    virtual void notifyParameterValueChanged (ParameterIndex index, ParameterValue value, bool ignoreValue) = 0;
    virtual void scheduleParameterChange (ParameterIndex index, ParameterValue value, MillisecondTime delay) = 0;
    virtual void scheduleParameterBang (ParameterIndex index, MillisecondTime delay) = 0;
    virtual void updatePatcherEventTarget (const EventTarget* oldTarget, PatcherEventTarget* newTarget) = 0;
    virtual void rescheduleEventTarget (const EventTarget* target) = 0;
    virtual MillisecondTime getCurrentTime() = 0;
    virtual void presetTouched() = 0;

protected:
    ~EngineInterface() = default;
};

} // namespace PRT
