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

/** The parameter an event sets or re-applies; invalidIndex for any other event. */
ParameterIndex parameterIndexOf (const EventVariant& event) noexcept
{
    if (const auto* change = std::get_if<ParameterEvent> (&event))
        return change->index;

    if (const auto* bang = std::get_if<ParameterBangEvent> (&event))
        return bang->index;

    return invalidIndex;
}
} // namespace

//==============================================================================
template <typename S>
ShadowValueArray<S>::Array::Array (Index sizeToUse)
    : size (sizeToUse)
    , slots (std::make_unique<Slot[]> (static_cast<std::size_t> (sizeToUse)))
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
void ShadowValueArray<S>::publishStore (Slot& slot, Source source) noexcept
{
    // The count only grows, so an exchange that expected an older state, such as a
    // report's in storeReported(), fails once this has happened; and a reader that
    // finds this state finds the value written before it, or a newer one.
    auto state = slot.state.load();

    while (!slot.state.compare_exchange_weak (state, ((state & ~sourceMask) + storeStep) | source))
    {
    }
}

template <typename S>
bool ShadowValueArray<S>::load (Index index, ParameterValue& value) const noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    const auto& slot = array->slots[index];

    for (;;)
    {
        const auto state = slot.state.load();

        switch (state & sourceMask)
        {
            case fromStore:
                value = slot.stored.load();
                return true;

            case fromDue:
                value = slot.dueValue.load();
                return true;

            default:
                // A report is written into the one of the two that is not in use, and
                // may not be published in the end: what was read is the report in use
                // only if the state is still the one that said so.
                value = slot.reported[(state & sourceMask) - fromReportA].load();

                if (slot.state.load() == state)
                    return true;
        }
    }
}

template <typename S>
bool ShadowValueArray<S>::store (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    auto& slot = array->slots[index];
    slot.stored.store (value);
    publishStore (slot, fromStore);
    return true;
}

template <typename S>
bool ShadowValueArray<S>::storeDue (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    // Counted in while the value is written, so that takeDue() leaves a value alone
    // that may be half-way replaced; then marked, so that whoever takes the mark
    // reads this value or a newer one. The store is counted last, so that a block
    // whose start it precedes also finds the mark (storeReported() relies on it).
    auto& slot = array->slots[index];
    slot.due.fetch_add (writerStep);
    slot.dueValue.store (value);

    auto due = slot.due.load();

    while (!slot.due.compare_exchange_weak (due, (due - writerStep + keptStep) | dueWaits))
    {
    }

    publishStore (slot, fromDue);
    return true;
}

template <typename S>
bool ShadowValueArray<S>::countQueued (Index index, ParameterValue& dueValue) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    // In one step: the change is counted, and a due value that waits is taken over
    // (counted as well), so that takeDue() either has handed it over before, or
    // leaves it to the queue, where it goes ahead of the change. The value is read
    // before that step: it is the one whose mark is taken over, unless another
    // thread is keeping one at this moment (that one is then marked again, and may
    // be handed on twice).
    auto& slot = array->slots[index];
    auto due = slot.due.load();

    for (;;)
    {
        const auto isWaiting = (due & dueWaits) != 0;
        const auto value = isWaiting ? slot.dueValue.load() : 0.0;

        if (slot.due.compare_exchange_weak (due, (due & ~dueWaits) + (isWaiting ? 2 * queuedStep : queuedStep)))
        {
            dueValue = value;
            return isWaiting;
        }
    }
}

template <typename S>
void ShadowValueArray<S>::uncountQueued (Index index) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return;

    // Never below zero: a change counted in an array that a patch exchange replaced
    // while the change was being made may not have been counted in this one.
    auto& slot = array->slots[index];
    auto due = slot.due.load();

    while ((due & queuedMask) != 0 && !slot.due.compare_exchange_weak (due, due - queuedStep))
    {
    }
}

template <typename S>
void ShadowValueArray<S>::beginBlock() noexcept
{
    const Pin array (*this);

    for (Index i = 0; i < array->size; ++i)
        array->slots[i].numStoresAtBlockStart = array->slots[i].state.load() & ~sourceMask;
}

