#include "runtime/ParameterInterfaceAsync.h"

#include "runtime/Engine.h"
#include "runtime/EventHandler.h"

namespace PRT
{

namespace
{
/** Two values a caller would not tell apart; a value that is not a number equals nothing. */
bool sameValue (ParameterValue a, ParameterValue b) noexcept { return a == b; }
} // namespace

template <typename S>
ParameterInterfaceAsyncImpl<S>::ParameterInterfaceAsyncImpl (Engine& engineToUse, std::unique_ptr<Queue> incomingQueue,
                                                             std::unique_ptr<Queue> outgoingQueue, EventHandler* handlerToUse)
    : engine (engineToUse)
    , incoming (std::move (incomingQueue))
    , outgoing (std::move (outgoingQueue))
    , handler (handlerToUse)
{
}

template <typename S>
ParameterInterfaceAsyncImpl<S>::~ParameterInterfaceAsyncImpl()
{
    // The slots and shadows go first, then the queues with what they still hold.
    dirtyParameters.clear();
    shadowValues.reset();
    outgoing.reset();
    incoming.reset();
}

//==============================================================================
template <typename S>
Index ParameterInterfaceAsyncImpl<S>::getNumParameters() const
{
    return engine.getNumParameters();
}

template <typename S>
const char* ParameterInterfaceAsyncImpl<S>::getParameterName (ParameterIndex index) const
{
    return engine.getParameterName (index);
}

template <typename S>
const char* ParameterInterfaceAsyncImpl<S>::getParameterId (ParameterIndex index) const
{
    return engine.getParameterId (index);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::getParameterInfo (ParameterIndex index, ParameterInfo* info) const
{
    engine.getParameterInfo (index, info);
}

template <typename S>
ParameterValue ParameterInterfaceAsyncImpl<S>::convertToNormalizedParameterValue (ParameterIndex index, ParameterValue value) const
{
    return engine.convertToNormalizedParameterValue (index, value);
}

template <typename S>
ParameterValue ParameterInterfaceAsyncImpl<S>::convertFromNormalizedParameterValue (ParameterIndex index, ParameterValue normalizedValue) const
{
    return engine.convertFromNormalizedParameterValue (index, normalizedValue);
}

template <typename S>
ParameterValue ParameterInterfaceAsyncImpl<S>::constrainParameterValue (ParameterIndex index, ParameterValue value) const
{
    return engine.constrainParameterValue (index, value);
}

template <typename S>
ParameterValue ParameterInterfaceAsyncImpl<S>::getParameterValue (ParameterIndex index)
{
    return hasShadow (index) ? shadowValues[index].load() : 0.0;
}

//==============================================================================
template <typename S>
void ParameterInterfaceAsyncImpl<S>::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    // Constrained here, so that a value read back at once is the one the patch will apply.
    const auto constrained = constrainParameterValue (index, value);

    if (hasShadow (index))
        shadowValues[index].store (constrained);

    incoming->enqueue (ParameterEvent{index, time, constrained, this, nullptr});
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::scheduleEvent (EventVariant event)
{
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr && hasShadow (change->index))
        shadowValues[change->index].store (change->value);

    incoming->enqueue (event);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::drainEvents()
{
    EventVariant event;

    while (outgoing->dequeue (event))
    {
        const auto* change = std::get_if<ParameterEvent> (&event);

        if (change == nullptr)
        {
            if (handler != nullptr)
                dispatchToHandler (*handler, event);

            continue;
        }

        bool handOut = true;

        if (isOwnSource (change->source))
        {
            // The patch's answer to this interface's own change: the caller
            // knows that value already, unless the patch made it something
            // else. A second own answer for the same parameter in a row is the
            // patch's answer to a burst of own changes and is left out too.
            const bool equalsShadow = hasShadow (change->index) && sameValue (change->value, shadowValues[change->index].load());
            const bool repeatsOwnAnswer = isOwnSource (lastDrainedSource) && lastDrainedIndex == change->index;
            handOut = !equalsShadow && !repeatsOwnAnswer;
        }

        lastDrainedSource = change->source;
        lastDrainedIndex = change->index;

        if (handOut)
        {
            if (hasShadow (change->index))
                shadowValues[change->index].store (change->value);

            if (handler != nullptr)
                handler->handleParameterEvent (*change);
        }
    }
}

//==============================================================================
template <typename S>
void ParameterInterfaceAsyncImpl<S>::refreshParameterCountAndValues()
{
    const Index count = engine.getNumParameters();

    if (count != numShadowValues || shadowValues == nullptr)
    {
        shadowValues = std::make_unique<S[]> (static_cast<std::size_t> (count));
        numShadowValues = count;
    }

    dirtyParameters.assign (static_cast<std::size_t> (count), ParameterEvent{});

    for (Index i = 0; i < count; ++i)
        shadowValues[i].store (engine.getParameterValue (i));

    lastPushTime = -1.0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyParameterValueChanged (const ParameterEvent& sourceEvent, ParameterIndex index, ParameterValue value)
{
    if (index < dirtyParameters.size())
        dirtyParameters[index] = ParameterEvent{index, sourceEvent.time, value, sourceEvent.source, nullptr};
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::drainIncomingQueueToEventList (EventList<EventVariant>& eventList, MillisecondTime now)
{
    EventVariant event;

    while (incoming->dequeue (event))
    {
        raiseEventTime (event, now);
        eventList.addEvent (std::move (event));
    }
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::pushDirtyParameters (MillisecondTime now)
{
    if (lastPushTime >= 0 && now < lastPushTime + pushInterval)
        return;

    for (auto& slot : dirtyParameters)
    {
        if (slot.index == invalidIndex)
            continue;

        pushOutgoingEvent (slot);
        slot = ParameterEvent{};
    }

    lastPushTime = now;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::pushOutgoingEvent (EventVariant event)
{
    if (handler != nullptr)
    {
        outgoing->enqueue (event);
        hasOutgoingEvents = true;
        return;
    }

    // Without a handler nothing is queued, but the shadows still follow the patch.
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr && hasShadow (change->index))
        shadowValues[change->index].store (change->value);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyOutgoingEvents()
{
    if (hasOutgoingEvents && handler != nullptr)
        handler->eventsAvailable();

    hasOutgoingEvents = false;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyParameterInterfaceDeleted()
{
    engine.postServiceNotification (ServiceNotification{ServiceNotification::removeInterface, this});
}

template class ParameterInterfaceAsyncImpl<ShadowValue>;
template class ParameterInterfaceAsyncImpl<AtomicShadowValue>;

//==============================================================================
ParameterInterfaceAsync::~ParameterInterfaceAsync()
{
    // An engine that is gone has deactivated every interface it made, so this
    // touches the engine only while it lives.
    if (impl != nullptr && impl->isActive())
        impl->notifyParameterInterfaceDeleted();
}

} // namespace PRT
