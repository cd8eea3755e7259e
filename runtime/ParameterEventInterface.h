#pragma once

#include "runtime/EventList.h"
#include "runtime/Events.h"
#include "runtime/ParameterInterface.h"

#include <functional>
#include <memory>

namespace PRT
{

/** Told the time of every clock event an engine schedules. */
using ScheduleCallback = std::function<void (MillisecondTime)>;

/**
    How code outside the engine talks to a running patch: parameters, events of
    any kind, and (through an EventHandler) what the patch sends out.
*/
class ParameterEventInterface : public ParameterInterface
{
public:
    enum Type : std::int32_t
    {
        SingleProducerQueued = 0, // queued; one producer thread at a time
        MultiProducerQueued = 1,  // queued; any number of producer threads
        Synchronous = 2,          // direct; on the engine's thread only
        Trigger = 3               // as Synchronous, and each event is processed at once
    };

    /** What a queued interface (type 0 or 1) hands the patch of the values set with
        setParameterValue(). */
    enum class QueuedValues : std::int32_t
    {
        everyChange = 0, // every change, with its time, in the order made
        latestValue = 1  // as everyChange, but of the changes whose time has come only the latest of each
                         // parameter, once, at the start of the next block (no handler)
    };

    virtual ~ParameterEventInterface() = default;

    virtual void scheduleEvent (EventVariant event) = 0;
    virtual void setScheduleCallback (ScheduleCallback) {}
    virtual void drainEvents() = 0;
};

using ParameterEventInterfaceUniquePtr = std::unique_ptr<ParameterEventInterface>;

/** The engine-facing side of a parameter interface: what the block loop calls. */
class ParameterEventInterfaceImpl : public ParameterEventInterface
{
public:
    /** After creation and after every patch exchange. */
    virtual void refreshParameterCountAndValues() = 0;

    /** The patch changed a parameter; sourceEvent is the parameter event that caused it, or an empty one. */
    virtual void notifyParameterValueChanged (const ParameterEvent& sourceEvent, ParameterIndex index, ParameterValue value) = 0;

    /** Start of each block: moves queued events into the engine's list, no earlier than now. */
    virtual void drainIncomingQueueToEventList (EventList<EventVariant>& eventList, MillisecondTime now) = 0;

    /** End of each block: publishes changed parameters. */
    virtual void pushDirtyParameters (MillisecondTime now) = 0;

    /** An event leaves the runtime. */
    virtual void pushOutgoingEvent (EventVariant event) = 0;

    /** End of each block, after the above. */
    virtual void notifyOutgoingEvents() = 0;

    virtual bool isActive() = 0;
    virtual void deactivate() = 0;
    virtual void notifyParameterInterfaceDeleted() = 0;

    /** An outgoing event was queued since the last notifyOutgoingEvents(). */
    bool hasOutgoingEvents = false;
};

} // namespace PRT
