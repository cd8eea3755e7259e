#pragma once

#include "runtime/ParameterEventInterface.h"

#include <vector>

namespace PRT
{

class EngineCore;
class EventHandler;

/**
    A parameter interface that works directly on the engine: events are
    scheduled at once, and what the patch sends out reaches the handler at
    once. Use it on the engine's own thread, or while the engine does not run;
    it takes no lock.
*/
class ParameterInterfaceSync : public ParameterEventInterfaceImpl
{
public:
    ParameterInterfaceSync (EngineCore& engineToUse, EventHandler* handlerToUse);

    /** Leaves the engine's block loop at once; the engine must still exist. */
    ~ParameterInterfaceSync() override;

    Index getNumParameters() const override;
    const char* getParameterName (ParameterIndex index) const override;
    const char* getParameterId (ParameterIndex index) const override;
    void getParameterInfo (ParameterIndex index, ParameterInfo* info) const override;
    ParameterValue getParameterValue (ParameterIndex index) override;

    /** Schedules a parameter event from this interface (not constrained here). */
    void setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time) override;

    ParameterValue convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const override;
    ParameterValue convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const override;
    ParameterValue constrainParameterValue (ParameterIndex index, ParameterValue value) const override;

    /** Raises the event to the engine time; a get-preset event is handled at once. */
    void scheduleEvent (EventVariant event) override;
    void drainEvents() override {}

    void refreshParameterCountAndValues() override;
    void notifyParameterValueChanged (const ParameterEvent& sourceEvent, ParameterIndex index, ParameterValue value) override;
    void drainIncomingQueueToEventList (EventList<EventVariant>&, MillisecondTime) override {}
    void pushDirtyParameters (MillisecondTime) override {}
    void pushOutgoingEvent (EventVariant event) override;
    void notifyOutgoingEvents() override {}
    bool isActive() override { return true; }
    void deactivate() override {}
    void notifyParameterInterfaceDeleted() override {}

protected:
    EngineCore& engine;
    EventHandler* handler;
    std::vector<ParameterValue> values; // the last value this interface knows of each parameter
};

/** A synchronous interface that processes each scheduled event at once. */
class ParameterInterfaceTrigger : public ParameterInterfaceSync
{
public:
    using ParameterInterfaceSync::ParameterInterfaceSync;

    void scheduleEvent (EventVariant event) override;
    void setScheduleCallback (ScheduleCallback callback) override;
};

} // namespace PRT
