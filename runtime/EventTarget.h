/*
 * Declares the interfaces through which timed events reach their receiver. Clock ticks and raw
 * MIDI go through the base interface, so an object that is not a patch can receive them too. The
 * derived one adds what concerns a whole patch: parameters, outlets, messages, data references and
 * musical time.
 */
#pragma once

#include "runtime/List.h"
#include "runtime/Types.h"

namespace PRT
{

class EngineLink;

/** Receives clock and MIDI events. Never destroyed through this interface. */
class EventTarget
{
public:
    virtual void processMidiEvent (MillisecondTime time, std::int32_t port, const std::uint8_t* data, Index length) = 0;
    virtual void processClockEvent (MillisecondTime time, ClockId clockId, bool hasValue, ParameterValue value) = 0;

protected:
    // Protected and non-virtual, so deleting through a pointer to this interface does not compile;
    // the owner destroys the object through its own type.
    ~EventTarget() = default;
};

/** The event face of a patch: everything the engine delivers to it. */
class PatcherEventTarget : public EventTarget
{
public:
    virtual void processNormalizedParameterEvent (ParameterIndex index, ParameterValue normalizedValue, MillisecondTime time) = 0;
    virtual void processParameterEvent (ParameterIndex index, ParameterValue value, MillisecondTime time) = 0;
    virtual void processOutletEvent (EngineLink* sender, Index index, ParameterValue value, MillisecondTime time) = 0;
    // Unlike processOutletEvent this passes no time, so the implementation has to supply the
    // current one itself.
    virtual void processOutletAtCurrentTime (EngineLink* sender, Index index, ParameterValue value) = 0;
    virtual void processDataViewUpdate (DataRefIndex index, MillisecondTime time) = 0;
    virtual void processNumMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, number value) = 0;
    virtual void processListMessage (MessageTag tag, ObjectId objectId, MillisecondTime time, const list& payload) = 0;
    virtual void processBangMessage (MessageTag tag, ObjectId objectId, MillisecondTime time) = 0;
    // This and the next four musical-time notifications have empty bodies, so a patch that ignores
    // them need not override them.
    virtual void processTempoEvent (MillisecondTime, number /*tempo*/) {}
    virtual void processTransportEvent (MillisecondTime, TransportState) {}
    virtual void processBeatTimeEvent (MillisecondTime, number /*beatTime*/) {}
    virtual void processTimeSignatureEvent (MillisecondTime, std::int64_t /*numerator*/, std::int64_t /*denominator*/) {}
    virtual void processBBUEvent (MillisecondTime, number /*bars*/, number /*beats*/, number /*units*/) {}
    virtual void processParameterBangEvent (ParameterIndex index, MillisecondTime time) = 0;

protected:
    ~PatcherEventTarget() = default;
};

} // namespace PRT
