#include "runtime/ParameterInterfaceAsync.h"

#include "runtime/Engine.h"
#include "runtime/EventHandler.h"

#include <algorithm>

namespace PRT
{

namespace
{
/** Two values a caller would not tell apart; a value that is not a number equals nothing. */
bool sameValue (ParameterValue a, ParameterValue b) noexcept { return a == b; }

/** Whether a parameter kept its value: equal, or not a number both times. */
bool keptValue (ParameterValue before, ParameterValue after) noexcept
{
    return before == after || (before != before && after != after);
}
} // namespace

//==============================================================================
template <typename S>
ShadowValueArray<S>::Array::Array (Index sizeToUse)
    : size (sizeToUse)
    , values (std::make_unique<S[]> (static_cast<std::size_t> (sizeToUse)))
    , marks (std::make_unique<Mark[]> (static_cast<std::size_t> (sizeToUse)))
{
}

template <typename S>
ShadowValueArray<S>::Pin::Pin (const ShadowValueArray& ownerToUse) noexcept
    : owner (ownerToUse)
{
    // Counted in before the array is looked up: resize() frees an old array
    // only when, after publishing the new one, it sees no pin at all, so a
    // pin it does not see can only look up the new array.
    owner.numPins.fetch_add (1);
    array = owner.current.load();
}

template <typename S>
ShadowValueArray<S>::Pin::~Pin()
{
    owner.numPins.fetch_sub (1);
}

template <typename S>
ShadowValueArray<S>::ShadowValueArray()
{
    arrays.push_back (std::make_unique<Array> (0));
    current.store (arrays.back().get());
}

template <typename S>
ShadowValueArray<S>::~ShadowValueArray() = default;

template <typename S>
bool ShadowValueArray<S>::load (Index index, ParameterValue& value) const noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    value = array->values[index].load();
    return true;
}

template <typename S>
bool ShadowValueArray<S>::store (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    array->values[index].store (value);
    return true;
}

template <typename S>
bool ShadowValueArray<S>::storeMarked (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    // Counted in for the whole store, so that storeUnlessMarked() never replaces
    // the value between the store and its mark; the mark follows the value, so
    // that whoever takes the mark reads this value or a newer one.
    auto& mark = array->marks[index];
    mark.numBeingStored.fetch_add (1);
    array->values[index].storeInOrder (value);
    mark.isSet.store (true);
    mark.numBeingStored.fetch_sub (1);
    return true;
}

template <typename S>
template <typename Take>
void ShadowValueArray<S>::takeMarked (Take&& take)
{
    const Pin array (*this);

    for (Index i = 0; i < array->size; ++i)
    {
        // Cleared before the value is read: a value stored meanwhile is read now
        // or marked again for the next call, never lost.
        if (array->marks[i].isSet.load (std::memory_order_relaxed) && array->marks[i].isSet.exchange (false))
            take (i, array->values[i].loadInOrder());
    }
}

template <typename S>
bool ShadowValueArray<S>::storeUnlessMarked (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    auto& slot = array->values[index];
    const auto& mark = array->marks[index];
    const auto isWaitingOrBeingStored = [&mark]
    { return mark.isSet.load() || mark.numBeingStored.load() != 0; };

    // A store that wrote before the value was read is still counted or marked
    // here (takeMarked() runs on this thread, so no mark is cleared meanwhile);
    // one that writes later than the read makes the replacement fail, unless it
    // wrote the very value that was read: then it is counted or marked after the
    // replacement, which is undone.
    const auto present = slot.loadInOrder();

    if (isWaitingOrBeingStored() || !slot.replaceInOrder (present, value))
        return false;

    if (!isWaitingOrBeingStored())
        return true;

    slot.replaceInOrder (value, present);
    return false;
}

template <typename S>
void ShadowValueArray<S>::resize (Index newSize)
{
    if (arrays.back()->size == newSize)
        return;

    arrays.push_back (std::make_unique<Array> (newSize));
    current.store (arrays.back().get());

    // Every access that could still hold an older array is counted now.
    if (numPins.load() == 0)
        arrays.erase (arrays.begin(), arrays.end() - 1);
}

template class ShadowValueArray<ShadowValue>;
template class ShadowValueArray<AtomicShadowValue>;

//==============================================================================
template <typename S>
ParameterInterfaceAsyncImpl<S>::ParameterInterfaceAsyncImpl (Engine& engineToUse, std::unique_ptr<Queue> incomingQueue,
                                                             std::unique_ptr<Queue> outgoingQueue, EventHandler* handlerToUse,
                                                             QueuedValues valuesToQueue)
    : engine (engineToUse)
    , incoming (std::move (incomingQueue))
    , outgoing (std::move (outgoingQueue))
    , handler (handlerToUse)
    , keepsLatestValues (valuesToQueue == QueuedValues::latestValue)
{
}