template <typename S>
bool ShadowValueArray<S>::storeReported (Index index, ParameterValue value) noexcept
{
    const Pin array (*this);

    if (index >= array->size)
        return false;

    auto& slot = array->slots[index];
    auto state = slot.state.load();

    // A value stored since the block began, and a due value that still waits, are
    // newer than what the patch reports. A value stored before was handed over by
    // the block, unless it is a due value that still waits: queued changes and due
    // values are handed over before their store is counted.
    if ((state & ~sourceMask) != slot.numStoresAtBlockStart || (slot.due.load() & dueWaits) != 0)
        return false;

    // Written where no reader looks, then published only if no store has been
    // counted meanwhile: a store under way when the due value was looked at is
    // counted after that look, so either before the exchange, which then fails,
    // or after it, when its value replaces the report.
    const auto source = (state & sourceMask) == fromReportA ? fromReportB : fromReportA;
    slot.reported[source - fromReportA].store (value);
    return slot.state.compare_exchange_strong (state, (state & ~sourceMask) | source);
}

template <typename S>
void ShadowValueArray<S>::resize (Index newSize)
{
    const auto& old = *arrays.back();

    if (old.size == newSize)
        return;

    auto resized = std::make_unique<Array> (newSize);

    // Values set for the old patch, due values and queued changes included, still
    // reach the new one, as the queued changes of an interface do.
    for (Index i = 0; i < std::min (old.size, newSize); ++i)
    {
        const auto& from = old.slots[i];
        auto& to = resized->slots[i];
        to.stored.store (from.stored.load());
        to.dueValue.store (from.dueValue.load());
        to.reported[0].store (from.reported[0].load());
        to.reported[1].store (from.reported[1].load());
        to.state.store (from.state.load());
        to.due.store (from.due.load() & ~writerMask); // a store under way ends in the old array
        to.numStoresAtBlockStart = from.numStoresAtBlockStart;
    }

    arrays.push_back (std::move (resized));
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

    if (keepsLatestValues)
    {
        // A change whose time has come (not later than the time the next block
        // starts at, or not a number) replaces the one waiting for that block, if
        // any. A later one is queued; should its time pass before a block takes
        // it, the block hands it over at its start, as it does any queued change.
        if (!(time > engine.getPublishedCurrentTime()) && shadowValues.storeDue (index, constrained))
            return;

        enqueueInOrderWithDueValues (ParameterEvent{index, time, constrained, this, nullptr});
        shadowValues.store (index, constrained);
        return;
    }

    shadowValues.store (index, constrained);

    incoming->enqueue (ParameterEvent{index, time, constrained, this, nullptr});
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::enqueueInOrderWithDueValues (const EventVariant& event)
{
    const auto index = parameterIndexOf (event);

    if (index == invalidIndex)
    {
        incoming->enqueue (event);
        return;
    }

    // A due value of the parameter set before this event goes to the queue ahead
    // of it; one set after it waits for the queue to give the event up. What the
    // queue cannot take (it has no memory left) is not counted as queued, so that
    // due values never wait for it.
    ParameterValue waiting = 0.0;

    if (shadowValues.countQueued (index, waiting))
        if (!incoming->enqueue (ParameterEvent{index, engine.getPublishedCurrentTime(), waiting, this, nullptr}))
            shadowValues.uncountQueued (index);

    if (!incoming->enqueue (event))
        shadowValues.uncountQueued (index);
}

template <typename S>
void ParameterInterfaceAsyncImpl<S>::scheduleEvent (EventVariant event)
{
    const auto* change = std::get_if<ParameterEvent> (&event);

    if (keepsLatestValues)
    {
        // Queued before its value is counted as stored, as setParameterValue() does.
        enqueueInOrderWithDueValues (event);

        if (change != nullptr)
            shadowValues.store (change->index, change->value);

        return;
    }

    if (change != nullptr)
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
        shadowValues.beginBlock();

    EventVariant event;

    while (incoming->dequeue (event))
    {
        if (keepsLatestValues)
            if (const auto index = parameterIndexOf (event); index != invalidIndex)
                shadowValues.uncountQueued (index);

        raiseEventTime (event, now);
        eventList.addEvent (std::move (event));
    }

    // After the queue: a due value waits only while a change of its parameter that
    // was made before it is still queued.
    if (keepsLatestValues)
    {
        shadowValues.takeDue ([&] (Index index, ParameterValue value)
                              { eventList.addEvent (ParameterEvent{index, now, value, this, nullptr}); });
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
    // except where a value was set since the block began, or waits for the next
    // block, which the patch's report of an older one must not replace.
    if (const auto* change = std::get_if<ParameterEvent> (&event); change != nullptr)
    {
        if (keepsLatestValues)
            shadowValues.storeReported (change->index, change->value);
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
