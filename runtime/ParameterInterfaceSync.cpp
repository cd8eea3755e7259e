/*
 * Passes a caller's parameter operations directly to the engine and the patch's changes directly
 * to a handler, with no queue in between. A value set here becomes an event, has its time raised
 * and goes to the engine; the patch's answer comes back through notifyParameterValueChanged(),
 * which drops echoes and sends the rest on. Both ways out depend on `values`, sized by
 * refreshParameterCountAndValues(): an index beyond its end is never treated as an echo. The
 * trigger variant also runs the engine's events before it returns.
 */
#include "runtime/ParameterInterfaceSync.h"

#include "runtime/EngineCore.h"
#include "runtime/EventHandler.h"

#include <cmath>

namespace PRT
{

ParameterInterfaceSync::ParameterInterfaceSync (EngineCore& engineToUse, EventHandler* handlerToUse)
    : engine (engineToUse)
    , handler (handlerToUse)
{
}

ParameterInterfaceSync::~ParameterInterfaceSync()
{
    engine.removeFromActiveInterfaces (this);
}

Index ParameterInterfaceSync::getNumParameters() const { return engine.getNumParameters(); }
const char* ParameterInterfaceSync::getParameterName (ParameterIndex index) const { return engine.getParameterName (index); }
const char* ParameterInterfaceSync::getParameterId (ParameterIndex index) const { return engine.getParameterId (index); }
void ParameterInterfaceSync::getParameterInfo (ParameterIndex index, ParameterInfo* info) const { engine.getParameterInfo (index, info); }
ParameterValue ParameterInterfaceSync::getParameterValue (ParameterIndex index) { return engine.getParameterValue (index); }

ParameterValue ParameterInterfaceSync::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return engine.convertToNormalizedParameterValue (index, value);
}

ParameterValue ParameterInterfaceSync::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    return engine.convertFromNormalizedParameterValue (index, normalizedValue);
}

ParameterValue ParameterInterfaceSync::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    return engine.constrainParameterValue (index, value);
}

void ParameterInterfaceSync::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    // Naming this interface as the source is what lets the answer be recognised as an echo later.
    // The call is virtual, so on a ParameterInterfaceTrigger the set also runs the engine's
    // events.
    scheduleEvent (ParameterEvent{index, time, value, this, nullptr});
}

void ParameterInterfaceSync::scheduleEvent (EventVariant event)
{
    raiseEventTime (event, engine.getCurrentTime());

    // A get request is answered within this call; any other event, other preset events included,
    // goes through the engine's scheduling.
    if (const auto* preset = std::get_if<PresetEvent> (&event); preset != nullptr && preset->type == PresetEvent::get)
        engine.handlePresetEvent (*preset);
    else
        engine.scheduleEvent (std::move (event));
}

void ParameterInterfaceSync::refreshParameterCountAndValues()
{
    const auto count = static_cast<std::size_t> (engine.getNumParameters());
    values.resize (count);

    for (std::size_t i = 0; i < count; ++i)
        values[i] = engine.getParameterValue (i);
}

void ParameterInterfaceSync::notifyParameterValueChanged (const ParameterEvent& sourceEvent, ParameterIndex index, ParameterValue value)
{
    const auto sameValue = [] (double a, double b)
    { return a == b || (std::isnan (a) && std::isnan (b)); };

    // The patch's answer to this interface's own change, with nothing new in it, is an echo.
    const bool isEcho = sourceEvent.source == this && sourceEvent.index == index && sourceEvent.time == sourceEvent.time && sameValue (sourceEvent.value, value) && sourceEvent.target == nullptr && index < values.size() && values[index] == value;

    if (isEcho)
        return;

    // An event without a source is reported under this interface's name, so the handler gets a
    // non-null source.
    ParameterInterface* source = sourceEvent.source != nullptr ? sourceEvent.source : this;
    pushOutgoingEvent (ParameterEvent{index, sourceEvent.time, value, source, nullptr});
}

void ParameterInterfaceSync::pushOutgoingEvent (EventVariant event)
{
    if (handler == nullptr)
        return;

    // Stored before the handler runs, so that a callback which sets the parameter again is
    // compared with the value just reported. Without a handler nothing is stored.
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr && change->index < values.size())
        values[change->index] = change->value;

    dispatchToHandler (*handler, event);
}

//==============================================================================
void ParameterInterfaceTrigger::scheduleEvent (EventVariant event)
{
    // Both are read before scheduling: the base class raises the time only in its own copy of the
    // event.
    const bool wasDelivering = engine.isDeliveringEvent();
    const MillisecondTime originalTime = getEventTime (event);

    ParameterInterfaceSync::scheduleEvent (event);

    // From inside a delivery (a handler callback, say) the event is only scheduled.
    if (!wasDelivering)
    {
        engine.beginProcessDataRefs();
        engine.processEventsUntil (originalTime);
        engine.endProcessDataRefs();
    }
}

void ParameterInterfaceTrigger::setScheduleCallback (ScheduleCallback callback)
{
    engine.setScheduleCallback (std::move (callback));
}

} // namespace PRT