template <typename S>
ParameterInterfaceAsyncImpl<S>::~ParameterInterfaceAsyncImpl()
{
    // The slots go first (the shadows with the object), then the queues with what they still hold.
    dirtyParameters.clear();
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
    ParameterValue value = 0.0;
    shadowValues.load (index, value);
    return value;
}

//==============================================================================
template <typename S>
void ParameterInterfaceAsyncImpl<S>::setParameterValue (ParameterIndex index, ParameterValue value, MillisecondTime time)
{
    // Constrained here, so that a value read back at once is the one the patch will apply.
    const auto constrained = constrainParameterValue (index, value);

    // A change of a parameter that exists replaces the one waiting for the next
    // block, if any; the shadow is written at once, as a queued change writes it.
    if (keepsLatestValues && shadowValues.storeMarked (index, constrained))
        return;

    shadowValues.store (index, constrained);

    incoming->enqueue (ParameterEvent{index, time, constrained, this, nullptr});
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::scheduleEvent (EventVariant event)
{
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr)
        shadowValues.store (change->index, change->value);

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
            ParameterValue shadow = 0.0;
            const bool equalsShadow = shadowValues.load (change->index, shadow) && sameValue (change->value, shadow);
            const bool repeatsOwnAnswer = isOwnSource (lastDrainedSource) && lastDrainedIndex == change->index;
            handOut = !equalsShadow && !repeatsOwnAnswer;
        }

        lastDrainedSource = change->source;
        lastDrainedIndex = change->index;

        if (handOut)
        {
            shadowValues.store (change->index, change->value);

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

    // Other threads may be reading or writing shadows meanwhile: the array
    // keeps any it replaces until none of them can be using it.
    shadowValues.resize (count);
    dirtyParameters.assign (static_cast<std::size_t> (count), ParameterEvent{});

    // The new patch's values replace any marked for the old one (store() leaves the mark).
    shadowValues.takeMarked ([] (Index, ParameterValue) {});

    for (Index i = 0; i < count; ++i)
        shadowValues.store (i, engine.getParameterValue (i));

    // Read from the patch itself: nothing to check at the first block.
    startValues.clear();
    hasUncheckedStartValues = false;
    lastPushTime = -1.0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::startFromPublishedValues (std::vector<ParameterValue> publishedValues)
{
    const auto count = static_cast<Index> (publishedValues.size());

    shadowValues.resize (count);
    dirtyParameters.assign (publishedValues.size(), ParameterEvent{});

    for (Index i = 0; i < count; ++i)
        shadowValues.store (i, publishedValues[i]);

    startValues = std::move (publishedValues);
    hasUncheckedStartValues = true;
    lastPushTime = -1.0;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::reportChangesSincePublishedValues (MillisecondTime now)
{
    hasUncheckedStartValues = false;

    const auto count = std::min (startValues.size(), dirtyParameters.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto index = static_cast<ParameterIndex> (i);
        const auto value = engine.getParameterValue (index);

        // Reported like any change the patch makes, caused by no interface.
        if (!keptValue (startValues[i], value))
            dirtyParameters[i] = ParameterEvent{index, now, value, nullptr, nullptr};
    }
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
    // The first block that serves the interface: what changed since the
    // values it started from is reported before its own events reach the
    // patch, so the patch's answers to those replace these reports.
    if (hasUncheckedStartValues)
        reportChangesSincePublishedValues (now);

    if (keepsLatestValues)
    {
        shadowValues.takeMarked ([&] (Index index, ParameterValue value)
                                 { eventList.addEvent (ParameterEvent{index, now, value, this, nullptr}); });
    }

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

    // Without a handler nothing is queued, but the shadows still follow the patch:
    // except where a value set since waits for the next block, which the patch's
    // report of an older one must not replace.
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr)
    {
        if (keepsLatestValues)
            shadowValues.storeUnlessMarked (change->index, change->value);
        else
            shadowValues.store (change->index, change->value);
    }
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyOutgoingEvents()
{
    if (hasOutgoingEvents && handler != nullptr)
    {
        // Counted in before looking at the handle: a handle that goes after
        // this look waits for the call to end. A handler usually drains
        // through its bound handle here, which must not be gone.
        const detail::CallWatch::Call call (handlerCalls);

        if (!isHandleGone.load())
            handler->eventsAvailable();
    }

    hasOutgoingEvents = false;
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::notifyParameterInterfaceDeleted()
{
    isHandleGone.store (true);

    // Only the call under way now can have looked before the store above.
    handlerCalls.waitForCallUnderWay();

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
